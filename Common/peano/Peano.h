#pragma once
// The cell coder of the sounding database: positions in cylindrical equal-area metres to cell
// codes, block numbers and the cell tables' names, and the SELECT texts of a range of cells.
//
// A full code is 64 bits: the block number in the top `level` bits, then the 32-bit cell code
// (the table's PCODE, stored signed), then zeros. One coder per thread: it keeps a current block.
#include <cstdint>
#include <stdexcept>
#include <string>

class PeanoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPeanoDataBase {
public:
    // Block number at creation: none selected yet.
    static constexpr std::uint32_t kNoBlock = 0xEFFFFFFF;
    static constexpr int kFineLevel = 15;
    static constexpr int kCoarseLevel = 9;

    // Levels 1..32; others raise PeanoError.
    explicit TPeanoDataBase(int level);
    void SetLevel(int level);

    int Level() const { return level_; }
    // "I" for level 15, "Y" for any other.
    char TableKind() const { return kind_; }
    std::uint32_t CurrentBlock() const { return block_; }
    bool HasBlock() const { return hasBlock_; }
    const std::string& DepthTable() const { return depthTable_; }
    const std::string& RoughTable() const { return roughTable_; }
    // The roughness/hardness SELECT of the last BuildRangeQueries.
    const std::string& RoughQuery() const { return roughQuery_; }

    // "BATH" + kind + block; "ROUGH" + kind + block, "ROUGHD" + block for kind "Y".
    static std::string DepthTableName(char kind, std::uint32_t block);
    static std::string RoughTableName(char kind, std::uint32_t block);

    // The cell that holds (x, y): selects its block and returns its cell code with the table's
    // name. A position that is not finite or lies outside the domain raises PeanoError.
    std::int32_t GetBathCell(std::string& depthTable, double x, double y);
    std::int32_t GetRoughCell(std::string& roughTable, double x, double y);

    // Makes the code's block current (with its table names); returns the code's cell code.
    std::int32_t SelectBlock(std::uint64_t code);
    // The same for a code written at level L (1..32; an area file's mode byte gives 15 or 9):
    // block = the top L bits, made current and named with this coder's table kind; returns the
    // next 32 bits. The coder's own level is not changed.
    std::int32_t SelectBlockAtLevel(std::uint64_t code, int level);
    // Centre of a cell of the current block when the block is taken at level L, in equal-area
    // metres (L + 32 bits). PeanoError when no block is selected or L is outside 1..32.
    void LevelCellToPosition(std::int32_t cell, int level, double& x, double& y) const;
    // The full code of a cell of the current block (PeanoError when none is selected).
    std::uint64_t FullCode(std::int32_t cell) const;
    std::uint64_t FullCode(std::int32_t cell, std::uint32_t block) const;

    // Centre of a cell of the current block, or of any block, in equal-area metres.
    void CellToPosition(std::int32_t cell, double& x, double& y) const;
    void BlockCellToPosition(std::int32_t cell, std::uint32_t block, double& x, double& y) const;

    // SELECT texts for the cells from `start` to `start | rangeMask` (within start's block):
    // returns the depth text and keeps the roughness/hardness text (RoughQuery()).
    std::string BuildRangeQueries(std::uint64_t rangeMask, std::uint64_t start);

private:
    int level_ = kFineLevel;
    char kind_ = 'I';
    std::uint32_t block_ = kNoBlock;
    bool hasBlock_ = false;
    std::string depthTable_;
    std::string roughTable_;
    std::string roughQuery_;
};
