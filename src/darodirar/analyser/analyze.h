// One analysis of one file, from its path to a finished report: open, read the head, name the
// container, widen to a numbered or title set, write the General base fields, run the one
// container pass the format selects, then the finishing steps every format shares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "darodirar/analyser/analysis_state.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// What one analysis cost in reads of the analysed file.
struct analysisStats {
  uint64_t bytesRead = 0;
  bool budgetReached = false;  // a read was cut by its window's limit
  std::vector<std::string> cutWindows;
};

// The steps before the container pass: status, open, head, format, numbered or title set and
// the General base fields. The state points at the file, which the result owns.
struct openedAnalysis {
  std::unique_ptr<mediaFile> file;
  analysisState state;
};
Result<openedAnalysis> beginAnalysis(const Context& ctx, const std::string& path, AnalyzeOptions options);

// Fails only when the file's status cannot be read or the file cannot be opened (the system's
// error, unwrapped), when ctx is done before the analysis ends, or when the format's parser is
// not built. A file its parser cannot read is no error: its report holds the General base fields.
Result<Report> AnalyzeFileWithOptions(const Context& ctx, const std::string& path, AnalyzeOptions options,
                                      analysisStats* stats = nullptr);

}  // namespace pomex::darodirar::analyser
