// Profile queries from the parameter set and from the search data entry,
// with the byte order of the 8-byte result.
#include "color/profilequery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "colortables.h"
#include "tests/color/colorfixture.h"

namespace chromexa {
namespace {

using colortest::ColorJob;

// Packs the first character into the lowest byte, so 'T', 'A', 'G', '1' becomes 0x31474154 on any
// host. The uint8_t casts stop a negative char from filling the higher bytes with ones, and the
// wider cast keeps d out of the sign bit of an int.
uint32_t TagWord(char a, char b, char c, char d) {
  return static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8 | static_cast<uint8_t>(c) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

TEST(ProfileQuery, FromParameterSet) {
  ColorJob job;
  ASSERT_EQ(job.Init(), 0);
  uint8_t result[8];
  EXPECT_EQ(GetSearchData(job.context, result), TagWord('T', 'A', 'G', '1'));
  // 0x11223344 most significant byte first; 0xAAAA5555 as two 16-bit halves.
  const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xAA, 0x55, 0x55};
  EXPECT_EQ(std::memcmp(result, expected, 8), 0);
  uint8_t resultC[8];
  EXPECT_EQ(GetSearchDataFromSet(job.context, resultC), TagWord('T', 'A', 'G', '1'));
  EXPECT_EQ(std::memcmp(resultC, expected, 8), 0);

  char name[24], nameC[24];
  EXPECT_EQ(GetProfileName(job.context, name), TagWord('T', 'A', 'G', '1'));
  EXPECT_EQ(GetProfileNameFromSet(job.context, nameC), TagWord('T', 'A', 'G', '1'));
  EXPECT_EQ(std::string(name), "set name two");
  // Both buffers start uninitialised and the name has 12 characters, so comparing all 24 bytes
  // also requires the two calls to fill the rest alike.
  EXPECT_EQ(std::memcmp(name, nameC, 24), 0);
}

TEST(ProfileQuery, HalvesOfTheSecondWord) {
  ColorJob job;
  // Four different bytes expose the order inside each half, which 0xAAAA5555 cannot. The high half
  // comes first, each half low byte first: 34 12 CD AB.
  job.record.searchWordB = 0x1234ABCD;
  ASSERT_EQ(job.Init(), 0);
  uint8_t result[8];
  GetSearchDataFromSet(job.context, result);
  EXPECT_EQ(result[4] | result[5] << 8, 0x1234);
  EXPECT_EQ(result[6] | result[7] << 8, 0xABCD);
}

// With search data the plain queries answer from the entry chosen by the
// matching method; the C variants still from the set.
TEST(ProfileQuery, FromSearchData) {
  struct Case {
    int16_t adjustMode, method;
    uint16_t id;
  };
  // The first row sets method 2 with adjustment off and still expects the default entry: the
  // method counts only when adjustMode is on.
  const Case cases[] = {{0, 2, dbwriter::kSearchDataDefaultId},
                        {1, 0, dbwriter::kSearchDataDefaultId},
                        {1, 2, dbwriter::kSearchDataMethod2Id},
                        {1, 3, dbwriter::kSearchDataMethod3Id}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ColorJob job;
    job.formatWord = 0x0001 | common::FORMAT_HAS_SEARCH_DATA;
    job.settings.adjustMode = c.adjustMode;
    job.settings.matchingMethod = c.method;
    job.SetTable(colortest::kMatchingMethod2Id, colortest::IdentityMatchingTable());
    job.SetTable(colortest::kMatchingMethod3Id, colortest::IdentityMatchingTable());
    // Each case stores all three entries, so a wrong choice shows up as a wrong name, tag and word
    // instead of a missing table.
    for (const uint16_t id : {dbwriter::kSearchDataDefaultId, dbwriter::kSearchDataMethod2Id,
                              dbwriter::kSearchDataMethod3Id}) {
      dbwriter::SearchDataContent tableContent;
      tableContent.name0 = "zero";
      // The id goes into name1 because that is the name a query on an entry returns.
      tableContent.name1 = "entry " + std::to_string(id);
      tableContent.name2 = "two";
      tableContent.searchWord0 = 0xA1B2C3D4;
      tableContent.searchWord1 = id;
      tableContent.tag = {'S', 'D', static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
      job.SetTable(id, dbwriter::EncodeSearchData(tableContent));
    }
    ASSERT_GE(job.Init(), 0);
    const uint32_t tag = TagWord('S', 'D', static_cast<char>(c.id >> 8), static_cast<char>(c.id));
    uint8_t result[8];
    EXPECT_EQ(GetSearchData(job.context, result), tag);
    // The id fits in 16 bits, so the high half of searchWord1 gives the two zeros and the id
    // follows low byte first.
    const uint8_t expected[8] = {
        0xA1, 0xB2, 0xC3, 0xD4, 0, 0, static_cast<uint8_t>(c.id), static_cast<uint8_t>(c.id >> 8)};
    EXPECT_EQ(std::memcmp(result, expected, 8), 0);
    char name[24];
    EXPECT_EQ(GetProfileName(job.context, name), tag);
    EXPECT_EQ(std::string(name), "entry " + std::to_string(c.id));
    // The buffers still hold the entry's answers here, so 0x11 and the set's name prove that these
    // calls wrote their own.
    EXPECT_EQ(GetSearchDataFromSet(job.context, result), TagWord('T', 'A', 'G', '1'));
    EXPECT_EQ(result[0], 0x11);
    EXPECT_EQ(GetProfileNameFromSet(job.context, name), TagWord('T', 'A', 'G', '1'));
    EXPECT_EQ(std::string(name), "set name two");
  }
}

// A 24-character name has no NUL: all 24 bytes are copied, nothing more.
TEST(ProfileQuery, FullLengthName) {
  ColorJob job;
  job.record.profileName2 = "ABCDEFGHIJKLMNOPQRSTUVWX";
  ASSERT_EQ(job.Init(), 0);
  char name[25];
  name[24] = '!';
  GetProfileNameFromSet(job.context, name);
  // Without the explicit length the constructor would look for a terminator past the '!' and
  // outside the array.
  EXPECT_EQ(std::string(name, 24), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(name[24], '!');
}

}  // namespace
}  // namespace chromexa
