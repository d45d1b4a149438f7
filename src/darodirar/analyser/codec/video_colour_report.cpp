/*
 * Turns a stream's colour description into report fields in two steps. videoColourOf copies what a
 * parsed SPS states into a videoColour, and videoColourFields writes the presence rows and then
 * each value with its source. The options carry the differences between containers, so callers
 * share one field order.
 */
#include "darodirar/analyser/codec/video_colour_report.h"

#include <string_view>

#include "darodirar/analyser/codec/h264_sps.h"

namespace pomex::darodirar::analyser {

videoColour videoColourOf(const h264SPSInfo& sps) {
  videoColour c;
  if (sps.HasColorRange) c.range.value = sps.ColorRange;
  if (sps.HasColorDescription) {
    c.described = true;
    c.primaries.value = sps.ColorPrimaries;
    c.transfer.value = sps.TransferCharacteristics;
    c.matrix.value = sps.MatrixCoefficients;
  }
  return c;
}

std::vector<videoReportField> videoColourFields(const videoColour& colour, const videoColourOptions& options) {
  std::vector<videoReportField> out;
  const bool present = colour.described || (options.rangeAloneIsDescription && !colour.range.value.empty());
  if (present) {
    out.push_back({"colour_description_present", "Yes", "", ""});
    out.push_back({"colour_description_present_Source", colour.source, "", ""});
  }
  // The search also accepts a mixed source such as "Container / Stream".
  const bool absentSources =
      present && options.absentSourcesFromStream && colour.source.find("Stream") != std::string::npos;
  struct kind {
    std::string_view key;
    std::string_view label;
    // A reference into colour, which is enough because the table lives only for this call.
    const videoColourItem& item;
    bool sourceWhenAbsent;
  };
  const kind kinds[] = {
      {"colour_range", "Color range", colour.range, false},
      {"colour_primaries", "Color primaries", colour.primaries, true},
      {"transfer_characteristics", "Transfer characteristics", colour.transfer, true},
      {"matrix_coefficients", "Matrix coefficients", colour.matrix, false},
  };
  for (const kind& k : kinds) {
    // An item without its own source takes the description's.
    const std::string& source = k.item.source.empty() ? colour.source : k.item.source;
    const std::string sourceKey = std::string(k.key) + "_Source";
    if (!k.item.value.empty()) {
      if (options.textLines) {
        out.push_back({std::string(k.key), k.item.value, std::string(k.label), k.item.value});
      } else {
        out.push_back({std::string(k.key), k.item.value, "", ""});
      }
      out.push_back({sourceKey, source, "", ""});
    } else if (absentSources && k.sourceWhenAbsent) {
      // The value is missing, so only the source row is written; range and matrix get no row at
      // all in this case.
      out.push_back({sourceKey, source, "", ""});
    }
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
