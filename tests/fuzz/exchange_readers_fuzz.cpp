// libFuzzer target for the exchange readers: area files (a zlib stream, and its raw content
// compressed on the fly), the vessel list and the favourites file (scripts/fuzz-exchange builds
// and runs it with clang). Readers must refuse bad input with their error, never crash.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/exchange/AreaFile.h"
#include "Common/peano/Peano.h"
#include "officedb/core/BoatList.h"
#include "officedb/core/Favourites.h"

namespace {

void ReadArea(const std::uint8_t* data, std::size_t size) {
  try {
    areafile::Reader rd(data, size, 1 << 22);
    TPeanoDataBase coder(15);
    areafile::Record r;
    areafile::Section s;
    while (rd.Next(r, s)) {
      if (!std::isfinite(r.value)) __builtin_trap();
      double x, y;
      areafile::LocateCell(coder, r.code, rd.header().Level(), x, y);
    }
  } catch (const areafile::AreaFileError&) {
  } catch (const PeanoError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t which = data[0] % 4;
  ++data;
  --size;
  switch (which) {
    case 0:
      ReadArea(data, size);
      break;
    case 1: {
      // Content past the zlib layer: header, zeros and records as a writer could make them.
      std::vector<std::uint8_t> content(data, data + size);
      const auto z = areafile::Compress(content);
      ReadArea(z.data(), z.size());
      break;
    }
    case 2:
      try {
        boatlist::Decode(std::string(reinterpret_cast<const char*>(data), size));
      } catch (const boatlist::BoatListError&) {
      }
      break;
    default:
      for (const auto& f : favourites::Decode(std::string(reinterpret_cast<const char*>(data), size)))
        if (f.name.size() > favourites::kNameLength) __builtin_trap();
  }
  return 0;
}
