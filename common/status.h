// Status values shared by both libraries and the helper that forwards a
// failure to the caller.
#pragma once

#include <cstdint>

#include "jobsettings.h"

namespace common {

using Status = int32_t;

inline constexpr Status kOk = 0;
inline constexpr Status ERR_INVALID = -128;
inline constexpr Status ERR_NOMEMORY = -108;
inline constexpr Status ERR_FILEIO = -138;
inline constexpr Status ERR_GROUP_METHOD = -200;
// Internal only: a method's initialisation asks to leave its component out.
inline constexpr Status ERR_SKIP_COMPONENT = -412;
// What the platform layer's allocation reports; callers turn it into ERR_NOMEMORY.
inline constexpr Status kAllocFailed = -1;

// The values a caller sees are the public header's.
static_assert(ERR_INVALID == ::ERR_INVALID && ERR_NOMEMORY == ::ERR_NOMEMORY &&
              ERR_FILEIO == ::ERR_FILEIO && ERR_GROUP_METHOD == ::ERR_GROUP_METHOD);

}  // namespace common

#define RETURN_IF_ERROR(expr)                     \
  do {                                            \
    const ::common::Status status_ = (expr);      \
    if (status_ != ::common::kOk) return status_; \
  } while (0)
