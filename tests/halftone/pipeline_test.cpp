// The whole pipeline through both shared libraries: a gray gradient becomes
// ink planes in the colour library, the ordered dither turns them into dots,
// and every dot equals a direct comparison with the translated matrix that
// an export job of the same parameter set reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "chromexa.h"
#include "colortables.h"
#include "databasewriter.h"
#include "dotrune.h"
#include "halftonetables.h"
#include "tests/support/fixtures.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int kInks = 4;
constexpr int kWidth = 256;
constexpr uint16_t kInkTableId = 200;
constexpr uint16_t kCurveSetId = 100;

// A curve with flat stretches at the light end: C[i] = 4080 (i / 255)^1.8.
std::vector<uint16_t> GammaCurve() {
  std::vector<uint16_t> curve(256);
  for (int i = 0; i < 256; ++i) {
    curve[i] = static_cast<uint16_t>(std::lround(4080.0 * std::pow(i / 255.0, 1.8)));
  }
  return curve;
}

class PipelineTest : public testing::Test {
 protected:
  void SetUp() override {
    settings_ = testsupport::MakeSettings(dir_.path(), "pipeline.db");
    settings_.resolutionA = settings_.resolutionB = settings_.resolutionC = settings_.resolutionD =
        360;
    settings_.lineWrapEnable = 1;
    settings_.maxLinePixels = kWidth;

    dbwriter::ParamSetRecord record = testsupport::RecordFor(1, settings_);
    record.inkLutId = kInkTableId;
    record.halftoneTableId = kCurveSetId;
    std::mt19937 random(21);
    dbwriter::DatabaseWriter db;
    for (int i = 0; i < kInks; ++i) {
      record.components[i].outputBits = 1;
      record.components[i].levels = 2;
      record.components[i].tableId = 300 + static_cast<uint32_t>(i);
      std::vector<uint16_t> cells(64);
      std::iota(cells.begin(), cells.end(), 0);
      std::shuffle(cells.begin(), cells.end(), random);
      for (auto& c : cells) c = static_cast<uint16_t>(c * 64 + 8);
      cells_.push_back(cells);
      db.Add(dbwriter::kKeyHalftone, 300 + static_cast<uint32_t>(i),
             dbwriter::DitherMatrixContainer(8, 8, 1, cells));
    }
    db.Add(dbwriter::kKeyParamSet, static_cast<uint32_t>(settings_.modelId + 1000),
           dbwriter::BuildParamSetTable(1, {record}));
    db.Add(dbwriter::kKeyHalftone, kCurveSetId,
           dbwriter::ToneCurveSet(std::vector<std::vector<uint16_t>>(kInks, GammaCurve())));
    // Ink table: each ink rises with darkness at its own rate.
    const std::vector<uint8_t> levels = {0, 64, 128, 192, 255};
    dbwriter::ColorTableContent ink;
    ink.header = dbwriter::ColorTableHeader::kForm1;
    ink.levels = levels;
    ink.planarGrid =
        dbwriter::PlanarGrid(kInks, levels, [](uint32_t channel, uint8_t r, uint8_t g, uint8_t b) {
          const int dark = 255 - (r + g + b) / 3;
          return static_cast<uint8_t>(dark * static_cast<int>(channel + 2) / 5);
        });
    dbwriter::AddColorTable(db, kInkTableId, dbwriter::EncodeColorTable(ink));
    db.WriteFile(dir_.File("pipeline.db"));
  }

