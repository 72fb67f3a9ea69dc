/*
 * Opens a compressed raster of heights, indexes its tiles and decodes them one at a time on
 * request. Both ways of opening set up the byte source and then run Open, which checks the header
 * and fills Tiles_ along with two lookups into it: a hash by corner for FindTile and a coarse
 * region table for TilesInRect. GetTile finds a tile through the hash and decodes it into the one
 * current tile. Both queries change members, so threads sharing an object need a lock around them.
 */
#include "Common/terrain/HeightTileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {
constexpr int64_t kHeaderSize = 28;
constexpr int64_t kRecordSize = 30;
constexpr int kBuckets = 1024;
constexpr int kQuads = 32;

// Values are little-endian and are put together byte by byte because fields in the 30-byte records
// are not aligned.
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}
int64_t I64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}
}  // namespace

// The file's bytes, either from a descriptor or from memory.
struct THeightTileFile::TSource {
  // A negative descriptor means that the bytes come from Memory.
  int Fd = -1;
  std::vector<uint8_t> Memory;
  int64_t Size = 0;

  // Also closes the file when the THeightTileFile constructor throws, since the Source_ member is
  // complete by then and gets destroyed.
  ~TSource() {
    if (Fd >= 0) ::close(Fd);
  }
  bool Read(int64_t offset, void* to, int64_t n) const {
    // Compares n with Size - offset instead of adding, because offset + n could overflow with
    // values taken from a damaged file.
    if (offset < 0 || n < 0 || offset > Size || n > Size - offset) return false;
    if (Fd < 0) {
      if (n) std::memcpy(to, Memory.data() + offset, static_cast<std::size_t>(n));
      return true;
    }
    auto* p = static_cast<uint8_t*>(to);
    while (n > 0) {
      const ssize_t got = ::pread(Fd, p, static_cast<std::size_t>(n), offset);
      if (got < 0 && errno == EINTR) continue;
      // pread may deliver less than asked, hence the loop; 0 means that the file ended before the
      // size noted at opening.
      if (got <= 0) return false;
      p += got;
      n -= got;
      offset += got;
    }
    return true;
  }
};

THeightTileFile::THeightTileFile() = default;
THeightTileFile::~THeightTileFile() = default;

THeightTileFile::THeightTileFile(const std::string& fileName) : Source_(new TSource) {
  Source_->Fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Source_->Fd < 0)
    throw std::runtime_error("Cannot open height-tile file " + fileName + ": " +
                             std::strerror(errno));
  struct stat st {};
  if (::fstat(Source_->Fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw std::runtime_error("Height-tile file " + fileName + " is not a regular file");
  // Size has to be set before Open, since Read checks its ranges against it.
  Source_->Size = st.st_size;
  Open();
}

std::unique_ptr<THeightTileFile> THeightTileFile::FromMemory(std::vector<uint8_t> bytes) {
  std::unique_ptr<THeightTileFile> f(new THeightTileFile);
  f->Source_.reset(new TSource);
  // The size is taken before the move, which leaves bytes without a dependable length.
  f->Source_->Size = static_cast<int64_t>(bytes.size());
  f->Source_->Memory = std::move(bytes);
  f->Open();
  return f;
}

// Header damage throws, while a bad tile record is only noted in Errors_ and left out. The limits
// on raster and tile size established here are what keep the later index arithmetic in range.
void THeightTileFile::Open() {
  uint8_t h[kHeaderSize];
  if (!Source_->Read(0, h, kHeaderSize)) throw std::runtime_error("Invalid file type");
  if (std::memcmp(h, "HTF100", 6) != 0) throw std::runtime_error("Invalid file type");
  IndexOffset_ = I64(h + 6);
  SizeX_ = I32(h + 14);
  SizeY_ = I32(h + 18);
  TileSize_ = I32(h + 22);
  DefaultZ_ = I16(h + 26);
  if (SizeX_ <= 0 || SizeY_ <= 0 || SizeX_ > kMaxRasterSide || SizeY_ > kMaxRasterSide)
    throw std::runtime_error("Height-tile file: raster size out of range");
  if (TileSize_ <= 0 || TileSize_ > kMaxTileSize)
    throw std::runtime_error("Height-tile file: tile size out of range");
  if (IndexOffset_ < kHeaderSize || IndexOffset_ > Source_->Size - 4)
    throw std::runtime_error("Height-tile file: tile index lies outside the file");
  uint8_t c[4];
  Source_->Read(IndexOffset_, c, 4);
  const int32_t count = I32(c);
  // Dividing the remaining bytes by the record size bounds count before it is used to allocate
  // memory.
  if (count < 0 || count > (Source_->Size - IndexOffset_ - 4) / kRecordSize)
    throw std::runtime_error("Height-tile file: tile count does not fit the file");

  std::vector<uint8_t> raw(static_cast<std::size_t>(count) * kRecordSize);
  if (!Source_->Read(IndexOffset_ + 4, raw.data(), static_cast<int64_t>(raw.size())))
    throw std::runtime_error("Height-tile file: tile index cannot be read");

  Hash_.assign(kBuckets, {});
  Quads_.assign(kQuads * kQuads, {});
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* r = raw.data() + static_cast<std::size_t>(i) * kRecordSize;
    THeightTileInfo t;
    t.left = I32(r);
    t.top = I32(r + 4);
    t.width = I32(r + 8);
    t.height = I32(r + 12);
    t.min = I16(r + 16);
    t.max = I16(r + 18);
    t.average = I16(r + 20);
    t.offset = I64(r + 22);
    // A record stores no length, so its data runs to the offset of the following record, even if
    // that record is itself skipped later, or to the index for the last one. Equal offsets are
    // accepted: a tile with min equal to max needs no data.
    const int64_t next = i + 1 < count ? I64(r + kRecordSize + 22) : IndexOffset_;
    const char* bad = nullptr;
    // The size test comes first so that the subtractions from SizeX_ and SizeY_ in the next test
    // work with sane widths and heights.
    if (t.width <= 0 || t.height <= 0 || t.width > TileSize_ || t.height > TileSize_)
      bad = "size out of range";
    else if (t.left < 0 || t.top < 0 || t.left > SizeX_ - t.width || t.top > SizeY_ - t.height)
      bad = "lies outside the raster";
    else if (t.offset < kHeaderSize || t.offset > IndexOffset_)
      bad = "data lies outside the file";
    else if (next < t.offset || next > IndexOffset_)
      bad = "data length out of range";
    else if (FindTile(t.left, t.top) >= 0)
      bad = "a second tile at the same corner";  // tiles are found by their corner
    if (bad) {
      Errors_.push_back("Height-tile file: tile record " + std::to_string(i) + " skipped, " + bad);
      continue;
    }
    t.length = next - t.offset;
    const int idx = static_cast<int>(Tiles_.size());
    Tiles_.push_back(t);
    // Entered at once, so that FindTile sees this tile when a later record repeats its corner.
    Hash_[Bucket(t.left, t.top)].push_back(idx);
    // A tile is listed in each region it touches, which is why TilesInRect has to filter repeats.
    for (int qx = QuadX(t.left); qx <= QuadX(int64_t(t.left) + t.width - 1); ++qx)
      for (int qy = QuadY(t.top); qy <= QuadY(int64_t(t.top) + t.height - 1); ++qy)
        Quads_[qy * kQuads + qx].push_back(idx);
  }
  Marks_.assign(Tiles_.size(), 0);
  Current_.info.left = std::numeric_limits<int32_t>::max();
}

