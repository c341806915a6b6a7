/*
 * Adds up how much ink packed dot rows hold. The constructor tabulates the ink amount of each of
 * the 256 byte values, and RowSum looks up whole bytes and then adds the dots of a last, partly
 * used byte one by one. Where the amounts are whole numbers the sum runs in integers, with a
 * faster bit count for 1-bit rows. Percent turns the added row sums into a share of full coverage.
 */
#include "inkcoverage.h"

#include <cstring>

namespace dotprint {

InkCoverage::InkCoverage(const PreviewInk& ink, int width) : ink_(ink), width_(width) {
  const int perByte = 8 / ink.bits, mask = (1 << ink.bits) - 1;
  wholeBytes_ = static_cast<size_t>(width / perByte);
  tailDots_ = width % perByte;
  for (int byte = 0; byte < 256; ++byte) {
    double sum = 0;
    for (int k = 0; k < perByte; ++k) {
      // The first dot sits in the highest bits: with 2-bit dots, byte 0xB4 holds 2, 3, 1, 0 for k
      // = 0 ... 3.
      const int v = byte >> (8 - ink.bits * (k + 1)) & mask;
      sum += DotCoverage(v, ink.bits, ink.twoDots, ink.fullValue, ink.leftDotFull);
    }
    byteSum_[static_cast<size_t>(byte)] = sum;
  }
  wholeDots_ = true;
  for (int byte = 0; byte < 256; ++byte) {
    const double sum = byteSum_[static_cast<size_t>(byte)];
    const uint8_t count = static_cast<uint8_t>(sum);
    // One byte value with a fractional sum is enough to turn the integer path off for this ink.
    wholeDots_ = wholeDots_ && sum >= 0 && sum <= 8 && static_cast<double>(count) == sum;
    byteCount_[static_cast<size_t>(byte)] = count;
  }
  // Byte 1 is seven clear bits and one set bit, so a sum of 1 matches counting set bits.
  popcount_ = wholeDots_ && ink.bits == 1 && byteSum_[1] == 1.0;
}

double InkCoverage::RowSum(const uint8_t* row) const {
  double sum = 0;
  if (wholeDots_) {
    // Whole numbers below 2^53 add up exactly, so this equals the sum byte by byte.
    uint64_t count = 0;
    size_t i = 0;
    if (popcount_) {
      // Dots counted per byte of 8-byte words, summed over at most 31 words
      // (8 × 31 < 256 per byte), then folded: the baseline x86-64 target has
      // no popcount instruction, and std::popcount's library call costs more.
      while (i + 8 <= wholeBytes_) {
        uint64_t bytes = 0;
        for (int k = 0; k < 31 && i + 8 <= wholeBytes_; ++k, i += 8) {
          uint64_t word;
          std::memcpy(&word, row + i, 8);
          // Adds neighbouring bits, then pairs, then nibbles, until each byte of the word holds
          // its own count of 0 to 8.
          word -= (word >> 1) & 0x5555555555555555u;
          word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
          bytes += (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        }
        // Byte counts are joined into four 16-bit sums, which the multiplication adds into the top
        // 16 bits. The most is 31 × 64 = 1984, so nothing overflows.
        const uint64_t pairs = (bytes & 0x00FF00FF00FF00FFu) + ((bytes >> 8) & 0x00FF00FF00FF00FFu);
        count += (pairs * 0x0001000100010001u) >> 48;
      }
    }
    for (; i < wholeBytes_; ++i) count += byteCount_[row[i]];
    sum = static_cast<double>(count);
  } else {
    for (size_t i = 0; i < wholeBytes_; ++i) sum += byteSum_[row[i]];
  }
  const int mask = (1 << ink_.bits) - 1;
  for (int k = 0; k < tailDots_; ++k) {
    const int v = row[wholeBytes_] >> (8 - ink_.bits * (k + 1)) & mask;
    sum += DotCoverage(v, ink_.bits, ink_.twoDots, ink_.fullValue, ink_.leftDotFull);
  }
  return sum;
}

double InkCoverage::Percent(double sum, int rows) const {
  const double dots = static_cast<double>(width_) * rows;
  return dots > 0 ? 100.0 * sum / dots : 0.0;
}

}  // namespace dotprint
