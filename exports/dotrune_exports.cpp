// Exported C functions of the halftone library; each forwards to one internal
// operation and narrows its status.
#include "dotrune.h"
#include "exports/exporthelpers.h"
#include "halftone/bandbinarize.h"
#include "halftone/halftonehandle.h"
#include "halftone/matrixqueries.h"
#include "halftone/tableloader.h"

using exports::Low16s;
using exports::Low16u;
using exports::ToExportStatus;

// Forms the C boundary of the halftone library, where the handle ties together the calls of a job.
// The handle is opened, initialised from the job settings, used to turn ink lines into dots, and
// closed last. Some results are narrowed to 16 bits and others are returned as full 32-bit values,
// so the return types are not interchangeable.
extern "C" DTR_API int16_t HT2Open(HalftoneHandle** out) {
  return ToExportStatus(dotrune::OpenHandle(out));
}

extern "C" DTR_API int16_t HT2Init(const JobSettings* settings, HalftoneHandle* handle) {
  // A result of zero or more packs two numbers: the low byte counts components and the bits above
  // it give the deepest dot size. Four components with 2-bit dots give 0x0204, or 516, which fits
  // the 16-bit result.
  return ToExportStatus(dotrune::InitHandle(settings, handle, dotrune::STATE_INIT));
}

// Runs the same InitHandle as HT2Init but with STATE_COMPONENT, and returns its result without
// narrowing.
extern "C" DTR_API int32_t HT2InitComponent(const JobSettings* settings, HalftoneHandle* handle) {
  return dotrune::InitHandle(settings, handle, dotrune::STATE_COMPONENT);
}

extern "C" DTR_API void HT2Close(HalftoneHandle* handle) { dotrune::CloseHandle(handle); }

extern "C" DTR_API int16_t HT2GetBinParm(uint32_t selector, const JobSettings* settings,
                                         void* binParm) {
  return ToExportStatus(dotrune::GetBinParm(selector, settings, binParm));
}

extern "C" DTR_API int32_t HT2Binary(const uint8_t* src, uint8_t* dst, int32_t layoutCode,
                                     int32_t component, int32_t width, int32_t leftClear,
                                     int32_t rightClear, int32_t x, int32_t extraPixels,
                                     uint32_t /*reserved*/, uint32_t line, HalftoneHandle* handle) {
  // The line number is cut as unsigned, so 40000 stays 40000 and 65536 wraps to 0; the pixel
  // counts beside it are cut as signed.
  return dotrune::BinarizeRun(src, dst, layoutCode, Low16s(component), Low16s(width),
                              Low16s(leftClear), Low16s(rightClear), Low16s(x), Low16s(extraPixels),
                              Low16u(line), handle);
}

extern "C" DTR_API int32_t HT2BinaryComponent(const uint8_t* const srcs[8], uint8_t* const dsts[8],
                                              int32_t layoutCode, int32_t ends[8],
                                              int32_t starts[8], int32_t line,
                                              HalftoneHandle* handle) {
  // The ends array comes before the starts array, and both have the same type, so the compiler
  // cannot catch a swap. The line number is passed whole here, not cut to 16 bits as in HT2Binary.
  return dotrune::BinarizeComponents(srcs, dsts, layoutCode, ends, starts, line, handle);
}

extern "C" DTR_API int32_t HT2GetHSDitherMatrixSize(HalftoneHandle* handle) {
  return dotrune::HSDitherMatrixSize(handle);
}

extern "C" DTR_API int32_t HT2GetHSDitherMatrix(void* buffer, HalftoneHandle* handle) {
  return dotrune::WriteHSDitherMatrix(buffer, handle);
}

extern "C" DTR_API int32_t HT2GetDitherMatrixSize(HalftoneHandle* handle) {
  return dotrune::DitherMatrixSize(handle);
}

extern "C" DTR_API int32_t HT2GetDitherMatrix(void* buffer, HalftoneHandle* handle) {
  return dotrune::WriteDitherMatrix(buffer, handle);
}

extern "C" DTR_API int16_t HT2GetDitherMatrixThresholdArray(void* buffer, uint32_t /*unused*/,
                                                            HalftoneHandle* handle) {
  return ToExportStatus(dotrune::FillDitherThresholds(buffer, handle));
}
