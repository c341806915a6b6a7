// The JSON summary of a job: input, settings, the parameter set chosen, ink
// coverage per channel, time per stage and peak memory.
#pragma once

#include <string>

#include "joboptions.h"
#include "pipeline.h"
#include "rowsource.h"

namespace dotprint {

std::string SummaryJson(const Options& options, const RowSource& source, const JobChoice& choice,
                        const PipelineResult& result, int threads);

// Peak resident memory of this process in KiB.
long PeakResidentKiB();

}  // namespace dotprint
