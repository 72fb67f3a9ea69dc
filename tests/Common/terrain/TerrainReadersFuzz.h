/*
 * Feeds arbitrary bytes to THeightTileFile from memory and to TRawBinFile through a scratch file
 * whose name also comes from the input. A std::runtime_error counts as a proper refusal; other
 * exceptions, such as the logic_error for a wrongly sized tile, escape to the caller. One expects
 * the folder to exist already, since nothing here creates it.
 */
#pragma once
// One fuzz input run through the height-tile and relief-grid readers: the first byte picks the
// reader. Shared by the libFuzzer target and the bounded mutation test.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/terrain/HeightTileFile.h"
#include "Common/terrain/RawBinFile.h"

namespace terrainfuzz {

inline void HeightTiles(const uint8_t* data, std::size_t size) {
  std::unique_ptr<THeightTileFile> f;
  try {
    f = THeightTileFile::FromMemory(std::vector<uint8_t>(data, data + size));
  } catch (const std::runtime_error&) {
    return;
  }
  std::vector<THeightTileInfo> list;
  // The rectangle reaches 5 beyond the map on each side, so the lookup also meets coordinates
  // outside it.
  f->TilesInRect(-5, -5, f->SizeX() + 5, f->SizeY() + 5, list);
  for (const THeightTileInfo& t : f->Index()) {
    const THeightTile* tile = f->GetTile(t.left, t.top);
    // A null tile is accepted; a decoded one must hold exactly width times height samples.
    if (tile && tile->data.size() != static_cast<std::size_t>(t.width) * t.height)
      throw std::logic_error("decoded tile has the wrong size");
    f->TilesInRect(t.left, t.top, t.left + 1, t.top + 1, list);
  }
}

// Name characters from the input, so that every header field is reached.
inline void ReliefGrid(const uint8_t* data, std::size_t size, const std::string& folder) {
  static const char kChars[] = "NSEW0123456789LSMIBCDE.p-+ x";
  if (size < 1) return;
  // The count includes the length byte: 28 means 27 name characters, with file content from offset
  // 28. A zero count gives an empty name and leaves the length byte in the content.
  const std::size_t nameLen = std::min<std::size_t>(size, data[0] % 32);
  std::string name;
  // Subtracting 1 keeps the terminating NUL out of the name. The alphabet has no slash, so the
  // path stays inside the folder.
  for (std::size_t i = 1; i < nameLen; ++i) name += kChars[data[i] % (sizeof(kChars) - 1)];
  if (name.empty() || name == "." || name == "..") name = "x";
  const std::string path = folder + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + nameLen), static_cast<std::streamsize>(size - nameLen));
  }
  TRawBinFile reader;
  reader.SetProjection([](double lon, double lat, double& x, double& y) { x = lon; y = lat; });
  std::vector<TDepthPoint> points;
  int32_t count = 0;
  for (int kind = 0; kind < 2; ++kind) {
    // Caught per kind, so a refusal for kind 0 still lets kind 1 run.
    try {
      reader.ReadPoints(path, points, -180, 180, -90, 90, kind, count);
      reader.ReadPoints(path, points, 350, 10, -10, 10, kind, count);
    } catch (const std::runtime_error&) {
    }
  }
  ::unlink(path.c_str());
}

inline void One(const uint8_t* data, std::size_t size, const std::string& folder) {
  if (size == 0) return;
  if (data[0] & 1)
    ReliefGrid(data + 1, size - 1, folder);
  else
    HeightTiles(data + 1, size - 1);
}

}  // namespace terrainfuzz
