// The C host example against dotprint: the example prints its gradient on
// the sample database, dotprint's pipeline prints the gradient file the
// example wrote with the same settings, and every ink's dots are equal.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "joboptions.h"
#include "paramsetcatalog.h"
#include "pipeline.h"
#include "profilename.h"
#include "rowsource.h"
#include "tests/support/tempdir.h"

namespace dotprint {
namespace {

using Dots = std::vector<std::vector<uint8_t>>;  // one dot value per pixel, row by row

// The palette indexes of a PNG dot plane into `rows`; false on damage. The
// caller owns the file and the rows, so nothing here outlives a longjmp.
bool ReadPngRows(std::FILE* file, Dots* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_packing(png);  // one byte per index
  png_read_update_info(png, info);
  rows->assign(png_get_image_height(png, info),
               std::vector<uint8_t>(png_get_image_width(png, info)));
  for (auto& row : *rows) png_read_row(png, row.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// One of dotprint's dot planes, as dot values.
Dots ReadPlanePng(const std::string& path) {
  Dots rows;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return rows;
  if (!ReadPngRows(file, &rows)) rows.clear();
  std::fclose(file);
  return rows;
}

// The example's PBM (1 = dot) or PGM (gray = maxval - dot), as dot values.
Dots ReadExampleInk(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 1;
  file >> magic >> width >> height;
  if (magic == "P5") file >> maxval;
  file.get();
  Dots rows(static_cast<size_t>(height), std::vector<uint8_t>(static_cast<size_t>(width)));
  for (auto& row : rows) {
    std::vector<char> bytes(magic == "P4" ? (row.size() + 7) / 8 : row.size());
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (size_t x = 0; x < row.size(); ++x) {
      const auto byte = static_cast<uint8_t>(bytes[magic == "P4" ? x / 8 : x]);
      row[x] = magic == "P4" ? (byte >> (7 - x % 8)) & 1 : static_cast<uint8_t>(maxval - byte);
    }
  }
  return file ? rows : Dots{};
}

TEST(HostExampleTest, DotsEqualDotprintsForTheSameImage) {
  const std::filesystem::path database(SAMPLE_DATABASE);
  Catalog catalog;
  std::string error;
  ASSERT_TRUE(ReadCatalog(database.string(), &catalog, &error)) << error;
  // The settings point at these names.
  const std::string name = database.filename().string(),
                    directory = database.parent_path().string();
  // Ordered dither, 2-bit error diffusion across bands, seven 4-bit inks, black only.
  for (const int printMode : {1, 3, 6, 8}) {
    SCOPED_TRACE("print mode " + std::to_string(printMode));
    testsupport::TempDir dir;
    const std::string command = "cd '" + dir.path() + "' && '" HOST_EXAMPLE "' " + name + " '" +
                                directory + "' " + std::to_string(printMode) + " >out.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::unique_ptr<RowSource> image = OpenImage(dir.File("gradient.ppm"), &error);
    ASSERT_NE(image, nullptr) << error;
    Options options;
    options.printMode = printMode;
    options.resolutionX = options.resolutionY = 360;
    JobChoice choice;
    ASSERT_TRUE(ChooseJob(options, catalog, image->width(), name, directory, &choice, &error))
        << error;
    PipelineConfig config;
    config.settings = choice.settings;
    config.set = choice.set;
    config.bandLines = 32;
    config.planeDir = dir.File("dotprint");
    std::filesystem::create_directories(config.planeDir);
    PipelineResult result;
    ASSERT_TRUE(RunPipeline(*image, config, &result, &error)) << error;
    ASSERT_FALSE(result.components.empty());
    // The profile dotprint reports, in its summary and its listing, is the
    // one the library's query gives, which the example prints.
    std::ifstream said(dir.File("out.txt"));
    std::string line;
    std::getline(said, line);
    EXPECT_EQ(line, "profile: " + result.profileName);
    EXPECT_FALSE(result.profileName.empty());
    EXPECT_EQ(ProfileNameOfSet(*choice.model, *choice.set, name, directory), result.profileName);
    for (const ComponentResult& c : result.components) {
      const std::string ink =
          dir.File("ink" + std::to_string(c.component) + (c.outputBits == 1 ? ".pbm" : ".pgm"));
      const Dots example = ReadExampleInk(ink);
      ASSERT_FALSE(example.empty()) << ink;
      EXPECT_TRUE(example == ReadPlanePng(c.planePath)) << "component " << c.component;
    }
  }
}

}  // namespace
}  // namespace dotprint
