// The method-code map, the method facts and the registry rows.
#include "halftone/registry.h"

#include <gtest/gtest.h>

#include "halftone/methodfacts.h"
#include "halftone/methods/ordereddither.h"

namespace {

// Two codes may reach one index: 0, 256 and 300 all give index 0. Codes 1 and 2 map crosswise, to
// 2 and 1, so an index cannot be taken from its code directly.
TEST(MethodIndexFromCode, MapsEveryCode) {
  const std::pair<int32_t, int32_t> cases[] = {
      {0, 0},   {1, 2},   {2, 1},   {3, 3},   {5, 4},   {7, 5},   {256, 0},
      {300, 0}, {301, 1}, {302, 2}, {303, 3}, {304, 4}, {305, 5}, {306, 6},
  };
  for (const auto& [code, index] : cases)
    EXPECT_EQ(dotrune::MethodIndexFromCode(code), index) << code;
  // Gaps inside the accepted codes (4, 6), their neighbours (255, 257, 299, 307) and negatives;
  // -300 fails although 300 maps.
  for (int32_t code : {4, 6, 8, 255, 257, 299, 307, 511, -1, -300}) {
    EXPECT_EQ(dotrune::MethodIndexFromCode(code), common::ERR_INVALID) << code;
  }
}

TEST(MethodAt, SharedRowsAndKinds) {
  EXPECT_EQ(dotrune::MethodAt(0), &dotrune::kOrderedDither);
  EXPECT_EQ(dotrune::MethodAt(1), &dotrune::kOrderedDither);
  // Pointer equality: both indices yield the same descriptor object.
  EXPECT_EQ(dotrune::MethodAt(2), dotrune::MethodAt(3));
  EXPECT_EQ(dotrune::MethodAt(6)->kind, dotrune::METHOD_GROUP);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(dotrune::MethodAt(i)->kind, dotrune::METHOD_LINE);
  EXPECT_EQ(dotrune::MethodAt(-1), nullptr);
  EXPECT_EQ(dotrune::MethodAt(7), nullptr);
}

TEST(VariantAt, OnlyTheSecondTableRowSwapsDots) {
  // Runs one past the valid indices at both ends, so an index without a row must not report
  // kDotSwap either.
  for (int32_t i = -1; i <= dotrune::kMethodCount; ++i) {
    EXPECT_EQ(dotrune::VariantAt(i) == dotrune::MethodVariant::kDotSwap, i == 3) << i;
  }
}

TEST(MethodFacts, AgreeWithTheRowsTheyName) {
  // Codes that reach one row share its kind and needs; the group flag is the
  // descriptor's kind.
  for (const dotrune::MethodFacts& row : dotrune::kMethodFacts) {
    SCOPED_TRACE(row.code);
    // Comparing addresses catches a duplicate code, since a lookup can return just one of the two
    // rows.
    EXPECT_EQ(dotrune::FactsOfMethodCode(row.code), &row);  // codes are unique
    const dotrune::MethodDescriptor* method = dotrune::MethodAt(row.index);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(row.group, method->kind == dotrune::METHOD_GROUP);
    for (const dotrune::MethodFacts& other : dotrune::kMethodFacts) {
      if (other.index != row.index) continue;
      EXPECT_EQ(other.diffusion, row.diffusion) << other.code;
    }
  }
  EXPECT_EQ(dotrune::FactsOfMethodCode(4), nullptr);
  // Codes 256 and 0 share index 0 yet differ here, so tableRequired belongs to the code and is
  // left out of the loop above.
  EXPECT_FALSE(dotrune::FactsOfMethodCode(256)->tableRequired);
  EXPECT_TRUE(dotrune::FactsOfMethodCode(0)->tableRequired);
}

}  // namespace
