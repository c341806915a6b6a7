/* A minimal host of the two libraries, written from the installed headers and
 * the host guide alone.
 *
 *   host_example [DATABASE-NAME [DATABASE-DIR [PRINT-MODE]]]
 *
 * It opens the parameter database (by default the installed sample), selects
 * the parameter set of the print mode (3 by default: four inks, 2-bit dots),
 * converts a built-in colour gradient band by band into ink planes and
 * halftones every ink, line by line, in order. It writes, in the current
 * directory, the gradient it printed (gradient.ppm) and one file per
 * halftoned ink: inkN.pbm for 1-bit dots (1 = dot) or inkN.pgm for deeper
 * dots (gray = maxval - dot value, so more ink is darker). Any failure ends
 * the program with a message naming the call and its status, and exit 1. */
#include <chromexa.h>
#include <dotrune.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef HOST_EXAMPLE_DATABASE_DIR
#define HOST_EXAMPLE_DATABASE_DIR "/usr/local/share/printcore"
#endif

enum { kWidth = 512, kHeight = 96, kBandLines = 32, kResolution = 360 };

/* The gradient: red across, blue down, green the complement of red. */
static void RenderRow(int y, uint8_t* row) {
  int x;
  for (x = 0; x < kWidth; ++x) {
    row[3 * x] = (uint8_t)(x * 255 / (kWidth - 1));
    row[3 * x + 1] = (uint8_t)(255 - x * 255 / (kWidth - 1));
    row[3 * x + 2] = (uint8_t)(y * 255 / (kHeight - 1));
  }
}

static int Failed(const char* call, int32_t status) {
  fprintf(stderr, "host_example: %s failed: status %d, %s\n", call, (int)status,
          PrintcoreStatusText(status));
  return 1;
}

static int WriteGradient(void) {
  uint8_t row[3 * kWidth];
  int y;
  FILE* file = fopen("gradient.ppm", "wb");
  if (file == NULL) return 0;
  fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
  for (y = 0; y < kHeight; ++y) {
    RenderRow(y, row);
    fwrite(row, 1, sizeof row, file);
  }
  return fclose(file) == 0;
}

/* One output file per halftoned component. */
typedef struct InkFile {
  FILE* file;
  int bits;
  size_t dotBytes; /* bytes of one packed dot line: (kWidth * bits + 7) / 8 */
  uint8_t* dots;
} InkFile;

static int OpenInk(InkFile* ink, int component, int bits) {
  char name[32];
  ink->bits = bits;
  ink->dotBytes = ((size_t)kWidth * (size_t)bits + 7) / 8;
  ink->dots = (uint8_t*)calloc(ink->dotBytes, 1);
  sprintf(name, bits == 1 ? "ink%d.pbm" : "ink%d.pgm", component);
  ink->file = fopen(name, "wb");
  if (ink->file == NULL || ink->dots == NULL) return 0;
  if (bits == 1) {
    fprintf(ink->file, "P4\n%d %d\n", kWidth, kHeight);
  } else {
    fprintf(ink->file, "P5\n%d %d\n%d\n", kWidth, kHeight, (1 << bits) - 1);
  }
  return 1;
}

/* A 1-bit dot line is a PBM row as it is (most significant bit first);
 * deeper dots are unpacked to one gray byte each. */
static int WriteDots(const InkFile* ink) {
  uint8_t gray[kWidth];
  const int maxval = (1 << ink->bits) - 1;
  int x;
  if (ink->bits == 1) return fwrite(ink->dots, 1, ink->dotBytes, ink->file) == ink->dotBytes;
  for (x = 0; x < kWidth; ++x) {
    const size_t bit = (size_t)x * (size_t)ink->bits;
    const int shift = 8 - ink->bits - (int)(bit % 8);
    gray[x] = (uint8_t)(maxval - ((ink->dots[bit / 8] >> shift) & maxval));
  }
  return fwrite(gray, 1, sizeof gray, ink->file) == sizeof gray;
}

