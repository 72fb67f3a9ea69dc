/*
 * Turns depth and roughness cells into a compressed stream and back, using one byte layout for
 * both directions. On the way out, Put gathers bytes and Deflate compresses them into a temporary
 * file; records keep the order in which the caller adds them, and Commit must come last to give
 * the file its final name. On the way in, Init consumes the header and zeros, then each Next pulls
 * 14 bytes at a time through Fill, which counts its output against the cap. Compress and Inflate
 * handle a whole buffer and share no state with either class.
 */
#include "Common/exchange/AreaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Common/peano/Peano.h"
#include "platform/system/Files.h"

namespace areafile {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The temporary goes in the target's own folder because rename replaces a file in one step only
// within one filesystem. "/data/a.qm" gives "/data", "/a.qm" gives "/" and a bare "a.qm" gives
// ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string AllVesselsCode() { return std::string(kVesselCodeLength, '0'); }

std::string CompanyCodeText(long companyCode) {
  // The range keeps the text at exactly the five digits EncodeHeader insists on: 42 gives "00042",
  // 32767 stays "32767".
  if (companyCode < 0 || companyCode > 32767)
    throw AreaFileError("Company code " + std::to_string(companyCode) + " is outside 0..32767");
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.5ld", companyCode);
  return buf;
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const Header& h) {
  if (h.vesselCode.size() != kVesselCodeLength)
    throw AreaFileError("A vessel code has 32 characters, not " + std::to_string(h.vesselCode.size()));
  if (h.companyCode.size() != 5)
    throw AreaFileError("A company code in a file header has 5 digits");
  std::array<std::uint8_t, kHeaderSize> out{};
  const std::string text = h.vesselCode + h.companyCode;
  // The subtraction wraps modulo 256: '0' is 0x30 and is stored as 0xF3; DecodeHeader adds 0x3D
  // and gets 0x30 back. With both lengths checked above, the text fills bytes 0..36 exactly, and
  // bytes 40..47 stay zero.
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) - kHeaderByteShift);
  out[37] = h.mode;
  out[38] = h.origin;
  out[39] = h.type;
  return out;
}

Header DecodeHeader(const std::uint8_t* bytes) {
  std::string text(37, '\0');
  for (std::size_t i = 0; i < 37; ++i)
    text[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[i] + kHeaderByteShift));
  Header h;
  h.vesselCode = text.substr(0, 32);
  h.companyCode = text.substr(32, 5);
  h.mode = bytes[37];
  h.origin = bytes[38];
  h.type = bytes[39];
  return h;
}

// Shifting byte by byte gives little-endian order on any machine: code 0x0102 is stored as 02 01
// and six zeros. The unsigned copy lets a negative code be shifted like any other, so marker -1
// becomes eight bytes of FF.
void EncodeRecord(const Record& r, std::uint8_t* out) {
  const auto code = static_cast<std::uint64_t>(r.code);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(code >> (8 * i));
  std::uint32_t v;
  std::memcpy(&v, &r.value, 4);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
  const auto c = static_cast<std::uint16_t>(r.count);
  out[12] = static_cast<std::uint8_t>(c);
  out[13] = static_cast<std::uint8_t>(c >> 8);
}

Record DecodeRecord(const std::uint8_t* in) {
  std::uint64_t code = 0;
  for (int i = 7; i >= 0; --i) code = (code << 8) | in[i];
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[8 + i];
  Record r;
  r.code = static_cast<std::int64_t>(code);
  std::memcpy(&r.value, &v, 4);
  r.count = static_cast<std::int16_t>(static_cast<std::uint16_t>(in[12] | (in[13] << 8)));
  return r;
}

// ---------------------------------------------------------------- Writer

struct Writer::Stream {
  z_stream s{};
  bool open = false;
  ~Stream() {
    if (open) deflateEnd(&s);
  }
};

Writer::Writer(const std::string& target, const Header& header)
    : z_(std::make_unique<Stream>()), target_(target) {
  const auto head = EncodeHeader(header);  // refuse a bad header before touching the disk
  std::string tmpl = FolderOf(target) + "/.areafile.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) throw AreaFileError(ErrnoText("Cannot create a temporary file in", FolderOf(target)));
  temp_ = name.data();
  if (deflateInit(&z_->s, 1) != Z_OK) {
    // A constructor that throws never reaches ~Writer, so the temporary has to be removed here.
    Discard();
    throw AreaFileError("Cannot start compression");
  }
  z_->open = true;
  pending_.reserve(kChunk);
  Put(head.data(), head.size());
  const std::vector<std::uint8_t> zeros(kRecordStart - kHeaderSize, 0);
  Put(zeros.data(), zeros.size());
}

