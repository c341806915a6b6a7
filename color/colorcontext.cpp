// Lifecycle of the colour context: selecting the parameter set, deriving
// the colour set-up, preparing curves and tables, and re-binding on reset.
#include "color/colorcontext.h"

#include <cstring>

#include "color/colortable.h"
#include "color/searchdata.h"
#include "color/tonecurves.h"
#include "common/paramfile.h"

namespace chromexa {
namespace {

using common::ERR_INVALID;
using common::ERR_NOMEMORY;
using common::kOk;
using common::Status;

void FillSetupFromSet(int16_t kind, const common::ParamSet& set, const JobSettings& settings,
                      ProfileSetup* setup) {
  // Clearing everything first leaves defined values in the fields that are filled later or only on
  // some paths, such as searchData; InitContext copies the whole structure into the context.
  std::memset(setup, 0, sizeof *setup);
  setup->formatKind = kind;
  setup->componentCount = static_cast<int16_t>(set.halftone.componentCount & 0xFFu);
  setup->colors = set.colors;
  // The full array is copied without looking for a terminator, and InitContext hands its size to
  // OpenDatabase together with the name.
  std::memcpy(setup->databaseName, set.databaseName, sizeof setup->databaseName);
  std::memcpy(&setup->settings, &settings, sizeof settings);
}

// Ids are cut to 16 bits and read as signed: 0x18001 becomes -32767, and 0x10000 becomes 0, which
// in matchingLutId means that there is no matching table.
int16_t Low16(uint32_t id) { return static_cast<int16_t>(static_cast<uint16_t>(id & 0xFFFFu)); }

// Must run after FillSetupFromSet, because the flags, table ids and component count are read from
// the setup and not from the settings.
void DeriveSetup(const JobSettings& settings, ProfileSetup* setup) {
  setup->modeFlag = settings.printModeFlag;
  setup->adjustMode = settings.adjustMode;
  // With adjustment off the method is 0, so the choice of matchingLutId below falls through to the
  // default table.
  setup->method = settings.adjustMode != 0 ? settings.matchingMethod : int16_t{0};
  setup->gamma = settings.inputGamma;

  const uint32_t flags = setup->colors.formatFlags;
  setup->noBlackBalance = (flags & common::FORMAT_NO_BLACK_BALANCE) != 0 ? 1 : 0;
  setup->hasSearchData = (flags & common::FORMAT_HAS_SEARCH_DATA) != 0 ? 1 : 0;
  // Two flag bits become a number from 0 to 3; flags of 0x80000 give 2.
  setup->cmyTableMode = static_cast<int16_t>((flags >> common::FORMAT_CMY_MODE_SHIFT) & 3u);

  // The host's balances count only when the mode flag is 0 and adjustment is on; otherwise all
  // four curves get a zero balance.
  if (setup->modeFlag != 0 || setup->adjustMode == 0) {
    for (int16_t& b : setup->balance) b = 0;
  } else {
    setup->balance[kCurveCyan] = settings.balanceC;
    setup->balance[kCurveMagenta] = settings.balanceM;
    setup->balance[kCurveYellow] = settings.balanceY;
    setup->balance[kCurveBlack] = settings.balanceK;
  }
  setup->brightnessInEffect = settings.brightness;
  // Has to follow the block above, since it overrides the black balance just taken from the
  // settings.
  if (setup->noBlackBalance == 1) setup->balance[kCurveBlack] = 0;

  const common::ColorSection& colors = setup->colors;
  setup->matchingLutId = setup->method == 2   ? Low16(colors.lutIdMethod2)
                         : setup->method == 3 ? Low16(colors.lutIdMethod3)
                                              : Low16(colors.lutIdDefault);
  setup->inkLutId = Low16(colors.inkLutId);
  setup->outputChannels = settings.rgbOutput == 1 ? int16_t{3} : setup->componentCount;
}

// The three tables, in the order the later ones depend on the earlier ones.
Status PrepareTables(ColorContext* context, ProfileSetup* setup, common::ParamFile* file) {
  ColorTableReader reader{};
  reader.file = file;
  // One reader serves all three loads, and a failed load skips those after it. The setup is passed
  // as writable because loading can change it, for example the gamma in effect.
  Status status = LoadMatchingTable(context, setup, &reader);
  if (status == kOk) status = LoadInkTable(context, setup, &reader);
  if (status == kOk) status = LoadSearchData(setup, &reader);
  // Reached on success and failure alike, so the reader's table is released before the status is
  // returned.
  FreeColorTable(&reader);
  return status;
}

// Reads the settings as raw 16-bit words at a byte offset; memcpy avoids alignment and aliasing
// trouble. The offset plus two must stay within JobSettings, so a change to that layout affects
// every offset used in SettingsMatter.
uint16_t WordAt(const JobSettings& settings, uint32_t offset) {
  uint16_t word = 0;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(&settings) + offset, sizeof word);
  return word;
}

// Only these words decide whether a context can be kept: the host words
// and resolutions, the adjustment words when adjustment is on (0x30 and
// 0x36 never), brightness, rgbOutput and the settings stamp.
bool SettingsMatter(const JobSettings& next, const JobSettings& saved) {
  // Covers 13 words, bytes 0x00 to 0x19.
  for (uint32_t offset = 0x00; offset <= 0x18; offset += 2) {
    if (WordAt(next, offset) != WordAt(saved, offset)) return true;
  }
  if (next.adjustMode == 1) {
    constexpr uint32_t kAdjustWords[] = {0x32, 0x34, 0x38, 0x3A, 0x3C, 0x3E};
    for (const uint32_t offset : kAdjustWords) {
      if (WordAt(next, offset) != WordAt(saved, offset)) return true;
    }
  }
  if (WordAt(next, 0x40) != WordAt(saved, 0x40) || WordAt(next, 0x42) != WordAt(saved, 0x42)) {
    return true;
  }
  return next.settingsStamp != saved.settingsStamp;
}

}  // namespace

