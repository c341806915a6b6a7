// Fuzzed JobSettings against the sample printer database: both libraries'
// initialisations, a reset to a second set of settings, a short line through
// the colour conversion and every halftoned component, and the closes. The
// database path comes from PRINTCORE_SAMPLE_DATABASE, else from the build.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chromexa.h"
#include "common/byteorder.h"
#include "dotrune.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzsettings.h"
#include "fuzz/scratchdatabase.h"

#ifndef PRINTCORE_SAMPLE_DATABASE
// The build may define this path itself; this definition applies only when it does not, and the
// environment variable comes before either.
#define PRINTCORE_SAMPLE_DATABASE ""
#endif

namespace {

// Caps both settings' line widths and sizes the stack arrays in ConvertLine, so the two must stay
// tied to the same value.
constexpr int16_t kMaxPixels = 64;

// The sample database, copied once into the scratch directory.
const fuzzing::ScratchDatabase& SampleDatabase() {
  // The lambda runs on the first call only, so later inputs reuse the file already written.
  static const fuzzing::ScratchDatabase& scratch = []() -> const fuzzing::ScratchDatabase& {
    const char* path = std::getenv("PRINTCORE_SAMPLE_DATABASE");
    // A variable that is set but empty counts as unset.
    if (path == nullptr || *path == '\0') path = PRINTCORE_SAMPLE_DATABASE;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "settings harness: no sample database at \"%s\"\n", path);
      std::abort();
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    const fuzzing::ScratchDatabase& instance = fuzzing::ScratchDatabase::Instance();
    instance.Write(bytes.data(), bytes.size());
    return instance;
  }();
  return scratch;
}

// Where the settings point: the database, a name with no terminator in its
// field, a missing file, no directory, or a path too long for the buffer.
void ConsumeLocation(fuzzing::FuzzInput& input, JobSettings* settings) {
  // Static because the settings keep only the pointer, which is used long after this function has
  // returned.
  static const std::string longDirectory = std::string(300, 'd');
  switch (input.Range(0, 7)) {
    case 1:
      std::memset(settings->databaseName, 'n', sizeof settings->databaseName);
      break;
    case 2:
      // strncpy fills the rest of the field with zeros, so nothing of the longer name it replaces
      // is left behind.
      std::strncpy(settings->databaseName, "missing.db", sizeof settings->databaseName);
      break;
    case 3:
      settings->databaseDir = nullptr;
      break;
    case 4:
      settings->databaseDir = longDirectory.c_str();
      break;
    default:
      break;
  }
}

// Runs on a fresh context and again on one that came through a reset. The line call is made even
// when the mode is negative, so a context whose conversion setup failed is exercised too.
void ConvertLine(fuzzing::FuzzInput& input, ColorContext* context) {
  const int16_t mode = WC4InitColorConversion(context, INPUT_DIRECT, nullptr);
  FUZZ_CHECK(mode < 0 || mode <= 8);
  uint8_t source[kMaxPixels * 4];
  input.Bytes(source, sizeof source);
  // Left uninitialised: the planes are read only after a result of 0, and then all 7 * 64 = 448
  // bytes are.
  uint8_t planes[7][kMaxPixels];
  LineBuffers buffers;
  buffers.sourceFormat = input.Pick({3u, 5u, 9u, 22u});
  buffers.source = source;
  for (int i = 0; i < 7; ++i) buffers.planes[i] = planes[i];
  const int16_t r = WC4LineColorConversion(&buffers, kMaxPixels, 0, 0, 0, context);
  FUZZ_CHECK(r == 0 || r == ERR_INVALID);
  if (r == 0) fuzzing::TouchBytes(planes, sizeof planes);
}

