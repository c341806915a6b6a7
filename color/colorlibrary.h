// Identification of the colour library build.
#pragma once

namespace chromexa {

const char* LibraryName();

}  // namespace chromexa
