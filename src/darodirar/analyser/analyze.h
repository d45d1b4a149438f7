// One analysis of one file, from its path to a finished report: open, read the head, name the
// container, widen to a numbered or title set, write the General base fields, run the one
// container pass the format selects, then the finishing steps every format shares.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// What one analysis cost in reads of the analysed file.
struct analysisStats {
  uint64_t bytesRead = 0;
  bool budgetReached = false;
};

// Fails only when the file's status cannot be read or the file cannot be opened (the system's
// error, unwrapped), when ctx is done before the analysis ends, or when the format's parser is
// not built. A file its parser cannot read is no error: its report holds the General base fields.
Result<Report> AnalyzeFileWithOptions(const Context& ctx, const std::string& path, AnalyzeOptions options,
                                      analysisStats* stats = nullptr);

}  // namespace pomex::darodirar::analyser