Writer::~Writer() { Discard(); }

// May run repeatedly, as fd_ and temp_ are reset once released. After a successful Commit both are
// already empty, so the destructor removes nothing.
void Writer::Discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void Writer::Put(const std::uint8_t* data, std::size_t n) {
  if (fd_ < 0) throw AreaFileError("The area file is already closed");
  contentBytes_ += n;
  pending_.insert(pending_.end(), data, data + n);
  // Gathering spares a deflate call per record. Header and zeros take the room of 48 records, so
  // the first flush comes with the 4634th Add, markers included (4682 x 14 = 65548 bytes).
  if (pending_.size() >= kChunk) Deflate(Z_NO_FLUSH);
}

void Writer::Deflate(int flush) {
  unsigned char out[kChunk];
  z_->s.next_in = pending_.data();
  z_->s.avail_in = static_cast<uInt>(pending_.size());
  int rc;
  // A full output buffer may mean zlib holds more, so go round again; with Z_FINISH, repeat until
  // the end of the stream has been written out.
  do {
    z_->s.next_out = out;
    z_->s.avail_out = sizeof out;
    rc = deflate(&z_->s, flush);
    // Z_BUF_ERROR is let through: it only means no progress was possible, as when the previous
    // round filled the buffer exactly and nothing was left.
    if (rc == Z_STREAM_ERROR) throw AreaFileError("Compression failed");
    const std::size_t have = sizeof out - z_->s.avail_out;
    std::size_t done = 0;
    while (done < have) {
      const ssize_t w = ::write(fd_, out + done, have - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw AreaFileError(ErrnoText("Cannot write", temp_));
      }
      done += static_cast<std::size_t>(w);
    }
  } while (z_->s.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  pending_.clear();
}

void Writer::BeginDepthSection() { Add({kDepthMarker, 0.0f, 0}); }
void Writer::BeginRoughSection() { Add({kRoughMarker, 0.0f, 0}); }

void Writer::Add(const Record& r) {
  std::uint8_t rec[kRecordSize];
  EncodeRecord(r, rec);
  Put(rec, sizeof rec);
}

// The order matters: finish the stream, sync it, then rename, so that the target's name moves only
// onto complete data. If finishing or syncing throws, the target is unchanged and the destructor
// removes the temporary.
void Writer::Commit() {
  Deflate(Z_FINISH);
  if (::fsync(fd_) != 0) throw AreaFileError(ErrnoText("Cannot write", temp_));
  // mkstemp makes the file private; the target is for whoever may use its folder.
  platform::giveFolderMode(fd_, target_);
  ::close(fd_);
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    // Built before Discard, whose unlink may change errno.
    const std::string err = ErrnoText("Cannot write", target_);
    Discard();
    throw AreaFileError(err);
  }
  temp_.clear();
}

// ---------------------------------------------------------------- Reader

struct Reader::Stream {
  z_stream s{};
  bool open = false;
  bool ended = false;
  FILE* file = nullptr;
  const std::uint8_t* mem = nullptr;
  std::size_t memSize = 0;
  // The memory buffer is handed to zlib once; without this flag, used-up input would start again
  // from its beginning.
  bool memGiven = false;
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kChunk);
  std::uint64_t produced = 0;
  std::uint64_t cap = 0;
  // Also cleans up when a Reader constructor throws, because z_ is already constructed by then.
  ~Stream() {
    if (open) inflateEnd(&s);
    if (file) std::fclose(file);
  }
};

Reader::Reader(const std::string& path, std::uint64_t contentCap) : z_(std::make_unique<Stream>()) {
  z_->cap = contentCap;
  z_->file = std::fopen(path.c_str(), "rb");
  if (!z_->file) throw AreaFileError(ErrnoText("Cannot open", path));
  Init();
}

Reader::Reader(const std::uint8_t* data, std::size_t size, std::uint64_t contentCap)
    : z_(std::make_unique<Stream>()) {
  z_->cap = contentCap;
  // Kept as a pointer, not copied: the caller's buffer must outlive the reader.
  z_->mem = data;
  z_->memSize = size;
  Init();
}

Reader::~Reader() = default;

void Reader::Init() {
  if (inflateInit(&z_->s) != Z_OK) throw AreaFileError("Cannot start decompression");
  z_->open = true;
  std::uint8_t head[kRecordStart];
  if (Fill(head, sizeof head) != sizeof head)
    throw AreaFileError("The file is too short for an area file");
  header_ = DecodeHeader(head);
  if (header_.type <= 1)
    throw AreaFileError("The file is of an older area-file layout (type " +
                        std::to_string(header_.type) + ") and cannot be read");
}

