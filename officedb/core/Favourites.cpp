/*
 * Converts favourites between structs and fixed-size records and keeps them in one file. Append
 * and Remove both start from Load, change the list in memory and write the whole list back through
 * WriteFileAtomic; no record is patched in place. Encoding and decoding use the same offsets, so a
 * layout change must be made in both directions at once.
 */
#include "officedb/core/Favourites.h"

#include <sys/stat.h>

#include <cstring>

#include "Common/exchange/WholeFile.h"

namespace favourites {

namespace {

// The cast to unsigned makes the shifts well defined for negative values: -2 becomes 0xFFFFFFFE
// and is stored as FE FF FF FF on any host.
void PutI32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::int32_t GetI32(const std::uint8_t* p) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | p[i];
  return static_cast<std::int32_t>(u);
}
void PutEdge(std::uint8_t* p, const TFavEdge& e) {
  PutI32(p, e.degrees);
  std::uint32_t m;
  // The float's bits are copied rather than its value converted, so 12.5 minutes comes back
  // exactly.
  std::memcpy(&m, &e.minutes, 4);
  PutI32(p + 4, static_cast<std::int32_t>(m));
  PutI32(p + 8, e.hemisphere);
}
TFavEdge GetEdge(const std::uint8_t* p) {
  TFavEdge e;
  e.degrees = GetI32(p);
  const auto m = static_cast<std::uint32_t>(GetI32(p + 4));
  std::memcpy(&e.minutes, &m, 4);
  e.hemisphere = GetI32(p + 8);
  return e;
}

std::string Encode(const std::vector<TFavourite>& all) {
  std::string out;
  for (const auto& f : all) {
    const auto r = EncodeRecord(f);
    out.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeRecord(const TFavourite& f) {
  std::vector<std::uint8_t> r(kRecordSize, 0);
  const std::size_t n = std::min(f.name.size(), kNameLength);
  // The cut to 40 keeps the length within one byte and the name clear of the first edge at offset
  // 44.
  r[0] = static_cast<std::uint8_t>(n);
  std::memcpy(r.data() + 1, f.name.data(), n);
  PutEdge(r.data() + 44, f.north);
  PutEdge(r.data() + 56, f.south);
  PutEdge(r.data() + 68, f.east);
  PutEdge(r.data() + 80, f.west);
  return r;
}

TFavourite DecodeRecord(const std::uint8_t* record) {
  TFavourite f;
  const std::size_t n = std::min<std::size_t>(record[0], kNameLength);
  f.name.assign(reinterpret_cast<const char*>(record + 1), n);
  f.north = GetEdge(record + 44);
  f.south = GetEdge(record + 56);
  f.east = GetEdge(record + 68);
  f.west = GetEdge(record + 80);
  return f;
}

std::vector<TFavourite> Decode(const std::string& bytes) {
  std::vector<TFavourite> out;
  for (std::size_t i = 0; i + kRecordSize <= bytes.size(); i += kRecordSize)
    out.push_back(DecodeRecord(reinterpret_cast<const std::uint8_t*>(bytes.data() + i)));
  return out;
}

std::vector<TFavourite> Load(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return Decode(exchange::ReadWholeFile(path));
}

void Append(const std::string& path, const TFavourite& f) {
  auto all = Load(path);
  all.push_back(f);
  exchange::WriteFileAtomic(path, Encode(all));
}

void Remove(const std::string& path, const std::string& name) {
  std::vector<TFavourite> kept;
  for (auto& f : Load(path))
    if (f.name != name) kept.push_back(std::move(f));
  // Duplicates of the name all go. If nothing is left, an empty file is written.
  exchange::WriteFileAtomic(path, Encode(kept));
}

std::string FavouriteName(const std::string& typed) {
  // Cutting comes before trimming, so spaces that the cut leaves at the end go too.
  std::string s = typed.substr(0, kNameLength);
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace favourites