// Takes one handle from open to close. A failed initialisation skips the lines but still reaches
// the matrix queries and the close.
void Halftone(fuzzing::FuzzInput& input, const JobSettings& settings, bool byComponent) {
  HalftoneHandle* handle = nullptr;
  FUZZ_CHECK(HT2Open(&handle) == 0);
  uint8_t binParm[sizeof(BinParm)];  // little-endian on every host
  const int16_t parm = HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &settings, binParm);
  const int32_t init =
      byComponent ? HT2InitComponent(&settings, handle) : HT2Init(&settings, handle);
  // binParm is uninitialised unless parm is 0, and a width of zero or less gives no line to size
  // the buffers by. The caller has already capped the width.
  if (init > 0 && parm == 0 && settings.maxLinePixels > 0) {
    const int32_t pixels = settings.maxLinePixels;
    std::vector<uint8_t> src(static_cast<size_t>(pixels) * 7);
    input.Bytes(src.data(), src.size());
    const int32_t layout = input.Pick({13, 15, 16, 18, 19, 21, 11, 12});
    for (int32_t line = 0; line < 3; ++line) {
      for (int32_t c = 0; c < 8; ++c) {
        // The bit depths lie 20 bytes apart after the first 4, so component 2 is read at offset
        // 44.
        const int32_t bits = common::LoadLE16s(binParm + 4 + 20 * c);
        if (bits <= 0) continue;
        // Rounded up to whole bytes with no slack: 13 pixels of 2 bits are 26 bits and get 4
        // bytes.
        std::vector<uint8_t> dst(static_cast<size_t>((pixels * bits + 7) / 8));
        const int32_t r = HT2Binary(src.data(), dst.data(), layout, c, pixels, 0, 0, 0, 0, 0,
                                    static_cast<uint32_t>(line), handle);
        FUZZ_CHECK(r <= 0);
        fuzzing::TouchBytes(dst.data(), dst.size());
      }
    }
  }
  const int32_t size = HT2GetDitherMatrixSize(handle);
  const int32_t shortSize = HT2GetHSDitherMatrixSize(handle);
  FUZZ_CHECK(size >= 0 && shortSize >= 0);
  if (shortSize > 0) {
    std::vector<uint8_t> buffer(static_cast<size_t>(shortSize));
    FUZZ_CHECK(HT2GetHSDitherMatrix(buffer.data(), handle) == 0);
    fuzzing::TouchBytes(buffer.data(), buffer.size());
  }
  HT2Close(handle);
}

}  // namespace

// Input is consumed in a fixed order, so moving a read changes what saved inputs mean. In
// operations, bit 1 converts a line, 2 resets, 8 halftones the second settings, and 4 and 16
// choose the component initialisation; 10 means a reset and a second halftone pass through
// HT2Init.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::ScratchDatabase& scratch = SampleDatabase();
  fuzzing::FuzzInput input(data, size);
  JobSettings settings = fuzzing::BaseSettings(scratch.name(), scratch.directory());
  fuzzing::ConsumeSettings(input, &settings);
  // Copied before ConsumeLocation, so a location changed there affects the first settings only.
  JobSettings second = settings;
  fuzzing::ConsumeSettings(input, &second);
  const uint8_t operations = input.U8();
  ConsumeLocation(input, &settings);
  // Lines are short: the paths are in the settings, not in the width.
  for (JobSettings* s : {&settings, &second}) {
    // Only the upper end is limited; zero and negative widths still reach both libraries.
    if (s->maxLinePixels > kMaxPixels) s->maxLinePixels = kMaxPixels;
  }

  ColorContext* context = nullptr;
  const int16_t init = WC4Init(&context, &settings);
  if (init == 0 || init == 1) {
    FUZZ_CHECK(context != nullptr);
    if (operations & 1) ConvertLine(input, context);
    if (operations & 2) {
      const int16_t reset = WC4Reset(&context, &second);
      // Kept (2, 3) or rebuilt (0, 1), else released with the holder emptied.
      FUZZ_CHECK((reset >= 0 && reset <= 3) == (context != nullptr));
      if (context != nullptr) ConvertLine(input, context);
    }
    // After a failed reset the context is null here, and closing it must still return 0.
    FUZZ_CHECK(WC4Close(context) == 0);
  } else {
    FUZZ_CHECK(context == nullptr);
  }
  Halftone(input, settings, (operations & 4) != 0);
  if (operations & 8) Halftone(input, second, (operations & 16) != 0);
  return 0;
}
