// Clearing pixel ranges of packed lines, against a bit-by-bit reference.
#include "halftone/packedline.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

void ReferenceClear(std::vector<uint8_t>& line, int x, int n, int bits) {
  // Clears bits x * bits up to but not including (x + n) * bits, counted from the top of byte 0; n
  // = 0 clears none.
  for (int bit = x * bits; bit < (x + n) * bits; ++bit) {
    line[bit / 8] = static_cast<uint8_t>(line[bit / 8] & ~(0x80 >> (bit % 8)));
  }
}

TEST(ClearPixels, TwoBitExample) {
  std::vector<uint8_t> line = {0xFF, 0xFF};
  // Pixels 1 to 3 at two bits are bits 2 to 7 of byte 0, which leaves 1100 0000.
  dotrune::ClearPixels(line.data(), 1, 3, 2);
  EXPECT_EQ(line[0], 0xC0);
  EXPECT_EQ(line[1], 0xFF);
}

TEST(ClearPixels, MatchesReferenceForOddStartsAndWidths) {
  std::mt19937 random(11);
  for (int bits : {1, 2, 4, 8}) {
    for (int x = 0; x < 20; ++x) {
      for (int n = 0; n < 30; ++n) {
        // The furthest range ends at bit (19 + 29) * 8 = 384, byte 48, so writes somewhat past it
        // still show up in the comparison.
        std::vector<uint8_t> line(64);
        for (auto& b : line) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> expected = line;
        ReferenceClear(expected, x, n, bits);
        dotrune::ClearPixels(line.data(), x, n, bits);
        ASSERT_EQ(line, expected) << bits << " bits, x " << x << ", n " << n;
      }
    }
  }
}

}  // namespace
