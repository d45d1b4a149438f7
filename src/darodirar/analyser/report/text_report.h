// The DarodIrar text report: one block per section, labels padded to a fixed column, and a
// closing line naming the library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

inline constexpr size_t textLabelWidth = 41;

struct textStreamProjection {
  StreamKind Kind;
  std::vector<Field> Fields;
};

struct textProjection {
  std::string Ref;
  std::vector<textStreamProjection> Streams;
};

// options "raw" (any case, blanks around it) selects the raw text report.
std::string RenderTextWithOptions(const std::vector<Report>& reports, std::string_view options);
textProjection projectTextReport(const Report& report);
textProjection projectTextStore(const fieldStore* store, std::string_view fallback_path);
void writeFields(std::string& buffer, std::string_view title, const std::vector<Field>& fields);
std::string reportByLine(size_t width);

// The raw text report (written with the raw text projection).
std::string renderRawText(const std::vector<Report>& reports);

}  // namespace pomex::darodirar::analyser
