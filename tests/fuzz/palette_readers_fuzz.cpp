// libFuzzer target for the palette readers (scripts/fuzz-palettes builds and runs it with clang).
#include "plotter/dialogs/PaletteReadersFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  palettefuzz::One(data, size);
  return 0;
}
