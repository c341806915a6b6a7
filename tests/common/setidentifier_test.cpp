// Parameter set identifiers: the inverse gives back the fields each rule is
// made of, and the rule computes the same identifier from them.
#include "common/setidentifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

constexpr uint32_t kFieldBits[3] = {0x00FFFFFFu, 0x00FFFFFFu, 0x1FFFFFFFu};

TEST(SettingsOfIdentifier, RoundTripsRandomIdentifiers) {
  std::mt19937 random(1307);
  for (int kind = 0; kind < 3; ++kind) {
    for (int i = 0; i < 2000; ++i) {
      const uint32_t id = static_cast<uint32_t>(random()) & kFieldBits[kind];
      JobSettings s;
      std::memset(&s, 0x5A, sizeof s);
      ASSERT_TRUE(common::SettingsOfIdentifier(id, kind, &s)) << kind << " " << id;
      ASSERT_EQ(common::SetIdentifierOfKind(kind, s), id) << kind << " " << id;
      // Nothing outside the identifier's fields is written.
      EXPECT_EQ(s.modelId, 0x5A5A);
      EXPECT_EQ(s.databaseName[0], 0x5A);
    }
  }
}

TEST(SettingsOfIdentifier, FieldsTheRuleDoesNotHoldComeBackAsAJobLeavesThem) {
  // A kind 0 or 1 identifier holds no selectorC, D or E: they come back 0, 0
  // and "none" (127), which is what a job that selects such a set carries.
  for (int kind : {0, 1}) {
    JobSettings s;
    std::memset(&s, 0x5A, sizeof s);
    ASSERT_TRUE(common::SettingsOfIdentifier(0x00ABCDEFu, kind, &s));
    EXPECT_EQ(s.selectorC, 0);
    EXPECT_EQ(s.selectorD, 0);
    EXPECT_EQ(s.selectorE, common::kSelectorNone);
    EXPECT_EQ(s.selectorB, 0xAB);
  }
  // Kind 2 holds selectorE in 4 bits; 0 and "none" compute the same identifier.
  JobSettings s{};
  ASSERT_TRUE(common::SettingsOfIdentifier(0x00ABCDEFu & kFieldBits[2], 2, &s));
  EXPECT_EQ(s.selectorE, 0);
  JobSettings none = s;
  none.selectorE = common::kSelectorNone;
  EXPECT_EQ(common::SetIdentifierMethod1(none), common::SetIdentifierMethod1(s));
}

TEST(SettingsOfIdentifier, BitsAboveTheFieldsAreNoJobsIdentifier) {
  const std::pair<int, uint32_t> cases[] = {
      {0, 1u << 24}, {1, 1u << 24}, {0, 0x80000000u}, {2, 1u << 29}, {2, 0xE0000000u},
  };
  for (const auto& [kind, id] : cases) {
    JobSettings s{};
    EXPECT_FALSE(common::SettingsOfIdentifier(id, kind, &s)) << kind << " " << id;
  }
}

TEST(SettingsOfIdentifier, SettingsComeBackFromTheirIdentifier) {
  std::mt19937 random(2024);
  const auto draw = [&](int n) {
    return static_cast<int16_t>(random() % static_cast<unsigned>(n));
  };
  for (int kind = 0; kind < 3; ++kind) {
    for (int i = 0; i < 500; ++i) {
      JobSettings s{};
      s.selectorA = draw(32);
      s.printMode = draw(512);
      s.printModeFlag = draw(4);
      s.selectorB = draw(kind == 2 ? 32 : 256);
      s.selectorC = kind == 2 ? draw(4) : 0;
      s.selectorD = kind == 2 ? draw(4) : 0;
      s.selectorE = kind == 2 ? draw(16) : common::kSelectorNone;
      JobSettings back{};
      ASSERT_TRUE(common::SettingsOfIdentifier(common::SetIdentifierOfKind(kind, s), kind, &back));
      EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0) << kind << " " << i;
    }
  }
}

}  // namespace
