// The container body scrambler: a keystream XOR whose starting value is
// hidden in the last 4 bytes, recovered from the scrambled bytes themselves.
#include "halftone/scrambler.h"

namespace dotrune {
namespace {

// Fixed constants shared with the database tool; changing any of them makes
// every scrambled database unreadable.
constexpr uint32_t kChecksumSeed = 0x6D2B79F5u;
constexpr uint32_t kChecksumWeights[4] = {3u, 7u, 11u, 13u};

uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void StoreWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Byte-wise column sums of the 4-byte groups before the last, arranged
// column 2, 0, 3, 1 from the low byte up.
uint32_t ColumnSums(const uint8_t* body, uint32_t length) {
  uint32_t sums[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < length - 4; ++i) sums[i & 3] += body[i];
  return (sums[2] & 0xFFu) | ((sums[0] & 0xFFu) << 8) | ((sums[3] & 0xFFu) << 16) |
         ((sums[1] & 0xFFu) << 24);
}

// Weighted checksum of the plain bytes before the last group.
uint32_t Checksum(const uint8_t* body, uint32_t length) {
  uint32_t sum = kChecksumSeed;
  for (uint32_t i = 0; i < length - 4; ++i) sum = sum * 33u + body[i] * kChecksumWeights[i & 3];
  return sum;
}

// XORs the bytes with the low byte of a shift register that moves left by one
// per byte and feeds the XOR of its two top bits back into bit 0.
void ApplyKeystream(uint8_t* body, uint32_t length, uint32_t start) {
  uint32_t reg = start;
  for (uint32_t i = 0; i < length; ++i) {
    body[i] = static_cast<uint8_t>(body[i] ^ (reg & 0xFFu));
    const uint32_t feedback = ((reg >> 31) ^ (reg >> 30)) & 1u;
    reg = (reg << 1) | feedback;
  }
}

bool Scramblable(uint32_t length) { return length >= 8 && length % 8 == 0; }

}  // namespace

void ScrambleBody(uint8_t* body, uint32_t length) {
  if (!Scramblable(length)) return;
  // The starting value is chosen so that unscrambling rebuilds the last
  // group as the XOR of the starting value and the plain checksum.
  const uint32_t start = LoadWord(body + length - 4) ^ Checksum(body, length);
  ApplyKeystream(body, length - 4, start);
  StoreWord(body + length - 4, start ^ ColumnSums(body, length));
}

void UnscrambleBody(uint8_t* body, uint32_t length) {
  if (!Scramblable(length)) return;
  const uint32_t start = LoadWord(body + length - 4) ^ ColumnSums(body, length);
  ApplyKeystream(body, length - 4, start);
  StoreWord(body + length - 4, start ^ Checksum(body, length));
}

}  // namespace dotrune
