// A colour context prepared directly from a reference profile, without a
// database: its tables, curves and conversion slot, for conversion tests.
#pragma once

#include <cstdint>
#include <memory>

#include "chromexa.h"
#include "color/colorcontext.h"
#include "tests/support/referencekernel.h"

namespace testsupport {

class ConversionContext {
 public:
  // The slot gets a `profile.channels`-channel table unless `withTable` is
  // false (a black-only context).
  ConversionContext(const ReferenceProfile& profile, int16_t outputMode, int16_t rgbOutput = 0,
                    bool withTable = true);
  ~ConversionContext();
  ConversionContext(const ConversionContext&) = delete;
  ConversionContext& operator=(const ConversionContext&) = delete;

  ColorContext* get() { return context_.get(); }
  bool ok() const { return ok_; }

 private:
  std::unique_ptr<ColorContext> context_;
  bool ok_ = false;
};

}  // namespace testsupport
