// Settings fields read by the libraries, consumed and encoded in one order.
#include "fuzz/fuzzsettings.h"

#include <cstring>

namespace fuzzing {
namespace {

// Every 16-bit field either library reads; the file name and directory are
// set by the harness itself.
constexpr size_t kSettingsFields[] = {
    offsetof(JobSettings, modelId),       offsetof(JobSettings, printMode),
    offsetof(JobSettings, printModeFlag), offsetof(JobSettings, resolutionA),
    offsetof(JobSettings, resolutionB),   offsetof(JobSettings, resolutionC),
    offsetof(JobSettings, resolutionD),   offsetof(JobSettings, lineWrapEnable),
    offsetof(JobSettings, adjustMode),    offsetof(JobSettings, matchingMethod),
    offsetof(JobSettings, inputGamma),    offsetof(JobSettings, balanceC),
    offsetof(JobSettings, balanceM),      offsetof(JobSettings, balanceY),
    offsetof(JobSettings, balanceK),      offsetof(JobSettings, brightness),
    offsetof(JobSettings, rgbOutput),     offsetof(JobSettings, selectorA),
    offsetof(JobSettings, selectorB),     offsetof(JobSettings, selectorC),
    offsetof(JobSettings, selectorD),     offsetof(JobSettings, selectorE),
    offsetof(JobSettings, maxLinePixels), offsetof(JobSettings, lineWrap),
    offsetof(JobSettings, exportMode),
};

// Copying through memcpy lets one loop handle the fields by byte offset without casting to an
// int16_t pointer.
int16_t FieldAt(const JobSettings& settings, size_t offset) {
  int16_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&settings) + offset, sizeof v);
  return v;
}

void SetFieldAt(JobSettings* settings, size_t offset, int16_t v) {
  std::memcpy(reinterpret_cast<uint8_t*>(settings) + offset, &v, sizeof v);
}

}  // namespace

JobSettings BaseSettings(const char* name, const char* directory) {
  JobSettings s;
  std::memset(&s, 0, sizeof s);
  // Copying at most one byte less than the field keeps the zero from memset as terminator; a
  // longer name is cut.
  std::strncpy(s.databaseName, name, sizeof s.databaseName - 1);
  s.databaseDir = directory;
  // Holds only until ConsumeSettings runs, since selectorE is in its table too.
  s.selectorE = 127;
  return s;
}

// Takes 25 fields of two bytes, 50 in all, in table order; reordering the table changes what
// existing seeds mean.
void ConsumeSettings(FuzzInput& input, JobSettings* settings) {
  for (const size_t offset : kSettingsFields) SetFieldAt(settings, offset, input.S16());
}

// The trailer takes 50 + 1 + 2 + 1024 = 1077 bytes, so an 1100-byte input leaves a 23-byte
// database and one of 1077 or fewer leaves none.
void SplitLibraryInput(const uint8_t* data, size_t size, const char* name, const char* directory,
                       LibraryInput* out) {
  FuzzInput input(data, size);
  out->settings = BaseSettings(name, directory);
  ConsumeSettings(input, &out->settings);
  out->operations = input.U8();
  out->value = input.S16();
  input.Bytes(out->block, sizeof out->block);
  // Points into `data`, which must outlive `out`.
  out->database = input.rest();
  out->databaseSize = input.restSize();
}

// Must walk the same table as ConsumeSettings, or values land in other fields.
void FuzzInputWriter::Settings(const JobSettings& settings) {
  for (const size_t offset : kSettingsFields) {
    U16(static_cast<uint16_t>(FieldAt(settings, offset)));
  }
}

// Not reversed, unlike Trailer(): Bytes() reverses the block and a FuzzInput then reads it from
// the end. Values past kOperationBytes are cut.
std::vector<uint8_t> FuzzInputWriter::OperationBlock() const {
  std::vector<uint8_t> block(bytes_);
  block.resize(kOperationBytes, 0);
  return block;
}

}  // namespace fuzzing
