// Identification of the halftone library build.
#pragma once

namespace dotrune {

const char* LibraryName();

}  // namespace dotrune
