// The public headers as C++: layout of the records the host shares, and the
// C99 build of the same headers linked in.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "chromexa.h"
#include "dotrune.h"

extern "C" int headers_c99_check(void);

namespace {

TEST(PublicHeaders, RecordLayouts) {
  EXPECT_EQ(sizeof(JobSettings), 190u);
  EXPECT_EQ(offsetof(JobSettings, databaseDir), 0x96u);
  EXPECT_EQ(sizeof(BinParm), 164u);
  EXPECT_EQ(offsetof(BinParm, components[1]), 24u);
  EXPECT_EQ(offsetof(LineBuffers, planes), 2 * sizeof(void*));
  EXPECT_EQ(BINPARM_DETAIL_SELECTOR, 0x44455441u);
  EXPECT_NE(headers_c99_check(), 0);
}

// Every status has its own text; values that are not statuses say so.
TEST(PublicHeaders, StatusText) {
  struct Case {
    int32_t status;
    const char* startsWith;
  };
  const Case cases[] = {{0, "ok"},
                        {ERR_INVALID, "ERR_INVALID"},
                        {ERR_NOMEMORY, "ERR_NOMEMORY"},
                        {ERR_FILEIO, "ERR_FILEIO"},
                        {ERR_GROUP_METHOD, "ERR_GROUP_METHOD"},
                        {-412, "unknown status"},
                        {260, "not a status"}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(PrintcoreStatusText(c.status)).rfind(c.startsWith, 0), 0u) << c.status;
  }
}

}  // namespace
