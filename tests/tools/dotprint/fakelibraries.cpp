// Stand-ins for the library exports used by the pipeline tests.
#include "fakelibraries.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "chromexa.h"
#include "dotrune.h"

struct ColorContext {
  int mode;
};

// Holds the error of the previous line for 8 components and up to 32768 columns, so no line may be
// wider. `nextLine` is the only line number Diffuse accepts next, and `componentState` records
// which of the two init calls came last.
struct HalftoneHandle {
  int32_t error[8][32768];
  int32_t nextLine[8];
  bool componentState;
};

namespace fakelibs {

Config& Current() {
  static Config config;
  return config;
}

}  // namespace fakelibs

namespace {

uint8_t Channel(int c, const uint8_t* p, bool gray) {
  const int r = p[0], g = gray ? p[0] : p[1], b = gray ? p[0] : p[2];
  switch (c) {
    case 0:
      return static_cast<uint8_t>(255 - r);
    case 1:
      return static_cast<uint8_t>(255 - g);
    case 2:
      return static_cast<uint8_t>(255 - b);
    case 3:
      return static_cast<uint8_t>(255 - (r > g ? (r > b ? r : b) : (g > b ? g : b)));
    default:
      // Adding c keeps the extra inks apart: for r = g = b = 10 the sum is 150, so component 4
      // gets 154 and component 5 gets 155.
      return static_cast<uint8_t>((r * 3 + g * 5 + b * 7 + c) & 0xFF);
  }
}

// One line of one component: error carried along the line and, per column,
// from the previous line of the same handle.
int32_t Diffuse(HalftoneHandle* h, int c, const uint8_t* src, uint8_t* dst, int width, int line) {
  // The check comes before any change, so a refused line leaves the handle as it was.
  if (line != h->nextLine[c]) return ERR_INVALID;  // lines must come in order
  h->nextLine[c] = line + 1;
  const int bits = fakelibs::Current().outputBits[c];
  const int top = (1 << bits) - 1;
  int carry = 0;
  for (int x = 0; x < width; ++x) {
    // Half of each error goes to the next pixel and half to the same column of the next line. With
    // one bit and two pixels of 100 on a fresh handle, the first wants 100, prints 0 and carries
    // 50; the second wants 150, prints 1 and leaves -105.
    const int want = src[x] * top + carry + h->error[c][x] / 2;
    int v = (want + 127) / 255;
    v = v < 0 ? 0 : (v > top ? top : v);
    const int e = want - v * 255;
    carry = e / 2;
    h->error[c][x] = e;
    // Pixels fill a byte from its high end: with 2 bits, x = 5 goes to byte 1 at shift 4. The bits
    // must divide 8 and not be 0, which both callers rule out for the component they check.
    const int shift = 8 - bits * (x % (8 / bits) + 1);
    uint8_t& byte = dst[x * bits / 8];
    byte = static_cast<uint8_t>((byte & ~(top << shift)) | (v << shift));
  }
  return 0;
}

}  // namespace

