// The method-code map and the registry rows.
#include "halftone/registry.h"

#include <gtest/gtest.h>

namespace {

TEST(MethodIndexFromCode, MapsEveryCode) {
  const std::pair<int32_t, int32_t> cases[] = {
      {0, 0},   {1, 2},   {2, 1},   {3, 3},   {5, 4},   {7, 5},   {256, 0},
      {300, 0}, {301, 1}, {302, 2}, {303, 3}, {304, 4}, {305, 5}, {306, 6},
  };
  for (const auto& [code, index] : cases)
    EXPECT_EQ(dotrune::MethodIndexFromCode(code), index) << code;
  for (int32_t code : {4, 6, 8, 255, 257, 299, 307, 511, -1, -300}) {
    EXPECT_EQ(dotrune::MethodIndexFromCode(code), common::ERR_INVALID) << code;
  }
}

TEST(MethodAt, SharedRowsAndKinds) {
  EXPECT_EQ(dotrune::MethodAt(0), &dotrune::kOrderedDither);
  EXPECT_EQ(dotrune::MethodAt(1), &dotrune::kOrderedDither);
  EXPECT_EQ(dotrune::MethodAt(2), dotrune::MethodAt(3));
  EXPECT_EQ(dotrune::MethodAt(6)->kind, dotrune::METHOD_GROUP);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(dotrune::MethodAt(i)->kind, dotrune::METHOD_LINE);
  EXPECT_EQ(dotrune::MethodAt(-1), nullptr);
  EXPECT_EQ(dotrune::MethodAt(7), nullptr);
}

}  // namespace
