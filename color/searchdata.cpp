// Reading the search data entry. Its words are read as little-endian, which
// is what swapping them on a big-endian host gives; names and the tag are
// copied as they are.
#include "color/searchdata.h"

#include <cstring>

#include "common/byteorder.h"

namespace chromexa {

common::Status LoadSearchData(ProfileSetup* setup, ColorTableReader* reader) {
  if (setup->hasSearchData == 0) return common::kOk;
  const uint16_t id = setup->method == 2   ? kSearchDataMethod2Id
                      : setup->method == 3 ? kSearchDataMethod3Id
                                           : kSearchDataDefaultId;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  RETURN_IF_ERROR(LoadColorTable(reader, id, &data, &size));
  if (size < sizeof(SearchDataRecord) || common::LoadLE16(data + 2) != kSearchDataLength) {
    FreeColorTable(reader);
    return common::ERR_INVALID;
  }
  SearchDataRecord& record = setup->searchData;
  record.unused = common::LoadLE16(data);
  record.recordLength = common::LoadLE16(data + 2);
  std::memcpy(record.name0, data + 4, kProfileNameSize);
  std::memcpy(record.name1, data + 28, kProfileNameSize);
  std::memcpy(record.name2, data + 52, kProfileNameSize);
  record.searchWord0 = common::LoadLE32(data + 76);
  record.searchWord1 = common::LoadLE32(data + 80);
  std::memcpy(record.tag, data + 84, sizeof record.tag);
  FreeColorTable(reader);
  return common::kOk;
}

}  // namespace chromexa