// Unsigned arithmetic lets any corner wrap harmlessly, and the higher bits are folded into the low
// ten. Left 256 and top 256 give k = 4352, and 256 + 4 + 0 = bucket 260.
unsigned THeightTileFile::Bucket(int32_t left, int32_t top) {
  const uint32_t k = static_cast<uint32_t>(left) + static_cast<uint32_t>(top) * 16u;
  return ((k & 0x3FFu) + (k >> 10) + (k >> 20)) & 0x3FFu;
}
// Dividing by SizeX_ + 1 keeps x = SizeX_ in the last region: with a size of 1000, 32000 / 1001 is
// 31.
int THeightTileFile::QuadX(int64_t x) const {
  return static_cast<int>((x * kQuads) / (int64_t(SizeX_) + 1)) & (kQuads - 1);
}
int THeightTileFile::QuadY(int64_t y) const {
  return static_cast<int>((y * kQuads) / (int64_t(SizeY_) + 1)) & (kQuads - 1);
}

void THeightTileFile::TilesInRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  std::vector<THeightTileInfo>& list) {
  list.clear();
  if (left > SizeX_ || right < 0 || top > SizeY_ || bottom < 0) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, SizeX_);
  bottom = std::min(bottom, SizeY_);
  // A new query number makes the marks of earlier queries stale without clearing them.
  if (++Query_ == 0) {  // wrapped: old marks could match again
    std::fill(Marks_.begin(), Marks_.end(), 0);
    Query_ = 1;
  }
  for (int qy = QuadY(top); qy <= QuadY(bottom); ++qy)
    for (int qx = QuadX(left); qx <= QuadX(right); ++qx)
      for (const int idx : Quads_[qy * kQuads + qx]) {
        if (Marks_[idx] == Query_) continue;
        Marks_[idx] = Query_;
        const THeightTileInfo& t = Tiles_[idx];
        // Regions are coarser than tiles, so the overlap is tested exactly. The rectangle bounds
        // are inclusive, while left + width is the first column past the tile.
        if (t.left <= right && t.top <= bottom && left < int64_t(t.left) + t.width &&
            top < int64_t(t.top) + t.height)
          list.push_back(t);
      }
}

