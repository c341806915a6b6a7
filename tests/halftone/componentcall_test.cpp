// One line of every component in one HT2BinaryComponent call, for
// components of the table and dot-history methods: the library may diffuse
// two components' lines in one pass, and each component's output and error
// row must be what its own plain evaluation gives, in every pixel layout
// (input steps 1, 4 and 6), at every depth, in both directions, at every
// phase of the direction pattern and with every instruction set's passes;
// a component that fails ends the call with the earlier ones done and the
// later ones untouched; and outputs that share a buffer are written in
// component order.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "diffusionreference.h"
#include "diffusiontesthelpers.h"
#include "halftone/bandbinarize.h"
#include "halftone/halftonehandle.h"
#include "halftone/methods/kernelset.h"
#include "halftone/methods/tablediffusion.h"
#include "halftonetables.h"
#include "tests/support/fixtures.h"
#include "tests/support/tempdir.h"

namespace {

using diffusiontest::HistoryReference;
using diffusiontest::LineInput;
using diffusiontest::TableReference;
using diffusiontest::Tables;

constexpr int32_t kMaxPixels = 600;  // more than two stretches of the kernels
constexpr int32_t kLineWrap = 9;

struct Component {
  uint32_t methodCode;  // 1, 3, 302, 303: table; 5, 304: dot history
  uint32_t outputBits;
  uint32_t levels;
  bool wideCurve;  // a curve out of the fast kernels' reach
};

bool IsHistory(uint32_t code) { return code == 5 || code == 304; }
bool IsDotSwap(uint32_t code) { return code == 3 || code == 303; }

// Layout codes with their bytes per pixel and the byte of each component.
struct Layout {
  int32_t code;
  int step;
  int offsets[6];
};
constexpr Layout kCmyk32 = {13, 4, {0, 1, 2, 3, -1, -1}};
constexpr Layout kKymc32 = {15, 4, {3, 2, 1, 0, -1, -1}};
constexpr Layout kInk6 = {16, 6, {0, 1, 2, 3, 4, 5}};
constexpr Layout kPlanar = {128, 1, {0, 0, 0, 0, 0, 0}};

// A job of HT2InitComponent with the given components and, beside it, one
// plain evaluation per component.
class ComponentJob {
 public:
  ComponentJob(const std::vector<Component>& components, std::mt19937& rng)
      : components_(components) {
    JobSettings settings = testsupport::MakeSettings(dir_.path(), "components.db", 3);
    settings.resolutionA = settings.resolutionB = settings.resolutionC = settings.resolutionD = 360;
    settings.maxLinePixels = kMaxPixels;
    settings.lineWrapEnable = 1;
    settings.lineWrap = kLineWrap;
    dbwriter::ParamSetRecord record = testsupport::RecordFor(1, settings);
    record.halftoneTableId = 1;
    std::vector<std::vector<uint16_t>> curves;
    const Tables tables = diffusiontest::RandomTables(rng, 50, 30);
    for (size_t c = 0; c < components.size(); ++c) {
      const Component& setup = components[c];
      record.components[c] = {0,
                              setup.levels,
                              setup.outputBits,
                              IsHistory(setup.methodCode) ? 2u : 0u,
                              setup.methodCode,
                              0};
      curves.push_back(diffusiontest::RandomCurve(rng));
      if (setup.wideCurve) curves.back()[200] = 30000;
    }
    dbwriter::DatabaseWriter db = testsupport::DatabaseWithTable(3, 1, {record});
    db.Add(dbwriter::kKeyHalftone, 1, dbwriter::ToneCurveSet(curves));
    db.Add(dbwriter::kKeyHalftone, 2, tables.Container());
    db.WriteFile(dir_.File("components.db"));
    EXPECT_EQ(dotrune::OpenHandle(&handle_), common::kOk);
    EXPECT_GT(dotrune::InitHandle(&settings, handle_, dotrune::STATE_COMPONENT), 0);

    quantTables_.resize(components.size());
    for (size_t c = 0; c < components.size(); ++c) {
      const Component& setup = components[c];
      const int bits = static_cast<int>(setup.outputBits);
      const int component = static_cast<int>(c);
      std::vector<int16_t> slots(kMaxPixels + 4);
      if (IsHistory(setup.methodCode)) {
        history_.push_back(std::make_unique<HistoryReference>(
            HistoryReference{curves[c], tables, bits, static_cast<int>(setup.levels), false, false,
                             component, kLineWrap, slots}));
        table_.push_back(nullptr);
      } else {
        quantTables_[c].resize(512);
        dotrune::BuildLevelQuantTable(bits, static_cast<int32_t>(setup.levels),
                                      IsDotSwap(setup.methodCode), quantTables_[c].data());
        table_.push_back(std::make_unique<TableReference>(
            TableReference{quantTables_[c].data(), curves[c], slots, bits, component, kLineWrap}));
        history_.push_back(nullptr);
      }
    }
  }
  ~ComponentJob() { dotrune::CloseHandle(handle_); }
  ComponentJob(const ComponentJob&) = delete;
  ComponentJob& operator=(const ComponentJob&) = delete;

