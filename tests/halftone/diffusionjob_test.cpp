// Whole jobs through the frame: components whose parameter set names the two
// error-diffusion methods by their codes (1, 3, 5 and 302-304) are halftoned,
// band call after band call, exactly as the plain evaluations say.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "diffusionreference.h"
#include "diffusiontesthelpers.h"
#include "halftone/bandbinarize.h"
#include "halftone/halftonehandle.h"
#include "halftonetables.h"
#include "tests/support/fixtures.h"
#include "tests/support/tempdir.h"

namespace {

using diffusiontest::HistoryReference;
using diffusiontest::LineInput;
using diffusiontest::PutCode;
using diffusiontest::TableReference;
using diffusiontest::Tables;

// One component's fields for the parameter set record, reused to build its reference evaluation.
// Bit 0 of flags only reaches the references in double width, where levels goes unused and stands
// at 0.
struct ComponentSetup {
  uint32_t methodCode;
  uint32_t outputBits;
  uint32_t levels;
  uint32_t flags;
  uint32_t tableId;  // 0, or the id of a dot-history table set
};

// doubleWidth sets resolutionC to 720 against 360 for the others, and the same switch picks the
// references' quantisers.
struct JobCase {
  const char* what;
  bool doubleWidth;
  ComponentSetup components[6];
};

// Decides which reference a component gets: HistoryReference for these two codes, TableReference
// for the rest.
bool IsHistory(uint32_t code) { return code == 5 || code == 304; }
// Matters in single width only, since the double-width quantiser table is built without it.
bool IsDotSwap(uint32_t code) { return code == 3 || code == 303; }

TEST(DiffusionJob, ComponentsMatchThePlainEvaluationLineAfterLine) {
  const JobCase cases[] = {
      {"single width",
       false,
       {{1, 1, 2, 0, 0},
        {3, 2, 4, 0, 0},
        {5, 1, 2, 0, 2},
        {302, 4, 16, 0, 0},
        {303, 4, 9, 0, 0},
        {304, 2, 3, 0, 3}}},
      {"double width",
       true,
       {{1, 2, 0, 1, 0},
        {3, 2, 0, 0, 0},
        {5, 2, 0, 1, 2},
        {302, 2, 0, 0, 0},
        {303, 2, 0, 1, 0},
        {304, 2, 0, 0, 3}}},
  };
  constexpr int16_t kMaxPixels = 240;
  constexpr int32_t kLayoutInk6 = 16;
  constexpr int kBytesPerPixel = 6;
  // The seed is fixed and the generator runs on across both cases, so adding or reordering a draw
  // changes all the data after it, including the second case's.
  std::mt19937 rng(606);
  for (const JobCase& job : cases) {
    SCOPED_TRACE(job.what);
    testsupport::TempDir dir;
    JobSettings settings = testsupport::MakeSettings(dir.path(), "diffusion.db", 3);
    settings.resolutionA = 360;
    settings.resolutionB = 360;
    settings.resolutionC = job.doubleWidth ? 720 : 360;
    settings.resolutionD = 360;
    settings.maxLinePixels = kMaxPixels;
    settings.lineWrapEnable = 1;
    settings.lineWrap = 9;

    dbwriter::ParamSetRecord record = testsupport::RecordFor(1, settings);
    record.halftoneTableId = 1;
    std::vector<std::vector<uint16_t>> curves;
    for (int c = 0; c < 6; ++c) {
      const ComponentSetup& setup = job.components[c];
      record.components[static_cast<size_t>(c)] = {
          setup.flags, setup.levels, setup.outputBits, setup.tableId, setup.methodCode, 0};
      // Curves are pushed in component order, because the references look them up by component
      // index.
      curves.push_back(diffusiontest::RandomCurve(rng));
    }
    // Two separately drawn sets, stored under ids 2 and 3, so that a dot-history component reading
    // the other one's tables would show up as a mismatch.
    const Tables historyTables[2] = {diffusiontest::RandomTables(rng, 50, 30),
                                     diffusiontest::RandomTables(rng, 50, 30)};
    dbwriter::DatabaseWriter db = testsupport::DatabaseWithTable(3, 1, {record});
    db.Add(dbwriter::kKeyHalftone, 1, dbwriter::ToneCurveSet(curves));
    db.Add(dbwriter::kKeyHalftone, 2, historyTables[0].Container());
    db.Add(dbwriter::kKeyHalftone, 3, historyTables[1].Container());
    db.WriteFile(dir.File("diffusion.db"));

    HalftoneHandle* handle = nullptr;
    ASSERT_EQ(dotrune::OpenHandle(&handle), common::kOk);
    // Closes the handle even when an ASSERT leaves the test early. Being declared after dir, it
    // runs before the temporary directory is destroyed.
    const std::unique_ptr<HalftoneHandle, void (*)(HalftoneHandle*)> closer(handle,
                                                                            dotrune::CloseHandle);
    const int32_t result = dotrune::InitHandle(&settings, handle, dotrune::STATE_INIT);
    ASSERT_GT(result, 0);
    EXPECT_EQ(result >> 8, job.doubleWidth ? 2 : 4);

    // One plain evaluation per component, with the table that its code names.
    std::vector<std::vector<dotrune::QuantEntry>> quantTables(6);
    // For each component exactly one of the two pointers is set; the line loop tests historyRefs
    // for null to choose between them.
    std::vector<std::unique_ptr<TableReference>> tableRefs(6);
    std::vector<std::unique_ptr<HistoryReference>> historyRefs(6);
    for (int c = 0; c < 6; ++c) {
      const ComponentSetup& setup = job.components[c];
      const auto& curve = curves[static_cast<size_t>(c)];
      const int bits = static_cast<int>(setup.outputBits);
      // Pixel x has its error at slot x + 2, and a line touches up to two pixels beyond either end
      // of its run: x from -2 to 241 needs 244 slots.
      std::vector<int16_t> slots(kMaxPixels + 4);
      if (IsHistory(setup.methodCode)) {
        // Table ids start at 2, so id 3 selects historyTables[1]. The literal 9 is the line wrap
        // and must equal settings.lineWrap.
        historyRefs[static_cast<size_t>(c)] = std::make_unique<HistoryReference>(HistoryReference{
            curve, historyTables[setup.tableId - 2], bits, static_cast<int>(setup.levels),
            job.doubleWidth, (setup.flags & 1) != 0, c, 9, slots});
      } else {
        // TableReference keeps a bare pointer into this table, so quantTables must outlive the
        // references and the table must not be resized afterwards. Its 512 entries match the 9-bit
        // index that the reference takes from each sum.
        auto& table = quantTables[static_cast<size_t>(c)];
        table.resize(512);
        if (job.doubleWidth) {
          dotrune::BuildDoubleWidthQuantTable((setup.flags & 1) != 0, table.data());
        } else {
          dotrune::BuildLevelQuantTable(bits, static_cast<int32_t>(setup.levels),
                                        IsDotSwap(setup.methodCode), table.data());
        }
        tableRefs[static_cast<size_t>(c)] = std::make_unique<TableReference>(
            TableReference{table.data(), curve, slots, bits, c, 9});
      }
    }

    std::vector<std::vector<uint8_t>> planes(6);
    std::vector<std::vector<uint8_t>> expected(6);
    for (int c = 0; c < 6; ++c) {
      // The size is rounded up to whole bytes: 240 pixels take 30 bytes at 1 bit and 120 at 4
      // bits. The nonzero fill makes writes outside a run visible.
      planes[static_cast<size_t>(c)].assign((kMaxPixels * job.components[c].outputBits + 7) / 8,
                                            0x3C);
      expected[static_cast<size_t>(c)] = planes[static_cast<size_t>(c)];
    }
    // Lines 0-8, then the wrap to 0, then a jump that restarts the errors.
    const uint16_t lines[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 5, 6};
    for (const uint16_t line : lines) {
      std::vector<uint8_t> pixels(static_cast<size_t>(kMaxPixels) * kBytesPerPixel);
      // Zero bytes are made frequent because the dot-history evaluation quantises a zero input
      // without threshold or noise.
      for (auto& b : pixels) b = static_cast<uint8_t>(rng() % 10 == 0 ? 0 : rng());
      for (int c = 0; c < 6; ++c) {
        const int bits = static_cast<int>(job.components[c].outputBits);
        // The width is drawn from what is left after x, so a run never passes pixel 239: x = 230
        // allows at most 10 pixels.
        std::uniform_int_distribution<int> xs(0, kMaxPixels - 1);
        const int x = xs(rng);
        std::uniform_int_distribution<int> widths(0, kMaxPixels - x);
        const int width = widths(rng);
        std::uniform_int_distribution<int> clears(0, std::min(width, 9));
        const int leftClear = clears(rng);
        // The right clear is capped so that both fit the run: with width 5, a left clear of 4 and
        // a draw of 3, it becomes 1.
        const int rightClear = std::min(clears(rng), width - leftClear);
        SCOPED_TRACE(testing::Message()
                     << "line " << line << " component " << c << " x " << x << " width " << width
                     << " clears " << leftClear << "/" << rightClear);
        const uint8_t* src = pixels.data() + static_cast<size_t>(x) * kBytesPerPixel;
        ASSERT_EQ(
            dotrune::BinarizeRun(src, planes[static_cast<size_t>(c)].data(), kLayoutInk6,
                                 static_cast<int16_t>(c), static_cast<int16_t>(width),
                                 static_cast<int16_t>(leftClear), static_cast<int16_t>(rightClear),
                                 static_cast<int16_t>(x), 0, line, handle),
            common::kOk);

        auto& want = expected[static_cast<size_t>(c)];
        // Cleared pixels are expected as code 0 and stay out of the diffusion: the reference
        // starts at x + leftClear and covers only the count pixels between the clears.
        for (int k = 0; k < leftClear; ++k) PutCode(want, x + k, bits, 0);
        for (int k = 0; k < rightClear; ++k) PutCode(want, x + width - rightClear + k, bits, 0);
        const int count = width - leftClear - rightClear;
        const size_t first = static_cast<size_t>(x + leftClear) * kBytesPerPixel +
                             static_cast<size_t>(c);  // INK6: component c at byte c
        LineInput input{
            std::vector<uint8_t>(pixels.begin() + static_cast<ptrdiff_t>(first), pixels.end()),
            kBytesPerPixel};
        // Line is called even when count is 0, because it still records the line number and clears
        // the errors after a jump, which decides whether the next line continues them.
        if (historyRefs[static_cast<size_t>(c)]) {
          historyRefs[static_cast<size_t>(c)]->Line(input, want, count, x + leftClear, line);
        } else {
          tableRefs[static_cast<size_t>(c)]->Line(input, want, count, x + leftClear, line);
        }
        // Compares the whole plane, so pixels kept from earlier lines and those outside the run
        // are checked too.
        ASSERT_EQ(planes[static_cast<size_t>(c)], want);
      }
    }
  }
}

}  // namespace
