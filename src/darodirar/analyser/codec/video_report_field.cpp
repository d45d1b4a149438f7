/*
 * Hands a decided field list to a stream builder in list order; the key is tested first, so a
 * field with neither key nor label goes to Text.
 */
#include "darodirar/analyser/codec/video_report_field.h"

#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

void applyVideoReportFields(canonicalStreamBuilder& b, const std::vector<videoReportField>& fields) {
  for (const videoReportField& f : fields) {
    if (f.key.empty()) {
      b.Text(f.label, f.text);
    } else if (f.label.empty()) {
      b.Structured(f.key, f.value);
    } else {
      b.Fill(f.key, f.value, f.label, f.text);
    }
  }
}

}  // namespace pomex::darodirar::analyser