  HalftoneHandle* handle() const { return handle_; }
  int Bits(size_t c) const { return static_cast<int>(components_[c].outputBits); }

  // The plain evaluation of component c's run start … end − 1 of `line`,
  // whose input byte of pixel x is at pixels[x * step + offset].
  void Expect(size_t c, const std::vector<uint8_t>& pixels, const Layout& layout, int32_t start,
              int32_t end, int32_t line, std::vector<uint8_t>& want) {
    const size_t first = static_cast<size_t>(start) * static_cast<size_t>(layout.step) +
                         static_cast<size_t>(layout.offsets[c]);
    LineInput input{
        std::vector<uint8_t>(pixels.begin() + static_cast<ptrdiff_t>(first), pixels.end()),
        static_cast<int16_t>(layout.step)};
    if (history_[c]) {
      history_[c]->Line(input, want, end - start, start, line);
    } else {
      table_[c]->Line(input, want, end - start, start, line);
    }
  }

 private:
  std::vector<Component> components_;
  testsupport::TempDir dir_;
  HalftoneHandle* handle_ = nullptr;
  std::vector<std::vector<dotrune::QuantEntry>> quantTables_;
  std::vector<std::unique_ptr<TableReference>> table_;
  std::vector<std::unique_ptr<HistoryReference>> history_;
};

// The pixels of one line of the layout: planar lines hold each component's
// bytes in its own buffer (offset 0), stored here one after another.
struct LineBuffers {
  std::vector<std::vector<uint8_t>> inputs;  // per component: what the call reads
  const uint8_t* srcs[8] = {};
};
LineBuffers RandomLine(std::mt19937& rng, const Layout& layout, size_t components) {
  LineBuffers line;
  const auto bytes = static_cast<size_t>(kMaxPixels) * static_cast<size_t>(layout.step);
  const auto random = [&rng, bytes] {
    std::vector<uint8_t> v(bytes);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % 10 == 0 ? 0 : rng());
    return v;
  };
  // Interleaved layouts: one buffer of pixels for every component, as a
  // host passes it.
  if (layout.code == kPlanar.code) {
    for (size_t c = 0; c < components; ++c) line.inputs.push_back(random());
  } else {
    line.inputs.assign(components, random());
  }
  for (size_t c = 0; c < components; ++c) {
    line.srcs[c] = line.inputs[layout.code == kPlanar.code ? c : 0].data();
  }
  return line;
}

struct CallCase {
  const char* what;
  std::vector<Component> components;
  std::vector<Layout> layouts;
};

TEST(ComponentCall, EveryComponentMatchesItsPlainEvaluation) {
  const CallCase cases[] = {
      {"four 1-bit table components",
       {{1, 1, 2, false}, {1, 1, 2, false}, {3, 1, 2, false}, {1, 1, 2, false}},
       {kCmyk32, kKymc32, kPlanar}},
      {"four 1-bit dot-history components",
       {{5, 1, 2, false}, {304, 1, 2, false}, {5, 1, 2, false}, {5, 1, 2, false}},
       {kCmyk32, kPlanar}},
      {"2- and 4-bit table components",
       {{1, 2, 4, false}, {3, 2, 3, false}, {302, 4, 16, false}, {303, 4, 9, false}},
       {kKymc32, kPlanar}},
      {"both methods mixed, with curves out of reach",
       {{1, 1, 2, false},
        {5, 1, 2, false},
        {1, 1, 2, true},
        {5, 1, 2, true},
        {1, 1, 2, false},
        {5, 2, 3, false}},
       {kInk6, kPlanar}},
  };
  // The passes after the pixels in every instruction set of the build: the
  // table components' states are switched to the plain set as well.
  std::vector<dotrune::KernelSet> sets = {dotrune::kBestKernelSet};
  if (dotrune::kBestKernelSet != dotrune::KernelSet::kPlain) {
    sets.push_back(dotrune::KernelSet::kPlain);
  }
  std::mt19937 rng(4177);
  for (const CallCase& call : cases) {
    for (const Layout& layout : call.layouts) {
      for (const dotrune::KernelSet set : sets) {
        SCOPED_TRACE(std::string(call.what) + ", layout " + std::to_string(layout.code) + ", set " +
                     std::to_string(static_cast<int>(set)));
        ComponentJob job(call.components, rng);
        const size_t n = call.components.size();
        for (size_t c = 0; c < n; ++c) {
          if (IsHistory(call.components[c].methodCode)) continue;
          static_cast<dotrune::TableDiffusionState*>(job.handle()->methodState[c].data)->kernelSet =
              set;
        }
        std::vector<std::vector<uint8_t>> planes(n), expected(n);
        for (size_t c = 0; c < n; ++c) {
          planes[c].assign((kMaxPixels * call.components[c].outputBits + 7) / 8, 0x3C);
          expected[c] = planes[c];
        }
        // Eight lines cover every phase of the direction pattern; then the
        // wrap to line 0 and a jump that restarts the errors.
        const int32_t lines[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 4, 5};
        for (const int32_t line : lines) {
          const LineBuffers pixels = RandomLine(rng, layout, n);
          uint8_t* dsts[8] = {};
          int32_t starts[8] = {}, ends[8] = {};
          // Mostly one run for every component (the runs that may share a
          // pass), else a run of its own for each, some of them empty.
          const bool shared = rng() % 4 != 0;
          std::uniform_int_distribution<int32_t> at(0, kMaxPixels);
          int32_t a = at(rng), b = at(rng);
          for (size_t c = 0; c < n; ++c) {
            if (!shared) {
              a = at(rng);
              b = rng() % 5 == 0 ? a : at(rng);
            }
            starts[c] = std::min(a, b);
            ends[c] = std::max(a, b);
            dsts[c] = planes[c].data();
          }
          SCOPED_TRACE(testing::Message() << "line " << line << " shared " << shared);
          ASSERT_EQ(dotrune::BinarizeComponents(pixels.srcs, dsts, layout.code, ends, starts, line,
                                                job.handle()),
                    common::kOk);
          for (size_t c = 0; c < n; ++c) {
            job.Expect(c, pixels.inputs[c], layout, starts[c], ends[c], line, expected[c]);
            ASSERT_EQ(planes[c], expected[c]) << "component " << c;
          }
        }
      }
    }
  }
}

