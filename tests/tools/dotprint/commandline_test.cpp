// dotprint's command line as a user types it: each line's exit status, the
// words its message must hold, and one hint per usage error. Runs print the
// small test chart or a tiny image with the sample database.
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "databasewriter.h"
#include "pngwriter.h"
#include "tests/support/commandrun.h"
#include "tests/support/tempdir.h"

namespace {

TEST(DotprintCommandLine, TableOfCommandLines) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("gray.pgm"), std::ios::binary) << "P5 4 2 255\n" << std::string(8, '\x80');
  const std::string out = " -o " + dir.File("out");
  // A PNG cut in half: its header reads, its rows do not.
  dotprint::PngWriter png;
  ASSERT_TRUE(png.OpenRgb(dir.File("whole.png"), 64, 64));
  std::vector<uint8_t> row(64 * 3);
  for (int y = 0; y < 64; ++y) {
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
    ASSERT_TRUE(png.WriteRow(row.data()));
  }
  ASSERT_TRUE(png.Close());
  std::vector<uint8_t> bytes = dbwriter::ReadBytes(dir.File("whole.png"));
  bytes.resize(bytes.size() / 2);
  dbwriter::WriteBytes(dir.File("half.png"), bytes);
  // Two pages of a 2 x 1 gray TIFF, written by hand (little-endian).
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  for (int page = 0; page < 2; ++page) {
    const uint32_t ifd = static_cast<uint32_t>(tiff.size());
    const uint32_t next = page == 0 ? ifd + 2 + 8 * 12 + 4 + 2 : 0;
    const uint32_t data = ifd + 2 + 8 * 12 + 4;
    const uint16_t entries[8][2] = {{256, 2}, {257, 1}, {258, 8}, {259, 1},
                                    {262, 1}, {273, 0}, {278, 1}, {279, 2}};
    tiff.insert(tiff.end(), {8, 0});
    for (const auto& [tag, value] : entries) {
      const uint32_t v = tag == 273 ? data : value;
      tiff.insert(tiff.end(), {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 4, 0, 1,
                               0, 0, 0, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    }
    tiff.insert(tiff.end(), {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                             static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 24)});
    tiff.insert(tiff.end(), {60, 200});
  }
  dbwriter::WriteBytes(dir.File("pages.tif"), tiff);
  // An earlier run's plane of an ink this one has not, and a file of the user's.
  std::filesystem::create_directories(dir.File("ten"));
  dbwriter::WriteBytes(dir.File("ten/plane7-extra-ink.png"), {1});
  dbwriter::WriteBytes(dir.File("ten/plane-notes.png"), {1});
  const std::vector<testsupport::CommandCase> cases = {
      {"--version", 0, {"dotprint (printcore) "}},
      {"--help", 0, {"Usage: dotprint", "--threads N", "--version"}},
      {"-o", 2, {"option --output needs a value"}},
      {"--chart-size 64x48 --inks", 2, {"option --inks needs a value"}},
      {"--frob", 2, {"unknown option --frob"}},
      {"-qz", 2, {"unknown option -z"}},
      {"--quiet=yes", 2, {"option --quiet takes no value"}},
      {"--threads 8x", 2, {"--threads", "\"8x\""}},
      {"--gamma 1.4junk", 2, {"--gamma", "1.4junk"}},
      {"--brightness 5.5", 2, {"--brightness"}},
      {"--matching 1", 2, {"--matching: expects 0, 2 or 3"}},
      {"--adjust 9", 2, {"--adjust: expects 0, 1 or 2"}},
      {"--chart-size 64x2", 2, {"--chart-size"}},
      {"a.png b.png", 2, {"b.png", "only one input image"}},
      {"--chart-size 64x48 --threads 010 -qo " + dir.File("ten"), 0, {}},
      {"--chart-size=64x48 -q" + out + " -- " + dir.File("gray.pgm"), 0, {}},
      {"-q" + out + " - <" + dir.File("gray.pgm"), 0, {}},
      {"-q" + out + " - </dev/null", 1, {"standard input", "not a PNG"}},
      {"-q" + out + " " + dir.File("half.png"), 1, {dir.File("half.png") + " (PNG), rows from 0"}},
      {"-q" + out + " " + dir.File("pages.tif"),
       0,
       {"warning: " + dir.File("pages.tif") + ": the TIFF has 2 pages; only page 1 is printed"}},
  };
  testsupport::ExpectCommandTable(DOTPRINT_COMMAND, cases, "dotprint --help");

  // 010 is ten threads, not octal eight.
  std::ifstream summaryFile(dir.File("ten/summary.json"));
  ASSERT_TRUE(summaryFile) << "no summary";
  std::stringstream summaryText;
  summaryText << summaryFile.rdbuf();
  const nlohmann::json summary = nlohmann::json::parse(summaryText.str());
  EXPECT_EQ(summary["threads"], 10);
  // Numbers print as the decimals they were rounded to.
  const std::string text = summaryText.str();
  for (size_t point = text.find('.'); point != std::string::npos;
       point = text.find('.', point + 1)) {
    size_t digits = 0;
    while (point + 1 + digits < text.size() && std::isdigit(text[point + 1 + digits])) ++digits;
    EXPECT_LT(digits, 6u) << text.substr(point < 10 ? 0 : point - 10, 30);
  }
  // The stale plane is gone, the user's file kept; each plane says its dpi.
  EXPECT_FALSE(std::filesystem::exists(dir.File("ten/plane7-extra-ink.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("ten/plane-notes.png")));
  ASSERT_FALSE(summary["dotPlanes"].empty());
  for (const auto& plane : summary["dotPlanes"]) {
    const std::string file = plane["file"].get<std::string>();
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr) << file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    EXPECT_NE(png_get_pHYs(png, info, &x, &y, &unit), 0u) << file;
    EXPECT_EQ(unit, PNG_RESOLUTION_METER);
    EXPECT_EQ(x, 23622u);  // 600 dpi
    EXPECT_EQ(y, 23622u);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
  }
}

}  // namespace
