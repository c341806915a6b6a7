// Writer of colour table and search data entries.
#include "colortables.h"

#include <stdexcept>

#include "bytewriter.h"

namespace dbwriter {

// Turns colour table and search data content into entry bytes for a DatabaseWriter. A caller picks
// the grid levels, has PlanarGrid sample a function over them, places the result in a
// ColorTableContent and encodes it; AddColorTable then files the bytes under the colour key. The
// encoders keep no state and do not compare the grid's size with the level lists, so the caller
// must use the same levels for both.
std::vector<uint8_t> DefaultGridLevels() {
  std::vector<uint8_t> levels;
  for (int i = 0; i < 16; ++i) levels.push_back(static_cast<uint8_t>(16 * i));
  // The loop stops at 240; a further step would give 256, which wraps to 0 in a byte, so the top
  // level is added by hand.
  levels.push_back(255);
  return levels;
}

std::vector<uint8_t> EncodeColorTable(const ColorTableContent& tableContent) {
  ByteWriter out;
  if (tableContent.header != ColorTableHeader::kNone || tableContent.rawForm) {
    out.U8(0xFF);
    out.U8(0x00);
    out.U8(0xFF);
    out.U8(0x00);
  }
  // In raw form only the form byte follows the marker: levels, levelLists and spareByte are
  // ignored even if filled.
  if (tableContent.rawForm) {
    out.U8(tableContent.headerFormByte);
  } else {
    switch (tableContent.header) {
      case ColorTableHeader::kNone:
        break;
      case ColorTableHeader::kForm0:
        out.U8(0);
        break;
      case ColorTableHeader::kForm1:
        // L is stored in one byte, so 256 levels would be written as 0. With 17 levels the grid
        // starts at byte 6 + 17 = 23.
        if (tableContent.levels.size() > 255) throw std::invalid_argument("level list too long");
        out.U8(1);
        out.U8(static_cast<uint8_t>(tableContent.levels.size()));
        out.Bytes(tableContent.levels);
        break;
      case ColorTableHeader::kForm2: {
        // The first list sets L for all of them; with no lists both L and M are written as 0.
        // Three lists of 17 put the grid at byte 8 + 51 = 59.
        const size_t count =
            tableContent.levelLists.empty() ? 0 : tableContent.levelLists.front().size();
        if (count > 255 || tableContent.levelLists.size() > 255) {
          throw std::invalid_argument("level lists too long");
        }
        out.U8(2);
        out.U8(static_cast<uint8_t>(count));
        out.U8(tableContent.spareByte);
        out.U8(static_cast<uint8_t>(tableContent.levelLists.size()));
        for (const auto& list : tableContent.levelLists) {
          if (list.size() != count) throw std::invalid_argument("level lists differ in size");
          out.Bytes(list);
        }
        break;
      }
    }
  }
  out.Bytes(tableContent.planarGrid);
  return out.Take();
}

// The last axis varies fastest. With 17 levels a channel takes 4913 bytes, and point (1, 2, 3) of
// channel 1 lies at 4913 + (1 * 17 + 2) * 17 + 3 = 5239. Empty levels give an empty grid.
std::vector<uint8_t> PlanarGrid(
    uint32_t channels, const std::vector<uint8_t>& levels,
    const std::function<uint8_t(uint32_t channel, uint8_t l0, uint8_t l1, uint8_t l2)>& value) {
  const size_t g = levels.size();
  std::vector<uint8_t> grid;
  grid.reserve(channels * g * g * g);
  for (uint32_t c = 0; c < channels; ++c) {
    for (size_t i0 = 0; i0 < g; ++i0) {
      for (size_t i1 = 0; i1 < g; ++i1) {
        for (size_t i2 = 0; i2 < g; ++i2) {
          grid.push_back(value(c, levels[i0], levels[i1], levels[i2]));
        }
      }
    }
  }
  return grid;
}

std::vector<uint8_t> IdentityMatchingGrid(const std::vector<uint8_t>& levels) {
  return PlanarGrid(3, levels, [](uint32_t c, uint8_t r, uint8_t g, uint8_t b) {
    return c == 0 ? r : (c == 1 ? g : b);
  });
}

// The default recordLength of 84 counts what follows the first two 16-bit words: 3 * 24 name
// bytes, 8 search word bytes and the 4 tag bytes.
std::vector<uint8_t> EncodeSearchData(const SearchDataContent& tableContent) {
  ByteWriter out;
  out.U16(tableContent.word0);
  out.U16(tableContent.recordLength);
  out.Text(tableContent.name0, 24);
  out.Text(tableContent.name1, 24);
  out.Text(tableContent.name2, 24);
  out.U32(tableContent.searchWord0);
  out.U32(tableContent.searchWord1);
  out.Bytes(tableContent.tag.data(), tableContent.tag.size());
  return out.Take();
}

void AddColorTable(DatabaseWriter& db, uint16_t id, std::vector<uint8_t> entry) {
  db.Add(kKeyColor, id, std::move(entry));
}

}  // namespace dbwriter
