// Loading a job's halftone tables from the parameter database (key 20) as
// validated containers, the job's halftone section, and the output-depth
// report of HT2GetBinParm.
#pragma once

#include <cstdint>

#include "common/memblock.h"
#include "common/paramset.h"
#include "common/status.h"
#include "jobsettings.h"

namespace dotrune {

inline constexpr uint32_t kBinParmBytes = 164;
inline constexpr int16_t EXPORT_MODE_ON = 1;

// The job's halftone section and database name (kParamSetNameSize bytes).
[[nodiscard]] common::Status ReadHalftoneSection(const JobSettings* settings,
                                                 common::HalftoneSection* section,
                                                 char* databaseName);
// The entry of `tableId` into a new block, validated when it is a container.
// On failure the block is empty and the size 0.
[[nodiscard]] common::Status LoadHalftoneEntry(uint16_t tableId, const JobSettings* settings,
                                               const char* databaseName, common::MemBlock* block,
                                               uint32_t* size);
// The job's tone-curve set as an "HTTCS000" container (flat sets converted).
[[nodiscard]] common::Status LoadHalftoneTable(uint16_t tableId, const char* databaseName,
                                               const JobSettings* settings, common::MemBlock* block,
                                               uint32_t* size);
// A component's own table as a container; id 0 = none (0, block empty).
[[nodiscard]] common::Status LoadComponentTable(uint16_t tableId, const char* databaseName,
                                                const JobSettings* settings,
                                                common::MemBlock* block, uint32_t* size);
// HT2GetBinParm into the host's 164-byte buffer.
[[nodiscard]] common::Status GetBinParm(uint32_t selector, const JobSettings* settings,
                                        void* binParm);

}  // namespace dotrune
