// The colour library on a fuzzed database file: WC4Init with fuzzed settings,
// then correction, queries, black dots and a reset on whatever it accepted,
// and WC4Close. Every failure must leave the holder empty.
#include <cstdint>
#include <cstring>
#include <vector>

#include "chromexa.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzsettings.h"
#include "fuzz/scratchdatabase.h"

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
// Rows are short: length adds time, the paths are in the edges.
constexpr int32_t kMaxPixels = 40;
constexpr size_t kRowBytes = kMaxPixels * 8;

// A run inside the row: 0 <= start, endSkip and start + endSkip <= width + 2,
// so empty and negative counts are reached but no pixel outside the buffer.
struct Run {
  int32_t width, start, endSkip;
};
Run ConsumeRun(fuzzing::FuzzInput& input) {
  Run r;
  r.width = static_cast<int32_t>(input.Range(0, kMaxPixels));
  r.start = static_cast<int32_t>(input.Range(0, static_cast<uint32_t>(r.width)));
  r.endSkip = static_cast<int32_t>(input.Range(0, 2));
  return r;
}

void Correct(fuzzing::FuzzInput& input, ColorContext* context) {
  static constexpr uint32_t kFormats[] = {0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 13, 16, 22, 23, 0xFFFF};
  uint8_t source[kRowBytes];
  uint8_t destination[kRowBytes];
  input.Bytes(source, sizeof source);
  std::memset(destination, 0x5A, sizeof destination);
  const uint32_t format = input.Pick(kFormats);
  const Run run = ConsumeRun(input);
  FUZZ_CHECK(WC4BitmapColorCorrection(format, source, destination, run.width, run.start,
                                      run.endSkip, context) == 0);
  fuzzing::TouchBytes(destination, sizeof destination);
  FUZZ_CHECK(WC4BitmapColorCorrection(format, source, source, run.width, run.start, run.endSkip,
                                      context) == 0);
  fuzzing::TouchBytes(source, sizeof source);

  const uint32_t type = input.Pick({2u, 5u, 3u});
  const uint32_t value = input.U32();
  uint32_t result = 0xDEADBEEF;
  const int16_t status = WC4PixelColorCorrection(type, value, &result, context);
  if (type == 3) {
    FUZZ_CHECK(status == ERR_INVALID && result == 0);
  } else {
    FUZZ_CHECK(status == 0 && (result >> 24) == 0);
  }
}

void Query(ColorContext* context) {
  uint8_t search[8];
  char name[24];
  WC4GetSearchData(context, search, 0);
  fuzzing::TouchBytes(search, sizeof search);
  WC4GetSearchDataC(context, search, 0);
  fuzzing::TouchBytes(search, sizeof search);
  WC4GetProfileName(context, name, 0);
  fuzzing::TouchBytes(name, sizeof name);
  WC4GetProfileNameC(context, name, 0);
  fuzzing::TouchBytes(name, sizeof name);
}

void DotBlack(fuzzing::FuzzInput& input, ColorContext* context) {
  uint8_t planes[4][kMaxPixels / 8 + 1];
  input.Bytes(planes, sizeof planes);
  const Run run = ConsumeRun(input);
  const int16_t status = WC4OnDotBlack(planes[0], planes[1], planes[2], planes[3], run.width,
                                       run.start, run.endSkip, 0, context);
  FUZZ_CHECK(status == 0 || status == ERR_INVALID);
  fuzzing::TouchBytes(planes, sizeof planes);
}

// Bytes per pixel of the pixel formats, 0 for numbers that name none; the
// one-bit format counts one byte so that a stride of 0 stays inside.
int32_t BytesPerPixel(uint32_t format) {
  // clang-format off
  constexpr int32_t kBytes[23] = {3, 4, 4, 3, 2, 4, 0, 1, 0, 1, 1, 1, 4, 4, 0, 4, 6, 0, 6, 7, 0, 7, 4};
  // clang-format on
  return format < 23 ? kBytes[format] : 0;
}

