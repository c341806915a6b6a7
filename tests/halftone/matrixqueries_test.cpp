// Dither-matrix queries of export and query jobs: sizes, the visiting
// order, both formats byte for byte, and the threshold fill's refusals.
#include "halftone/matrixqueries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/byteorder.h"
#include "dotrune.h"
#include "halftonetables.h"
#include "tests/halftone/halftonefixture.h"

namespace {

using common::ERR_INVALID;
using halftonetest::HalftoneJob;

// Component i's matrix holds 16 (i + 4 k) + 8 in cell k mod 16: level i + 4 k.
std::vector<uint8_t> MatrixOf(int i) {
  std::vector<uint16_t> t(64);
  // The + 8 puts each threshold in the middle of its level, so a division by 16 gives the level
  // back: component 2, cell 5 stores 16 * 22 + 8 = 360, which is level 22.
  for (int k = 0; k < 64; ++k) t[k] = static_cast<uint16_t>(16 * (i + 4 * (k % 16)) + 8);
  return dbwriter::DitherMatrixContainer(8, 8, 1, t);
}
// Level expected in cell k, the counterpart of MatrixOf. In cell 0 it equals the component index,
// so one value there tells which component a record came from.
int LevelOf(int i, int k) { return i + 4 * (k % 16); }

class QueryTest : public testing::Test {
 protected:
  // The settings must be filled before HT2Init reads them, and the job written before HT2Open. A
  // failed ASSERT here returns from Start but does not end the test that called it.
  void Start(int16_t printMode, int16_t exportMode, int count) {
    job_.settings.printMode = printMode;
    job_.settings.exportMode = exportMode;
    for (int i = 0; i < count; ++i) job_.AddDitherComponent(i, 1, 0, MatrixOf(i));
    job_.Write();
    ASSERT_EQ(HT2Open(&handle_), 0);
    ASSERT_EQ(HT2Init(&job_.settings, handle_), 0);
  }
  // Runs after a failed assertion too, so the test bodies leave the handle to it.
  void TearDown() override { HT2Close(handle_); }

  HalftoneJob job_;
  HalftoneHandle* handle_ = nullptr;
};

TEST_F(QueryTest, ShortFormatOfFourMatricesInInkOrder) {
  Start(0, 1, 4);
  // One count word, then four records of 6 + 64 * 2 = 134 bytes: 2 + 4 * 134 = 538.
  ASSERT_EQ(HT2GetHSDitherMatrixSize(handle_), 538);
  std::vector<uint8_t> buffer(538, 0xEE);
  ASSERT_EQ(HT2GetHSDitherMatrix(buffer.data(), handle_), 0);
  std::vector<uint8_t> expected;
  // Low byte first, whatever the host's byte order: 134 becomes 0x86, 0x00.
  const auto put16 = [&expected](int v) {
    expected.push_back(static_cast<uint8_t>(v));
    expected.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(4);
  for (int i : {3, 2, 1, 0}) {
    put16(8);
    put16(8);
    // The record's own length in bytes, its three header words included.
    put16(134);
    for (int k = 0; k < 64; ++k) put16(LevelOf(i, k));
  }
  EXPECT_EQ(buffer, expected);
}

TEST_F(QueryTest, GeneralFormatAndThresholdFill) {
  Start(0, 1, 4);
  // The slot has the host's pointer size, so the record length differs by platform: 16 bytes and a
  // total of 66 with 8-byte pointers, 12 and 50 with 4-byte ones.
  const int32_t slot = static_cast<int32_t>(sizeof(void*));
  const int32_t size = HT2GetDitherMatrixSize(handle_);
  ASSERT_EQ(size, 2 + 4 * (slot + 8));
  std::vector<uint8_t> buffer(static_cast<size_t>(size), 0xEE);
  ASSERT_EQ(HT2GetDitherMatrix(buffer.data(), handle_), 0);
  EXPECT_EQ(common::LoadLE16s(buffer.data()), 4);
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(64, 0));
  for (int r = 0; r < 4; ++r) {
    // Records follow the 2-byte count directly, so with 8-byte pointers record 1 starts at 18 and
    // its slot at 26. Slots are therefore copied with memcpy and not read through a pointer.
    uint8_t* record = buffer.data() + 2 + r * (slot + 8);
    EXPECT_EQ(common::LoadLE16s(record), 8);
    EXPECT_EQ(common::LoadLE16s(record + 2), 8);
    EXPECT_EQ(common::LoadLE16s(record + 4), slot + 8);
    EXPECT_EQ(common::LoadLE16s(record + 6), 1);
    // Starts non-null so that the comparison with nullptr depends on the bytes copied from the
    // record.
    void* stored = reinterpret_cast<void*>(1);
    std::memcpy(&stored, record + 8, sizeof stored);
    EXPECT_EQ(stored, nullptr);
    uint8_t* address = planes[r].data();
    std::memcpy(record + 8, &address, sizeof address);  // unaligned slot, the host's duty
  }
  ASSERT_EQ(HT2GetDitherMatrixThresholdArray(buffer.data(), 0, handle_), 0);
  // Record r belongs to component order[r]: the host's first plane receives component 3.
  const int order[4] = {3, 2, 1, 0};
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 64; ++k) EXPECT_EQ(planes[r][k], LevelOf(order[r], k)) << r << ":" << k;
  }
}

