// A PPD for one model of a parameter database: CUPS raster input routed to
// the dot filter, an option per choice the model's parameter sets
// distinguish, constraints for the pairs of choices no set serves, the
// colour adjustments, and where the database is.
#pragma once

#include <string>

#include "paramsetcatalog.h"

namespace printopts {

// `databasePath` is written into the PPD as the filter's database; it should
// be absolute, as the filter runs in the spooler's directory.
std::string WritePpd(const dotprint::CatalogModel& model, const std::string& databasePath);

}  // namespace printopts
