// Identification of the halftone library build.
#include "halftone/halftonelibrary.h"

namespace dotrune {

const char* LibraryName() { return "dotrune"; }

}  // namespace dotrune
