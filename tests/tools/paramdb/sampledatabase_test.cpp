// The sample database through both libraries: every parameter set has a
// job that selects it, a colour context and a halftone handle initialise
// for each, and flat tints halftoned by every method give the ink coverage
// of the tone curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "bytewriter.h"
#include "chromexa.h"
#include "common/paramset.h"
#include "dotrune.h"
#include "sampletools.h"
#include "scrambling.h"

namespace {

using paramdbtest::SampleJob;

// Members are initialised in declaration order, and entries is parsed from file, so file has to
// stay declared before it. The path is split into dir and name because JobSettings takes the
// directory and the file name separately.
struct SampleFixture : ::testing::Test {
  std::string dir = std::filesystem::path(PARAMDB_SAMPLE_DB).parent_path().string();
  std::string name = std::filesystem::path(PARAMDB_SAMPLE_DB).filename().string();
  std::vector<uint8_t> file = paramdbtest::SampleDatabase();
  std::vector<paramdb::FileEntry> entries = paramdb::ReadEntries(file);

  // The returned settings point into dir, so they must not outlive the fixture. strncpy leaves the
  // last byte of databaseName alone, so a name that fills the array is terminated only by the zero
  // already there.
  JobSettings Settings(const SampleJob& job) const {
    JobSettings s = job.settings;
    std::strncpy(s.databaseName, name.c_str(), sizeof s.databaseName - 1);
    s.databaseDir = dir.c_str();
    return s;
  }
  // The selection table of a model is the entry with key 8 and id modelId + 1000. The check is an
  // EXPECT because gtest's ASSERT macros need a function returning void; after a failed selection
  // the caller still gets set, whatever it holds.
  common::ParamSet SetOf(const JobSettings& s) const {
    const auto& table = paramdbtest::EntryOf(entries, 8, static_cast<uint32_t>(s.modelId + 1000));
    common::ParamSet set;
    EXPECT_EQ(common::SelectFromTable(table.data.data(), static_cast<uint32_t>(table.data.size()),
                                      s, &set),
              0);
    return set;
  }
  // The tone curve of `component` in halftone table `id`: ink amounts 0 ... 4080.
  std::vector<int64_t> Curve(uint32_t id, uint32_t component) const {
    return paramdbtest::ToneCurveOf(entries, id, component);
  }
};

// Works in two passes: first it collects the pair (sub-key, identifier) that each job selects,
// then it walks the records of the key 8 entries and looks each one up. A record added to the
// database without a matching job therefore fails here.
TEST_F(SampleFixture, EveryParameterSetHasAJob) {
  std::set<std::pair<uint32_t, uint32_t>> selected;
  for (const auto& job : paramdbtest::SampleJobs()) {
    const auto& table =
        paramdbtest::EntryOf(entries, 8, static_cast<uint32_t>(job.settings.modelId + 1000));
    // The first word of the table decides which identifier formula applies, so the identifier has
    // to be computed with the method of the table the job uses.
    const int16_t kind = common::FormatKindOfWord(dbwriter::ReadU32(table.data, 0));
    selected.insert({table.subKey, kind == 2 ? common::SetIdentifierMethod1(job.settings)
                                             : common::SetIdentifierMethod0(job.settings)});
  }
  for (const auto& e : entries) {
    if (e.key != 8) continue;
    // Byte 4 holds the record count and byte 8 the record length in 32-bit words. Records start at
    // byte 12 with their identifier first: with 10 words per record, record 2 is read at 12 + 4 *
    // 10 * 2 = 92.
    const uint32_t n = dbwriter::ReadU32(e.data, 4), words = dbwriter::ReadU32(e.data, 8);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t id = dbwriter::ReadU32(e.data, 12 + 4 * words * i);
      EXPECT_TRUE(selected.count({e.subKey, id})) << "model " << e.subKey - 1000 << " record " << i;
    }
  }
}

TEST_F(SampleFixture, EveryJobInitialisesBothLibraries) {
  for (const auto& job : paramdbtest::SampleJobs()) {
    SCOPED_TRACE(job.name);
    const JobSettings s = Settings(job);
    ColorContext* context = nullptr;
    const int16_t color = WC4Init(&context, &s);
    EXPECT_GE(color, 0);
    if (color >= 0) {
      const int16_t mode = WC4InitColorConversion(context, 0, nullptr);
      EXPECT_EQ(mode, job.settings.rgbOutput == 1
                          ? 3
                          : static_cast<int16_t>(SetOf(s).halftone.componentCount));
      WC4Close(context);
    }
    HalftoneHandle* handle = nullptr;
    // This is an ASSERT, unlike the checks around it, because the calls below need an open handle.
    ASSERT_EQ(HT2Open(&handle), 0);
    const int32_t halftone = job.componentInit ? HT2InitComponent(&s, handle) : HT2Init(&s, handle);
    EXPECT_GE(halftone, 0);
    if (job.query) {
      EXPECT_EQ(halftone, 0);  // the matrices were exported
      EXPECT_GT(HT2GetDitherMatrixSize(handle), 0);
    }
    HT2Close(handle);
  }
}

