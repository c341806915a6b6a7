// Colour table entries of the parameter database (key 16): loading them from
// the open database, reading their level header, and loading the matching
// and ink tables into the context's slots.
#pragma once

#include <cstdint>

#include "color/colorcontext.h"
#include "common/paramdb.h"
#include "common/paramfile.h"
#include "common/status.h"

namespace chromexa {

// The database held open by WC4Init and the colour table loaded from it.
struct ColorTableReader {
  common::ParamFile* file;
  common::ParamEntry entry;  // the loaded table; data null when none
};

inline constexpr uint16_t kHeaderNone = 0xFFFF;  // entry without a level header

// What a colour table's header says. `levels` points into the entry.
struct ColorTableLayout {
  uint16_t form;        // 0, 1, 2 or kHeaderNone
  uint32_t levelCount;  // L; 0 = the default levels
  const uint8_t* levels;
  uint32_t listCount;   // M, form 2 only
  uint32_t gridOffset;  // first grid byte
};

// Loads the entry with tag "QVWC", key 16 and sub-key `id`; the previous
// table is freed first. `data`/`size` are the entry's bytes.
[[nodiscard]] common::Status LoadColorTable(ColorTableReader* reader, uint16_t id,
                                            const uint8_t** data, uint32_t* size);
void FreeColorTable(ColorTableReader* reader);

// Reads the optional header of a loaded entry. A header cut short, or a
// level count above the slot's 64 levels, is ERR_INVALID; an unknown form
// is reported in `form` for the caller to refuse.
[[nodiscard]] common::Status ReadColorTableLayout(const uint8_t* data, uint32_t size,
                                                  ColorTableLayout* layout);

// Slot 1 from the matching table (nothing when matchingLutId is 0); may set
// the set-up's gamma to 14 and builds the gamma curve.
[[nodiscard]] common::Status LoadMatchingTable(ColorContext* context, ProfileSetup* setup,
                                               ColorTableReader* reader);
// outputMode, the cmy table, and slot 0 from the ink table (none for black only).
[[nodiscard]] common::Status LoadInkTable(ColorContext* context, ProfileSetup* setup,
                                          ColorTableReader* reader);

}  // namespace chromexa