std::size_t Reader::Fill(std::uint8_t* out, std::size_t want) {
  auto& z = *z_;
  std::size_t got = 0;
  while (got < want && !z.ended) {
    if (z.s.avail_in == 0) {
      if (z.file) {
        const std::size_t n = std::fread(z.in.data(), 1, z.in.size(), z.file);
        if (n == 0 && std::ferror(z.file)) throw AreaFileError("Cannot read the area file");
        z.s.next_in = z.in.data();
        z.s.avail_in = static_cast<uInt>(n);
      } else if (!z.memGiven) {
        z.memGiven = true;
        z.s.next_in = const_cast<Bytef*>(z.mem);
        z.s.avail_in = static_cast<uInt>(z.memSize);
      }
    }
    z.s.next_out = out + got;
    z.s.avail_out = static_cast<uInt>(want - got);
    const int rc = inflate(&z.s, Z_NO_FLUSH);
    const std::size_t made = (want - got) - z.s.avail_out;
    got += made;
    z.produced += made;
    if (z.produced > z.cap) throw AreaFileError("The area file's content is larger than allowed");
    if (rc == Z_STREAM_END) {
      z.ended = true;
      // Bytes after the stream are refused whether they are left in the input buffer or still
      // unread in the file, hence the one-byte probe.
      std::uint8_t more = 0;
      if (z.s.avail_in > 0 || (z.file && std::fread(&more, 1, 1, z.file) > 0))
        throw AreaFileError("The area file has data after the end of its compressed stream");
    } else if (rc == Z_BUF_ERROR || (rc == Z_OK && made == 0 && z.s.avail_in == 0)) {
      // No input left and nothing more to give: the stream stops before its end.
      if (z.s.avail_in == 0) throw AreaFileError("The area file is cut short (its stream does not end)");
      throw AreaFileError("The area file is damaged");
    } else if (rc != Z_OK) {
      throw AreaFileError(std::string("The file is not a readable area file (") +
                          (z.s.msg ? z.s.msg : "bad data") + ")");
    }
  }
  return got;
}

// No bytes at a record boundary is the normal end and leaves r and section untouched; 1 to 13
// bytes mean a record was cut.
bool Reader::Next(Record& r, Section& section) {
  for (;;) {
    std::uint8_t rec[kRecordSize];
    const std::size_t n = Fill(rec, sizeof rec);
    if (n == 0) return false;
    if (n != sizeof rec) throw AreaFileError("The area file ends inside a record");
    const Record got = DecodeRecord(rec);
    if (got.code == kDepthMarker) {
      // Kept in a member, so it holds for later calls until another marker comes. The continue
      // skips the finite check below, so a marker's value does not matter.
      section_ = Section::Depth;
      continue;
    }
    if (got.code == kRoughMarker) {
      section_ = Section::Rough;
      continue;
    }
    if (!std::isfinite(got.value)) throw AreaFileError("The area file holds a value that is not a number");
    r = got;
    section = section_;
    return true;
  }
}

std::int32_t LocateCell(TPeanoDataBase& coder, std::int64_t code, int level, double& x, double& y) {
  // The second call needs the cell returned here, and the coder stays on the selected block
  // afterwards. Pass codes that came from Next, which holds back the markers -1 and -2.
  const std::int32_t cell = coder.SelectBlockAtLevel(static_cast<std::uint64_t>(code), level);
  coder.LevelCellToPosition(cell, level, x, y);
  return cell;
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& content) {
  // Room for the worst case; compress2 then overwrites size with the bytes really produced, and
  // the resize trims to that.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), 1) != Z_OK)
    throw AreaFileError("Compression failed");
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> Inflate(const std::uint8_t* data, std::size_t size, std::uint64_t cap) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) throw AreaFileError("Cannot start decompression");
  std::vector<std::uint8_t> out;
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  int rc = Z_OK;
  std::uint8_t buf[kChunk];
  while (rc != Z_STREAM_END) {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    const std::size_t made = sizeof buf - s.avail_out;
    // The cap is tested before the insert, so out never grows past it. All input was supplied at
    // the start, so using it up with no output and no end mark means an incomplete stream. A bare
    // z_stream has no destructor, hence inflateEnd before the throw.
    if ((rc != Z_OK && rc != Z_STREAM_END) || (rc == Z_OK && made == 0 && s.avail_in == 0) ||
        out.size() + made > cap) {
      inflateEnd(&s);
      throw AreaFileError("The data is not a complete zlib stream within the size allowed");
    }
    out.insert(out.end(), buf, buf + made);
  }
  inflateEnd(&s);
  return out;
}

}  // namespace areafile
