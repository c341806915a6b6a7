// dotprint's raster input: every page of a CUPS or PWG raster file, each into
// DIR/page<N>/ (dot planes, preview, summary), and all pages' dots into
// DIR/dots.ras as the print filter writes them, so a queue's job can be
// reproduced from its raster.
#pragma once

#include <string>

#include "joboptions.h"
#include "paramsetcatalog.h"

namespace dotprint {

// The exit status of the command: 0, or 1 after a message on stderr.
int PrintRasterFile(const Options& options, const Catalog& catalog, const std::string& databaseName,
                    const std::string& databaseDir);

}  // namespace dotprint
