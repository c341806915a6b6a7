/* A minimal host: opens a colour context and a halftone handle for a job on
 * the database named on the command line, reports what it gets, and closes
 * both. Built against the installed libraries with CMake and with pkg-config. */
#include <chromexa.h>
#include <dotrune.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  JobSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.modelId = 1;
  settings.selectorE = 127; /* no selector E */
  strncpy(settings.databaseName, argc > 1 ? argv[1] : "printer.db",
          sizeof settings.databaseName - 1);
  settings.databaseDir = argc > 2 ? argv[2] : NULL;

  ColorContext* context = NULL;
  const int16_t colorStatus = WC4Init(&context, &settings);
  if (colorStatus < 0) {
    printf("WC4Init: status %d\n", colorStatus);
  } else {
    printf("WC4Init: ok, output mode %d\n", WC4InitColorConversion(context, INPUT_DIRECT, NULL));
    WC4Close(context);
  }

  HalftoneHandle* handle = NULL;
  if (HT2Open(&handle) != 0) {
    printf("HT2Open failed\n");
    return 1;
  }
  printf("HT2Init: status %d\n", HT2Init(&settings, handle));
  HT2Close(handle);
  return 0;
}