// A component with a run beyond the line fails the call: the components
// before it are halftoned, those after it are not (their errors and line
// records stay as they were, so the next line restarts them as a jump).
// Outputs that share one buffer are written in component order.
TEST(ComponentCall, FailureAndSharedOutputsKeepTheComponentOrder) {
  std::mt19937 rng(902);
  const std::vector<Component> components = {
      {1, 1, 2, false}, {1, 1, 2, false}, {5, 1, 2, false}, {1, 1, 2, false}};
  for (const int32_t failing : {1, 2, 3}) {
    SCOPED_TRACE("failing component " + std::to_string(failing));
    ComponentJob job(components, rng);
    std::vector<std::vector<uint8_t>> planes(4), expected(4);
    for (size_t c = 0; c < 4; ++c) {
      planes[c].assign(kMaxPixels / 8, 0x5A);
      expected[c] = planes[c];
    }
    for (int32_t line = 0; line < 4; ++line) {
      const LineBuffers pixels = RandomLine(rng, kPlanar, 4);
      uint8_t* dsts[8] = {};
      int32_t starts[8] = {}, ends[8] = {};
      for (size_t c = 0; c < 4; ++c) {
        dsts[c] = planes[c].data();
        starts[c] = 8;
        ends[c] = 520;
      }
      const bool fails = line == 2;
      if (fails) ends[failing] = kMaxPixels + 1;
      ASSERT_EQ(dotrune::BinarizeComponents(pixels.srcs, dsts, kPlanar.code, ends, starts, line,
                                            job.handle()),
                fails ? common::ERR_INVALID : common::kOk);
      for (size_t c = 0; c < 4; ++c) {
        if (fails && static_cast<int32_t>(c) >= failing) continue;
        job.Expect(c, pixels.inputs[c], kPlanar, starts[c], ends[c], line, expected[c]);
      }
      for (size_t c = 0; c < 4; ++c)
        ASSERT_EQ(planes[c], expected[c]) << "line " << line << " component " << c;
    }
  }

  // Components 0 and 1 write one buffer, 2 and 3 write the same bytes of
  // another with overlapping runs: each later component overwrites the
  // earlier one's pixels.
  ComponentJob job(components, rng);
  std::vector<uint8_t> shared[2] = {std::vector<uint8_t>(kMaxPixels / 8, 0x11),
                                    std::vector<uint8_t>(kMaxPixels / 8, 0x22)};
  std::vector<uint8_t> want[2] = {shared[0], shared[1]};
  for (int32_t line = 0; line < 4; ++line) {
    const LineBuffers pixels = RandomLine(rng, kPlanar, 4);
    uint8_t* dsts[8] = {shared[0].data(), shared[0].data(), shared[1].data(), shared[1].data()};
    int32_t starts[8] = {16, 16, 40, 40};
    int32_t ends[8] = {300, 300, 500, 500};
    ASSERT_EQ(dotrune::BinarizeComponents(pixels.srcs, dsts, kPlanar.code, ends, starts, line,
                                          job.handle()),
              common::kOk);
    for (size_t c = 0; c < 4; ++c) {
      job.Expect(c, pixels.inputs[c], kPlanar, starts[c], ends[c], line, want[c / 2]);
    }
    ASSERT_EQ(shared[0], want[0]) << "line " << line;
    ASSERT_EQ(shared[1], want[1]) << "line " << line;
  }
}

}  // namespace
