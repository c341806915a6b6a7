// The reversible byte scrambler of table container bodies. The database tool
// links this unit too, so a body it scrambles is restored exactly here.
#pragma once

#include <cstdint>

namespace dotrune {

// Both take a body of `length` bytes, a multiple of 8 and at least 8; any
// other length is left as it is (callers refuse such bodies first).
void ScrambleBody(uint8_t* body, uint32_t length);
void UnscrambleBody(uint8_t* body, uint32_t length);

}  // namespace dotrune