extern "C" {

int16_t WC4Init(ColorContext** holder, const JobSettings*) {
  // On failure the holder is left untouched, as no context has been created.
  if (fakelibs::Current().initStatus < 0)
    return static_cast<int16_t>(fakelibs::Current().initStatus);
  *holder = new ColorContext{fakelibs::Current().outputMode};
  return 0;
}

int16_t WC4Close(ColorContext* context) {
  delete context;
  return 0;
}

uint32_t WC4GetProfileName(ColorContext*, char name[24], uint32_t) {
  std::memcpy(name, "Stand-in profile", 17);
  return 0;
}

int16_t WC4InitColorConversion(ColorContext* context, uint32_t, const void*) {
  return static_cast<int16_t>(context->mode);
}

int16_t WC4LineColorConversion(const LineBuffers* b, int32_t width, int32_t, int32_t, int32_t,
                               ColorContext* context) {
  const bool gray = b->sourceFormat == PF_GRAY8;
  const int step = gray ? 1 : 3;
  if (context->mode == MODE_MONO) {
    if (!gray) return 0;
    for (int x = 0; x < width; ++x) b->planes[3][x] = static_cast<uint8_t>(255 - b->source[x]);
    return 0;
  }
  // The mode doubles as the plane count, so mode 4 fills planes 0 to 3.
  for (int c = 0; c < context->mode; ++c) {
    for (int x = 0; x < width; ++x) b->planes[c][x] = Channel(c, b->source + step * x, gray);
  }
  return 0;
}

int16_t WC4BitmapColorConversion(uint32_t, uint32_t, const uint8_t* source, uint8_t* output,
                                 int32_t width, int32_t, int32_t, int32_t, ColorContext*) {
  for (int x = 0; x < 3 * width; ++x) output[x] = static_cast<uint8_t>(source[x] / 2 + 100);
  return 0;
}

// Correction darkens every colour byte by a quarter, so a test sees it ran.
int16_t WC4BitmapColorCorrection(uint32_t, const uint8_t* source, uint8_t* destination,
                                 int32_t width, int32_t, int32_t, ColorContext*) {
  // Each byte is read before it is written, so source and destination may be the same buffer; 200
  // becomes 150.
  for (int x = 0; x < 3 * width; ++x) destination[x] = static_cast<uint8_t>(source[x] * 3 / 4);
  return 0;
}

int16_t HT2Open(HalftoneHandle** out) {
  *out = new HalftoneHandle;
  // Plain new leaves the arrays undefined; zeroing clears the errors and makes 0 the first line
  // expected.
  std::memset(*out, 0, sizeof **out);
  return 0;
}

static int32_t InitResult() {
  int bits = 0, count = 0;
  for (int b : fakelibs::Current().outputBits) {
    bits = b > bits ? b : bits;
    count += b != 0;
  }
  // Four 1-bit components give 1 * 256 + 4 = 260; components with 0 bits are not counted.
  return bits * 256 + count;
}

int16_t HT2Init(const JobSettings*, HalftoneHandle* handle) {
  if (fakelibs::Current().componentMethod) return ERR_GROUP_METHOD;
  handle->componentState = false;
  return static_cast<int16_t>(InitResult());
}

int32_t HT2InitComponent(const JobSettings*, HalftoneHandle* handle) {
  handle->componentState = true;
  return InitResult();
}

void HT2Close(HalftoneHandle* handle) { delete handle; }

int16_t HT2GetBinParm(uint32_t, const JobSettings*, void* out) {
  BinParm p;
  std::memset(&p, 0, sizeof p);
  for (int c = 0; c < 8; ++c)
    p.components[c].outputBits = static_cast<int16_t>(fakelibs::Current().outputBits[c]);
  std::memcpy(out, &p, sizeof p);
  return 0;
}

int32_t HT2Binary(const uint8_t* src, uint8_t* dst, int32_t layout, int32_t component,
                  int32_t width, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t line,
                  HalftoneHandle* handle) {
  if (layout != LAYOUT_PLANAR || fakelibs::Current().outputBits[component] == 0) return ERR_INVALID;
  if (static_cast<int>(line) == fakelibs::Current().failLine) return ERR_NOMEMORY;
  return Diffuse(handle, component, src, dst, width, static_cast<int>(line));
}

int32_t HT2BinaryComponent(const uint8_t* const srcs[8], uint8_t* const dsts[8], int32_t layout,
                           int32_t ends[8], int32_t starts[8], int32_t line,
                           HalftoneHandle* handle) {
  const fakelibs::Config& config = fakelibs::Current();
  if (!handle->componentState || layout != LAYOUT_PLANAR) return ERR_INVALID;
  if (line == config.failLine) return ERR_NOMEMORY;
  for (int c = 0; c < 8; ++c) {
    if (config.outputBits[c] == 0) continue;
    if (srcs[c] == nullptr || dsts[c] == nullptr) return ERR_INVALID;
    if (config.joint[c]) {
      // Both members need the joint flag, since an odd one flagged alone would be skipped and an
      // unflagged partner would meet the same line twice.
      if (c % 2 == 1) continue;  // the pair's first member does the work
      const int partner = c + 1;
      int lo = 1 << 30, hi = -1;
      for (int m : {c, partner}) {
        // Empty runs do not widen the union: 10 to 40 and 30 to 90 give 10 to 90, and two empty
        // runs leave hi at -1, so the pair is passed over.
        if (starts[m] != ends[m]) lo = std::min(lo, starts[m]), hi = std::max(hi, ends[m]);
      }
      if (hi <= lo) continue;
      for (int m : {c, partner}) {
        // Diffusion starts at column 0 and not at lo, so only the end of the union limits the
        // work; both bounds are then handed back to the caller.
        const int32_t status = Diffuse(handle, m, srcs[m], dsts[m], hi, line);
        if (status != 0) return status;
        starts[m] = lo;
        ends[m] = hi;
      }
      continue;
    }
    if (starts[c] == ends[c]) continue;
    const int32_t status = Diffuse(handle, c, srcs[c], dsts[c], ends[c], line);
    if (status != 0) return status;
  }
  return 0;
}

int32_t HT2GetHSDitherMatrixSize(HalftoneHandle*) { return 0; }
int32_t HT2GetDitherMatrixSize(HalftoneHandle*) { return 0; }

}  // extern "C"
