// Dot planes as palette PNG files, one per halftoned component, whose pixel
// indexes are the dot values and whose palette mixes paper and ink.
#pragma once

#include <memory>
#include <vector>

#include "dotsink.h"

namespace dotprint {

class PlaneFiles : public DotSink {
 public:
  // "<dir>/plane<c>-<ink with dashes>.png".
  static std::string PathOf(const std::string& dir, int component, const std::string& ink);
  // Removes the plane files in `dir` that are not in `kept` (an earlier
  // run's planes of other inks), so that no stale plane lies beside the
  // new ones. Only names of the PathOf form are touched. False with *error
  // naming a file that cannot be removed.
  static bool RemoveOthers(const std::string& dir, const std::vector<std::string>& kept,
                           std::string* error);

  bool Open(const DotLayout& layout, std::string* error) override;
  bool WritePlaneRows(size_t plane, const uint8_t* rows, size_t stride, int count,
                      std::string* error) override;
  bool Close(std::string* error) override;

 private:
  std::vector<std::unique_ptr<PngWriter>> writers_;
};

}  // namespace dotprint
