/*
 * Builds a complete height-tile file in memory. Encode writes the header with a placeholder for
 * the index offset, then the rows of each tile through EncodeRow, then the index, and finally
 * patches the placeholder. All of it goes through one TWriter, whose growing buffer also supplies
 * the offsets. Numbers are stored low byte first whatever the host's byte order.
 */
#pragma once
// Test-only writer of "HTF100" height-tile files, so that the reader is checked against files
// whose every sample is known.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace htftest {

struct TTileSpec {
  int32_t left = 0, top = 0, width = 0, height = 0;
  // Must hold width * height samples and at least one, since Encode dereferences its minimum and
  // divides by its size.
  std::vector<int16_t> data;  // row-major, width a row
  // Goes into the low bits of each row's flag byte, below 0x40 and 0x80.
  int encoding = 0;           // 0 raw, 1 delta, 2 run length
};

struct TWriter {
  std::vector<uint8_t> b;
  void U8(uint8_t v) { b.push_back(v); }
  void I16(int16_t v) {
    U8(static_cast<uint8_t>(v & 0xFF));
    // The unsigned cast keeps the sign out of the shift: -2 is written as FE FF.
    U8(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
  }
  void I32(int32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
  }
  void I64(int64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
  }
  // Overwrites eight bytes that must already be in the buffer; it neither grows it nor checks the
  // position.
  void PutI64At(std::size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  }
};

// Counts stop at 255 to fit a byte; further defaults stay in the payload. The trailing scan leaves
// out what the leading one took, so a row of 32 defaults has lead 32, trail 0 and no payload.
inline void EncodeRow(TWriter& w, const int16_t* s, int width, int encoding, int16_t defaultZ) {
  int lead = 0, trail = 0;
  while (lead < width && lead < 255 && s[lead] == defaultZ) ++lead;
  while (trail < width - lead && trail < 255 && s[width - 1 - trail] == defaultZ) ++trail;
  w.U8(static_cast<uint8_t>(encoding | (lead ? 0x80 : 0) | (trail ? 0x40 : 0)));
  if (lead) w.U8(static_cast<uint8_t>(lead));
  if (trail) w.U8(static_cast<uint8_t>(trail));
  const int16_t* p = s + lead;
  const int rem = width - lead - trail;
  if (rem == 0) return;
  if (encoding == 1) {
    w.I16(p[0]);
    for (int i = 1; i < rem; ++i) {
      const int d = p[i] - p[i - 1];
      // -128 is excluded because its byte, 0x80, is the escape that announces a full sample. Thus
      // 100, 101, -5 becomes 100 in full, 1, then 0x80 and -5 in full.
      if (d >= -127 && d <= 127) {
        w.U8(static_cast<uint8_t>(static_cast<int8_t>(d)));
      } else {
        w.U8(0x80);
        w.I16(p[i]);
      }
    }
  } else if (encoding == 2) {
    int i = 0;
    while (i < rem) {
      const int16_t v = p[i];
      int run = 1;
      while (i + run < rem && p[i + run] == v) ++run;
      w.I16(v);
      // A lone last sample carries no count, as only one copy can fit.
      if (rem - i == 1) {
        ++i;
        continue;
      }
      int left = run;
      for (;;) {
        // A count byte of 255 means 256 copies with another count to follow: a run of 300 is
        // written as 255, 43.
        if (left > 256) {
          w.U8(255);
          i += 256;
          left -= 256;
          continue;
        }
        // The one copy left over starts a new value in the outer loop.
        if (left == 256) {  // 255 would ask for another count: end at 255 copies
          w.U8(254);
          i += 255;
          break;
        }
        w.U8(static_cast<uint8_t>(left - 1));
        i += left;
        break;
      }
    }
  } else {
    for (int i = 0; i < rem; ++i) w.I16(p[i]);
  }
}

inline std::vector<uint8_t> Encode(int32_t sizeX, int32_t sizeY, int32_t tileSize, int16_t defaultZ,
                                   const std::vector<TTileSpec>& tiles) {
  TWriter w;
  w.b.insert(w.b.end(), {'H', 'T', 'F', '1', '0', '0'});
  w.I64(0);  // index offset, patched below
  w.I32(sizeX);
  w.I32(sizeY);
  w.I32(tileSize);
  w.I16(defaultZ);
  std::vector<int64_t> offsets;
  for (const TTileSpec& t : tiles) {
    // Recorded for uniform tiles too, so that offsets stays parallel to tiles; equal minimum and
    // maximum in the index stand in for their data.
    offsets.push_back(static_cast<int64_t>(w.b.size()));
    const auto [mn, mx] = std::minmax_element(t.data.begin(), t.data.end());
    if (*mn == *mx) continue;  // uniform: no data
    for (int r = 0; r < t.height; ++r)
      EncodeRow(w, t.data.data() + static_cast<std::size_t>(r) * t.width, t.width, t.encoding, defaultZ);
  }
  // The placeholder follows the six signature bytes.
  w.PutI64At(6, static_cast<int64_t>(w.b.size()));
  w.I32(static_cast<int32_t>(tiles.size()));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const TTileSpec& t = tiles[i];
    const auto [mn, mx] = std::minmax_element(t.data.begin(), t.data.end());
    long long sum = 0;
    for (int16_t v : t.data) sum += v;
    w.I32(t.left);
    w.I32(t.top);
    w.I32(t.width);
    w.I32(t.height);
    w.I16(*mn);
    w.I16(*mx);
    // The cast keeps the division signed, which a negative sum needs; the mean is cut towards
    // zero.
    w.I16(static_cast<int16_t>(sum / static_cast<long long>(t.data.size())));
    w.I64(offsets[i]);
  }
  return w.b;
}

}  // namespace htftest
