// Services shared by the line methods: the tone-curve reader over good and
// malformed curve sets, the scaling and the parameter checks.
#include "halftone/methodservices.h"

#include <gtest/gtest.h>

#include <vector>

#include "halftone/tablecontainer.h"
#include "halftonetables.h"
#include "tests/halftone/halftonefixture.h"

namespace {

using common::ERR_INVALID;
using common::kOk;
using dbwriter::ContainerBuilder;

// One value in all 256 places, so any entry read back tells which curve was found.
std::vector<uint16_t> Constant(uint16_t v) { return std::vector<uint16_t>(256, v); }

// A curve sub-container with item 4 (the range) set to `top`.
std::vector<uint8_t> Curve(int32_t component, uint16_t value, int32_t top = 4080) {
  // The item table starts at byte 16 with 8 bytes per item, and an integer item's value is its
  // second word: item 4 is patched at 16 + 32 + 4 = 52.
  std::vector<uint8_t> c = dbwriter::ToneCurveContainer(component, Constant(value));
  dbwriter::SetContainerWord(c, 16 + 8 * 4 + 4, static_cast<uint32_t>(top));
  return c;
}

// The announced count is separate from the number of curves, so a test can make them disagree. The
// finished set must pass the container check, so a later refusal comes from the curve reader.
std::vector<uint8_t> Set(const std::vector<std::vector<uint8_t>>& curves, int32_t announced) {
  ContainerBuilder set("HTTCS000");
  set.Int(announced);
  for (const auto& c : curves) set.Container(c);
  std::vector<uint8_t> bytes = set.Build();
  EXPECT_EQ(dotrune::ValidateContainer(bytes.data(), bytes.size()), kOk);
  return bytes;
}

// Fields not set here stay zero; the reader gets just the component and the table with its size.
common::Status Read(const std::vector<uint8_t>& set, int32_t component, int16_t* curve) {
  dotrune::MethodInitParams params{};
  params.component = component;
  params.halftoneTable = set.data();
  params.halftoneTableSize = static_cast<uint32_t>(set.size());
  return dotrune::ReadToneCurve(&params, curve);
}

TEST(ReadToneCurve, FindsTheComponentsCurve) {
  const std::vector<uint8_t> set = Set({Curve(0, 10), Curve(1, 20, 999), Curve(2, 30)}, 3);
  int16_t curve[256] = {};
  // Component 1's malformed range is skipped when component 2 is asked for.
  ASSERT_EQ(Read(set, 2, curve), kOk);
  EXPECT_EQ(curve[0], 30);
  EXPECT_EQ(curve[255], 30);
  ASSERT_EQ(Read(set, 0, curve), kOk);
  EXPECT_EQ(curve[7], 10);
  // Asked for directly, the range 999 is refused. Component 3 below has no curve in the set.
  EXPECT_EQ(Read(set, 1, curve), ERR_INVALID);
  EXPECT_EQ(Read(set, 3, curve), ERR_INVALID);
}

TEST(ReadToneCurve, RefusesMalformedSets) {
  int16_t curve[256];
  EXPECT_EQ(Read(Set({Curve(0, 1), Curve(1, 1)}, 3), 0, curve), ERR_INVALID);  // count wrong
  EXPECT_EQ(Read(Set({}, 0), 0, curve), ERR_INVALID);                          // no curves
  std::vector<uint8_t> wrongName =
      ContainerBuilder("HTTCS001").Int(1).Container(Curve(0, 1)).Build();
  EXPECT_EQ(Read(wrongName, 0, curve), ERR_INVALID);
  // The name is right, but an integer stands where the first curve container belongs.
  std::vector<uint8_t> notContainer = ContainerBuilder("HTTCS000").Int(1).Int(5).Build();
  EXPECT_EQ(Read(notContainer, 0, curve), ERR_INVALID);
  // Ends after the range: the array of points is absent.
  std::vector<uint8_t> shortCurve =
      ContainerBuilder("HTTRC000").Int(0).Int(0).Int(0).Int(4080).Build();
  EXPECT_EQ(Read(Set({shortCurve}, 1), 0, curve), ERR_INVALID);
  // All five items and 256 points are there, but the array has an element type the reader refuses.
  std::vector<uint8_t> wrongArray =
      ContainerBuilder("HTTRC000").Int(0).Int(0).Int(0).Int(4080).ArrayU16(Constant(1)).Build();
  EXPECT_EQ(Read(Set({wrongArray}, 1), 0, curve), ERR_INVALID);
  dotrune::MethodInitParams none{};
  EXPECT_EQ(dotrune::ReadToneCurve(&none, curve), ERR_INVALID);
}

TEST(ScaleTable, ShiftsBySixteenths) {
  int32_t table[256];
  // ScaleTable works in place, so the table is filled again before a new shift is tried.
  const auto fill = [&table] {
    for (int i = 0; i < 256; ++i) table[i] = i - 100;
  };
  fill();
  ASSERT_EQ(dotrune::ScaleTable(table, 4), kOk);
  EXPECT_EQ(table[0], -100);
  EXPECT_EQ(table[255], 155);
  fill();
  // The argument counts from 4, which leaves values alone: 12 shifts left by 8 places, a factor of
  // 256.
  ASSERT_EQ(dotrune::ScaleTable(table, 12), kOk);
  EXPECT_EQ(table[0], -100 * 256);
  EXPECT_EQ(table[255], 155 * 256);
  fill();
  ASSERT_EQ(dotrune::ScaleTable(table, 0), kOk);
  EXPECT_EQ(table[0], -7);  // -100 / 16 towards minus infinity
  EXPECT_EQ(table[255], 9);
  EXPECT_EQ(dotrune::ScaleTable(table, 24), ERR_INVALID);
  // Shifts far below 4 leave only the sign.
  fill();
  // This asks for 64 places to the right, more than a 32-bit shift may take in C++, so the count
  // has to be limited inside; -100 ends as -1 and 155 as 0.
  ASSERT_EQ(dotrune::ScaleTable(table, -60), kOk);
  EXPECT_EQ(table[0], -1);
  EXPECT_EQ(table[255], 0);
}

TEST(ParameterChecks, LevelsWrapAndDoubleWidth) {
  struct LevelCase {
    int32_t bits;
    int32_t levels;
    common::Status status;
  };
  // Accepted are 2 to 2^bits levels, with 1, 2, 4 or 8 bits here: 2 bits take 3 levels but not 5,
  // and 3 bits are refused even with 2 levels.
  const LevelCase levels[] = {{2, 3, kOk},   {2, 5, ERR_INVALID},   {3, 2, ERR_INVALID},
                              {1, 2, kOk},   {1, 3, ERR_INVALID},   {4, 16, kOk},
                              {8, 256, kOk}, {8, 257, ERR_INVALID}, {0, 0, ERR_INVALID}};
  for (const LevelCase& c : levels) {
    dotrune::MethodInitParams p{};
    p.outputBits = c.bits;
    p.levels = c.levels;
    EXPECT_EQ(dotrune::CheckLevels(&p), c.status) << c.bits << " bits, " << c.levels;
  }

  dotrune::MethodInitParams p{};
  p.lineWrap = 77;
  EXPECT_EQ(dotrune::LineWrapValue(&p), 77);
  p.flags = dotrune::FLAG_EXPORT;
  // The export flag overrides the 77 that is still set; the query and export flags together are
  // refused.
  EXPECT_EQ(dotrune::LineWrapValue(&p), -1);
  p.flags = dotrune::FLAG_QUERY | dotrune::FLAG_EXPORT;
  EXPECT_EQ(dotrune::LineWrapValue(&p), ERR_INVALID);

  struct WidthCase {
    int32_t a, b, c, d;
    int32_t result;
  };
  // Double width means that C alone is twice the other three. Four equal values give 0, and a
  // second doubled value is an error, not a 0.
  const WidthCase widths[] = {
      {360, 360, 720, 360, 1}, {360, 360, 360, 360, 0}, {360, 360, 720, 720, ERR_INVALID}};
  for (const WidthCase& w : widths) {
    dotrune::MethodInitParams q{};
    q.resolutionA = w.a;
    q.resolutionB = w.b;
    q.resolutionC = w.c;
    q.resolutionD = w.d;
    EXPECT_EQ(dotrune::IsDoubleWidth(&q), w.result);
  }
}

TEST(NameHelpers, CompareLengthAndBytes) {
  EXPECT_EQ(dotrune::NameCompare("HTDTM000", "HTDTM000"), 0);
  EXPECT_EQ(dotrune::NameCompare("HTDTM000", "HTDTM001"), -1);
  EXPECT_EQ(dotrune::NameCompare("HTDTM0001", "HTDTM000"), 1);
  // As a signed char 0xE0 is -32 and would sort before 'a' (97).
  EXPECT_EQ(dotrune::NameCompare("\xE0", "a"), 1);  // unsigned characters
  EXPECT_EQ(dotrune::NameCompare(nullptr, "a"), ERR_INVALID);
  EXPECT_EQ(dotrune::NameLength("HTNOISE000"), 10);
  EXPECT_EQ(dotrune::NameLength(nullptr), -1);
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  // A word is two bytes, so two words clear bytes 0 to 3. The negative count on the next call
  // clears nothing, which leaves 5 and 6.
  dotrune::ZeroWords(2, bytes);
  dotrune::ZeroBytes(bytes + 4, -3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{0, 0, 0, 0, 5, 6}));
  dotrune::CopyBytes(bytes, "\x09\x08", 2);
  EXPECT_EQ(bytes[1], 8);
}

}  // namespace
