// The per-job colour context: the job's colour set-up, its tone curves and
// cmy table, the two lookup-table slots, and the lifecycle operations that
// create, re-bind and release it.
#pragma once

#include <cstdint>

#include "color/colorlut.h"
#include "common/memblock.h"
#include "common/paramset.h"
#include "common/status.h"
#include "jobsettings.h"

namespace chromexa {

inline constexpr uint32_t kCurveSize = 256;
inline constexpr uint32_t kProfileNameSize = 24;

// Ink curves, in this order.
inline constexpr uint32_t kCurveCyan = 0;
inline constexpr uint32_t kCurveMagenta = 1;
inline constexpr uint32_t kCurveYellow = 2;
inline constexpr uint32_t kCurveBlack = 3;

// The 88-byte search data entry, as stored (little-endian).
struct SearchDataRecord {
  uint16_t unused;
  uint16_t recordLength;  // must be 84
  char name0[kProfileNameSize];
  char name1[kProfileNameSize];
  char name2[kProfileNameSize];
  uint32_t searchWord0;
  uint32_t searchWord1;
  uint8_t tag[4];  // never byte-swapped
};
static_assert(sizeof(SearchDataRecord) == 88);
inline constexpr uint16_t kSearchDataLength = 84;

// The job's colour set-up, derived from the settings and the parameter set.
struct ProfileSetup {
  JobSettings settings;  // copy of the host's settings
  int16_t gamma;         // input gamma x 10 in effect (a form-2 matching table forces 14)
  int16_t balance[4];    // C, M, Y, K balances in effect
  int16_t brightnessInEffect;
  int16_t modeFlag;        // printModeFlag
  int16_t adjustMode;      // adjustMode of the settings
  int16_t outputChannels;  // 3 for RGB output, else the set's component count
  int16_t matchingLutId;   // 0 = no matching table
  int16_t inkLutId;
  int16_t method;  // matching method in effect
  int16_t formatKind;
  int16_t componentCount;  // low 8 bits of the set's componentCount
  common::ColorSection colors;
  char databaseName[common::kParamSetNameSize];
  SearchDataRecord searchData;  // filled only when hasSearchData is 1
  int16_t noBlackBalance;       // bit 16 of formatFlags
  int16_t hasSearchData;        // bit 17 of formatFlags
  int16_t cmyTableMode;         // bits 18-19 of formatFlags
};

}  // namespace chromexa

// Opaque to the host (declared in chromexa.h); one self-holding block.
struct ColorContext {
  common::MemBlock selfBlock;  // freed last by WC4Close
  uint8_t gammaCurve[chromexa::kCurveSize];
  uint8_t cmyTable[chromexa::kCurveSize];  // RGB level -> ink level
  int16_t adjustActive;                    // 1 when adjustMode is 1
  uint8_t inkCurves[4][chromexa::kCurveSize];
  int16_t outputMode;  // number of output channels: 1, 3, 4, 6, 7
  JobSettings savedSettings;
  chromexa::ProfileSetup setup;
  chromexa::LutSlot lutSlot[2];  // kInkSlot, kMatchingSlot
  uint32_t keyLayout;            // KEY_LAYOUT
};

namespace chromexa {

// WC4Init: 0 or 1 (adjustActive), a negative status, or a positive format
// kind other than 0-2 (then nothing is created). The holder is null on failure.
[[nodiscard]] common::Status InitContext(ColorContext** holder, const JobSettings* settings);
// WC4Close: releases the tables and the context; null is allowed.
[[nodiscard]] common::Status CloseContext(ColorContext* context);
// WC4Reset: adjustActive | 2 when the settings that matter are unchanged,
// else a fresh InitContext.
[[nodiscard]] common::Status ResetContext(ColorContext** holder, const JobSettings* settings);

}  // namespace chromexa