Status InitContext(ColorContext** holder, const JobSettings* settings) {
  if (settings == nullptr) return ERR_INVALID;
  const int16_t kind = common::ReadFormatKind(settings);
  if (kind < 0) return kind;
  if (common::LayoutOfKind(kind) < 0) return kind;  // a kind this library does not read

  common::ParamSet set;
  // The parameter set is chosen before anything is allocated, so a failure here has nothing to
  // release.
  RETURN_IF_ERROR(common::SelectParamSet(settings, &set));
  ProfileSetup setup;
  FillSetupFromSet(kind, set, *settings, &setup);

  if (holder == nullptr) return ERR_INVALID;
  *holder = nullptr;
  auto* const context = static_cast<ColorContext*>(common::SelfBlockAlloc(sizeof(ColorContext)));
  if (context == nullptr) return ERR_NOMEMORY;
  *holder = context;

  DeriveSetup(*settings, &setup);

  common::ParamFile file;
  const Status opened = common::OpenDatabase(&file, setup.databaseName, sizeof setup.databaseName,
                                             settings->databaseDir);
  if (opened != kOk) {
    // The context is already published through the holder, so it is released and the holder
    // cleared together; otherwise the caller would keep a pointer to freed memory.
    static_cast<void>(CloseContext(context));
    *holder = nullptr;
    return common::ERR_FILEIO;
  }
  // Uses the setup as DeriveSetup left it, before the table loads can modify it.
  BuildInkCurves(context, setup);
  context->keyLayout = KEY_LAYOUT;
  const Status prepared = PrepareTables(context, &setup, &file);
  // Closed before the status is examined, so both outcomes release the file.
  common::FileClose(&file);
  if (prepared != kOk) {
    static_cast<void>(CloseContext(context));
    *holder = nullptr;
    return ERR_NOMEMORY;  // whatever went wrong while preparing
  }
  // This copy is what ResetContext compares against later; it is taken only once preparation has
  // succeeded.
  std::memcpy(&context->savedSettings, settings, sizeof *settings);
  // Stored after PrepareTables so that the context keeps the values as the loads left them.
  context->setup = setup;
  // Only the value 1 counts as active here, while DeriveSetup applies method and balances for any
  // nonzero adjustMode.
  context->adjustActive = settings->adjustMode == 1 ? 1 : 0;
  return context->adjustActive;
}

Status CloseContext(ColorContext* context) {
  if (context == nullptr) return kOk;
  // The slots go first because their block handles live inside the context, which the last call
  // frees.
  FreeSlot(&context->lutSlot[kInkSlot]);
  FreeSlot(&context->lutSlot[kMatchingSlot]);
  common::SelfBlockFree(context);
  return kOk;
}

Status ResetContext(ColorContext** holder, const JobSettings* settings) {
  if (holder == nullptr || settings == nullptr) return ERR_INVALID;
  ColorContext* const context = *holder;
  if (context == nullptr) return InitContext(holder, settings);
  // Bit 1 tells the caller that the context was kept: the result is 2 or 3, where a rebuilt one
  // gives 0 or 1.
  if (!SettingsMatter(*settings, context->savedSettings)) return context->adjustActive | 2;
  // The old context is gone before the new one is attempted, so if InitContext fails the caller
  // has neither.
  static_cast<void>(CloseContext(context));
  *holder = nullptr;
  return InitContext(holder, settings);
}

}  // namespace chromexa
