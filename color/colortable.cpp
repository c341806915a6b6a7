// Colour table entries: header forms, size checks and the loading of the
// matching and ink tables. The entry comes from the file, so every level
// count and grid size is checked against the loaded bytes before use.
#include "color/colortable.h"

#include "color/tonecurves.h"

namespace chromexa {
namespace {

using common::ERR_FILEIO;
using common::ERR_INVALID;
using common::kOk;
using common::Status;

// The marker alone does not make a header: the byte after it gives the form, so a headed entry
// starts FF 00 FF 00 and then 0, 1 or 2.
constexpr uint8_t kHeaderMarker[4] = {0xFF, 0x00, 0xFF, 0x00};

// Asks for five bytes, not four, so that a true result also guarantees that the form byte data[4]
// can be read. A shorter entry counts as having no header.
bool HasHeaderMarker(const uint8_t* data, uint32_t size) {
  if (size < 5) return false;
  for (uint32_t i = 0; i < 4; ++i) {
    if (data[i] != kHeaderMarker[i]) return false;
  }
  return true;
}

// List number of a form-2 header, chosen by the gamma in effect.
uint32_t GammaListNumber(int16_t gamma) {
  // The result is a position in the file's run of lists, so the caller still has to compare it
  // with the list count: gamma 22 needs at least five lists.
  switch (gamma) {
    case 32:
      return 0;
    case 10:
      return 1;
    case 18:
      return 3;
    case 22:
      return 4;
    default:
      return 2;  // 14 and every other value
  }
}

// The grid bytes `channels` x g^3 must follow the header inside the entry.
bool GridFits(uint32_t gridOffset, uint32_t levelCount, uint32_t size, uint32_t channels) {
  // A count of 0 stands for the default grid here, so three channels need 17 * 17 * 17 * 3 = 14739
  // bytes after the header. The 64-bit g keeps the whole sum in 64 bits.
  const uint64_t g = levelCount > 0 ? levelCount : kDefaultGridPoints;
  const uint64_t needed = gridOffset + g * g * g * channels;
  return needed <= size;
}

}  // namespace

Status LoadColorTable(ColorTableReader* reader, uint16_t id, const uint8_t** data, uint32_t* size) {
  // Releases the table of an earlier load before InitEntry sets the entry up again. The pointers
  // handed out below point into this entry, so they last only until the next load or free on the
  // same reader.
  FreeColorTable(reader);
  common::InitEntry(&reader->entry, "QVWC", common::KEY_COLOR, id, 1);
  const Status status = common::LoadEntry(reader->file, &reader->entry);
  if (status != kOk) {
    reader->entry.status = status;
    return status;
  }
  *data = reader->entry.data;
  *size = reader->entry.size;
  return kOk;
}

void FreeColorTable(ColorTableReader* reader) { common::FreeEntry(&reader->entry); }

Status ReadColorTableLayout(const uint8_t* data, uint32_t size, ColorTableLayout* layout) {
  *layout = ColorTableLayout{kHeaderNone, 0, nullptr, 0, 0};
  if (!HasHeaderMarker(data, size)) return kOk;
  layout->form = data[4];
  switch (layout->form) {
    case 0:
      layout->gridOffset = 5;
      return kOk;
    case 1:
      // The marker check vouches for five bytes only, so each form tests for its own count bytes
      // before reading them.
      if (size < 6) return ERR_INVALID;
      layout->levelCount = data[5];
      layout->levels = data + 6;
      layout->gridOffset = 6 + layout->levelCount;
      break;
    case 2:
      if (size < 8) return ERR_INVALID;
      layout->levelCount = data[5];
      layout->listCount = data[7];
      layout->levels = data + 8;
      // With 17 levels and 5 lists the grid starts at 8 + 85 = 93. Both counts are single bytes,
      // so the product is at most 65025 and cannot overflow.
      layout->gridOffset = 8 + layout->levelCount * layout->listCount;
      break;
    default:
      return kOk;  // the caller refuses the form
  }
  // Levels are later kept in a slot array of 64 entries, so a larger count stops here.
  if (layout->levelCount > kMaxGridPoints) return ERR_INVALID;
  // Covers the level lists as well, since they end where the grid starts. After this check a
  // caller may read levelCount levels from any list below listCount.
  if (layout->gridOffset > size) return ERR_INVALID;
  return kOk;
}

Status LoadMatchingTable(ColorContext* context, ProfileSetup* setup, ColorTableReader* reader) {
  if (setup->matchingLutId == 0) return kOk;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  RETURN_IF_ERROR(
      LoadColorTable(reader, static_cast<uint16_t>(setup->matchingLutId), &data, &size));
  ColorTableLayout layout;
  Status status = ReadColorTableLayout(data, size, &layout);
  if (status != kOk) {
    FreeColorTable(reader);
    return status;
  }
  uint32_t levelCount = layout.levelCount;
  const uint8_t* levels = layout.levels;
  switch (layout.form) {
    case kHeaderNone:
    case 0:
      // Zero makes both GridFits and PrepareSlot use the 17 default levels.
      levelCount = 0;
      break;
    case 1:
      // Only the list is ignored: gridOffset still lies behind it, and the grid must then have 17
      // points per axis, whatever count the header gives.
      if (setup->method == 3) levelCount = 0;  // the list is skipped
      break;
    case 2: {
      const uint32_t list =
          setup->method == 3 && setup->hasSearchData == 0 ? 0u : GammaListNumber(setup->gamma);
      // A file may hold fewer lists than the gamma asks for. Without this test the levels pointer
      // could run into the grid or past the entry.
      if (list >= layout.listCount) {
        FreeColorTable(reader);
        return ERR_INVALID;
      }
      // With 17 levels, gamma 18 picks list 3, which starts 51 bytes into the lists.
      levels = layout.levels + list * layout.levelCount;
      break;
    }
    default:
      FreeColorTable(reader);
      return ERR_FILEIO;
  }
  if (!GridFits(layout.gridOffset, levelCount, size, 3)) {
    FreeColorTable(reader);
    return ERR_INVALID;
  }
  // Must come after the list choice, which reads the gamma as the set-up gave it, and before
  // BuildGammaCurve, which is passed the changed set-up.
  if (layout.form == 2 || setup->method == 3) setup->gamma = 14;
  BuildGammaCurve(context, *setup);
  status = PrepareSlot(&context->lutSlot[kMatchingSlot], kMatchingSlot, 3, levelCount, levels,
                       data + layout.gridOffset);
  // The levels and grid passed to PrepareSlot point into the entry, so it is freed only
  // afterwards, whether or not the slot was prepared.
  FreeColorTable(reader);
  return status;
}

Status LoadInkTable(ColorContext* context, ProfileSetup* setup, ColorTableReader* reader) {
  // Set before anything can fail, so an error further down leaves the context with the new output
  // mode.
  context->outputMode = setup->outputChannels;
  RETURN_IF_ERROR(BuildCmyTable(context, *setup));
  if (context->outputMode == 1) return kOk;  // black only: no ink table

  const uint8_t* data = nullptr;
  uint32_t size = 0;
  RETURN_IF_ERROR(LoadColorTable(reader, static_cast<uint16_t>(setup->inkLutId), &data, &size));
  ColorTableLayout layout;
  Status status = ReadColorTableLayout(data, size, &layout);
  if (status != kOk) {
    FreeColorTable(reader);
    return status;
  }
  // Form 2 is refused here although the layout reader accepts it: ink tables carry at most one
  // level list.
  if (layout.form != kHeaderNone && layout.form != 0 && layout.form != 1) {
    FreeColorTable(reader);
    return ERR_FILEIO;
  }
  // Must precede the cast to unsigned below, which would turn a negative mode into a huge channel
  // count.
  if (context->outputMode < 0) {
    FreeColorTable(reader);
    return ERR_INVALID;
  }
  // RGB output still converts through a four-channel table.
  const uint32_t channels =
      context->outputMode == 3 ? 4u : static_cast<uint32_t>(context->outputMode);
  if (channels > kMaxLutChannels) {
    FreeColorTable(reader);
    return common::ERR_NOMEMORY;
  }
  // With the default levels a four-channel table needs 4913 * 4 = 19652 grid bytes.
  if (!GridFits(layout.gridOffset, layout.levelCount, size, channels)) {
    FreeColorTable(reader);
    return ERR_INVALID;
  }
  status = PrepareSlot(&context->lutSlot[kInkSlot], kInkSlot, channels, layout.levelCount,
                       layout.levels, data + layout.gridOffset);
  FreeColorTable(reader);
  return status;
}

}  // namespace chromexa
