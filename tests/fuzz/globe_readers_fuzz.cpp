// libFuzzer target for the globe's environment, layer, bitmap and JPEG readers
// (scripts/fuzz-globe builds and runs it with clang). The first byte picks the reader.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <fstream>
#include <string>

#include "platform/globe/GlobeData.h"
#include "platform/globe/TextureData.h"

namespace {
// Creates the per-process folder on the first call only; later calls return the same string.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = "/tmp/benthora-globefuzz-" + std::to_string(::getpid());
    ::mkdir(f.c_str(), 0700);
    return f;
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The text and the byte vector hold the same payload, without the selector byte; each reader
  // takes the form it needs.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: {
      globe::TGlobeEnvironment env;
      // Only an environment that parsed is formatted, and the resulting text is discarded.
      if (globe::ParseEnvironment(text, env)) globe::FormatEnvironment(env);
      break;
    }
    case 1: {
      auto layer = globe::ParseLayer(text);
      if (layer)
        for (const auto& o : layer->Objects) o->Centroid();
      break;
    }
    case 2:
      try {
        globe::TBitmap8 b = globe::ReadBitmap8(bytes);
        // Bitmaps with fewer than two rows skip scrambling but still go through the write and read
        // back below.
        if (b.Height >= 2) globe::ScrambleBitmap(b, globe::kTextureSeed);
        globe::TTextureData store;
        store.ReadStream(globe::WriteBitmap8(b));
      } catch (const globe::EGlobeException&) {
      }
      break;
    case 3: {
      // Each input overwrites the same file. The inner block closes the stream, which flushes the
      // data before LoadImageFile opens the file.
      const std::string file = Folder() + "/in.jpg";
      {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(text.data(), std::streamsize(text.size()));
      }
      try {
        globe::TTextureData store;
        store.LoadImageFile(file);
      } catch (const globe::EGlobeException&) {
      }
      break;
    }
  }
  return 0;
}
