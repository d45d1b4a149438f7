// The analyser's public entry points: analyse one file, and render reports in a named format.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// A format name as the caller passed it.
using OutputFormat = std::string;

// Analyses path with the options applied in order (empty ones skipped); errors pass unchanged.
Result<Report> AnalyzeFile(const Context& ctx, const std::string& path, const std::vector<AnalyzeOption>& options = {});

// "TEXT" (or empty), "JSON", "XML", "OLDXML", "HTML", "CSV", and the fixed empty documents of
// "PBCORE", "PBCORE2", "EBUCORE", "EBUCORE_JSON", "GRAPH_DOT" and "GRAPH_SVG"; any case, blanks
// around it allowed. text_option "raw" selects the raw text form.
Result<std::string> RenderWithOptions(const std::vector<Report>& reports, std::string_view format,
                                      std::string_view text_option);

std::string normalizeOutputFormat(std::string_view format);

}  // namespace pomex::darodirar::analyser