// Ink printed by one output code, as a fraction of full ink.
double CodeInk(uint32_t code, uint32_t bits, uint32_t levels, bool doubleWidth, bool leftOnly) {
  // The two bits are two dots side by side: code 3 gives 1.0 and code 1 or 2 gives 0.5. With
  // leftOnly just the upper bit counts, so code 2 gives 1.0 and code 1 gives 0.
  if (doubleWidth) {
    const bool left = (code & 2) != 0, right = (code & 1) != 0;
    return leftOnly ? (left ? 1.0 : 0.0) : (left + right) / 2.0;
  }
  (void)bits;
  // The code is scaled to 0 ... 255 and rounded there before it becomes a fraction: code 1 of 3
  // levels is 127.5, rounded to 128, so 128 / 255 = 0.502. levels must be above 1, or the division
  // has a zero divisor.
  return std::floor(255.0 * code / (levels - 1) + 0.5) / 255.0;
}

TEST_F(SampleFixture, FlatTintsFollowTheToneCurve) {
  constexpr int32_t kWidth = 384;
  constexpr int kLines = 48;
  constexpr int kSkip = 8;  // error diffusion settles in the first lines
  for (const auto& job : paramdbtest::SampleJobs()) {
    if (job.query) continue;
    SCOPED_TRACE(job.name);
    const JobSettings s = Settings(job);
    const common::ParamSet set = SetOf(s);
    const bool doubleWidth = s.resolutionC == 2 * s.resolutionA;
    for (uint32_t c = 0; c < 8; ++c) {
      const common::ComponentEntry& comp = set.halftone.components[c];
      if (comp.outputBits == 0) continue;
      SCOPED_TRACE("component " + std::to_string(c) + " method " + std::to_string(comp.methodCode));
      const auto curve = Curve(set.halftone.halftoneTableId, c);
      double previous = -1;
      for (int percent = 0; percent <= 100; percent += 5) {
        // lround rounds halves away from zero, so 50 % is 127.5 and becomes level 128.
        const auto level = static_cast<uint8_t>(std::lround(255.0 * percent / 100));
        // Each tint gets a newly opened handle, so no state from the lines of the previous tint
        // enters the measurement.
        HalftoneHandle* handle = nullptr;
        ASSERT_EQ(HT2Open(&handle), 0);
        ASSERT_GE(job.componentInit ? HT2InitComponent(&s, handle) : HT2Init(&s, handle), 0);
        const std::vector<uint8_t> tint(kWidth, level);
        const size_t lineBytes = (static_cast<size_t>(kWidth) * comp.outputBits + 7) / 8;
        std::vector<std::vector<uint8_t>> out(8, std::vector<uint8_t>(lineBytes));
        double ink = 0;
        for (int line = 0; line < kLines; ++line) {
          if (job.componentInit) {
            const uint8_t* srcs[8] = {};
            uint8_t* dsts[8] = {};
            int32_t starts[8] = {}, ends[8] = {};
            // Components in use all receive the same tint, though only out[c] is measured. The
            // others keep null pointers and an empty range from the initialisers above.
            for (uint32_t k = 0; k < 8; ++k) {
              if (set.halftone.components[k].outputBits == 0) continue;
              srcs[k] = tint.data();
              dsts[k] = out[k].data();
              ends[k] = kWidth;
            }
            ASSERT_EQ(HT2BinaryComponent(srcs, dsts, 128, ends, starts, line, handle), 0);
          } else {
            ASSERT_EQ(HT2Binary(tint.data(), out[c].data(), 128, static_cast<int32_t>(c), kWidth, 0,
                                0, 0, 0, 0, static_cast<uint32_t>(line), handle),
                      0);
          }
          if (line < kSkip) continue;
          for (int32_t x = 0; x < kWidth; ++x) {
            // Codes are packed from the high bit down. With 2 bits, pixel 5 starts at bit 10: byte
            // 1, shifted right by 8 - 2 - 2 = 4 and masked with 3. This needs a code to lie within
            // one byte, as it does for 1, 2, 4 or 8 bits.
            const uint32_t bit = static_cast<uint32_t>(x) * comp.outputBits;
            const uint32_t code = (out[c][bit / 8] >> (8 - comp.outputBits - bit % 8)) &
                                  ((1u << comp.outputBits) - 1);
            ink += CodeInk(code, comp.outputBits, comp.levels, doubleWidth, (comp.flags & 1) != 0);
          }
        }
        HT2Close(handle);
        // Only the lines after kSkip were summed, so the divisor is 384 * 40 = 15360 pixels.
        const double coverage = ink / (static_cast<double>(kWidth) * (kLines - kSkip));
        const double target = static_cast<double>(curve[level]) / 4080;
        EXPECT_NEAR(coverage, target, 0.03) << percent << " % input";
        // Coverage must not fall as the tint gets darker, apart from 0.005, about 77 full pixels
        // of 15360. previous starts at -1 so that the first tint passes.
        EXPECT_GE(coverage, previous - 0.005) << percent << " % input";
        previous = coverage;
      }
    }
  }
}

}  // namespace
