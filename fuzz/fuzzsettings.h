// JobSettings for the harnesses: the fields both libraries read, taken from
// the fuzz input in a fixed order, and the inverse used by the seed writer,
// so a seed can ask for exactly the settings its database was built for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzinput.h"
#include "jobsettings.h"

namespace fuzzing {

// The database the harnesses write each input to, and its name field.
inline constexpr char kScratchName[] = "fuzz.db";

// Size of the block of operation arguments that the library harnesses take
// from between the database and the settings. Taken with FuzzInput::Bytes
// and read back through a FuzzInput, it holds its values in file order.
inline constexpr size_t kOperationBytes = 1024;

// Settings naming `name` in `directory`, all read fields zero, selectorE "none".
JobSettings BaseSettings(const char* name, const char* directory);

// Overwrites the read fields with values from `input` (see kSettingsFields).
void ConsumeSettings(FuzzInput& input, JobSettings* settings);

// The shape of the library harnesses' inputs, from the front: the database
// file, the operation block, then (consumed first, from the end) the
// settings, an operations mask and one 16-bit value for the harness.
struct LibraryInput {
  JobSettings settings;
  uint8_t operations;
  int16_t value;
  uint8_t block[kOperationBytes];
  const uint8_t* database;
  size_t databaseSize;
};
// Splits `data`; the settings name `name` in `directory`.
void SplitLibraryInput(const uint8_t* data, size_t size, const char* name, const char* directory,
                       LibraryInput* out);

// Collects values in the order a FuzzInput consumes them; Trailer() gives the
// bytes to append to a payload so that the harness reads those values back.
class FuzzInputWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  // The value FuzzInput::Range(low, high) returns as `value`.
  void Range(uint32_t low, uint32_t value) { U32(value - low); }
  void Settings(const JobSettings& settings);
  std::vector<uint8_t> Trailer() const { return {bytes_.rbegin(), bytes_.rend()}; }
  // The values as an operation block of kOperationBytes (zero padded).
  std::vector<uint8_t> OperationBlock() const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace fuzzing
