// A colour job for tests: settings, one parameter set and its colour tables
// written into a database in a fresh temporary directory, plus the plain
// per-pixel reference of the tetrahedral lookup.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "color/colorcontext.h"
#include "colortables.h"
#include "jobsettings.h"
#include "paramsettable.h"
#include "tests/support/tempdir.h"

namespace colortest {

inline constexpr uint16_t kMatchingId = 100;
inline constexpr uint16_t kMatchingMethod2Id = 102;
inline constexpr uint16_t kMatchingMethod3Id = 103;
inline constexpr uint16_t kInkId = 200;

// A 3-channel matching table over the default levels with this value.
std::vector<uint8_t> MatchingTable(
    const std::function<uint8_t(uint32_t, uint8_t, uint8_t, uint8_t)>& value);
// An identity matching table (no header, default levels).
std::vector<uint8_t> IdentityMatchingTable();
// An ink table of `channels` over the default levels (no header); channel c
// at node (r, g, b) is (r + 2g + 3b + 40c) & 0xFF.
std::vector<uint8_t> InkTable(uint32_t channels);

class ColorJob {
 public:
  // Kind 1 table, four components, lutIdDefault 100, method-2 id 102,
  // method-3 id 103, ink id 200; the matching and ink tables are added.
  ColorJob();
  ~ColorJob();
  ColorJob(const ColorJob&) = delete;
  ColorJob& operator=(const ColorJob&) = delete;

  JobSettings settings;
  uint32_t formatWord = 0x0001;
  // When non-zero, written over the table's format word after encoding (for
  // kinds the writer does not encode).
  uint32_t storedFormatWord = 0;
  dbwriter::ParamSetRecord record;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tables;

  // Sets the number of components with output bits (1-8).
  void SetComponents(uint32_t count);
  // Replaces or adds a colour table entry.
  void SetTable(uint16_t id, std::vector<uint8_t> bytes);
  void RemoveTable(uint16_t id);
  // Writes the database (the record's identifier follows the settings).
  void Write();
  // Write(), then InitContext into `context`; returns its status.
  common::Status Init();
  void Close();

  ColorContext* context = nullptr;
  const testsupport::TempDir& dir() const { return dir_; }

 private:
  testsupport::TempDir dir_;
  std::string directory_;
};

// The tetrahedral lookup evaluated plainly on a planar grid with `levels`
// on every axis: node and fraction searched per coordinate, corners indexed
// directly, one rounding per channel.
std::vector<uint8_t> ReferenceLookup(const std::vector<uint8_t>& planar,
                                     const std::vector<uint8_t>& levels, uint32_t channels,
                                     uint32_t i0, uint32_t i1, uint32_t i2);

}  // namespace colortest
