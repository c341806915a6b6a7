// The run packer against a plain field-by-field store, on random seeded codes
// and lines: odd starts and widths, both scan directions, one line and a pair.
#include "halftone/methods/runpacker.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// 96 pixels at 1 bit, 48 at 2 bits, 24 at 4 bits.
constexpr int32_t kLineBytes = 12;

// `code` in every `bits`-wide field of a byte.
uint32_t Repeated(int32_t bits, uint32_t code) {
  // The code must fit in its field. Example: bits 2, code 2 gives 2 + 8 + 32 + 128 = 0xAA.
  uint32_t byte = 0;
  for (int32_t at = 0; at < 8; at += bits) byte |= code << at;
  return byte;
}

// Pixel x's field of a `bits`-bit line set to `code`, every other bit kept.
void StoreField(std::vector<uint8_t>& line, int32_t bits, int32_t x, uint32_t code) {
  const int32_t bit = x * bits;
  // Pixel 0 sits in the highest bits of a byte. Example: bits 2, x 5 gives bit 10, so byte 1,
  // shift 8 - 2 - 2 = 4 and mask 0x30.
  const int32_t shift = 8 - bits - bit % 8;
  const auto mask = static_cast<uint8_t>(((1u << bits) - 1u) << shift);
  uint8_t& byte = line[static_cast<size_t>(bit / 8)];
  byte = static_cast<uint8_t>((byte & ~mask) | ((code << shift) & mask));
}

template <int kBits, bool kLeftToRight, size_t kLines>
void CheckRun(std::mt19937& random, int32_t first, int32_t count, bool secondLineNull) {
  SCOPED_TRACE(testing::Message() << kBits << "-bit " << (kLeftToRight ? "ltr" : "rtl") << " "
                                  << kLines << " line(s) first " << first << " count " << count
                                  << (secondLineNull ? " (second null)" : ""));
  std::vector<uint8_t> packed[2], expected[2];
  // Random starting bytes make a changed pixel outside the run show up. Both lines are filled even
  // when one is packed, so a stray write to the other is seen too.
  for (size_t j = 0; j < 2; ++j) {
    packed[j].resize(kLineBytes);
    for (uint8_t& b : packed[j]) b = static_cast<uint8_t>(random());
    expected[j] = packed[j];
  }
  // Indexed by x - first rather than by visit, so a pixel's code does not depend on the scan
  // direction.
  std::vector<uint32_t> codes[2];
  for (auto& c : codes) {
    for (int32_t x = 0; x < count; ++x) c.push_back(random() & ((1u << kBits) - 1u));
  }
  // The pixels in the order the packer must visit them.
  std::vector<int32_t> order;
  // Right to left with first 3 and count 5 visits 7, 6, 5, 4, 3.
  for (int32_t k = 0; k < count; ++k)
    order.push_back(kLeftToRight ? first + k : first + count - 1 - k);
  for (size_t j = 0; j < kLines; ++j) {
    // The packer gets no pointer to this line, so its expected bytes stay as they started.
    if (j == 1 && secondLineNull) continue;
    for (int32_t x : order)
      StoreField(expected[j], kBits, x, codes[j][static_cast<size_t>(x - first)]);
  }

  uint8_t* lines[kLines];
  for (size_t j = 0; j < kLines; ++j) lines[j] = packed[j].data();
  // The body is compiled for one line as well, where a literal index 1 would lie outside the
  // array.
  if (kLines == 2 && secondLineNull) lines[kLines - 1] = nullptr;
  size_t visited = 0;
  bool inOrder = true;
  dotrune::PackLines<kBits, kLeftToRight>(lines, first, count, [&](int32_t x) -> uint32_t {
    // The size test comes before the lookup, so a surplus call clears the flag instead of reading
    // past the end of order.
    inOrder = inOrder && visited < order.size() && order[visited] == x;
    ++visited;
    const size_t k = static_cast<size_t>(x - first);
    // Codes repeated over a byte's fields; byte j for line j.
    uint32_t result = 0;
    for (size_t j = 0; j < kLines; ++j) result |= Repeated(kBits, codes[j][k]) << (8 * j);
    return result;
  });
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(visited, order.size());
  for (size_t j = 0; j < 2; ++j) EXPECT_EQ(packed[j], expected[j]) << "line " << j;
}

template <int kBits, bool kLeftToRight>
void CheckTable(std::mt19937& random) {
  constexpr int32_t kPixels = kLineBytes * 8 / kBits;
  const int32_t starts[] = {0, 1, 3, 5, 7, 8, 9, 13};
  const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 15, 17};
  for (int32_t first : starts) {
    for (int32_t count : widths) {
      // Matters at 4 bits, with 24 pixels: start 13 with width 15 is skipped, width 9 is kept.
      if (first + count > kPixels) continue;
      CheckRun<kBits, kLeftToRight, 1>(random, first, count, false);
      CheckRun<kBits, kLeftToRight, 2>(random, first, count, false);
      CheckRun<kBits, kLeftToRight, 2>(random, first, count, true);
    }
  }
}

TEST(PackLines, MatchesFieldByFieldStoresForOddStartsAndWidths) {
  std::mt19937 random(1313);
  CheckTable<1, true>(random);
  CheckTable<1, false>(random);
  CheckTable<2, true>(random);
  CheckTable<2, false>(random);
  CheckTable<4, true>(random);
  CheckTable<4, false>(random);
}

TEST(PackLines, EmptyRunWritesNothing) {
  uint8_t line[2] = {0xA5, 0x5A};
  uint8_t* const lines[1] = {line};
  bool called = false;
  // Pixel 3 starts inside byte 0, so an empty run that still flushed a changed partial byte would
  // be noticed.
  dotrune::PackLines<2, true>(lines, 3, 0, [&](int32_t) -> uint32_t {
    called = true;
    return 0;
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(line[0], 0xA5);
  EXPECT_EQ(line[1], 0x5A);
}

}  // namespace
