#pragma once
// Area files (".qm" fleet files, ".bd" data-sharing files): the depth and roughness/hardness
// cells of one sea area, carried between installations. One zlib stream (level 1) whose content
// is laid out as
//
//   0..47    header   vessel code (32 bytes) | company code "%.5d" (5) | mode | origin | type | 8 x 0
//                     bytes 0..36 are stored minus kHeaderByteShift (mod 256), the rest as they are
//   48..671  zeros    (records start at index 48 of a 14-byte grid)
//   672..    records  int64 code | float32 value | int16 count, little-endian, 14 bytes each
//
// A record with code -1 starts the depth section, -2 the roughness/hardness section (count 0,
// value ignored). Depth records: code, depth in metres, sounding count; roughness/hardness
// records: code, roughness, hardness. The content simply ends after the last record.
//
// Plain C++ and zlib, no Qt: Quaymaster, Gridwright and the import windows all read and write it
// through this unit.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/exchange/FileUtility.h"

class TPeanoDataBase;

namespace areafile {

class AreaFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Subtracted from the 37 text bytes of the header by every writer, added back by every reader.
inline constexpr std::uint8_t kHeaderByteShift = 0x3D;

inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kRecordSize = 14;
inline constexpr std::size_t kRecordStart = 672;  // 48 records of 14 bytes
inline constexpr std::size_t kVesselCodeLength = 32;

inline constexpr std::int64_t kDepthMarker = -1;
inline constexpr std::int64_t kRoughMarker = -2;

inline constexpr std::uint8_t kModeInshore = 2;  // fine tables, Peano level 15
inline constexpr std::uint8_t kModeDeepSea = 1;  // coarse tables, Peano level 9

inline constexpr std::uint8_t kOriginOneVessel = 0;
inline constexpr std::uint8_t kOriginAllVessels = 1;
inline constexpr std::uint8_t kOriginVessel = 2;  // a vessel's file for the office

inline constexpr std::uint8_t kTypeFleet = 2;         // ".qm"
inline constexpr std::uint8_t kTypeDataSharing = 12;  // ".bd"

inline constexpr std::uint64_t kDefaultContentCap = exchange::kContentCap;

// The vessel code of files any company vessel may read.
std::string AllVesselsCode();  // 32 x "0"

struct Header {
  std::string vesselCode;   // 32 characters
  std::string companyCode;  // 5 decimal digits
  std::uint8_t mode = kModeInshore;
  std::uint8_t origin = kOriginOneVessel;
  std::uint8_t type = kTypeFleet;

  int Level() const { return mode == kModeInshore ? 15 : 9; }
  bool IsDataSharing() const { return type > 9; }
};

// A company code 0..32767 as the header's five digits ("00042"); outside: AreaFileError.
std::string CompanyCodeText(long companyCode);

// The 48 header bytes. A vessel code that is not exactly 32 characters or a company code that is
// not 5 characters raises AreaFileError.
std::array<std::uint8_t, kHeaderSize> EncodeHeader(const Header& h);
// Reads a header back (shift undone). Types 0 and 1 (an older layout) and 3 .. 9 stay as read;
// Check() says what a reader accepts.
Header DecodeHeader(const std::uint8_t* bytes);

enum class Section { None, Depth, Rough };

struct Record {
  std::int64_t code = 0;
  float value = 0.0f;
  std::int16_t count = 0;
};

void EncodeRecord(const Record& r, std::uint8_t* out);  // 14 bytes
Record DecodeRecord(const std::uint8_t* in);

// Writes an area file: header, zeros, then sections and records as they come, deflated on the
// fly into a private temporary file beside the target; Commit() puts it in place. A writer
// destroyed without Commit() removes its temporary and leaves the target as it was.
class Writer {
 public:
  // Creates the temporary in the target's folder (which must exist). Throws AreaFileError.
  Writer(const std::string& target, const Header& header);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void BeginDepthSection();
  void BeginRoughSection();
  void Add(const Record& r);
  // Finishes the stream, flushes it to disk and renames it over the target. Throws AreaFileError.
  void Commit();

  std::uint64_t ContentBytes() const { return contentBytes_; }

 private:
  void Put(const std::uint8_t* data, std::size_t n);
  void Deflate(int flush);
  void Discard() noexcept;

  struct Stream;
  std::unique_ptr<Stream> z_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t contentBytes_ = 0;
  std::vector<std::uint8_t> pending_;
};

// Streams an area file's records: inflates as it reads, never holding more than a buffer, and
// refuses content above the cap. Errors (AreaFileError, with a reason a message box can show): a
// file that is not a zlib stream, a truncated stream, content shorter than 672 bytes, a record
// cut short, a header of the older layout (type 0 or 1), a value that is not finite.
class Reader {
 public:
  explicit Reader(const std::string& path, std::uint64_t contentCap = kDefaultContentCap);
  // Reads from memory (tests and fuzzing).
  Reader(const std::uint8_t* data, std::size_t size, std::uint64_t contentCap = kDefaultContentCap);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const Header& header() const { return header_; }

  // The next cell: false at the end of the content. Section markers are taken in passing;
  // `section` tells the cell's section (None for cells before any marker).
  bool Next(Record& r, Section& section);

 private:
  void Init();
  std::size_t Fill(std::uint8_t* out, std::size_t want);  // inflated bytes, fewer only at the end

  struct Stream;
  std::unique_ptr<Stream> z_;
  Header header_;
  Section section_ = Section::None;
};

// The cell of a record's code at the file's level: selects its block on the coder (its tables
// named with the coder's table kind) and returns the 32-bit cell code with the centre in
// equal-area metres.
std::int32_t LocateCell(TPeanoDataBase& coder, std::int64_t code, int level, double& x, double& y);

// zlib level-1 stream of a whole buffer, and its inverse (with the cap); for tests and small files.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& content);
std::vector<std::uint8_t> Inflate(const std::uint8_t* data, std::size_t size,
                                  std::uint64_t cap = kDefaultContentCap);

}  // namespace areafile