void Convert(fuzzing::FuzzInput& input, ColorContext* context) {
  static constexpr uint32_t kSources[] = {0, 1, 2, 3, 4, 5, 7, 9, 10, 22, 13, 6, 99};
  static constexpr uint32_t kOutputs[] = {9, 11, 12, 13, 15, 16, 18, 19, 21, 0, 3, 22, 10, 14};
  const uint32_t inputKind = input.Range(0, 5);
  const int16_t mode = WC4InitColorConversion(context, inputKind, nullptr);
  // The output mode is the job's channel count: at most the eight components
  // a parameter set can have (the conversions refuse the counts they lack).
  FUZZ_CHECK(mode < 0 || mode <= 8);

  // Sources hold the run at the widest stride; outputs exactly the run.
  const uint32_t sourceFormat = input.Pick(kSources);
  const int32_t stride = static_cast<int32_t>(input.Pick({0u, 4u, 8u}));
  const Run run = ConsumeRun(input);
  uint8_t source[kRowBytes];
  input.Bytes(source, sizeof source);

  uint8_t planes[7][kMaxPixels];
  std::memset(planes, 0x77, sizeof planes);
  LineBuffers buffers;
  buffers.sourceFormat = sourceFormat;
  buffers.source = source;
  for (int i = 0; i < 7; ++i) buffers.planes[i] = planes[i];
  const int16_t line =
      WC4LineColorConversion(&buffers, run.width, run.start, run.endSkip, stride, context);
  FUZZ_CHECK(line == 0 || line == ERR_INVALID);
  fuzzing::TouchBytes(planes, sizeof planes);

  const uint32_t outputFormat = input.Pick(kOutputs);
  // Exactly the run's pixels (one spare byte when there are none).
  const int32_t outputBytes = BytesPerPixel(outputFormat) * run.width;
  std::vector<uint8_t> output(static_cast<size_t>(outputBytes > 0 ? outputBytes : 1), 0x33);
  const int16_t bitmap =
      WC4BitmapColorConversion(sourceFormat, outputFormat, source, output.data(), run.width,
                               run.start, run.endSkip, stride, context);
  FUZZ_CHECK(bitmap == 0 || bitmap == ERR_INVALID);
  fuzzing::TouchBytes(output.data(), output.size());

  uint32_t result = 0;
  const int16_t pixel =
      WC4PixelColorConversion(0, input.Pick(kOutputs), input.U32(), &result, context);
  FUZZ_CHECK(pixel == 0 || pixel == ERR_INVALID);
  fuzzing::TouchBytes(&result, sizeof result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::ScratchDatabase& scratch = fuzzing::ScratchDatabase::Instance();
  fuzzing::LibraryInput input;
  fuzzing::SplitLibraryInput(data, size, scratch.name(), scratch.directory(), &input);
  if (input.databaseSize > kMaxFileBytes) return 0;
  scratch.Write(input.database, input.databaseSize);
  const JobSettings& settings = input.settings;
  const uint8_t operations = input.operations;
  const int16_t newBrightness = input.value;
  fuzzing::FuzzInput payload(input.block, sizeof input.block);

  ColorContext* context = nullptr;
  const int16_t init = WC4Init(&context, &settings);
  if (init < 0 || init > 1) {
    // A failure, or a table kind this library does not read (returned as it
    // stands, so any value, negative ones included): nothing created.
    FUZZ_CHECK(context == nullptr);
    return 0;
  }
  FUZZ_CHECK(context != nullptr);
  FUZZ_CHECK(init == (settings.adjustMode == 1 ? 1 : 0));

  if (operations & 1) Correct(payload, context);
  if (operations & 2) Query(context);
  if (operations & 4) DotBlack(payload, context);
  if (operations & 32) Convert(payload, context);
  if (operations & 8) {
    JobSettings changed = settings;
    changed.brightness = newBrightness;
    const int16_t reset = WC4Reset(&context, &changed);
    if (reset == 2 || reset == 3) {
      FUZZ_CHECK(context != nullptr && newBrightness == settings.brightness);
    } else if (reset == 0 || reset == 1) {
      FUZZ_CHECK(context != nullptr);
    } else {
      FUZZ_CHECK(context == nullptr);
    }
    if (context != nullptr && (operations & 16)) Correct(payload, context);
  }
  FUZZ_CHECK(WC4Close(context) == 0);
  return 0;
}
