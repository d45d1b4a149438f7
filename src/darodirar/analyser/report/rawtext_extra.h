// A stream's "extra" object in the raw text report: finding it, the raw value of a plain member,
// and the conformance members flattened into indented raw fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

struct rawTextDerivedField {
  std::string Label;
  std::string Value;

  bool operator==(const rawTextDerivedField&) const = default;
};

struct rawTextExtraLookup {
  structuredNode Node;
  bool Found = false;
};

// The first canonical structured "extra" object row, else the last projected one.
rawTextExtraLookup rawTextExtraNode(const storedStream& stream);
std::string rawTextExtraValue(std::string_view key, std::string_view text);
std::vector<rawTextDerivedField> rawTextConformanceFields(const structuredNode& node);
std::vector<rawTextDerivedField> rawTextConformanceInfoFields(const structuredNode& node);

}  // namespace pomex::darodirar::analyser
