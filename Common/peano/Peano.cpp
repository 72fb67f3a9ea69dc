/*
 * Splits 64-bit cell codes into a block number and a 32-bit cell code and joins them again, and
 * writes the table names and SELECT texts that go with them. Positions go through GetBathCell to
 * SelectBlock, which sets the current block and both table names; the methods that take only a
 * cell then rely on that block and throw while none is selected. The way back rebuilds the full
 * code and asks the curve library for the cell's centre. Every code uses level + 32 bits counted
 * from the top.
 */
#include "Common/peano/Peano.h"

#include "platform/peano/PeanoCurve.h"

namespace {

// The bounds keep the shifts by 64 - level and 32 - level defined: level 0 would shift a 64-bit
// value by 64, and a level above 32 would give a negative count.
void checkLevel(int level)
{
    if (level < 1 || level > 32)
        throw PeanoError("Peano level " + std::to_string(level) + " is outside 1..32");
}

}  // namespace

TPeanoDataBase::TPeanoDataBase(int level) { SetLevel(level); }

void TPeanoDataBase::SetLevel(int level)
{
    // Checked before anything is assigned, so a refused level leaves the coder as it was.
    checkLevel(level);
    level_ = level;
    kind_ = level == kFineLevel ? 'I' : 'Y';
    // Only the names are rebuilt, because the kind letter may have changed; the block number stays
    // as it is and is not converted to the new level.
    if (hasBlock_) {
        depthTable_ = DepthTableName(kind_, block_);
        roughTable_ = RoughTableName(kind_, block_);
    }
}

std::string TPeanoDataBase::DepthTableName(char kind, std::uint32_t block)
{
    return std::string("BATH") + kind + std::to_string(block);
}

std::string TPeanoDataBase::RoughTableName(char kind, std::uint32_t block)
{
    return std::string(kind == 'Y' ? "ROUGHD" : std::string("ROUGH") + kind) + std::to_string(block);
}

std::int32_t TPeanoDataBase::GetBathCell(std::string& depthTable, double x, double y)
{
    std::uint64_t code = 0;
    // A position that is refused throws here, before SelectBlock, so the current block and the
    // caller's table name are untouched.
    if (!peano::polar2pn(x, y, level_ + 32, code))
        throw PeanoError("Position outside the Peano domain: x " + std::to_string(x) + ", y " +
                         std::to_string(y));
    const std::int32_t cell = SelectBlock(code);
    depthTable = depthTable_;
    return cell;
}

std::int32_t TPeanoDataBase::GetRoughCell(std::string& roughTable, double x, double y)
{
    std::string ignored;
    // Depth and roughness tables share one cell code, and selecting the block has already set both
    // names.
    const std::int32_t cell = GetBathCell(ignored, x, y);
    roughTable = roughTable_;
    return cell;
}

std::int32_t TPeanoDataBase::SelectBlock(std::uint64_t code)
{
    block_ = static_cast<std::uint32_t>(code >> (64 - level_));
    hasBlock_ = true;
    depthTable_ = DepthTableName(kind_, block_);
    roughTable_ = RoughTableName(kind_, block_);
    // The cast to 32 bits drops the block bits still standing above the cell. At level 15 the
    // block is code >> 49 and the cell the low 32 bits of code >> 17; a cell of 0x80000000 or more
    // comes back negative.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(code >> (32 - level_)));
}

std::int32_t TPeanoDataBase::SelectBlockAtLevel(std::uint64_t code, int level)
{
    checkLevel(level);
    block_ = static_cast<std::uint32_t>(code >> (64 - level));
    hasBlock_ = true;
    depthTable_ = DepthTableName(kind_, block_);
    roughTable_ = RoughTableName(kind_, block_);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(code >> (32 - level)));
}

void TPeanoDataBase::LevelCellToPosition(std::int32_t cell, int level, double& x, double& y) const
{
    checkLevel(level);
    if (!hasBlock_) throw PeanoError("No Peano block selected");
    const std::uint64_t code = (static_cast<std::uint64_t>(block_) << (64 - level)) |
                               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell)) << (32 - level));
    if (!peano::pn2polar_centre(code, x, y, level + 32))
        throw PeanoError("Peano cell centre failed");
}

std::uint64_t TPeanoDataBase::FullCode(std::int32_t cell) const
{
    if (!hasBlock_) throw PeanoError("No Peano block selected");
    return FullCode(cell, block_);
}

std::uint64_t TPeanoDataBase::FullCode(std::int32_t cell, std::uint32_t block) const
{
    // level_ <= 32, so the block's bits all fit; a block number wider than the level is cut.
    const std::uint64_t b = static_cast<std::uint64_t>(block) << (64 - level_);
    // The cell goes through an unsigned 32-bit type first. Widened directly, cell -1 would fill
    // the upper bits with ones and overwrite the block number.
    return b | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell)) << (32 - level_));
}

void TPeanoDataBase::CellToPosition(std::int32_t cell, double& x, double& y) const
{
    if (!peano::pn2polar_centre(FullCode(cell), x, y, level_ + 32))
        throw PeanoError("Peano cell centre failed");
}

void TPeanoDataBase::BlockCellToPosition(std::int32_t cell, std::uint32_t block, double& x, double& y) const
{
    if (!peano::pn2polar_centre(FullCode(cell, block), x, y, level_ + 32))
        throw PeanoError("Peano cell centre failed");
}

std::string TPeanoDataBase::BuildRangeQueries(std::uint64_t rangeMask, std::uint64_t start)
{
    const std::int32_t first = SelectBlock(start);
    // The mask is laid out like a full code, not like a cell. At level 15, a start cell of 256
    // with mask 0xFF << 17 gives last = 511, so the query asks for pcode 256 to 511.
    const auto last = static_cast<std::uint32_t>((start | rangeMask) >> (32 - level_));
    std::string depth;
    if (last != 0xFFFFFFFFu) {
        const std::string where = " where pcode >= " + std::to_string(first) + " and pcode <= " +
                                  std::to_string(static_cast<std::int32_t>(last)) + " ;";
        depth = "SELECT PCODE,DEPTH,ICOUNT  from " + depthTable_ + where;
        roughQuery_ = "SELECT PCODE,ROUGH,HARD  from " + roughTable_ + where;
    } else if (first != 0) {
        // The last cell code $FFFFFFFF reads as -1: without an upper bound a range of negative
        // codes would also take every non-negative cell of the block.
        const std::string where = " where pcode >= " + std::to_string(first) + " and pcode <= -1;";
        depth = "SELECT PCODE,DEPTH,ICOUNT from " + depthTable_ + where;
        roughQuery_ = "SELECT PCODE,ROUGH,HARD from " + roughTable_ + where;
    } else {
        // From cell 0 to 0xFFFFFFFF is the whole block. As signed bounds that would read 0 to -1
        // and match no row, so there is no where clause.
        depth = "SELECT PCODE,DEPTH,ICOUNT  from " + depthTable_ + ";";
        roughQuery_ = "SELECT PCODE,ROUGH,HARD  from " + roughTable_ + ";";
    }
    return depth;
}
