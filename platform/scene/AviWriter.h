#pragma once
// A Motion-JPEG AVI writer for recordings of the 3D view, and a reader of what it writes.
//
// Layout written (little-endian, RIFF):
//   RIFF <size> "AVI "
//     LIST <size> "hdrl"  avih (56 bytes)  LIST <size> "strl" strh (56) strf (BITMAPINFOHEADER, 40)
//     LIST <size> "movi"  "00dc" <size> <JPEG> [pad] ...
//     idx1 <16 bytes per frame: "00dc", AVIIF_KEYFRAME, offset from "movi", size>
// The file is written under a temporary name in the target's folder and renamed over the target
// when it is closed, so an old recording is replaced whole and a failed one leaves no half file.
// Frames stop before the file reaches 1 GB (the limit of a plain AVI 1.0 index).
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <QByteArray>
#include <string>
#include <vector>

class TMJpegAviWriter {
public:
  static constexpr int64_t kSizeLimit = 1000LL * 1000 * 1000;
  ~TMJpegAviWriter();
  // Starts a recording of width x height frames at `rate` frames a second; false with
  // LastError() when the file cannot be made.
  bool Open(const std::string& fileName, int width, int height, int rate, int quality = 85);
  bool IsOpen() const { return file_ != nullptr; }
  // Adds one frame (scaled to the recording's size when it differs); false once the file is
  // full or after a write error.
  bool AddFrame(const QImage& image);
  // The two halves of AddFrame, so that a caller can encode on another thread: Encode touches
  // no state of the writer (an empty result: encoding failed); AddEncoded appends in call order.
  QByteArray Encode(const QImage& image) const;
  bool AddEncoded(const QByteArray& jpeg);
  // Writes the index, completes the headers and puts the file in place.
  bool Close();
  // Drops the recording; the target is left as it was.
  void Abort();
  int Frames() const { return int(index_.size()); }
  bool Full() const { return full_; }
  const std::string& LastError() const { return error_; }
  const std::string& FileName() const { return target_; }

private:
  struct Entry {
    uint32_t Offset, Size;
  };
  bool fail(const std::string& text);
  std::FILE* file_ = nullptr;
  std::string target_, temp_, error_;
  int width_ = 0, height_ = 0, rate_ = 10, quality_ = 85;
  int64_t moviStart_ = 0;  // offset of the "movi" fourcc
  int64_t written_ = 0;
  uint32_t maxFrame_ = 0;
  bool full_ = false;
  std::vector<Entry> index_;
};

// What a reader finds in an AVI file (tests and the recorder's own checks).
struct TAviInfo {
  bool Valid = false;
  std::string Error;
  int Width = 0, Height = 0;
  uint32_t MicroSecPerFrame = 0;
  uint32_t Rate = 0, Scale = 0;
  uint32_t TotalFrames = 0, StreamLength = 0;
  std::string Handler;      // strh fccHandler
  std::string Compression;  // strf biCompression
  int MoviFrames = 0;       // "00dc" chunks in movi
  int IndexEntries = 0;
  bool IndexMatches = false;  // every idx1 entry points at its movi chunk
  std::vector<std::vector<uint8_t>> FirstFrames;  // up to two frames' bytes
};
TAviInfo ReadAviInfo(const std::string& fileName);
