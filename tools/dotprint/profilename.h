// The profile name as the colour library reports it for a job: what a host
// would show, which need not be either name the parameter set stores (a set
// with search data answers from there).
#pragma once

#include <string>

#include "chromexa.h"
#include "paramsetcatalog.h"

namespace dotprint {

// WC4GetProfileName of a ready context, up to its 24 bytes.
std::string ProfileNameOf(ColorContext* context);

// The name for the job of `set` with default options on the database
// `databaseName` in `databaseDir`; empty when the colour library does not
// start for it.
std::string ProfileNameOfSet(const CatalogModel& model, const CatalogSet& set,
                             const std::string& databaseName, const std::string& databaseDir);

}  // namespace dotprint
