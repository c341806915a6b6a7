// Serpentine scan order shared by the error-diffusion methods: four lines per
// period, two in each direction, with the phase shifted by one line per component.
#pragma once

#include <cstdint>

namespace dotrune {

inline constexpr uint8_t DIRECTION_RIGHT_TO_LEFT = 0;
inline constexpr uint8_t DIRECTION_LEFT_TO_RIGHT = 1;
inline constexpr int16_t DIRECTION_PERIOD = 4;

// Rows by component mod 4, columns by line mod 4. Neighbouring components
// change direction on different lines, so their diffusion artefacts do not
// line up across inks.
// clang-format off
inline constexpr uint8_t kDirectionPattern[4][DIRECTION_PERIOD] = {
    // line mod 4:  0  1  2  3
    /* row 0 */    {0, 0, 1, 1},
    /* row 1 */    {0, 1, 1, 0},
    /* row 2 */    {1, 0, 0, 1},
    /* row 3 */    {1, 1, 0, 0},
};
// clang-format on

// The pattern row of a component (any index; the phase repeats every four).
inline const uint8_t* DirectionRow(int32_t component) {
  return kDirectionPattern[static_cast<uint32_t>(component) & 3u];
}

// Whether `line` is scanned left to right by the component owning `row`;
// `line & 3` is line mod 4 also for negative line numbers.
inline bool ScansLeftToRight(const uint8_t* row, int32_t line) {
  return row[static_cast<uint32_t>(line) & 3u] == DIRECTION_LEFT_TO_RIGHT;
}

}  // namespace dotrune
