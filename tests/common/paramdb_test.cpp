// Database reader: which entry is found, and what corrupt directories and
// sizes give. Broken files are made by editing writer output.
#include "common/paramdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytewriter.h"
#include "common/byteorder.h"
#include "databasewriter.h"
#include "tests/support/tempdir.h"

namespace {

using common::ERR_FILEIO;
using common::kOk;

class ParamDbTest : public testing::Test {
 protected:
  // Writes `bytes` and loads (key, subKey) from it; swap unit 1 keeps the
  // loaded bytes in file order on every host.
  common::Status Load(const std::vector<uint8_t>& bytes, uint32_t key, uint16_t subKey,
                      std::vector<uint8_t>* loaded = nullptr, const char* tag = "QVWC",
                      uint32_t swapUnit = 1) {
    dbwriter::WriteBytes(dir.File("t.db"), bytes);
    common::ParamFile file;
    EXPECT_EQ(common::OpenDatabase(&file, "t.db", 5, dir.path().c_str()), kOk);
    common::ParamFileGuard guard(&file);
    common::ParamEntry entry;
    common::InitEntry(&entry, tag, key, subKey, swapUnit);
    const common::Status status = common::LoadEntry(&file, &entry);
    if (status == kOk && loaded != nullptr) {
      loaded->assign(entry.data, entry.data + entry.size);
    }
    if (status != kOk) {
      EXPECT_EQ(entry.data, nullptr);
    }
    common::FreeEntry(&entry);
    return status;
  }
  testsupport::TempDir dir;
};

TEST_F(ParamDbTest, FindsEntriesByKeyAndLow16BitsOfSubKey) {
  dbwriter::DatabaseWriter db;
  db.Add(16, 7, {1, 2, 3});
  db.Add(16, 7, {9, 9});              // same key and sub-key: the first wins
  db.Add(16, 0x10008, {4, 5, 6, 7});  // bits above 15 are not compared
  db.Add(20, 7, {8});                 // same sub-key under another key
  db.Add(16, 9, {});                  // empty entry
  const auto bytes = db.Build();

  struct Case {
    uint32_t key;
    uint16_t subKey;
    common::Status status;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {16, 7, kOk, {1, 2, 3}},  {16, 8, kOk, {4, 5, 6, 7}}, {20, 7, kOk, {8}}, {16, 9, kOk, {}},
      {16, 10, ERR_FILEIO, {}}, {8, 7, ERR_FILEIO, {}},  // key 8 has an empty directory (N = 0)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " subKey " << c.subKey);
    std::vector<uint8_t> loaded;
    EXPECT_EQ(Load(bytes, c.key, c.subKey, &loaded), c.status);
    if (c.status == kOk) {
      EXPECT_EQ(loaded, c.data);
    }
  }
}

TEST_F(ParamDbTest, TagHasNoInfluence) {
  dbwriter::DatabaseWriter db;
  db.Add(16, 3, {42});
  std::vector<uint8_t> a, b;
  ASSERT_EQ(Load(db.Build(), 16, 3, &a, "QVWC"), kOk);
  ASSERT_EQ(Load(db.Build(), 16, 3, &b, "anything"), kOk);
  EXPECT_EQ(a, b);
}

TEST_F(ParamDbTest, CorruptFilesGiveFileErrors) {
  dbwriter::DatabaseWriter db;
  db.Add(16, 1, {1, 2, 3, 4});
  const auto good = db.Build();
  // Positions in the writer's layout: header 24 bytes, directory of key 8
  // (4 bytes, empty), directory of key 16 at 28: count, then key, sub-key, position.
  const size_t dir16 = dbwriter::ReadU32(good, 16);
  const size_t data = dbwriter::ReadU32(good, dir16 + 12);

  struct Case {
    const char* what;
    size_t offset;  // word to overwrite; SIZE_MAX = truncate instead
    uint32_t value;
    size_t truncateTo;
  };
  const Case cases[] = {
      {"file too short for the header word", SIZE_MAX, 0, 18},
      {"directory beyond the end", 16, 0xFFFFFFF0u, 0},
      {"count whose 12-N bytes do not fit", dir16, 0x20000000u, 0},
      {"count that would wrap in 32 bits", dir16, 0x15555556u, 0},
      {"data position beyond the end", dir16 + 12, 0xFFFFFFFEu, 0},
      {"size beyond the end", data, 5, 0},
      {"size near 4 GiB", data, 0xFFFFFFFFu, 0},
      {"data cut short", SIZE_MAX, 0, good.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bad = good;
    if (c.offset == SIZE_MAX) {
      bad.resize(c.truncateTo);
    } else {
      for (int i = 0; i < 4; ++i) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    EXPECT_EQ(Load(bad, 16, 1), ERR_FILEIO);
  }
  std::vector<uint8_t> loaded;
  ASSERT_EQ(Load(good, 16, 1, &loaded), kOk);
  EXPECT_EQ(loaded, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A big-endian host swaps whole groups of the entry's unit; a little-endian
// host loads the file's bytes whatever the unit.
TEST_F(ParamDbTest, LoadedBytesAreSwappedInTheirUnitOnBigEndianHosts) {
  dbwriter::DatabaseWriter db;
  db.Add(16, 2, {1, 2, 3, 4, 5, 6, 7});
  const auto bytes = db.Build();
  const bool big = common::HostIsBigEndian() != 0;
  struct Case {
    uint32_t unit;
    std::vector<uint8_t> bigEndianResult;
  };
  const Case cases[] = {
      {1, {1, 2, 3, 4, 5, 6, 7}},
      {2, {2, 1, 4, 3, 6, 5, 7}},
      {4, {4, 3, 2, 1, 5, 6, 7}},
      {3, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit);
    std::vector<uint8_t> loaded;
    ASSERT_EQ(Load(bytes, 16, 2, &loaded, "QVWC", c.unit), kOk);
    const std::vector<uint8_t> fileOrder = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(loaded, big ? c.bigEndianResult : fileOrder);
  }
}

TEST_F(ParamDbTest, FindEntryReportsTheSizeAndPositionsAtTheData) {
  dbwriter::DatabaseWriter db;
  db.Add(20, 5, {7, 8, 9});
  dbwriter::WriteBytes(dir.File("t.db"), db.Build());
  common::ParamFile file;
  ASSERT_EQ(common::OpenDatabase(&file, "t.db", 5, dir.path().c_str()), kOk);
  common::ParamFileGuard guard(&file);
  common::ParamEntry entry;
  common::InitEntry(&entry, "QVHT", 20, 5, 1);
  ASSERT_EQ(common::FindEntry(&file, &entry), 3);
  uint8_t first = 0;
  ASSERT_EQ(common::FileRead(&file, &first, 1), kOk);
  EXPECT_EQ(first, 7);
}

}  // namespace
