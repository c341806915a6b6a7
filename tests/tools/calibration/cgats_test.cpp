// The CGATS reader on files the colour tools write: a patch list with its
// extra tables (targen), a chart description (printtarg), readings
// (fakeread, the chart reader's stand-in), a file in their hand-written
// style with KEYWORD lines; writing tables that the colour tools read back;
// and broken files refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cgatstable.h"
#include "tests/support/tempdir.h"

namespace cgats {
namespace {

// Runs a command in `dir`; its output goes to DIR/log.txt.
int RunIn(const testsupport::TempDir& dir, const std::string& command) {
  // The raw status of std::system is returned, so callers may only compare it with zero; a failed
  // cd also gives non-zero, since && then skips the command. The log is appended to, which keeps
  // the output of earlier commands in the same directory.
  return std::system(("cd '" + dir.path() + "' && " + command + " >>log.txt 2>&1").c_str());
}

// An absolute path outside the test's own directory: without this installed profile the fakeread
// step fails and the test stops there.
constexpr const char* kSrgb = "/usr/share/color/argyll/ref/sRGB.icm";

// The three tools share the base name chart and must run in this order, since the layout and the
// simulated readings both build on the patch list that targen writes.
TEST(Cgats, ReadsTheColourToolsFiles) {
  testsupport::TempDir dir;
  ASSERT_EQ(RunIn(dir, "targen -v0 -d3 -f30 chart"), 0) << "targen (package argyll) failed";
  ASSERT_EQ(RunIn(dir, "printtarg -v0 -i SS -s -t 100 -p A4 chart"), 0) << "printtarg failed";
  ASSERT_EQ(RunIn(dir, std::string("fakeread ") + kSrgb + " chart"), 0) << "fakeread failed";
  std::string error;

  const std::optional<std::vector<Table>> list = Table::LoadAll(dir.File("chart.ti1"), &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 3u);  // the patches, the density extremes, the device combinations
  const Table& patches = list->front();
  EXPECT_EQ(patches.sheetType(), "CTI1");
  EXPECT_EQ(patches.rows(), 30u);
  EXPECT_EQ(patches.Keyword("COLOR_REP"), "RGB");
  EXPECT_EQ(patches.FieldsWithPrefix("RGB_").size(), 3u);
  // Keyword gives an optional, so this asks only that the second table kept its own keyword,
  // whatever its value.
  EXPECT_TRUE(list->at(1).Keyword("DENSITY_EXTREME_VALUES"));

  const std::optional<Table> layout = Table::Load(dir.File("chart.ti2"), &error);
  ASSERT_TRUE(layout) << error;
  EXPECT_EQ(layout->sheetType(), "CTI2");
  EXPECT_EQ(layout->rows(), 30u);
  const int location = layout->Field("SAMPLE_LOC");
  // Field answers -1 for an unknown name, so the index is asserted before it is used to fetch
  // text.
  ASSERT_GE(location, 0);
  // Locations are the quoted strings, without their quotes.
  EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(layout->Text(0, location)[0])))
      << layout->Text(0, location);

  const std::optional<Table> readings = Table::Load(dir.File("chart.ti3"), &error);
  ASSERT_TRUE(readings) << error;
  const std::optional<DeviceValues> device = FindDeviceValues(*readings, &error);
  ASSERT_TRUE(device) << error;
  EXPECT_EQ(device->rep, "RGB");
  EXPECT_TRUE(device->additive);
  const int y = readings->Field("XYZ_Y");
  ASSERT_GE(y, 0);
  // The sRGB white reads Y 100, a patch without green less.
  bool sawWhite = false;
  // The device fields are column indices in the order R, G, B, on a scale of 0 to 100, so white is
  // 100 in all three.
  for (size_t r = 0; r < readings->rows(); ++r) {
    double rgb[3], value = 0;
    for (int k = 0; k < 3; ++k)
      ASSERT_TRUE(readings->Number(r, device->fields[static_cast<size_t>(k)], &rgb[k]));
    ASSERT_TRUE(readings->Number(r, y, &value));
    if (rgb[0] == 100 && rgb[1] == 100 && rgb[2] == 100) {
      EXPECT_NEAR(value, 100.0, 1e-3);
      sawWhite = true;
    }
    // Green carries about 72 of the sRGB white's Y of 100; red and blue at full together reach
    // only about 28, hence the bound of 30.
    if (rgb[1] == 0) {
      EXPECT_LT(value, 30.0);
    }
  }
  // Without this the white check could pass by never meeting a white patch.
  EXPECT_TRUE(sawWhite);

