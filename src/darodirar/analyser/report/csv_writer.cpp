/*
 * Renders each report as CSV sections: the report is projected to text streams, the first is
 * written under its plain kind and the rest under titles from numberedSectionTitles. A report
 * whose projection has no streams adds nothing to the output.
 */
#include "darodirar/analyser/report/csv_writer.h"

#include "darodirar/analyser/report/escaping.h"
#include "darodirar/analyser/report/html_writer.h"
#include "darodirar/analyser/report/text_report.h"

namespace pomex::darodirar::analyser {

void writeCSVFields(std::string& out, std::string_view title, const std::vector<Field>& fields) {
  out.append(title);
  out.push_back('\n');
  for (const Field& field : fields) {
    out += field.Name;
    out.push_back(',');
    out += safeCSVOutputValue(field.Value);
    out.push_back('\n');
  }
  out.push_back('\n');
}

std::string RenderCSV(const std::vector<Report>& reports) {
  std::string out;
  for (const Report& report : reports) {
    const textProjection projection = projectTextReport(report);
    if (projection.Streams.empty()) continue;
    writeCSVFields(out, projection.Streams.front().Kind, projection.Streams.front().Fields);
    std::vector<StreamKind> kinds;
    for (size_t i = 1; i < projection.Streams.size(); ++i) kinds.push_back(projection.Streams[i].Kind);
    const std::vector<std::string> titles = numberedSectionTitles(kinds, "%s,%d", false);
    // kinds was filled from stream 1 on, so the title of stream i sits at i - 1.
    for (size_t i = 1; i < projection.Streams.size(); ++i) {
      writeCSVFields(out, titles[i - 1], projection.Streams[i].Fields);
    }
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
