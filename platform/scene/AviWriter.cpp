/*
 * Records JPEG frames into an AVI in one forward pass, and parses such a file back to check it.
 * Opening writes a fixed-size header with zeros where totals are not yet known; appended frames
 * leave their offset and size in an in-memory list. Closing turns that list into the index, seeks
 * back to fill in the zeros and renames the temporary file over the target. Until then the target
 * is untouched, and aborting just deletes the temporary file. The reader shares only the byte
 * helpers with the writer and walks the chunks from the file's own sizes.
 */
#include "platform/scene/AviWriter.h"
#include "platform/system/Files.h"

#include <QBuffer>
#include <cerrno>
#include <functional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Low byte first whatever the host's byte order: 0x10 is stored as 10 00 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void putcc(std::vector<uint8_t>& b, const char* cc) { b.insert(b.end(), cc, cc + 4); }
// Needs four readable bytes at p; callers check the length first.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAviifKeyframe = 0x10;
// Offsets of the fields completed at the end (the header below is written with zeros there).
constexpr long kRiffSize = 4, kTotalFrames = 48, kSuggestedBuffer = 60, kStrhLength = 140, kStrhBuffer = 144;
// Counted from the file start: the hdrl list ends at 212, then come "LIST" (212), this size (216)
// and "movi" (220). Any change to the fields in header() shifts these offsets.
constexpr long kMoviListSize = 216;
constexpr long kHeaderSize = 224;  // up to and including "movi"

std::vector<uint8_t> header(int w, int h, int rate) {
  std::vector<uint8_t> b;
  putcc(b, "RIFF"); put32(b, 0); putcc(b, "AVI ");
  // A list's size starts at its type code: 4 for "hdrl", 64 for avih, 12 for the inner LIST head
  // with "strl", 64 for strh and 48 for strf, 192 in all (offset 20 to 212).
  putcc(b, "LIST"); put32(b, 4 + 8 + 56 + 8 + 4 + 8 + 56 + 8 + 40); putcc(b, "hdrl");
  putcc(b, "avih"); put32(b, 56);
  // Whole microseconds only, so 30 frames a second gives 33333; the exact rate is in strh as rate
  // / scale. Open keeps rate in 1..1000, so there is no division by zero.
  put32(b, uint32_t(1000000 / rate));  // microseconds a frame
  put32(b, 0);                         // max bytes a second
  put32(b, 0);                         // padding
  put32(b, kAvifHasIndex);
  put32(b, 0);                         // total frames (offset 48)
  put32(b, 0);                         // initial frames
  put32(b, 1);                         // streams
  put32(b, 0);                         // suggested buffer (offset 60)
  put32(b, uint32_t(w)); put32(b, uint32_t(h));
  for (int i = 0; i < 4; ++i) put32(b, 0);
  putcc(b, "LIST"); put32(b, 4 + 8 + 56 + 8 + 40); putcc(b, "strl");
  putcc(b, "strh"); put32(b, 56);
  putcc(b, "vids"); putcc(b, "MJPG");
  put32(b, 0); put16(b, 0); put16(b, 0); put32(b, 0);
  put32(b, 1); put32(b, uint32_t(rate));  // scale, rate
  put32(b, 0);                            // start
  put32(b, 0);                            // length (offset 140)
  put32(b, 0);                            // suggested buffer (offset 144)
  put32(b, 0xFFFFFFFFu);                  // quality
  put32(b, 0);                            // sample size
  put16(b, 0); put16(b, 0); put16(b, uint16_t(w)); put16(b, uint16_t(h));
  putcc(b, "strf"); put32(b, 40);
  put32(b, 40); put32(b, uint32_t(w)); put32(b, uint32_t(h));
  put16(b, 1); put16(b, 24); putcc(b, "MJPG");
  // Size of an uncompressed frame. With Open's limit of 16384 a side the product is at most
  // 805,306,368, which still fits an int.
  put32(b, uint32_t(w * h * 3));
  for (int i = 0; i < 4; ++i) put32(b, 0);
  putcc(b, "LIST"); put32(b, 4); putcc(b, "movi");
  return b;
}

}  // namespace

TMJpegAviWriter::~TMJpegAviWriter() { Abort(); }

// Returns false so that a caller can store the message and leave in one statement.
bool TMJpegAviWriter::fail(const std::string& text) {
  error_ = text;
  return false;
}