  // What this writer writes, the colour tools read: the patch list through
  // the layout tool, the readings through the verification tool.
  ASSERT_TRUE(Table::SaveAll(*list, dir.File("copy.ti1"), &error)) << error;
  EXPECT_EQ(RunIn(dir, "printtarg -v0 -i SS -s -t 100 -p A4 copy"), 0);
  ASSERT_TRUE(readings->Save(dir.File("copy.ti3"), &error)) << error;
  // A zero status shows that the tool accepted both files; that the values agree is checked by the
  // loop below.
  EXPECT_EQ(RunIn(dir, "colverify chart.ti3 copy.ti3"), 0);
  const std::optional<Table> again = Table::Load(dir.File("copy.ti3"), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->fields(), readings->fields());
  // Equality is exact, so saving must not lose digits of a reading. Each column has to parse as a
  // number here: a text column would end the test at the first assertion.
  for (size_t r = 0; r < readings->rows(); ++r) {
    for (size_t f = 0; f < readings->fields().size(); ++f) {
      double a = 0, b = 0;
      ASSERT_TRUE(readings->Number(r, static_cast<int>(f), &a));
      ASSERT_TRUE(again->Number(r, static_cast<int>(f), &b));
      EXPECT_EQ(a, b);
    }
  }
}

// A KEYWORD line only declares a name, and LUMINANCE_XYZ_CDM2 is declared without ever getting a
// value. The reader has to take that, along with blank lines, trailing spaces and a quoted string
// inside a data row.
TEST(Cgats, ReadsKeywordDeclarationsAndQuotedFields) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("wedge.ti3"))
      << "CTI3   \n\n"
         "DESCRIPTOR \"Argyll Calibration Target chart information 3\"\n"
         "KEYWORD \"DEVICE_CLASS\"\n"
         "DEVICE_CLASS \"OUTPUT\"\n"
         "KEYWORD \"LUMINANCE_XYZ_CDM2\"\n"
         "COLOR_REP \"CMYK_XYZ\"\n\n"
         "KEYWORD \"SAMPLE_LOC\"\n"
         "NUMBER_OF_FIELDS 9\n"
         "BEGIN_DATA_FORMAT\n"
         "SAMPLE_ID SAMPLE_LOC CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z \n"
         "END_DATA_FORMAT\n\n"
         "NUMBER_OF_SETS 2\n"
         "BEGIN_DATA\n"
         "1 \"A1\" 0.00000 0.00000 0.00000 0.00000 86.16 89.37 73.11 \n"
         "2 \"B12\" 100 0.00000 0.00000 5.5 12 18 48 \n"
         "END_DATA\n";
  std::string error;
  const std::optional<Table> t = Table::Load(dir.File("wedge.ti3"), &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->sheetType(), "CTI3");
  EXPECT_EQ(t->Keyword("DEVICE_CLASS"), "OUTPUT");
  EXPECT_FALSE(t->Keyword("ORIGINATOR"));
  ASSERT_EQ(t->rows(), 2u);
  EXPECT_EQ(t->Text(1, t->Field("SAMPLE_LOC")), "B12");
  double k = 0;
  ASSERT_TRUE(t->Number(1, t->Field("CMYK_K"), &k));
  EXPECT_EQ(k, 5.5);
  // The cell holds B12, so Number reports failure through its result instead of handing back a
  // made-up value.
  EXPECT_FALSE(t->Number(1, t->Field("SAMPLE_LOC"), &k));
  EXPECT_EQ(t->Field("LAB_L"), -1);
  const std::optional<DeviceValues> device = FindDeviceValues(*t, &error);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->rep, "CMYK");
  EXPECT_FALSE(device->additive);
  // SAMPLE_ID is column 0 and SAMPLE_LOC column 1, so the four inks start at index 2.
  EXPECT_EQ(device->fields, (std::vector<int>{2, 3, 4, 5}));
}

TEST(Cgats, BrokenFilesAreRefused) {
  testsupport::TempDir dir;
  const std::string head =
      "CTI3\nCOLOR_REP \"CMYK_XYZ\"\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID XYZ_Y\n"
      "END_DATA_FORMAT\n";
  // In turn: three sets promised but two given, one set of two fields given four values, data
  // without a format section, and an empty file.
  const std::pair<std::string, const char*> cases[] = {
      {head + "NUMBER_OF_SETS 3\nBEGIN_DATA\n1 20\n2 30\nEND_DATA\n", "wedge.ti3"},
      {head + "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 20 40 50\nEND_DATA\n", "wedge.ti3"},
      {"CTI3\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1\nEND_DATA\n", "wedge.ti3"},
      {"", "wedge.ti3"},
  };
  for (const auto& [text, what] : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // opens the file.
    std::ofstream(dir.File("wedge.ti3"), std::ios::trunc) << text;
    std::string error;
    EXPECT_FALSE(Table::Load(dir.File("wedge.ti3"), &error)) << text;
    EXPECT_NE(error.find(what), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(Table::Load(dir.File("missing.ti3"), &error));
  // FindDeviceValues needs two things, tested one after the other: the COLOR_REP keyword, then
  // columns with the prefix it names. The table has only SAMPLE_ID, so setting the keyword moves
  // the error on to the missing CMYK_ fields.
  Table t("CTI3", {"SAMPLE_ID"});
  EXPECT_FALSE(FindDeviceValues(t, &error));
  EXPECT_NE(error.find("COLOR_REP"), std::string::npos);
  t.SetKeyword("COLOR_REP", "CMYK_XYZ");
  EXPECT_FALSE(FindDeviceValues(t, &error));
  EXPECT_NE(error.find("CMYK_"), std::string::npos);
}

}  // namespace
}  // namespace cgats
