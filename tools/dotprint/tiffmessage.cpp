#include "tiffmessage.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace dotprint {

char (&TiffMessage())[256] {
  static thread_local char message[256];
  return message;
}

namespace {

void OnTiffError(const char* module, const char* format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  std::snprintf(TiffMessage(), sizeof TiffMessage(), "%s%s%s", module ? module : "",
                module ? ": " : "", text);
}

void OnTiffWarning(const char*, const char*, va_list) {}

}  // namespace

void CatchTiffMessages() {
  TIFFSetErrorHandler(OnTiffError);
  TIFFSetWarningHandler(OnTiffWarning);
  TiffMessage()[0] = '\0';
}

}  // namespace dotprint
