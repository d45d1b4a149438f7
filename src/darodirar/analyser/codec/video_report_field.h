// One report field a codec writer decides and a container applies.
#pragma once

#include <string>
#include <vector>

namespace pomex::darodirar::analyser {

// A structured value, and a text line when label is set.
struct videoReportField {
  std::string key;
  std::string value;
  std::string label;
  std::string text;
};

class canonicalStreamBuilder;
// Applies fields to a report stream being built: a field without a key is a text line only,
// one without a label a structured value only, any other a fill of both.
void applyVideoReportFields(canonicalStreamBuilder& builder, const std::vector<videoReportField>& fields);

}  // namespace pomex::darodirar::analyser
