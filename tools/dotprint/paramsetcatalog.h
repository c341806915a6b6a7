// The parameter sets a database offers: every model's parameter set table
// (key 8), read through the libraries' own directory and table checks, for
// --list and for choosing the settings that select a set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "jobsettings.h"

namespace dotprint {

struct CatalogComponent {
  uint32_t flags = 0;
  uint32_t levels = 0;
  uint32_t outputBits = 0;  // 0 = not halftoned
  uint32_t tableId = 0;
  uint32_t methodCode = 0;
  uint32_t selector = 0;
};

struct CatalogSet {
  uint32_t identifier = 0;
  int32_t lutIdDefault = 0, lutIdMethod2 = 0, lutIdMethod3 = 0, inkLutId = 0;
  int32_t halftoneTableId = 0;
  std::array<CatalogComponent, 8> components{};
  std::string profileName1, profileName2;
};

struct CatalogModel {
  int modelId = 0;
  int kind = 0;  // 0, 1 or 2; other kinds are listed with no sets
  uint32_t formatFlags = 0;
  std::vector<CatalogSet> sets;
};

struct Catalog {
  std::vector<CatalogModel> models;
};

// Reads every parameter set table of the file. False with *error naming the
// place when the file cannot be read or a table does not fit its entry.
bool ReadCatalog(const std::string& path, Catalog* catalog, std::string* error);
// The same for a file already in memory; `path` names it in messages.
bool ReadCatalogBytes(const std::vector<uint8_t>& file, const std::string& path, Catalog* catalog,
                      std::string* error);

// The settings fields that make the libraries select `set` of `model`:
// printMode, printModeFlag and the selectors, taken apart from the identifier.
void ApplyIdentifier(const CatalogModel& model, const CatalogSet& set, JobSettings* settings);

// Identifier that `settings` select in a table of `kind`.
uint32_t IdentifierOf(int kind, const JobSettings& settings);

// Words for the listing.
std::string MethodName(uint32_t methodCode);
int ActiveComponents(const CatalogSet& set);
int LargestOutputBits(const CatalogSet& set);
// `profileName`: what the colour library reports for the set (ProfileNameOfSet).
std::string DescribeSet(const CatalogModel& model, const CatalogSet& set,
                        const std::string& profileName);

}  // namespace dotprint
