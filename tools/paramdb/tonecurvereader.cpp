/*
 * Finds the entry of one halftone table in the database bytes and turns one component's curve into
 * 256 fractions of full ink. The first matching entry decides the result: a container is
 * unscrambled and decoded, while other data is taken as the flat form. Exceptions thrown on the
 * way become the error text, so callers need only check the returned bool.
 */
#include "tonecurvereader.h"

#include <stdexcept>

#include "containertree.h"
#include "dbdump.h"
#include "scrambling.h"

namespace paramdb {
namespace {

uint32_t U16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint32_t>(d[at] | d[at + 1] << 8);
}

}  // namespace

bool ReadCoverageCurve(const std::vector<uint8_t>& file, uint32_t tableId, uint32_t component,
                       CoverageCurve* curve, std::string* error) {
  const std::string where = "halftone table " + std::to_string(tableId);
  try {
    for (const FileEntry& e : ReadEntries(file)) {
      if (e.key != 20 || (e.subKey & 0xFFFF) != tableId) continue;
      const bool container =
          e.data.size() >= 4 && (U16(e.data, 0) | U16(e.data, 2) << 16) == kContainerMagic;
      if (!container) {  // flat form: 256 two-byte entries per component
        // Component 1, for example, occupies bytes 512 to 1023, so at least 1024 bytes are needed;
        // U16 itself checks no bounds.
        if (e.data.size() < 512 * (static_cast<size_t>(component) + 1)) {
          *error = where + " (flat form) has no curve for component " + std::to_string(component);
          return false;
        }
        for (size_t i = 0; i < 256; ++i)
          (*curve)[i] = U16(e.data, 512 * component + 2 * i) / 4080.0;
        return true;
      }
      // Unscrambling rewrites the bytes in place, so it works on a copy of the read-only entry.
      std::vector<uint8_t> copy = e.data;
      const Container set = DecodeContainer(copy.data(), copy.size(), 0, Unscrambler());
      for (size_t k = 2; k < set.items.size(); ++k) {
        const ContainerItem& item = set.items[k];
        if (item.kind != ContainerItem::Kind::kContainer) continue;
        const Container& c = *item.container;
        if (c.items.size() != 6 || c.items[1].value != component) continue;
        const double maximum = c.items[4].value;
        const std::vector<int64_t>& points = c.items[5].elements;
        // Guards the division by maximum and the points.size() - 1 below, which would wrap on an
        // empty list. The break ends in the error for a missing curve.
        if (maximum <= 0 || points.empty()) break;
        // Curves of other point counts (the pair method's) are read at the
        // nearest point below.
        for (size_t i = 0; i < 256; ++i)
          (*curve)[i] = static_cast<double>(points[i * (points.size() - 1) / 255]) / maximum;
        return true;
      }
      *error = where + " has no tone curve for component " + std::to_string(component);
      return false;
    }
  } catch (const std::exception& ex) {
    *error = where + ": " + ex.what();
    return false;
  }
  *error = where + " is not in the database";
  return false;
}

}  // namespace paramdb