int main(int argc, char** argv) {
  JobSettings settings;
  ColorContext* context = NULL;
  HalftoneHandle* handle = NULL;
  BinParm binParm;
  InkFile inks[8];
  static uint8_t rgb[kBandLines][3 * kWidth];
  static uint8_t planes[7][kBandLines][kWidth]; /* one byte per pixel, 0 = no ink */
  static const uint8_t noInk[kWidth];
  char profile[24];
  int16_t status;
  int32_t halftone;
  int mode, channels, c, band, result = 1;
  const char* name = argc > 1 ? argv[1] : "sample-printer.db";
  const char* dir = argc > 2 ? argv[2] : HOST_EXAMPLE_DATABASE_DIR;

  memset(inks, 0, sizeof inks);
  memset(&settings, 0, sizeof settings);
  if (strlen(name) >= sizeof settings.databaseName) {
    fprintf(stderr, "host_example: database name longer than %d characters\n",
            (int)sizeof settings.databaseName - 1);
    return 1;
  }
  strcpy(settings.databaseName, name);
  settings.databaseDir = dir;
  /* These fields select the parameter set ... */
  settings.modelId = 1;
  settings.printMode = (int16_t)(argc > 3 ? atoi(argv[3]) : 3);
  settings.selectorE = 127; /* none */
  /* ... and these tune the job: image and print resolution (equal: no double
   * width), the widest line, gamma 1.4. */
  settings.resolutionA = settings.resolutionC = kResolution;
  settings.resolutionB = settings.resolutionD = kResolution;
  settings.maxLinePixels = kWidth;
  settings.inputGamma = 14;

  /* 0 or 1: a context; above 1: a table of a format kind this library does
   * not read (no context). */
  status = WC4Init(&context, &settings);
  if (status < 0) return Failed("WC4Init", status);
  if (status > 1) {
    fprintf(stderr, "host_example: WC4Init: parameter set table of format kind %d\n", status);
    return 1;
  }
  mode = WC4InitColorConversion(context, INPUT_DIRECT, NULL);
  if (mode < 0) {
    result = Failed("WC4InitColorConversion", mode);
    goto close_color;
  }
  if (mode == MODE_RGB) {
    fprintf(stderr, "host_example: the set gives RGB output, not ink planes\n");
    goto close_color;
  }
  channels = mode == MODE_MONO ? 4 : mode; /* a black-only job writes plane 3 alone */
  if (WC4GetProfileName(context, profile, 0) != 0) printf("profile: %.24s\n", profile);

  status = HT2Open(&handle);
  if (status != 0) {
    result = Failed("HT2Open", status);
    goto close_color;
  }
  halftone = HT2Init(&settings, handle);
  if (halftone < 0) {
    result = Failed("HT2Init", halftone);
    goto close_all;
  }
  status = HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &settings, &binParm);
  if (status != 0) {
    result = Failed("HT2GetBinParm", status);
    goto close_all;
  }
  printf("output mode %d, %d component(s), up to %d bit(s) per dot\n", mode, (int)(halftone & 0xFF),
         (int)(halftone >> 8));
  for (c = 0; c < 8; ++c) {
    if (binParm.components[c].outputBits == 0) continue;
    if (!OpenInk(&inks[c], c, binParm.components[c].outputBits)) {
      fprintf(stderr, "host_example: cannot write the file of ink %d\n", c);
      goto close_all;
    }
  }
  if (!WriteGradient()) {
    fprintf(stderr, "host_example: cannot write gradient.ppm\n");
    goto close_all;
  }

  for (band = 0; band * kBandLines < kHeight; ++band) {
    const int first = band * kBandLines;
    const int lines = kHeight - first < kBandLines ? kHeight - first : kBandLines;
    int r;
    for (r = 0; r < lines; ++r) {
      LineBuffers buffers;
      int p;
      RenderRow(first + r, rgb[r]);
      memset(&buffers, 0, sizeof buffers);
      buffers.sourceFormat = PF_RGB24;
      buffers.source = rgb[r];
      for (p = 0; p < channels; ++p) buffers.planes[p] = planes[p][r];
      if (mode == MODE_MONO) {
        /* Black-only jobs convert gray: luma with the Rec. 601 weights. */
        static uint8_t gray[kWidth];
        int x;
        for (x = 0; x < kWidth; ++x) {
          gray[x] = (uint8_t)((77 * rgb[r][3 * x] + 151 * rgb[r][3 * x + 1] +
                               28 * rgb[r][3 * x + 2] + 128) >>
                              8);
        }
        buffers.sourceFormat = PF_GRAY8;
        buffers.source = gray;
      }
      /* Stride 0: the format's own bytes per pixel. */
      status = WC4LineColorConversion(&buffers, kWidth, 0, 0, 0, context);
      if (status != 0) {
        result = Failed("WC4LineColorConversion", status);
        goto close_all;
      }
    }
    /* Each component's lines in order, numbered from the top of the page:
     * error diffusion carries its state from one line to the next. */
    for (r = 0; r < lines; ++r) {
      for (c = 0; c < 8; ++c) {
        const int plane = mode == MODE_MONO ? 3 : c;
        const uint8_t* ink = plane < channels ? planes[plane][r] : noInk;
        int32_t dots;
        if (inks[c].file == NULL) continue;
        dots = HT2Binary(ink, inks[c].dots, LAYOUT_PLANAR, c, kWidth, 0, 0, 0, 0, 0,
                         (uint32_t)(first + r), handle);
        if (dots != 0) {
          result = Failed("HT2Binary", dots);
          goto close_all;
        }
        if (!WriteDots(&inks[c])) {
          fprintf(stderr, "host_example: cannot write the file of ink %d\n", c);
          goto close_all;
        }
      }
    }
  }
  result = 0;

close_all:
  HT2Close(handle);
close_color:
  status = WC4Close(context);
  if (status != 0 && result == 0) result = Failed("WC4Close", status);
  for (c = 0; c < 8; ++c) {
    if (inks[c].file != NULL && fclose(inks[c].file) != 0 && result == 0) {
      fprintf(stderr, "host_example: cannot write the file of ink %d\n", c);
      result = 1;
    }
    free(inks[c].dots);
  }
  return result;
}