// An unfinished recording is dropped first, even if the new arguments are then refused.
bool TMJpegAviWriter::Open(const std::string& fileName, int width, int height, int rate, int quality) {
  Abort();
  error_.clear();
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return fail("Invalid picture size");
  if (rate <= 0 || rate > 1000) return fail("Invalid frame rate");
  target_ = fileName;
  // mkstemp replaces the six X in place, hence the writable, zero-terminated copy. Staying in the
  // target's folder keeps the final rename within one file system.
  temp_ = fileName + ".XXXXXX";
  std::vector<char> name(temp_.begin(), temp_.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fail("Cannot create " + fileName + ": " + std::strerror(errno));
  temp_ = name.data();
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    ::close(fd);
    ::unlink(temp_.c_str());
    return fail("Cannot create " + fileName);
  }
  width_ = width, height_ = height, rate_ = rate, quality_ = quality;
  const std::vector<uint8_t> h = header(width, height, rate);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) {
    Abort();
    return fail("Cannot write " + fileName);
  }
  // Offset 220, the "movi" code itself, from which index offsets are counted.
  moviStart_ = kHeaderSize - 4;
  written_ = kHeaderSize;
  index_.clear();
  maxFrame_ = 0;
  full_ = false;
  return true;
}

bool TMJpegAviWriter::AddFrame(const QImage& image) {
  // Checked before encoding to spare the work; AddEncoded checks again because it can be called on
  // its own.
  if (!file_ || full_) return false;
  return AddEncoded(Encode(image));
}

QByteArray TMJpegAviWriter::Encode(const QImage& image) const {
  // A picture of another shape is stretched, as scaled() ignores the aspect ratio by default.
  QImage img = image.size() == QSize(width_, height_) ? image : image.scaled(width_, height_);
  img = img.convertToFormat(QImage::Format_RGB888);
  QByteArray jpeg;
  QBuffer buf(&jpeg);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, "JPEG", quality_)) return {};
  return jpeg;
}

bool TMJpegAviWriter::AddEncoded(const QByteArray& jpeg) {
  if (!file_ || full_) return false;
  if (jpeg.isEmpty()) return fail("JPEG encoding failed");
  const uint32_t size = uint32_t(jpeg.size());
  // RIFF chunks start at even offsets, so an odd frame gets a pad byte that its size field leaves
  // out: 1001 bytes are stored as 1002.
  const uint32_t padded = size + (size & 1);
  // Room for this chunk and the whole index, so the finished file stays under the limit.
  if (written_ + 8 + padded + 8 + 16 * int64_t(index_.size() + 1) > kSizeLimit) {
    // Reaching the limit is not an error: LastError() stays as it was and Close can still finish
    // the frames already written.
    full_ = true;
    return false;
  }
  std::vector<uint8_t> head;
  putcc(head, "00dc");
  put32(head, size);
  bool ok = std::fwrite(head.data(), 1, 8, file_) == 8 &&
            std::fwrite(jpeg.constData(), 1, size, file_) == size;
  if (ok && (size & 1)) ok = std::fputc(0, file_) != EOF;
  if (!ok) {
    full_ = true;
    return fail("Cannot write " + target_);
  }
  // The first frame starts at 224 and gets offset 4. If it has 1001 bytes, written_ becomes 224 +
  // 8 + 1002 = 1234 and the next offset is 1014.
  index_.push_back({uint32_t(written_ - moviStart_), size});
  written_ += 8 + padded;
  maxFrame_ = std::max(maxFrame_, size);
  return true;
}

bool TMJpegAviWriter::Close() {
  if (!file_) return false;
  std::vector<uint8_t> idx;
  putcc(idx, "idx1");
  put32(idx, uint32_t(16 * index_.size()));
  for (const Entry& e : index_) {
    putcc(idx, "00dc");
    put32(idx, kAviifKeyframe);
    put32(idx, e.Offset);
    put32(idx, e.Size);
  }
  bool ok = std::fwrite(idx.data(), 1, idx.size(), file_) == idx.size();
  const int64_t total = written_ + int64_t(idx.size());
  // Overwrites four bytes in place, so the file length is unchanged. After one failure the
  // remaining patches are skipped.
  auto patch = [&](long at, uint32_t v) {
    std::vector<uint8_t> b;
    put32(b, v);
    ok = ok && std::fseek(file_, at, SEEK_SET) == 0 && std::fwrite(b.data(), 1, 4, file_) == 4;
  };
  // A RIFF size leaves out the "RIFF" code and the size field, 8 bytes.
  patch(kRiffSize, uint32_t(total - 8));
  patch(kTotalFrames, uint32_t(index_.size()));
  patch(kSuggestedBuffer, maxFrame_ + 8);
  patch(kStrhLength, uint32_t(index_.size()));
  patch(kStrhBuffer, maxFrame_ + 8);
  // Counts from "movi" to the end of the last frame: with one 1001-byte frame 1234 - 220 = 1014.
  patch(kMoviListSize, uint32_t(written_ - kMoviListSize - 4));
  // mkstemp made the file private; the recording is a data file like the others.
  ok = ok && std::fflush(file_) == 0 && platform::giveFolderMode(::fileno(file_), target_) && ::fsync(::fileno(file_)) == 0;
  // fclose comes first in the expression so that the file is closed even after an earlier failure;
  // its own failure also prevents the rename.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_.c_str());
    return fail("Cannot write " + target_);
  }
  return true;
}

