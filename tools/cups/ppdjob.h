// The job a print filter is asked for: the PPD's marked choices (its
// defaults, then the job's options) and the IPP attributes print-quality,
// print-color-mode and media-type, read into a set request and dotprint's
// job options.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <string>

#include "joboptions.h"
#include "paramsetcatalog.h"
#include "printoptions.h"

namespace printopts {

// `ppd` has the job's options marked. False with *error naming the option
// and value the model cannot take, or the PPD's fault.
bool ReadJob(ppd_file_t* ppd, int optionCount, cups_option_t* options,
             const dotprint::CatalogModel& model, Request* request, dotprint::Options* job,
             std::string* error);

}  // namespace printopts
