// Loading halftone tables from a database: containers (plain and
// scrambled), flat forms, failures that leave no block, and HT2GetBinParm.
#include "halftone/tableloader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/byteorder.h"
#include "dotrune.h"
#include "halftone/tablecontainer.h"
#include "halftonetables.h"
#include "tests/halftone/halftonefixture.h"
#include "tests/support/fixtures.h"

namespace {

using common::ERR_FILEIO;
using common::ERR_INVALID;
using common::kOk;
using halftonetest::HalftoneJob;

// Exercises table loading from a database file and the per-component bit depth report. Each test
// describes a job, writes its database, and then calls the loader or HT2GetBinParm on it, so Write
// has to come before the first load. A load result is reduced to status, copied bytes and whether
// the block was empty, which lets the tests compare contents and check that a failure leaves
// nothing allocated.
struct Loaded {
  common::Status status;
  std::vector<uint8_t> bytes;
  bool blockEmpty;
};

// Runs one loader and takes ownership of its block: the bytes are copied out and the block is
// freed here, so tests never handle it.
template <typename Load>
Loaded LoadFrom(HalftoneJob& job, uint16_t id, Load load) {
  common::MemBlock block{};
  uint32_t size = 7;
  Loaded out{
      load(id, job.settings.databaseName, &job.settings, &block, &size), {}, block.data == nullptr};
  if (block.data != nullptr) {
    const auto* data = static_cast<const uint8_t*>(block.data);
    // size starts at an arbitrary 7 and is read only when there is a block, so the loader must
    // have set it to the true length.
    out.bytes.assign(data, data + size);
    common::MemFree(&block);
  }
  return out;
}

TEST(LoadHalftoneTable, ContainerPlainScrambledAndFlat) {
  HalftoneJob job;
  const std::vector<uint8_t> set = halftonetest::LinearCurveSet(2);
  std::vector<uint8_t> scrambled = set;
  dbwriter::ScrambleContainer(scrambled);
  job.tables.emplace_back(1, set);
  job.tables.emplace_back(2, scrambled);
  // The flat form holds the same two curves as the set, and the loader converts it, so all three
  // ids must yield identical bytes.
  job.tables.emplace_back(
      3, dbwriter::FlatToneCurves({halftonetest::LinearCurve(), halftonetest::LinearCurve()}));
  job.Write();
  for (uint16_t id : {1, 2, 3}) {
    SCOPED_TRACE(id);
    const Loaded loaded = LoadFrom(job, id, dotrune::LoadHalftoneTable);
    ASSERT_EQ(loaded.status, kOk);
    EXPECT_EQ(loaded.bytes, set);
  }
}

// Covers a missing id, a damaged nested container, a cut scrambled container and an id that is not
// in the database.
TEST(LoadHalftoneTable, FailuresLeaveNoBlock) {
  HalftoneJob job;
  std::vector<uint8_t> badNested = halftonetest::LinearCurveSet(2);
  // The word at byte 16 + 8 * 2 + 4 = 36 is itself used as an offset; the word it leads to is
  // overwritten with 1.
  dbwriter::SetContainerWord(badNested, dbwriter::ContainerWord(badNested, 16 + 8 * 2 + 4), 1);
  std::vector<uint8_t> shortScrambled = dbwriter::ContainerBuilder("HTTCS000").Build();
  shortScrambled.resize(28);
  // Word 4 is set to the 28 bytes that remain, so it agrees with the shortened data, and word 12
  // marks the container as scrambled.
  dbwriter::SetContainerWord(shortScrambled, 4, 28);
  dbwriter::SetContainerWord(shortScrambled, 8, 0);
  dbwriter::SetContainerWord(shortScrambled, 12, dotrune::CONTAINER_SCRAMBLED);
  job.tables.emplace_back(1, badNested);
  job.tables.emplace_back(2, shortScrambled);
  job.Write();
  struct Case {
    uint16_t id;
    common::Status status;
  };
  // Id 0 is an invalid request, whereas id 9 is a valid one that cannot be found, hence the
  // different codes.
  const Case cases[] = {{0, ERR_INVALID}, {1, ERR_INVALID}, {2, ERR_INVALID}, {9, ERR_FILEIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Loaded loaded = LoadFrom(job, c.id, dotrune::LoadHalftoneTable);
    EXPECT_EQ(loaded.status, c.status);
    EXPECT_TRUE(loaded.blockEmpty);
  }
}

TEST(LoadComponentTable, ConvertsFlatFormsAndAcceptsIdZero) {
  HalftoneJob job;
  dbwriter::DiffusionTables tables;
  tables.noiseWidth = tables.noiseHeight = 2;
  job.tables.emplace_back(1, dbwriter::FlatDitherMatrix(8, 8, 1, halftonetest::SampleThresholds()));
  job.tables.emplace_back(2, dbwriter::FlatDiffusionSet(tables, 2));
  job.tables.emplace_back(3, std::vector<uint8_t>{5, 0, 0, 0});
  job.Write();

  // Unlike LoadHalftoneTable, this loader takes id 0 as no table: success without a block, so
  // callers must check the block as well as the status.
  const Loaded none = LoadFrom(job, 0, dotrune::LoadComponentTable);
  EXPECT_EQ(none.status, kOk);
  EXPECT_TRUE(none.blockEmpty);
  const Loaded matrix = LoadFrom(job, 1, dotrune::LoadComponentTable);
  ASSERT_EQ(matrix.status, kOk);
  EXPECT_EQ(matrix.bytes.size(), 224u);
  EXPECT_TRUE(dotrune::ContainerIsNamed(matrix.bytes.data(), "HTDTM000"));
  // A flat diffusion set is recognised but not delivered as a component table, and its status
  // differs from that of unknown data.
  const Loaded diffusion = LoadFrom(job, 2, dotrune::LoadComponentTable);
  EXPECT_EQ(diffusion.status, -1);
  EXPECT_TRUE(diffusion.blockEmpty);
  const Loaded unknown = LoadFrom(job, 3, dotrune::LoadComponentTable);
  EXPECT_EQ(unknown.status, ERR_INVALID);
  EXPECT_TRUE(unknown.blockEmpty);
}

struct BinParmView {
  int32_t count;
  int16_t bits[8];
};

// The buffer is a 32-bit count followed by eight records of 20 bytes, each beginning with a 16-bit
// depth: 4 + 8 * 20 = 164 bytes, little-endian.
BinParmView ReadBinParm(const uint8_t* buffer) {
  BinParmView v{common::LoadLE32s(buffer), {}};
  for (int i = 0; i < 8; ++i) v.bits[i] = common::LoadLE16s(buffer + 4 + 20 * i);
  return v;
}

TEST(GetBinParm, DetailAndLargestDepth) {
  HalftoneJob job;
  const uint32_t bits[4] = {1, 2, 0, 2};
  for (int i = 0; i < 4; ++i) job.components[i].outputBits = bits[i];
  job.Write();
  uint8_t buffer[164];
  // The filler shows that the unused bytes are really written as zero.
  std::memset(buffer, 0xCC, sizeof buffer);
  ASSERT_EQ(HT2GetBinParm(BINPARM_DETAIL_SELECTOR, &job.settings, buffer), 0);
  BinParmView detail = ReadBinParm(buffer);
  // Only components with a non-zero depth count: 1, 2 and 2.
  EXPECT_EQ(detail.count, 3);
  EXPECT_EQ(std::vector<int16_t>(detail.bits, detail.bits + 5),
            (std::vector<int16_t>{1, 2, 0, 2, 0}));
  for (int i = 0; i < 8; ++i) {
    for (int k = 2; k < 20; ++k) EXPECT_EQ(buffer[4 + 20 * i + k], 0);
  }
  // Selector 0 raises each component in use to the largest depth, so 1 becomes 2, while the unused
  // one stays 0.
  ASSERT_EQ(HT2GetBinParm(0, &job.settings, buffer), 0);
  BinParmView largest = ReadBinParm(buffer);
  EXPECT_EQ(std::vector<int16_t>(largest.bits, largest.bits + 5),
            (std::vector<int16_t>{2, 2, 0, 2, 0}));
}

TEST(GetBinParm, QueryAndExportJobsReportNothing) {
  const uint8_t zeros[164] = {};
  struct Case {
    int16_t printMode;
    int16_t exportMode;
    int16_t status;
  };
  // The database file does not exist; only the last row reads it.
  const Case cases[] = {{256, 0, 0}, {0, 1, 0}, {2, 1, 0}, {1, 1, ERR_INVALID}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printMode);
    JobSettings s = testsupport::MakeSettings("", "missing.db");
    s.printMode = c.printMode;
    s.exportMode = c.exportMode;
    uint8_t buffer[164];
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(HT2GetBinParm(0, &s, buffer), c.status);
    // The buffer is cleared even when the call fails, so a caller finds a count of 0.
    EXPECT_EQ(std::memcmp(buffer, zeros, sizeof zeros), 0);
  }
}

}  // namespace
