// Checks and table readers shared by the line methods.
#include "halftone/methodservices.h"

#include <cstring>

#include "halftone/tablecontainer.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::kOk;
using common::Status;

constexpr int32_t kCurveSetFixedItems = 2;  // name and curve count
// Name, component index, two integers that must be 0, the curve's top value and its points.
constexpr uint32_t kCurveItems = 6;

// Looks at one "HTTRC000" sub-container: 1 = it is the component's and the
// curve was copied, 0 = another component's, or ERR_INVALID.
int32_t TakeCurveIfComponent(const uint8_t* curve, int32_t component, int16_t* destination) {
  int32_t index = 0;
  if (ContainerMagic(curve) != CONTAINER_MAGIC || ContainerItemCount(curve) != kCurveItems ||
      !ItemIsName(curve, 0, "HTTRC000") || !ItemInt(curve, 1, &index)) {
    return ERR_INVALID;
  }
  // The component is compared before the remaining items are read, so a curve for another
  // component is skipped without judging its contents.
  if (index != component) return 0;
  int32_t zeroA = -1;
  int32_t zeroB = -1;
  int32_t top = -1;
  TableItem points;
  if (!ItemInt(curve, 2, &zeroA) || zeroA != 0 || !ItemInt(curve, 3, &zeroB) || zeroB != 0 ||
      !ItemInt(curve, 4, &top) || top != kToneCurveMax || !ReadItem(curve, 5, &points) ||
      points.kind != ItemKind::kArray || points.descriptor != ARRAY_S16_256) {
    return ERR_INVALID;
  }
  CopyArray16(points, destination, kToneCurveEntries);
  return 1;
}

}  // namespace

// Curves are tried in stored order and the first match ends the search. A malformed curve ahead of
// the match fails the call, while later ones are not looked at.
Status ReadToneCurve(const MethodInitParams* params, int16_t* curve) {
  if (params == nullptr || curve == nullptr) return ERR_INVALID;
  const uint8_t* set = params->halftoneTable;
  if (set == nullptr || ContainerMagic(set) != CONTAINER_MAGIC) return ERR_INVALID;
  // Signed 64-bit arithmetic keeps a short container from wrapping: one item gives 1 - 2 = -1,
  // which the n < 1 test refuses.
  const int64_t n = static_cast<int64_t>(ContainerItemCount(set)) - kCurveSetFixedItems;
  int32_t announced = 0;
  if (n < 1 || !ItemIsName(set, 0, "HTTCS000") || !ItemInt(set, 1, &announced) || announced != n) {
    return ERR_INVALID;
  }
  for (int64_t k = 0; k < n; ++k) {
    const uint8_t* sub = ItemContainer(set, static_cast<uint32_t>(kCurveSetFixedItems + k));
    if (sub == nullptr) return ERR_INVALID;
    const int32_t taken = TakeCurveIfComponent(sub, params->component, curve);
    // Error, match and mismatch are told apart by value, which relies on ERR_INVALID being
    // negative.
    if (taken < 0) return taken;
    if (taken == 1) return kOk;
  }
  return ERR_INVALID;
}

Status ScaleTable(int32_t* table, int16_t shift) {
  // The limit keeps the left shift at 19 or less, so the largest tone value still fits: 4080 << 19
  // is 2139095040, just below 2^31.
  if (shift > 23) return ERR_INVALID;
  // A shift of 4 leaves the table unchanged. Shift 6 turns 100 into 400 and shift 2 turns it into
  // 25.
  const int32_t k = shift - 4;
  for (int32_t i = 0; i < kToneCurveEntries; ++i) {
    if (k > 0) {
      // Left shift of a negative value through unsigned arithmetic keeps the
      // two's-complement result without undefined behaviour.
      table[i] = static_cast<int32_t>(static_cast<uint32_t>(table[i]) << k);
    } else {
      // A right shift by 31 or more leaves only the sign.
      table[i] = table[i] >> (-k < 31 ? -k : 31);
    }
  }
  return kOk;
}

// Only the upper bound on the levels is tested here.
Status CheckLevels(const MethodInitParams* params) {
  if (params == nullptr) return ERR_INVALID;
  const int32_t capacity = LevelCapacity(params->outputBits);
  if (capacity == 0 || params->levels > capacity) return ERR_INVALID;
  return kOk;
}

int32_t LevelCapacity(int32_t outputBits) {
  switch (outputBits) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// The query flag is tested first, so a job with both flags set gets ERR_INVALID rather than -1.
int32_t LineWrapValue(const MethodInitParams* params) {
  if (params == nullptr || (params->flags & FLAG_QUERY) != 0) return ERR_INVALID;
  if ((params->flags & FLAG_EXPORT) != 0) return -1;
  return params->lineWrap;
}

int32_t IsDoubleWidth(const MethodInitParams* params) {
  if (params == nullptr || params->resolutionB != params->resolutionD) return ERR_INVALID;
  // Doubling in 64 bits avoids overflow. For example, 600 against 1200 gives 1, and 600 against
  // 600 gives 0.
  return 2 * static_cast<int64_t>(params->resolutionA) == params->resolutionC ? 1 : 0;
}

// The unsigned casts give the same order whether plain char is signed or not. A prefix sorts
// first, since its NUL is below any other byte: "ab" against "abc" gives -1.
int32_t NameCompare(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return ERR_INVALID;
  for (size_t i = 0;; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int32_t NameLength(const char* name) {
  if (name == nullptr) return -1;
  return static_cast<int32_t>(std::strlen(name));
}

// The ranges must not overlap, as memcpy requires. Without the guard a negative count would become
// a huge size_t.
void CopyBytes(void* destination, const void* source, int32_t count) {
  if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count));
}

void ZeroBytes(void* destination, int32_t count) {
  if (count > 0) std::memset(destination, 0, static_cast<size_t>(count));
}

// `count` is in 16-bit words; it is widened before doubling so that the byte count cannot overflow
// int32_t.
void ZeroWords(int32_t count, void* destination) {
  if (count > 0) std::memset(destination, 0, 2 * static_cast<size_t>(count));
}

}  // namespace dotrune
