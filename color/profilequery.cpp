// Profile queries. The first search word goes out most significant byte
// first; the second as its two 16-bit halves, upper half first.
#include "color/profilequery.h"

#include <cstring>

#include "common/byteorder.h"

namespace chromexa {
namespace {

// Fills exactly 8 bytes of result, so the caller's buffer must hold kSearchResultSize bytes; the
// tag is not stored there but only returned.
uint32_t WriteSearchData(uint32_t word0, uint32_t word1, const uint8_t tag[4], uint8_t* result) {
  result[0] = static_cast<uint8_t>(word0 >> 24);
  result[1] = static_cast<uint8_t>(word0 >> 16);
  result[2] = static_cast<uint8_t>(word0 >> 8);
  result[3] = static_cast<uint8_t>(word0);
  // The halves go upper first, but each is stored low byte first: word1 0xAABBCCDD becomes BB AA
  // DD CC, whereas word0 0x11223344 becomes 11 22 33 44.
  common::StoreLE16(result + 4, static_cast<uint16_t>(word1 >> 16));
  common::StoreLE16(result + 6, static_cast<uint16_t>(word1));
  return common::LoadLE32(tag);
}

// Just the value 1 selects the search data entry; any other value makes the callers answer from
// the parameter set.
bool UsesSearchData(const ColorContext& context) { return context.setup.hasSearchData == 1; }

}  // namespace

uint32_t GetSearchDataFromSet(const ColorContext* context, uint8_t* result) {
  if (context == nullptr || result == nullptr) return 0;
  const common::ColorSection& colors = context->setup.colors;
  return WriteSearchData(colors.searchWordA, colors.searchWordB, colors.profileTag, result);
}

// On a null argument, result is left untouched; a tag of four zero bytes also returns 0.
uint32_t GetSearchData(const ColorContext* context, uint8_t* result) {
  if (context == nullptr || result == nullptr) return 0;
  if (!UsesSearchData(*context)) return GetSearchDataFromSet(context, result);
  const SearchDataRecord& record = context->setup.searchData;
  return WriteSearchData(record.searchWord0, record.searchWord1, record.tag, result);
}

uint32_t GetProfileNameFromSet(const ColorContext* context, char* name) {
  if (context == nullptr || name == nullptr) return 0;
  const common::ColorSection& colors = context->setup.colors;
  // Copies a fixed kProfileNameSize bytes and adds no terminator, so name must have room for them
  // all.
  std::memcpy(name, colors.profileName2, kProfileNameSize);
  return common::LoadLE32(colors.profileTag);
}

uint32_t GetProfileName(const ColorContext* context, char* name) {
  if (context == nullptr || name == nullptr) return 0;
  if (!UsesSearchData(*context)) return GetProfileNameFromSet(context, name);
  const SearchDataRecord& record = context->setup.searchData;
  // Takes the entry's second name field, bytes 28 onward of the loaded data.
  std::memcpy(name, record.name1, kProfileNameSize);
  return common::LoadLE32(record.tag);
}

}  // namespace chromexa
