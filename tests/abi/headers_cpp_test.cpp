// The public headers as C++: layout of the records the host shares, and the
// C99 build of the same headers linked in.
#include <gtest/gtest.h>

#include <cstddef>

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

}  // namespace