  // The translated matrices of the job, by component, from an export job.
  std::vector<std::vector<uint8_t>> TranslatedMatrices() {
    JobSettings exportJob = settings_;
    exportJob.exportMode = 1;
    HalftoneHandle* handle = nullptr;
    EXPECT_EQ(HT2Open(&handle), 0);
    EXPECT_EQ(HT2Init(&exportJob, handle), 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(HT2GetDitherMatrixSize(handle)));
    EXPECT_EQ(buffer.size(), 2 + kInks * (8 + sizeof(void*)));
    EXPECT_EQ(HT2GetDitherMatrix(buffer.data(), handle), 0);
    std::vector<std::vector<uint8_t>> matrices(kInks, std::vector<uint8_t>(64));
    const int order[kInks] = {3, 2, 1, 0};  // the host's order for four inks
    for (int r = 0; r < kInks; ++r) {
      uint8_t* address = matrices[order[r]].data();
      std::memcpy(buffer.data() + 2 + r * (8 + sizeof(void*)) + 8, &address, sizeof address);
    }
    EXPECT_EQ(HT2GetDitherMatrixThresholdArray(buffer.data(), 0, handle), 0);
    HT2Close(handle);
    return matrices;
  }

  testsupport::TempDir dir_;
  JobSettings settings_{};
  std::vector<std::vector<uint16_t>> cells_;  // stored thresholds, by component
};

// The level a threshold in sixteenths stands for: the last curve step at or
// below it.
int InverseOfCurve(const std::vector<uint16_t>& curve, int amount) {
  int level = 0;
  for (int i = 0; i < 256; ++i) {
    if (curve[i] <= amount) level = i;
  }
  return level;
}

TEST_F(PipelineTest, GrayGradientDotsEqualDirectThresholdComparison) {
  const std::vector<std::vector<uint8_t>> matrices = TranslatedMatrices();
  const std::vector<uint16_t> curve = GammaCurve();
  for (int c = 0; c < kInks; ++c) {
    for (int k = 0; k < 64; ++k) {
      ASSERT_EQ(matrices[c][k], InverseOfCurve(curve, cells_[c][k])) << c << ":" << k;
    }
  }

  ColorContext* color = nullptr;
  ASSERT_EQ(WC4Init(&color, &settings_), 0);
  ASSERT_EQ(WC4InitColorConversion(color, INPUT_DIRECT, nullptr), MODE_CMYK);
  HalftoneHandle* halftone = nullptr;
  ASSERT_EQ(HT2Open(&halftone), 0);
  ASSERT_EQ(HT2Init(&settings_, halftone), 1 * 256 + kInks);

  std::vector<uint8_t> gradient(kWidth * 3);
  for (int x = 0; x < kWidth; ++x) {
    gradient[3 * x] = gradient[3 * x + 1] = gradient[3 * x + 2] = static_cast<uint8_t>(255 - x);
  }
  int64_t dotsSet = 0;
  for (int line = 0; line < 16; ++line) {
    std::vector<std::vector<uint8_t>> planes(kInks, std::vector<uint8_t>(kWidth));
    LineBuffers buffers{PF_RGB24, gradient.data(), {}};
    for (int n = 0; n < kInks; ++n) buffers.planes[n] = planes[n].data();
    ASSERT_EQ(WC4LineColorConversion(&buffers, kWidth, 0, 0, 0, color), 0);
    for (int c = 0; c < kInks; ++c) {
      SCOPED_TRACE(testing::Message() << "line " << line << " ink " << c);
      std::vector<uint8_t> dots(kWidth / 8, 0x5A);
      ASSERT_EQ(HT2Binary(planes[c].data(), dots.data(), LAYOUT_PLANAR, c, kWidth, 0, 0, 0, 0, 0,
                          static_cast<uint32_t>(line), halftone),
                0);
      for (int x = 0; x < kWidth; ++x) {
        const bool want = matrices[c][(line % 8) * 8 + x % 8] < planes[c][x];
        const bool got = (dots[x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(got, want) << "pixel " << x << " level " << int{planes[c][x]};
        dotsSet += got ? 1 : 0;
      }
    }
  }
  // The gradient runs from no ink to full ink, so some dots are set and
  // some are not.
  EXPECT_GT(dotsSet, 0);
  EXPECT_LT(dotsSet, 16 * kInks * kWidth);
  HT2Close(halftone);
  WC4Close(color);
}

}  // namespace
