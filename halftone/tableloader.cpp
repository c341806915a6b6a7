// Halftone table loading: every table comes out of here as a container that
// has been checked against the bytes actually loaded.
#include "halftone/tableloader.h"

#include <cstring>

#include "common/byteorder.h"
#include "common/paramdb.h"
#include "common/paramfile.h"
#include "dotrune.h"
#include "halftone/flatforms.h"
#include "halftone/methodparams.h"
#include "halftone/tablecontainer.h"

namespace dotrune {
namespace {

using common::ERR_INVALID;
using common::kOk;
using common::MemBlock;
using common::Status;

// Component i's depth sits at 4 + 20 * i: component 0 at byte 4, component 3 at byte 64. Eight
// such records after the 4-byte count end exactly at kBinParmBytes, 164.
constexpr uint32_t kBinParmComponentStride = 20;
constexpr uint32_t kBinParmFirstComponent = 4;

// The size test must come first: a block shorter than 4 bytes has no magic to read and counts as
// flat.
bool StartsWithContainer(const MemBlock& block, uint32_t size) {
  return size >= 4 && common::LoadLE32(static_cast<const uint8_t*>(block.data)) == CONTAINER_MAGIC;
}

// Replaces a flat entry by the container `convert` builds from it.
template <typename Convert>
Status ReplaceByConversion(MemBlock* block, uint32_t* size, Convert convert) {
  // The flat bytes move to a local owner so that `convert` can build into an emptied `*block`
  // while its source stays alive until return.
  MemBlock flat = *block;
  common::MemBlockGuard flatGuard(&flat);
  *block = MemBlock{};
  // A separate count is needed because `*size` still carries the flat length into `convert`; it is
  // replaced only afterwards, with 0 on failure.
  uint32_t built = 0;
  const Status status = convert(static_cast<const uint8_t*>(flat.data), *size, block, &built);
  *size = status == kOk ? built : 0;
  return status;
}

}  // namespace

Status ReadHalftoneSection(const JobSettings* settings, common::HalftoneSection* section,
                           char* databaseName) {
  if (settings == nullptr) return ERR_INVALID;
  // Layout kinds other than 0 and 1 are refused before any set is selected.
  const int16_t layout = common::LayoutOfKind(common::ReadFormatKind(settings));
  if (layout != 0 && layout != 1) return ERR_INVALID;
  common::ParamSet set;
  RETURN_IF_ERROR(common::SelectParamSet(settings, &set));
  *section = set.halftone;
  // A fixed-length copy, so the name need not be NUL-terminated; OpenDatabase is later given the
  // same length.
  std::memcpy(databaseName, set.databaseName, common::kParamSetNameSize);
  return kOk;
}

Status LoadHalftoneEntry(uint16_t tableId, const JobSettings* settings, const char* databaseName,
                         MemBlock* block, uint32_t* size) {
  *block = MemBlock{};
  *size = 0;
  // Both outputs are already cleared here, so every early return leaves an empty block and size 0.
  if (tableId == 0 || settings == nullptr || databaseName == nullptr) return ERR_INVALID;
  common::ParamFile file;
  RETURN_IF_ERROR(
      common::OpenDatabase(&file, databaseName, common::kParamSetNameSize, settings->databaseDir));
  common::ParamFileGuard fileGuard(&file);
  common::ParamEntry entry;
  common::InitEntry(&entry, "QVHT", common::KEY_HALFTONE, tableId, 1);
  RETURN_IF_ERROR(common::LoadEntry(&file, &entry));
  common::EntryGuard entryGuard(&entry);
  // An empty entry holds neither a container nor a flat header.
  if (entry.size == 0) return ERR_INVALID;
  // The entry's block becomes the caller's; nothing needs copying.
  MemBlock loaded = entry.block;
  // Detaching the block keeps entryGuard from releasing memory that now belongs to the caller.
  // From here on a failing path has to free `loaded` itself.
  entry.block = MemBlock{};
  entry.data = nullptr;
  const uint32_t loadedSize = entry.size;
  if (StartsWithContainer(loaded, loadedSize)) {
    // The bound is the byte count actually loaded, not the container's own totalSize. Scrambled
    // bodies are restored in place, so the caller receives them readable.
    const Status status = ValidateContainer(static_cast<uint8_t*>(loaded.data), loadedSize);
    if (status != kOk) {
      common::MemFree(&loaded);
      return status;
    }
  }
  *block = loaded;
  *size = loadedSize;
  return kOk;
}

Status LoadHalftoneTable(uint16_t tableId, const char* databaseName, const JobSettings* settings,
                         MemBlock* block, uint32_t* size) {
  RETURN_IF_ERROR(LoadHalftoneEntry(tableId, settings, databaseName, block, size));
  // LoadHalftoneEntry also succeeds for flat entries, so the magic decides here whether a
  // conversion is still due.
  if (StartsWithContainer(*block, *size)) return kOk;
  return ReplaceByConversion(block, size, ConvertFlatToneCurves);
}

Status LoadComponentTable(uint16_t tableId, const char* databaseName, const JobSettings* settings,
                          MemBlock* block, uint32_t* size) {
  *block = MemBlock{};
  *size = 0;
  // Success with size 0 means "no own table"; callers must look at the size, not just the status.
  // LoadHalftoneEntry would reject id 0.
  if (tableId == 0) return kOk;
  RETURN_IF_ERROR(LoadHalftoneEntry(tableId, settings, databaseName, block, size));
  if (StartsWithContainer(*block, *size)) return kOk;
  return ReplaceByConversion(block, size, ConvertFlatComponentTable);
}

Status GetBinParm(uint32_t selector, const JobSettings* settings, void* binParm) {
  if (settings == nullptr || binParm == nullptr) return ERR_INVALID;
  auto* const out = static_cast<uint8_t*>(binParm);
  // Clearing before anything can fail gives the host zeros on every later return, and also fills
  // the 18 unused bytes of each record.
  std::memset(out, 0, kBinParmBytes);
  const int16_t printMode = settings->printMode;
  // PRINT_MODE_QUERY yields zeros whatever exportMode says; exportMode matters only with print
  // modes 0 and 2.
  if (printMode == PRINT_MODE_QUERY ||
      ((printMode == 0 || printMode == 2) && settings->exportMode == EXPORT_MODE_ON)) {
    return kOk;
  }
  common::HalftoneSection section;
  char databaseName[common::kParamSetNameSize];
  RETURN_IF_ERROR(ReadHalftoneSection(settings, &section, databaseName));
  common::StoreLE32(out, section.componentCount);
  uint32_t largest = 0;
  for (const auto& c : section.components)
    largest = c.outputBits > largest ? c.outputBits : largest;
  for (uint32_t i = 0; i < kComponentSlots; ++i) {
    const uint32_t bits = section.components[i].outputBits;
    // With depths 1, 2, 0 the detail selector reports 1, 2, 0 and any other selector 2, 2, 0: a
    // component that is not halftoned stays 0 either way.
    const uint32_t reported =
        selector == BINPARM_DETAIL_SELECTOR ? bits : (bits != 0 ? largest : 0);
    common::StoreLE16(out + kBinParmFirstComponent + kBinParmComponentStride * i,
                      static_cast<uint16_t>(reported));
  }
  return kOk;
}

}  // namespace dotrune
