// Identification of the colour library build.
#include "color/colorlibrary.h"

namespace chromexa {

const char* LibraryName() { return "chromexa"; }

}  // namespace chromexa
