// Writer of colour table entries (database key 16): three-dimensional grids
// with their optional level header, and the 88-byte search data entries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "databasewriter.h"

namespace dbwriter {

// Search data entries use these colour table ids (matching method 0/1, 2, 3).
inline constexpr uint16_t kSearchDataDefaultId = 1600;
inline constexpr uint16_t kSearchDataMethod2Id = 1601;
inline constexpr uint16_t kSearchDataMethod3Id = 1602;

// The 17 grid levels a table without a level list uses.
std::vector<uint8_t> DefaultGridLevels();

// Header forms of a colour table entry.
enum class ColorTableHeader {
  kNone,   // grid data from byte 0
  kForm0,  // marker, form 0; grid data from byte 5
  kForm1,  // marker, form 1, L, the L levels
  kForm2,  // marker, form 2, L, one spare byte, M, M lists of L levels
};

struct ColorTableContent {
  ColorTableHeader header = ColorTableHeader::kNone;
  // Form 1: the level list (its size is L; empty = L 0, default levels).
  std::vector<uint8_t> levels;
  // Form 2: M lists, each of L levels (all lists must have the same size).
  std::vector<std::vector<uint8_t>> levelLists;
  uint8_t spareByte = 0;       // form 2, byte 6
  uint8_t headerFormByte = 0;  // used with `rawForm` to write any form number
  bool rawForm = false;        // write headerFormByte as the form (for broken tables)
  // Planar grid: channel 0's g^3 bytes, then channel 1's, ...; within a
  // channel the byte for (i0, i1, i2) is at (i0 * g + i1) * g + i2.
  std::vector<uint8_t> planarGrid;
};

// The entry bytes of a colour table.
std::vector<uint8_t> EncodeColorTable(const ColorTableContent& tableContent);

// A planar grid of `channels` channels over `levels` on every axis whose
// value at grid point (i0, i1, i2) for channel c is value(c, l0, l1, l2),
// with l0 = levels[i0] (red), l1 = levels[i1] (green), l2 = levels[i2] (blue).
std::vector<uint8_t> PlanarGrid(
    uint32_t channels, const std::vector<uint8_t>& levels,
    const std::function<uint8_t(uint32_t channel, uint8_t l0, uint8_t l1, uint8_t l2)>& value);

// A 3-channel matching grid that maps every grid point to its own levels
// (identity on the grid nodes).
std::vector<uint8_t> IdentityMatchingGrid(const std::vector<uint8_t>& levels);

struct SearchDataContent {
  uint16_t word0 = 0;               // not read by the library
  uint16_t recordLength = 84;       // the library refuses anything else
  std::string name0, name1, name2;  // 24-byte fields
  uint32_t searchWord0 = 0;
  uint32_t searchWord1 = 0;
  std::array<uint8_t, 4> tag{};
};

// The 88-byte search data entry.
std::vector<uint8_t> EncodeSearchData(const SearchDataContent& tableContent);

// Adds a colour table (or search data) entry with key 16 and sub-key `id`.
void AddColorTable(DatabaseWriter& db, uint16_t id, std::vector<uint8_t> entry);

}  // namespace dbwriter
