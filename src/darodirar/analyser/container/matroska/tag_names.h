// Tag names: normalising a tag path and value into report field names, hidden and internal
// tags, and JSON keys (unique ones for "extra" members).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::analyser {

struct matroskaTagField {
  std::string rawName;
  std::string name;
  std::string value;
  int64_t order = 0;
};

std::vector<matroskaTagField> normalizeMatroskaTag(const std::vector<std::string>& path, std::string_view value);
std::string sanitizeMatroskaTagValue(std::string_view text);
bool matroskaTagLooksTechnical(std::string_view value);
bool matroskaTagSuppressesSubtree(const std::vector<std::string>& path, std::string_view value);
bool matroskaTagIsInternal(std::string_view raw_name, std::string_view kind);
std::string darodIrarJSONName(std::string_view name);
std::string matroskaDynamicJSONName(std::string_view name, std::set<std::string>* used);

}  // namespace pomex::darodirar::analyser
