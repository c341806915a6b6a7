#include "tiffmessage.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace dotprint {

thread_local char tiffMessage[256];

namespace {

void OnTiffError(const char* module, const char* format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  std::snprintf(tiffMessage, sizeof tiffMessage, "%s%s%s", module ? module : "", module ? ": " : "",
                text);
}

void OnTiffWarning(const char*, const char*, va_list) {}

}  // namespace

void CatchTiffMessages() {
  TIFFSetErrorHandler(OnTiffError);
  TIFFSetWarningHandler(OnTiffWarning);
  tiffMessage[0] = '\0';
}

}  // namespace dotprint
