// dotprint prints device values and the simulated printer measures them:
// paper white and a solid ink read as the model gives them, half black as
// the model gives it for the coverage the halftone printed; readings it
// cannot take and a device image whose channels do not match the set's inks
// are refused with the fault named.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "cgatstable.h"
#include "dotplanes.h"
#include "printermodel.h"
#include "tests/support/tempdir.h"

namespace simprinter {
namespace {

int RunIn(const testsupport::TempDir& dir, const std::string& command) {
  return std::system(("cd '" + dir.path() + "' && " + command + " >>log.txt 2>&1").c_str());
}

std::string Log(const testsupport::TempDir& dir) {
  std::ifstream in(dir.File("log.txt"));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An 8-bit interleaved TIFF of `samples` channels, `patches` side by side,
// each 100 x 100 pixels of one device value.
void WriteTiff(const std::string& path, int samples, uint16_t photometric,
               const std::vector<std::vector<uint8_t>>& patches) {
  const int width = 100 * static_cast<int>(patches.size()), height = 100;
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> row(static_cast<size_t>(width * samples));
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < samples; ++c) {
      row[static_cast<size_t>(x * samples + c)] =
          patches[static_cast<size_t>(x / 100)][static_cast<size_t>(c)];
    }
  }
  for (int y = 0; y < height; ++y)
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
  TIFFClose(tiff);
}

TEST(SimulatedPrinter, MeasuresDeviceValuePrintsAsTheModelGivesThem) {
  testsupport::TempDir dir;
  // Paper, solid cyan, half black (128 of 255 before the set's tone curve).
  WriteTiff(dir.File("chart.tif"), 4, PHOTOMETRIC_SEPARATED,
            {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 128}});
  cgats::Table chart("CTI2", {"SAMPLE_ID", "SAMPLE_LOC", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"});
  chart.SetKeyword("COLOR_REP", "CMYK");
  chart.AddRow({"1", "A1", "0", "0", "0", "0"});
  chart.AddRow({"2", "A2", "100", "0", "0", "0"});
  chart.AddRow({"3", "A3", "0", "0", "0", "50.1961"});
  std::string error;
  ASSERT_TRUE(chart.Save(dir.File("chart.ti2"), &error)) << error;
  // At 254 dpi ten pixels make a millimetre: 10 mm boxes, no margin.
  std::ofstream(dir.File("chart.cht")) << "BOXES 3\n"
                                          "  X A1 A1 _ _ 10 10 0 0 0 0\n"
                                          "  X A2 A2 _ _ 10 10 10 0 0 0\n"
                                          "  X A3 A3 _ _ 10 10 20 0 0 0\n";
  ASSERT_EQ(RunIn(dir, std::string(DOTPRINT_COMMAND) + " -q --device-ink --mode 2 --database " +
                           SAMPLE_DATABASE + " -o print chart.tif"),
            0)
      << Log(dir);
  ASSERT_EQ(RunIn(dir, std::string(SIMPRINTER_COMMAND) +
                           " --chart chart.ti2 --layout chart.cht --print print --dpi 254"
                           " --margin 0 -o chart.ti3"),
            0)
      << Log(dir);

  const std::optional<PrinterModel> model = LoadPrinterModel(SIMULATED_PRINTER_MODEL, &error);
  ASSERT_TRUE(model) << error;
  std::vector<DotPlane> planes;
  ASSERT_TRUE(ReadDotPlanes(dir.File("print"), &planes, &error)) << error;
  ASSERT_EQ(planes.size(), 4u);
  const std::optional<cgats::Table> readings = cgats::Table::Load(dir.File("chart.ti3"), &error);
  ASSERT_TRUE(readings) << error;
  ASSERT_EQ(readings->rows(), 3u);
  EXPECT_EQ(readings->Keyword("COLOR_REP"), "CMYK_XYZ");
  EXPECT_EQ(readings->Text(2, readings->Field("CMYK_K")), "50.1961");

  std::vector<double> halfBlack(model->inks.size(), 0.0);
  // The instrument reads the middle of each box: pixels 20 ... 80 of it.
  const double blackCoverage = planes[3].Coverage(220, 20, 280, 80);
  EXPECT_GT(blackCoverage, 0.3);
  EXPECT_LT(blackCoverage, 0.7);
  halfBlack[static_cast<size_t>(model->InkIndex("black"))] = blackCoverage;
  std::vector<double> cyan(model->inks.size(), 0.0);
  cyan[static_cast<size_t>(model->InkIndex("cyan"))] = 1.0;
  EXPECT_EQ(planes[0].Coverage(120, 20, 180, 80), 1.0);
  const std::vector<std::vector<double>> coverages = {std::vector<double>(model->inks.size(), 0.0),
                                                      cyan, halfBlack};
  for (size_t r = 0; r < 3; ++r) {
    const Xyz expected = SpectrumToXyz(model->Reflectance(coverages[r]));
    const double want[3] = {expected.x, expected.y, expected.z};
    const char* fields[3] = {"XYZ_X", "XYZ_Y", "XYZ_Z"};
    for (int k = 0; k < 3; ++k) {
      double got = 0;
      ASSERT_TRUE(readings->Number(r, readings->Field(fields[k]), &got));
      EXPECT_NEAR(got, want[k], 1e-6 * want[k]) << "patch " << r + 1 << " " << fields[k];
    }
  }

  // Readings the instrument cannot take: each fault named.
  std::ofstream(dir.File("short.cht")) << "BOXES 1\n  X A1 A1 _ _ 10 10 0 0 0 0\n";
  std::ofstream(dir.File("cyan-only.json"))
      << R"({"yuleNielsen": 2, "paper": [[400, 0.9]], "inks": [{"name": "cyan", "dotGain": 0,
             "density": [[400, 1]]}]})";
  const std::pair<std::string, const char*> faults[] = {
      {"--chart chart.ti2 --layout chart.cht --print print --dpi 600 -o x.ti3",
       "outside the printed image"},
      {"--chart chart.ti2 --layout short.cht --print print --dpi 254 --margin 0 -o x.ti3",
       "no box for patch A2"},
      {"--chart chart.ti2 --layout chart.cht --print print --dpi 254 --margin 0 --model "
       "cyan-only.json -o x.ti3",
       "no ink \"magenta\""},
      {"--chart chart.ti2 --layout chart.cht --print missing --dpi 254 -o x.ti3", "summary"},
      {"--chart chart.cht --layout chart.cht --print print --dpi 254 -o x.ti3", "chart.cht"},
      {"--layout chart.cht --print print --dpi 254 -o x.ti3", "--chart"},
  };
  for (const auto& [args, what] : faults) {
    EXPECT_NE(RunIn(dir, std::string(SIMPRINTER_COMMAND) + " " + args), 0) << args;
    EXPECT_NE(Log(dir).find(what), std::string::npos) << args << "\n" << Log(dir);
    std::ofstream(dir.File("log.txt"), std::ios::trunc);
  }

  // Three channels for a four-ink set.
  WriteTiff(dir.File("rgb.tif"), 3, PHOTOMETRIC_RGB, {{255, 255, 255}});
  EXPECT_NE(RunIn(dir, std::string(DOTPRINT_COMMAND) + " -q --device-ink --mode 2 --database " +
                           SAMPLE_DATABASE + " -o rgb rgb.tif"),
            0);
  EXPECT_NE(Log(dir).find("3 channel(s); the parameter set prints 4 ink(s)"), std::string::npos)
      << Log(dir);
}

}  // namespace
}  // namespace simprinter
