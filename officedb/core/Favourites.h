#pragma once
// Favourite export areas: "quaymaster.fav" in the data folder, a file of 92-byte records, one per
// area, little-endian:
//
//   0       name length (0..40; a larger value reads as 40)
//   1..40   name (bytes after the length are not read)
//   41..43  alignment (written as 0, not read)
//   44..55  north: degrees int32, minutes float32, hemisphere index int32 (0 "S", 1 "N")
//   56..67  south, as north
//   68..79  east: as north, hemisphere index 0 "W", 1 "E"
//   80..91  west, as east
//
// A trailing part shorter than a record is not a favourite and is ignored.
#include <cstdint>
#include <string>
#include <vector>

namespace favourites {

inline constexpr const char* kFileName = "quaymaster.fav";
inline constexpr std::size_t kRecordSize = 92;
inline constexpr std::size_t kNameLength = 40;

struct TFavEdge {
  std::int32_t degrees = 0;
  float minutes = 0;
  std::int32_t hemisphere = 0;  // combo index
  bool operator==(const TFavEdge&) const = default;
};

struct TFavourite {
  std::string name;
  TFavEdge north, south, east, west;
  bool operator==(const TFavourite&) const = default;
};

std::vector<std::uint8_t> EncodeRecord(const TFavourite& f);  // the name is cut to 40 bytes
TFavourite DecodeRecord(const std::uint8_t* record);
std::vector<TFavourite> Decode(const std::string& bytes);

// The file's favourites; none when the file is missing. Throws exchange::FileError.
std::vector<TFavourite> Load(const std::string& path);
// Appends one (the file is created when missing).
void Append(const std::string& path, const TFavourite& f);
// Every record whose name differs, in their order, written to a new file that replaces the old.
void Remove(const std::string& path, const std::string& name);
// The name as saved: cut to 40 characters and trimmed.
std::string FavouriteName(const std::string& typed);

}  // namespace favourites
