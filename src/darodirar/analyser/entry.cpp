/*
 * Gathers analysis options into one record and hands it to the analyser, and sends finished
 * reports to the writer of the requested format. The format name is normalised first, so each
 * comparison is made against upper case text. Formats without a writer here get a constant
 * document that does not depend on the reports.
 */
#include "darodirar/analyser/entry.h"

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/report/csv_writer.h"
#include "darodirar/analyser/report/html_writer.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/text_report.h"
#include "darodirar/analyser/report/xml_writer.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kPBCoreDocument = "<pbcoreDescriptionDocument></pbcoreDescriptionDocument>";
constexpr std::string_view kEBUCoreDocument = "<ebuCoreMain></ebuCoreMain>";
constexpr std::string_view kGraphDotDocument = "digraph darodirar {}";
constexpr std::string_view kGraphSVGDocument = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

}  // namespace

Result<Report> AnalyzeFile(const Context& ctx, const std::string& path, const std::vector<AnalyzeOption>& options) {
  AnalyzeOptions record;
  // All options edit the same record, so where two set the same member the later one wins.
  for (const AnalyzeOption& option : options) {
    if (option) option(&record);
  }
  return AnalyzeFileWithOptions(ctx, path, record);
}

std::string normalizeOutputFormat(std::string_view format) { return strings::ToUpper(strings::TrimSpace(format)); }

Result<std::string> RenderWithOptions(const std::vector<Report>& reports, std::string_view format,
                                      std::string_view text_option) {
  const std::string name = normalizeOutputFormat(format);
  // A name made only of blanks is empty after trimming and therefore also means text.
  if (name.empty() || name == "TEXT") return RenderTextWithOptions(reports, text_option);
  if (name == "JSON") return RenderJSON(reports);
  if (name == "XML" || name == "OLDXML") return RenderXML(reports);
  if (name == "HTML") return RenderHTML(reports);
  if (name == "CSV") return RenderCSV(reports);
  if (name == "PBCORE" || name == "PBCORE2") return std::string(kPBCoreDocument);
  if (name == "EBUCORE" || name == "EBUCORE_JSON") return std::string(kEBUCoreDocument);
  if (name == "GRAPH_DOT") return std::string(kGraphDotDocument);
  if (name == "GRAPH_SVG") return std::string(kGraphSVGDocument);
  // The message quotes the name as the caller passed it, not the normalised form.
  return Unexpected(Errorf("output format not implemented: %s", OutputFormat(format)));
}

}  // namespace pomex::darodirar::analyser