// Does nothing when no file is open, so it is harmless after Close or when called twice.
void TMJpegAviWriter::Abort() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  ::unlink(temp_.c_str());
}

// Reads the whole file into memory. On failure Valid stays false and Error says why, though fields
// met before the fault may be filled.
TAviInfo ReadAviInfo(const std::string& fileName) {
  TAviInfo info;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    info.Error = "cannot open";
    return info;
  }
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Gives an empty string near the end of the data, so comparisons fail instead of reading past
  // it.
  auto cc = [&](size_t at) { return at + 4 <= d.size() ? std::string(d.begin() + long(at), d.begin() + long(at) + 4) : ""; };
  if (d.size() < 12 || cc(0) != "RIFF" || cc(8) != "AVI ") {
    info.Error = "not a RIFF AVI";
    return info;
  }
  if (get32(&d[4]) + 8 != d.size()) {
    info.Error = "RIFF size does not match the file";
    return info;
  }
  size_t movi = 0;
  std::vector<std::pair<uint32_t, uint32_t>> chunks;  // offset from movi, size
  // Walks a list's chunks; lists are entered.
  std::function<bool(size_t, size_t)> walk = [&](size_t at, size_t end) {
    while (at + 8 <= end) {
      const std::string id = cc(at);
      const uint32_t size = get32(&d[at + 4]);
      // Together with the minimum sizes tested below, this keeps the field reads inside the data.
      if (at + 8 + size > end) return false;
      if (id == "LIST") {
        // A list's size includes its 4-byte type, so its children start at at + 12. Frame offsets
        // are measured from the type code, as in the writer.
        if (cc(at + 8) == "movi") movi = at + 8;
        if (!walk(at + 12, at + 8 + size)) return false;
      } else if (id == "avih" && size >= 40) {
        info.MicroSecPerFrame = get32(&d[at + 8]);
        info.TotalFrames = get32(&d[at + 24]);
        info.Width = int(get32(&d[at + 40]));
        info.Height = int(get32(&d[at + 44]));
      } else if (id == "strh" && size >= 36) {
        info.Handler = cc(at + 12);
        info.Scale = get32(&d[at + 28]);
        info.Rate = get32(&d[at + 32]);
        info.StreamLength = get32(&d[at + 40]);
      } else if (id == "strf" && size >= 20) {
        info.Compression = cc(at + 24);
      } else if (id == "00dc") {
        ++info.MoviFrames;
        chunks.emplace_back(uint32_t(at - movi), size);
        if (info.FirstFrames.size() < 2) info.FirstFrames.emplace_back(d.begin() + long(at) + 8, d.begin() + long(at + 8 + size));
      } else if (id == "idx1") {
        info.IndexEntries = int(size / 16);
        // The writer puts idx1 after movi, so chunks is complete here. Without an idx1 chunk
        // IndexMatches stays false.
        info.IndexMatches = info.IndexEntries == int(chunks.size());
        for (int i = 0; i < info.IndexEntries && info.IndexMatches; ++i) {
          // An entry holds code, flags, offset and size at bytes 0, 4, 8 and 12; the flags are not
          // compared.
          const uint8_t* e = &d[at + 8 + size_t(i) * 16];
          info.IndexMatches = std::string(e, e + 4) == "00dc" && get32(e + 8) == chunks[size_t(i)].first &&
                              get32(e + 12) == chunks[size_t(i)].second;
        }
      }
      at += 8 + size + (size & 1);
    }
    return true;
  };
  // Starts after the 12 bytes of "RIFF", size and "AVI ". Valid means only that the chunks nest
  // properly; the index result is reported separately.
  if (!walk(12, d.size())) {
    info.Error = "a chunk runs past its list";
    return info;
  }
  info.Valid = true;
  return info;
}
