/*
 * Compresses data through zlib in fixed-size pieces and passes the output to an atomic file. Write
 * feeds input and Commit ends the stream before the file is committed, both by way of Pump. After
 * Commit, further calls to either throw. CompressFile drives the same sequence for a whole source
 * file and turns exceptions into a reason text.
 */
#include "Common/exchange/DeflateFile.h"

#include <zlib.h>

#include <fstream>
#include <vector>

namespace exchange {

namespace {
constexpr std::size_t kChunk = 1 << 16;
}

struct DeflateFile::Stream {
  z_stream s{};
  bool open = false;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kChunk);
  // Commit ends the stream itself and clears open, so deflateEnd is not run twice.
  ~Stream() {
    if (open) deflateEnd(&s);
  }
};

DeflateFile::DeflateFile(const std::string& target, int level) : z_(std::make_unique<Stream>()), out_(target) {
  if (deflateInit(&z_->s, level) != Z_OK) throw FileError("Cannot start compression");
  z_->open = true;
}

DeflateFile::~DeflateFile() = default;

// Runs deflate until it leaves room in the buffer, since a full buffer may mean that more output
// is waiting. With Z_FINISH it also goes on until zlib reports the end of the stream.
void DeflateFile::Pump(int flush) {
  z_stream& s = z_->s;
  int rc = Z_OK;
  do {
    s.next_out = z_->buffer.data();
    s.avail_out = static_cast<uInt>(z_->buffer.size());
    rc = deflate(&s, flush);
    if (rc == Z_STREAM_ERROR) throw FileError("Compression failed");
    const std::size_t have = z_->buffer.size() - s.avail_out;
    if (have) out_.Write(reinterpret_cast<const char*>(z_->buffer.data()), have);
  } while (s.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

void DeflateFile::Write(const void* data, std::size_t n) {
  if (!z_->open) throw FileError("The compressed file is already closed");
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    // avail_in is narrower than size_t, so input goes in slices of at most 1 GiB: 2.5 GiB takes
    // three rounds.
    const std::size_t part = n > (1u << 30) ? (1u << 30) : n;
    z_->s.next_in = const_cast<unsigned char*>(p);
    z_->s.avail_in = static_cast<uInt>(part);
    Pump(Z_NO_FLUSH);
    p += part;
    n -= part;
    content_ += part;
  }
}

void DeflateFile::Commit() {
  if (!z_->open) throw FileError("The compressed file is already closed");
  z_->s.next_in = nullptr;
  z_->s.avail_in = 0;
  Pump(Z_FINISH);
  deflateEnd(&z_->s);
  z_->open = false;
  out_.Commit();
}

bool CompressFile(const std::string& source, const std::string& target, std::string* why) {
  try {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw FileError("Cannot open " + source);
    DeflateFile out(target);
    std::vector<char> buf(kChunk);
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      if (in.gcount() > 0) out.Write(buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end also sets the fail bit, so only bad() tells a read error. Throwing before
    // Commit keeps the target unchanged.
    if (in.bad()) throw FileError("Cannot read " + source);
    out.Commit();
    return true;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return false;
  }
}

}  // namespace exchange
