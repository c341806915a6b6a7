// The component flags word.
#include "halftone/methodparams.h"

namespace dotrune {

// Entry flags 1 and selector 3 in an export job without inversion give 0x30201. Masking keeps
// entry bits out of the mode bits, and query takes precedence over export.
uint32_t ComponentFlags(const common::ComponentEntry& entry, const JobSettings& settings) {
  uint32_t flags = entry.flags & FLAG_ENTRY_MASK;
  if (settings.printMode == PRINT_MODE_QUERY) {
    flags |= FLAG_QUERY;
  } else if (settings.exportMode == 1) {
    flags |= FLAG_EXPORT;
  }
  if (settings.printModeFlag != 0) flags |= FLAG_INVERT;
  flags |= (entry.selector & FLAG_SELECTOR_MASK) << FLAG_SELECTOR_SHIFT;
  return flags;
}

}  // namespace dotrune
