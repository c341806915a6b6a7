// JSON summary, written with nlohmann-json.
#include "summary.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace dotprint {
namespace {

// JSON has no hexadecimal numbers, so the value becomes a string of fixed width: 255 gives
// 0x000000FF. Its ten characters and the terminator fit the buffer.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// To `digits` decimals. Dividing the rounded whole number by a power of ten
// gives the double nearest to the decimal, which prints as that decimal
// (48.346, not 48.346000000000004 as a multiple of 0.001 would).
double Round(double v, int digits) {
  // For example, 12.34567 to 3 digits: round(12345.67) is 12346, and 12346 / 1000 is 12.346.
  const double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

}  // namespace

// On Linux ru_maxrss is already in KiB, so it is not converted. It is a high-water mark that does
// not fall when memory is freed. The struct starts zeroed, so a failed call yields 0.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ordered_json keeps keys in insertion order, so the order of the assignments here is the order in
// the text. A braced list made up wholly of pairs that start with a string becomes an object;
// other lists, such as the selectors, become arrays.
std::string SummaryJson(const Options& options, const RowSource& source, const JobChoice& choice,
                        const PipelineResult& result, int threads) {
  using nlohmann::ordered_json;
  const JobSettings& s = choice.settings;
  // A packed field, read by value before anything takes a reference to it.
  const char* const databaseDir = s.databaseDir;
  ordered_json j;
  j["input"] = {
      {"file", options.input.empty() ? ordered_json(nullptr) : ordered_json(options.input)},
      {"kind", source.kind()},
      {"width", source.width()},
      {"height", source.height()},
      {"channels", source.channels()}};
  // inputGamma counts tenths: 22 is written as 2.2. The directory pointer is tested first, because
  // a JSON string cannot be built from a null pointer.
  j["settings"] = {
      {"model", s.modelId},
      {"printMode", s.printMode},
      {"printModeFlag", s.printModeFlag},
      {"selectors", {s.selectorA, s.selectorB, s.selectorC, s.selectorD, s.selectorE}},
      {"resolution", {s.resolutionA, s.resolutionB}},
      {"brightness", s.brightness},
      {"balance", {s.balanceC, s.balanceM, s.balanceY, s.balanceK}},
      {"inputGamma", s.inputGamma / 10.0},
      {"adjustMode", s.adjustMode},
      {"matchingMethod", s.matchingMethod},
      {"rgbOutput", s.rgbOutput == 1},
      {"database", std::string(s.databaseName)},
      {"databaseDir", databaseDir ? ordered_json(databaseDir) : ordered_json(nullptr)}};
  ordered_json set;
  set["model"] = choice.model->modelId;
  set["tableKind"] = choice.model->kind;
  set["identifier"] = Hex(choice.set->identifier);
  set["profileName"] = result.profileName;
  set["colorTables"] = {{"matching", choice.set->lutIdDefault},
                        {"matchingMethod2", choice.set->lutIdMethod2},
                        {"matchingMethod3", choice.set->lutIdMethod3},
                        {"inks", choice.set->inkLutId}};
  set["halftoneTable"] = choice.set->halftoneTableId;
  ordered_json components = ordered_json::array();
  // Slots with no output bits are left out, but "component" keeps the slot number, so the numbers
  // can have gaps: slots 0, 1 and 3 in use give three entries numbered 0, 1 and 3.
  for (int i = 0; i < 8; ++i) {
    const CatalogComponent& c = choice.set->components[static_cast<size_t>(i)];
    if (c.outputBits == 0) continue;
    components.push_back({{"component", i},
                          {"outputBits", c.outputBits},
                          {"levels", c.levels},
                          {"method", MethodName(c.methodCode)},
                          {"methodCode", c.methodCode},
                          {"table", c.tableId}});
  }
  set["components"] = components;
  j["parameterSet"] = set;
  j["outputMode"] = result.outputMode;
  j["halftoneInit"] = {{"call", result.componentInit ? "HT2InitComponent" : "HT2Init"},
                       {"result", result.halftoneResult},
                       {"handles", result.handles}};
  // Without exported matrices this key is absent altogether, unlike "preview", which is then
  // present as null.
  if (result.matricesExported) {
    j["ditherMatrices"] = {{"shortFormBytes", result.hsMatrixSize},
                           {"generalFormBytes", result.matrixSize}};
  }
  // Created as an empty object and an empty array, so that a result without components prints {}
  // and [] rather than null. Coverage is keyed by ink name, so a repeated name would keep just its
  // last value, while the planes list keeps both.
  ordered_json coverage = ordered_json::object();
  ordered_json planes = ordered_json::array();
  for (const ComponentResult& c : result.components) {
    coverage[c.ink] = Round(c.coverage, 3);
    planes.push_back(
        {{"component", c.component},
         {"ink", c.ink},
         {"bits", c.outputBits},
         {"file", c.planePath.empty() ? ordered_json(nullptr) : ordered_json(c.planePath)}});
  }
  j["inkCoveragePercent"] = coverage;
  j["dotPlanes"] = planes;
  // Exporting matrices rules out a preview, so the option alone does not decide this.
  j["preview"] = options.writePreview && !result.matricesExported
                     ? ordered_json({{"file", options.previewPath},
                                     {"width", result.previewWidth},
                                     {"height", result.previewHeight}})
                     : ordered_json(nullptr);
  const StageTimes& t = result.seconds;
  j["threads"] = threads;
  j["seconds"] = {
      {"setup", Round(t.setup, 4)}, {"close", Round(t.close, 4)}, {"total", Round(t.total, 4)}};
  // The band stages overlap: busy time summed over the threads.
  j["busySeconds"] = {{"read", Round(t.read, 4)},
                      {"convert", Round(t.convert, 4)},
                      {"halftone", Round(t.halftone, 4)},
                      {"output", Round(t.output, 4)}};
  // Read last, so that the peak includes the building of this summary so far.
  j["peakResidentKiB"] = PeakResidentKiB();
  // Indents by two spaces. With its default error handler dump throws on strings that are not
  // valid UTF-8.
  return j.dump(2) + "\n";
}

}  // namespace dotprint
