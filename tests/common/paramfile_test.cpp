// File access: path joining, open modes, exact reads, and refusal of names
// and paths that do not fit their buffers.
#include "common/paramfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "databasewriter.h"
#include "tests/support/tempdir.h"

namespace {

using common::ERR_FILEIO;
using common::kOk;

// Builds a ParamFile by hand, without OpenDatabase. Clearing it first and copying at most one
// character less than the buffer keeps the name terminated; a longer name would be cut. Only the
// directory pointer is stored, so its string must outlive the result.
common::ParamFile Named(const std::string& name, const char* directory) {
  common::ParamFile f;
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.name, name.c_str(), sizeof f.name - 1);
  f.directory = directory;
  return f;
}

class ParamFileTest : public testing::Test {
 protected:
  // Each byte is its offset plus one, so a value read back tells where it came from: offset 2
  // gives 3.
  void SetUp() override { dbwriter::WriteBytes(dir.File("db.bin"), {1, 2, 3, 4, 5, 6}); }
  testsupport::TempDir dir;
};

TEST_F(ParamFileTest, JoinsDirectoryAndNameWithOneSeparator) {
  common::ParamFile f = Named("db.bin", dir.path().c_str());
  ASSERT_EQ(common::FileOpen(&f, 0), kOk);
  uint8_t bytes[6];
  ASSERT_EQ(common::FileRead(&f, bytes, 6), kOk);
  EXPECT_EQ(bytes[5], 6);
  common::FileClose(&f);
}

TEST_F(ParamFileTest, NullDirectoryOpensTheBareName) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  common::ParamFile f = Named("db.bin", nullptr);
  // The status is only checked once the old working directory is restored, so a failed open cannot
  // leave later tests in the temporary directory.
  const common::Status status = common::FileOpen(&f, 0);
  common::FileClose(&f);
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(status, kOk);
}

TEST_F(ParamFileTest, ModesAndMissingFiles) {
  struct Case {
    const char* name;
    int16_t mode;
    common::Status expected;
  };
  const Case cases[] = {
      {"db.bin", 0, kOk},
      {"db.bin", 1, kOk},
      {"db.bin", 2, ERR_FILEIO},  // no other mode opens anything
      {"db.bin", -1, ERR_FILEIO},
      {"missing.bin", 0, ERR_FILEIO},
      {"missing.bin", 1, ERR_FILEIO},  // existing files only, never created
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " mode " << c.mode);
    common::ParamFile f = Named(c.name, dir.path().c_str());
    EXPECT_EQ(common::FileOpen(&f, c.mode), c.expected);
    // Runs after refused opens too, so FileClose has to accept a ParamFile that never got a file.
    common::FileClose(&f);
  }
  EXPECT_NE(access(dir.File("missing.bin").c_str(), F_OK), 0);
}

TEST_F(ParamFileTest, ReadsAreExactAndSeeksAbsolute) {
  common::ParamFile f = Named("db.bin", dir.path().c_str());
  ASSERT_EQ(common::FileOpen(&f, 0), kOk);
  uint8_t bytes[8] = {};
  ASSERT_EQ(common::FileSeek(&f, 4), kOk);
  // A short read is an error, not a smaller count: offset 4 of 6 leaves two bytes and three are
  // asked for.
  EXPECT_EQ(common::FileRead(&f, bytes, 3), ERR_FILEIO);  // only two bytes remain
  // Seeking from the start makes the position known again, wherever the failed read left it.
  ASSERT_EQ(common::FileSeek(&f, 2), kOk);
  ASSERT_EQ(common::FileRead(&f, bytes, 2), kOk);
  EXPECT_EQ(bytes[0], 3);
  uint64_t size = 0;
  ASSERT_EQ(common::FileSize(&f, &size), kOk);
  EXPECT_EQ(size, 6u);
  common::FileClose(&f);
}

TEST_F(ParamFileTest, PathsBeyondTheBufferAreNotOpened) {
  // directory + "/" + "db.bin" + NUL must fit in 288 bytes. Pad the directory
  // with "/./" steps so both lengths name the same real file.
  const auto withLength = [&](size_t total) {
    // The constant 1 + 6 + 1 is the separator, "db.bin" and the NUL. The first loop grows the path
    // two characters at a time until it is at most one short, and the second adds that one. For
    // 288 the directory ends at 280 characters, provided the temporary path is not longer than
    // that already.
    std::string d = dir.path();
    while (d.size() + 2 + 1 + 6 + 1 <= total) d += "/.";
    while (d.size() + 1 + 6 + 1 < total) d += "/";
    return d;
  };
  const std::string fits = withLength(288);
  ASSERT_EQ(fits.size() + 1 + 6 + 1, 288u);
  common::ParamFile ok = Named("db.bin", fits.c_str());
  EXPECT_EQ(common::FileOpen(&ok, 0), kOk);
  common::FileClose(&ok);

  // Another slash still names the same directory, so the only thing that can refuse this path is
  // its length of 289 bytes.
  const std::string tooLong = fits + "/";
  common::ParamFile bad = Named("db.bin", tooLong.c_str());
  EXPECT_EQ(common::FileOpen(&bad, 0), ERR_FILEIO);
}

TEST_F(ParamFileTest, DatabaseNameWithoutTerminatorIsRefused) {
  char name[20];
  // Fills all 20 bytes, so no NUL lies within the length passed to OpenDatabase.
  std::memset(name, 'a', sizeof name);
  common::ParamFile f;
  EXPECT_EQ(common::OpenDatabase(&f, name, sizeof name, dir.path().c_str()), ERR_FILEIO);
  // Seven bytes include the NUL. The letters behind it stay, which shows that the name ends at the
  // first NUL and not at the given length.
  std::memcpy(name, "db.bin", 7);
  ASSERT_EQ(common::OpenDatabase(&f, name, sizeof name, dir.path().c_str()), kOk);
  common::FileClose(&f);
}

}  // namespace