int THeightTileFile::FindTile(int32_t left, int32_t top) const {
  for (const int idx : Hash_[Bucket(left, top)])
    if (Tiles_[idx].left == left && Tiles_[idx].top == top) return idx;
  return -1;
}

// Asking again for the current tile returns it without reading. A damaged tile is not remembered
// as such: another request decodes it again and adds another line to Errors_.
const THeightTile* THeightTileFile::GetTile(int32_t left, int32_t top) {
  if (HasCurrent_ && Current_.info.left == left && Current_.info.top == top) return &Current_;
  const int idx = FindTile(left, top);
  if (idx < 0) return nullptr;
  // Cleared before Current_ is overwritten, so that a failed decode cannot later be returned as a
  // valid tile.
  HasCurrent_ = false;
  Current_.info = Tiles_[idx];
  std::string why;
  if (!Decode(Current_.info, Current_.data, why)) {
    Errors_.push_back("Height-tile file: tile at " + std::to_string(left) + "," +
                      std::to_string(top) + " skipped, " + why);
    Current_.info.left = std::numeric_limits<int32_t>::max();
    Current_.data.clear();
    return nullptr;
  }
  HasCurrent_ = true;
  return &Current_;
}

// Unpacks row by row. Each row starts with a mode byte whose two top bits announce counts of
// leading and trailing default samples and whose low six bits choose the coding of the samples
// between. A row that runs out of bytes or overfills its width fails the whole tile.
bool THeightTileFile::Decode(const THeightTileInfo& t, std::vector<int16_t>& out,
                             std::string& why) {
  const std::size_t w = static_cast<std::size_t>(t.width);
  out.assign(w * static_cast<std::size_t>(t.height), DefaultZ_);
  // A flat tile is filled from its record alone, without reading any data.
  if (t.min == t.max) {
    std::fill(out.begin(), out.end(), t.min);
    return true;
  }
  // No row can need more than a mode byte, two counts and three bytes a sample.
  const int64_t most = int64_t(t.height) * (3 + 3 * int64_t(t.width));
  // The length comes from neighbouring offsets and may be far larger than the tile needs, so the
  // cap also limits the buffer.
  const int64_t n = std::min(t.length, most);
  Buffer_.resize(static_cast<std::size_t>(n));
  if (!Source_->Read(t.offset, Buffer_.data(), n)) {
    why = "data cannot be read";
    return false;
  }
  const uint8_t* p = Buffer_.data();
  const uint8_t* const end = p + n;
  auto byte = [&](uint8_t& b) {
    if (p >= end) return false;
    b = *p++;
    return true;
  };
  auto word = [&](int16_t& v) {
    if (end - p < 2) return false;
    v = I16(p);
    p += 2;
    return true;
  };
  // Set in advance for the early returns below and cleared on success.
  why = "data damaged";
  for (int32_t row = 0; row < t.height; ++row) {
    int16_t* o = out.data() + static_cast<std::size_t>(row) * w;
    uint8_t mode, lead = 0, trail = 0;
    if (!byte(mode)) return false;
    // The counts follow in this order, so 0xC1 is read as mode, lead, trail and then delta-coded
    // samples.
    if ((mode & 0x80) && !byte(lead)) return false;
    if ((mode & 0x40) && !byte(trail)) return false;
    const int64_t rem = int64_t(t.width) - lead - trail;
    if (rem < 0) return false;
    std::fill(o, o + lead, DefaultZ_);
    o += lead;
    int64_t done = 0;
    int16_t v;
    switch (mode & 0x3F) {
      case 1:  // delta
        if (rem == 0) break;
        if (!word(v)) return false;
        o[done++] = v;
        while (done < rem) {
          uint8_t b;
          if (!byte(b)) return false;
          // -128 is no difference but an escape: a full 16-bit sample follows. After a first
          // sample of 100, bytes 5 and -3 give 105 and 102.
          if (static_cast<int8_t>(b) == -128) {
            if (!word(v)) return false;
          } else {
            v = static_cast<int16_t>(v + static_cast<int8_t>(b));
          }
          o[done++] = v;
        }
        break;
      case 2:  // run length
        while (done < rem) {
          if (!word(v)) return false;
          // A single remaining sample is stored without a count byte.
          if (rem - done == 1) {
            o[done++] = v;
            break;
          }
          for (;;) {
            uint8_t c;
            if (!byte(c)) return false;
            // The byte holds the copies less one, and 255 means that another count follows for the
            // same value: 300 copies are stored as 255 and 43, which is 256 + 44.
            const int64_t copies = int64_t(c) + 1;
            if (copies > rem - done) return false;
            std::fill(o + done, o + done + copies, v);
            done += copies;
            if (c != 255) break;
          }
        }
        break;
      // Modes other than 1 and 2 are read as plain 16-bit samples.
      default:  // raw
        for (; done < rem; ++done)
          if (!word(o[done])) return false;
        break;
    }
    o += rem;
    std::fill(o, o + trail, DefaultZ_);
  }
  why.clear();
  return true;
}
