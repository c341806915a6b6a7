// Colour test fixture and reference lookup.
#include "tests/color/colorfixture.h"

#include <algorithm>

#include "tests/support/fixtures.h"

namespace colortest {

// Gives the bytes SetTable takes. The callback receives the channel number and the levels of one
// grid node, and the grid has three channels whatever the callback does.
std::vector<uint8_t> MatchingTable(
    const std::function<uint8_t(uint32_t, uint8_t, uint8_t, uint8_t)>& value) {
  dbwriter::ColorTableContent tableContent;
  tableContent.planarGrid = dbwriter::PlanarGrid(3, dbwriter::DefaultGridLevels(), value);
  return dbwriter::EncodeColorTable(tableContent);
}

std::vector<uint8_t> IdentityMatchingTable() {
  dbwriter::ColorTableContent tableContent;
  tableContent.planarGrid = dbwriter::IdentityMatchingGrid(dbwriter::DefaultGridLevels());
  return dbwriter::EncodeColorTable(tableContent);
}

std::vector<uint8_t> InkTable(uint32_t channels) {
  dbwriter::ColorTableContent tableContent;
  tableContent.planarGrid = dbwriter::PlanarGrid(
      channels, dbwriter::DefaultGridLevels(), [](uint32_t c, uint8_t r, uint8_t g, uint8_t b) {
        // The sum wraps modulo 256. Channel 3 at node (255, 255, 255) gives 255 + 510 + 765 + 120
        // = 1650, stored as 114, so the table is not monotonic.
        return static_cast<uint8_t>((r + 2 * g + 3 * b + 40 * c) & 0xFF);
      });
  return dbwriter::EncodeColorTable(tableContent);
}

// Only kMatchingId and kInkId get a table here. The method 2 and 3 ids are named in the record but
// have no entry until a test adds one. Nothing reaches the disk before Write() or Init(), so tests
// can still change the public members.
ColorJob::ColorJob() : directory_(dir_.path()) {
  settings = testsupport::MakeSettings(directory_, "color.db");
  record.lutIdDefault = kMatchingId;
  record.lutIdMethod2 = kMatchingMethod2Id;
  record.lutIdMethod3 = kMatchingMethod3Id;
  record.inkLutId = kInkId;
  record.profileName1 = "set name one";
  record.profileName2 = "set name two";
  record.searchWordA = 0x11223344;
  record.searchWordB = 0xAAAA5555;
  record.profileTag = {'T', 'A', 'G', '1'};
  SetComponents(4);
  SetTable(kMatchingId, IdentityMatchingTable());
  SetTable(kInkId, InkTable(4));
}

ColorJob::~ColorJob() { Close(); }

void ColorJob::SetComponents(uint32_t count) {
  // Visits the eight components each time, so lowering the count clears bits set earlier. The
  // tables are left alone: the constructor's ink table keeps its four channels.
  for (uint32_t i = 0; i < 8; ++i) record.components[i].outputBits = i < count ? 1 : 0;
}

void ColorJob::SetTable(uint16_t id, std::vector<uint8_t> bytes) {
  // Removing first keeps one entry per id. A replaced table moves to the end of the list.
  RemoveTable(id);
  tables.emplace_back(id, std::move(bytes));
}

void ColorJob::RemoveTable(uint16_t id) {
  tables.erase(
      std::remove_if(tables.begin(), tables.end(), [id](const auto& t) { return t.first == id; }),
      tables.end());
}

void ColorJob::Write() {
  // The identifier is computed from the settings as they are now, so a setting changed after
  // Write() no longer goes with the stored record until the next Write().
  record.identifier = dbwriter::IdentifierForKind(dbwriter::FormatKind(formatWord), settings);
  std::vector<uint8_t> table = dbwriter::BuildParamSetTable(formatWord, {record});
  if (storedFormatWord != 0) {
    // Stored low byte first: 0x0102 becomes 02 01 00 00. The record's identifier still follows
    // formatWord.
    for (int i = 0; i < 4; ++i) table[i] = static_cast<uint8_t>(storedFormatWord >> (8 * i));
  }
  dbwriter::DatabaseWriter db;
  db.Add(dbwriter::kKeyParamSet, static_cast<uint32_t>(settings.modelId + 1000), std::move(table));
  for (const auto& [id, bytes] : tables) dbwriter::AddColorTable(db, id, bytes);
  db.WriteFile(dir_.File("color.db"));
}

common::Status ColorJob::Init() {
  // InitContext is given the address of `context`, so a context still open from an earlier Init()
  // must be closed before its pointer is lost.
  Close();
  Write();
  return chromexa::InitContext(&context, &settings);
}

// Can be called repeatedly, because the pointer is cleared. A test that closes `context` itself
// must also null it, or the destructor closes it a second time.
void ColorJob::Close() {
  if (context != nullptr) static_cast<void>(chromexa::CloseContext(context));
  context = nullptr;
}

namespace {

// A coordinate as the grid node at or below it plus the distance to the next node in 1/65536
// steps.
struct AxisPoint {
  uint32_t node;
  int32_t fraction;
};

// Keeps the last level not above v, which relies on levels that ascend from 0. The top node
// returns early because there is no next level to take a gap from.
AxisPoint Locate(const std::vector<uint8_t>& levels, uint32_t v) {
  const auto g = static_cast<uint32_t>(levels.size());
  uint32_t j = 0;
  for (uint32_t k = 0; k < g; ++k) {
    if (levels[k] <= v) j = k;
  }
  if (j == g - 1) return {j, 0};
  const int32_t gap = levels[j + 1] - levels[j];
  // Adding half the gap rounds to nearest. With levels {0, 128, 255}, v = 200 lies at node 1 with
  // gap 127: (72 * 65536 + 63) / 127 = 37154.
  return {j, (static_cast<int32_t>(v - levels[j]) * 65536 + gap / 2) / gap};
}

}  // namespace

std::vector<uint8_t> ReferenceLookup(const std::vector<uint8_t>& planar,
                                     const std::vector<uint8_t>& levels, uint32_t channels,
                                     uint32_t i0, uint32_t i1, uint32_t i2) {
  const AxisPoint a[3] = {Locate(levels, i0), Locate(levels, i1), Locate(levels, i2)};
  const int32_t f0 = a[0].fraction, f1 = a[1].fraction, f2 = a[2].fraction;
  struct Corner {
    uint32_t d0, d1, d2;
    int32_t weight;
  };
  Corner c[3];
  int32_t baseWeight;
  // The order of the fractions picks one of six tetrahedra. The path from the base node steps
  // along the axis with the largest fraction first, and each corner weighs the difference between
  // neighbouring fractions, so the four weights add up to 65536. Fractions 32768, 16384 and 0
  // reach the last branch with weights 32768, 16384, 16384 and 0. On a tie the corner that differs
  // between branches weighs 0, so either branch gives the same result.
  if (f1 <= f2 && f0 <= f2 && f0 <= f1) {
    baseWeight = 65536 - f2, c[0] = {0, 0, 1, f2 - f1}, c[1] = {0, 1, 1, f1 - f0};
    c[2] = {1, 1, 1, f0};
  } else if (f1 <= f2 && f0 <= f2) {
    baseWeight = 65536 - f2, c[0] = {0, 0, 1, f2 - f0}, c[1] = {1, 0, 1, f0 - f1};
    c[2] = {1, 1, 1, f1};
  } else if (f1 <= f2) {
    baseWeight = 65536 - f0, c[0] = {1, 0, 0, f0 - f2}, c[1] = {1, 0, 1, f2 - f1};
    c[2] = {1, 1, 1, f1};
  } else if (f0 <= f2) {
    baseWeight = 65536 - f1, c[0] = {0, 1, 0, f1 - f2}, c[1] = {0, 1, 1, f2 - f0};
    c[2] = {1, 1, 1, f0};
  } else if (f0 <= f1) {
    baseWeight = 65536 - f1, c[0] = {0, 1, 0, f1 - f0}, c[1] = {1, 1, 0, f0 - f2};
    c[2] = {1, 1, 1, f2};
  } else {
    baseWeight = 65536 - f0, c[0] = {1, 0, 0, f0 - f1}, c[1] = {1, 1, 0, f1 - f2};
    c[2] = {1, 1, 1, f2};
  }
  const auto g = static_cast<uint32_t>(levels.size());
  const uint32_t points = g * g * g;
  const auto at = [&](uint32_t channel, uint32_t d0, uint32_t d1, uint32_t d2) -> int32_t {
    const uint32_t n0 = a[0].node + d0, n1 = a[1].node + d1, n2 = a[2].node + d2;
    // Beyond the last node the weight is 0; nothing is read there.
    if (n0 >= g || n1 >= g || n2 >= g) return 0;
    // Planar order: one whole grid per channel, with axis 0 varying slowest and axis 2 fastest.
    return planar[channel * points + (n0 * g + n1) * g + n2];
  };
  std::vector<uint8_t> out(channels);
  for (uint32_t ch = 0; ch < channels; ++ch) {
    int32_t sum = baseWeight * at(ch, 0, 0, 0);
    for (const Corner& corner : c) {
      if (corner.weight != 0) sum += corner.weight * at(ch, corner.d0, corner.d1, corner.d2);
    }
    // Rounds half up. The weights total 65536, so the sum is at most 255 * 65536 and the result
    // needs no clamp.
    out[ch] = static_cast<uint8_t>((sum + 0x8000) >> 16);
  }
  return out;
}

}  // namespace colortest