TEST_F(QueryTest, ThresholdFillStopsAtANullSlotOrAnOversizedRecord) {
  Start(0, 1, 4);
  const size_t slot = sizeof(void*);
  std::vector<uint8_t> buffer(static_cast<size_t>(HT2GetDitherMatrixSize(handle_)));
  ASSERT_EQ(HT2GetDitherMatrix(buffer.data(), handle_), 0);
  std::vector<uint8_t> first(64, 0xAA);
  std::vector<uint8_t> third(64, 0xAA);
  uint8_t* address = first.data();
  std::memcpy(buffer.data() + 2 + 8, &address, slot);
  address = third.data();
  std::memcpy(buffer.data() + 2 + 2 * (slot + 8) + 8, &address, slot);
  // The second record's slot stays 0: its plane is not written, nor anything after.
  EXPECT_EQ(HT2GetDitherMatrixThresholdArray(buffer.data(), 0, handle_), ERR_INVALID);
  // The record ahead of the null slot has already been filled when the call fails; nothing is
  // rolled back.
  EXPECT_EQ(first[0], LevelOf(3, 0));
  EXPECT_EQ(third, std::vector<uint8_t>(64, 0xAA));

  // A record asking for more thresholds than its matrix holds, or one too
  // short for its own plane slots.
  common::StoreLE16(buffer.data() + 2, 9);
  // 9 * 8 asks for 72 thresholds where the matrix has 64.
  EXPECT_EQ(HT2GetDitherMatrixThresholdArray(buffer.data(), 0, handle_), ERR_INVALID);
  common::StoreLE16(buffer.data() + 2, 8);
  common::StoreLE16(buffer.data() + 2 + 4, -8);
  EXPECT_EQ(HT2GetDitherMatrixThresholdArray(buffer.data(), 0, handle_), ERR_INVALID);
}

TEST_F(QueryTest, QueryJobReportsOneRecordButSizesCountAll) {
  Start(256, 0, 4);
  EXPECT_EQ(handle_->componentCount, 1);
  // The size still covers four records, 2 + 4 * 134, although the call below fills just 2 + 134 =
  // 136 bytes.
  EXPECT_EQ(HT2GetHSDitherMatrixSize(handle_), 538);
  std::vector<uint8_t> buffer(538, 0xEE);
  ASSERT_EQ(HT2GetHSDitherMatrix(buffer.data(), handle_), 0);
  EXPECT_EQ(common::LoadLE16s(buffer.data()), 1);
  EXPECT_EQ(common::LoadLE16s(buffer.data() + 6), 134);
  // Query jobs invert: component 0's first threshold 0 becomes 255.
  EXPECT_EQ(common::LoadLE16s(buffer.data() + 8), 255 - LevelOf(0, 0));
  // Offset 136 is the first byte after that record, so it must keep the fill value.
  EXPECT_EQ(buffer[8 + 128], 0xEE);  // one record only
}

TEST(MatrixQueries, NullHandlesAndMissingMatrices) {
  EXPECT_EQ(HT2GetHSDitherMatrixSize(nullptr), 0);
  EXPECT_EQ(HT2GetDitherMatrixSize(nullptr), 0);
  uint8_t buffer[16] = {};
  EXPECT_EQ(HT2GetHSDitherMatrix(buffer, nullptr), ERR_INVALID);
  EXPECT_EQ(HT2GetDitherMatrix(buffer, nullptr), ERR_INVALID);
  EXPECT_EQ(HT2GetDitherMatrixThresholdArray(buffer, 0, nullptr), ERR_INVALID);

  // A printing job: no matrices, but componentCount 2.
  HalftoneJob job;
  job.AddDitherComponent(0);
  job.AddDitherComponent(1);
  job.Write();
  HalftoneHandle* handle = nullptr;
  ASSERT_EQ(HT2Open(&handle), 0);
  // Success is not 0 for this job, so a plain comparison with 0 would take it for a failure.
  ASSERT_EQ(HT2Init(&job.settings, handle), 258);
  EXPECT_EQ(HT2GetHSDitherMatrixSize(handle), 0);
  EXPECT_EQ(HT2GetDitherMatrixSize(handle), 0);
  EXPECT_EQ(HT2GetDitherMatrixThresholdArray(buffer, 0, handle), 0);
  // The buffer was zeroed, so the 2 was put there by the fill call, which writes the count even
  // when there is no matrix to copy.
  EXPECT_EQ(common::LoadLE16s(buffer), 2);
  HT2Close(handle);
}

TEST(MatrixQueries, VisitingOrderByComponentCount) {
  // order[r] is the component expected in record r. From six components on, the first four come
  // reversed and then the rest reversed; five stay in ascending order.
  struct Case {
    int count;
    std::vector<int> order;
  };
  const Case cases[] = {
      {6, {3, 2, 1, 0, 5, 4}},
      {7, {3, 2, 1, 0, 6, 5, 4}},
      {8, {3, 2, 1, 0, 7, 6, 5, 4}},
      {5, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    HalftoneJob job;
    job.settings.exportMode = 1;
    for (int i = 0; i < c.count; ++i) job.AddDitherComponent(i, 1, 0, MatrixOf(i));
    job.Write();
    HalftoneHandle* handle = nullptr;
    ASSERT_EQ(HT2Open(&handle), 0);
    ASSERT_EQ(HT2Init(&job.settings, handle), 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(HT2GetHSDitherMatrixSize(handle)));
    ASSERT_EQ(buffer.size(), 2u + 134u * c.count);
    ASSERT_EQ(HT2GetHSDitherMatrix(buffer.data(), handle), 0);
    for (size_t r = 0; r < c.order.size(); ++r) {
      // Skips the count, r records and the three header words; the first level of a record is its
      // component index.
      EXPECT_EQ(common::LoadLE16s(buffer.data() + 2 + 134 * r + 6), LevelOf(c.order[r], 0));
    }
    HT2Close(handle);
  }
}

}  // namespace
