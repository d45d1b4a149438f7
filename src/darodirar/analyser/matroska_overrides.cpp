/*
 * Applies maps of corrected values to one stream's seed, leaving the actual edits to the seed
 * editing helpers. The variants differ in where a value shows: as an ordinary field, in JSON only,
 * as a member of the extra object, or as a duration with its own number of decimals.
 */
#include "darodirar/analyser/matroska_overrides.h"

#include <set>
#include <vector>

#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

// std::map already iterates in ascending byte order of its keys.
void replaceMatroskaCanonicalOverrides(Stream* stream, const std::map<std::string, std::string>& values) {
  if (stream == nullptr) return;
  for (const auto& [name, value] : values) replaceCanonicalSeedFill(stream, name, value, "", "");
}

void replaceMatroskaCanonicalJSONOnlyOverrides(Stream* stream, const std::map<std::string, std::string>& values) {
  if (stream == nullptr) return;
  for (const auto& [name, value] : values) replaceCanonicalSeedJSONOnly(stream, name, value);
}

// Existing keys are collected first so that no member is added twice. With A present and values
// for A and B, only B is appended, then both go through the replacement.
void setMatroskaJSONExtras(Stream* stream, const std::map<std::string, std::string>& values) {
  if (stream == nullptr || values.empty()) return;
  std::set<std::string> present;
  for (const fieldEntry& e : stream->canonicalSeed) {
    if (!isStructuredMatch(e, "extra")) continue;
    if (e.Node && e.Node->Kind == structuredNodeObject) {
      for (const structuredMember& m : e.Node->Object) present.insert(m.Key);
    }
    break;
  }
  std::vector<structuredMember> added;
  for (const auto& [key, value] : values) {
    // An empty value never creates a member, but it still reaches the replacement below.
    if (!value.empty() && !present.contains(key)) added.push_back({key, stringNode(value)});
  }
  appendCanonicalSeedObjectMembers(stream, "extra", added);
  replaceCanonicalSeedObjectValues(stream, "extra", values);
}

// Text that does not convert to milliseconds leaves Duration as it was.
void replaceMatroskaDurationProjection(Stream* stream, std::string_view seconds, uint8_t decimals) {
  const std::optional<std::string> ms = decimalSecondsToMilliseconds(seconds);
  if (!ms) return;
  replaceCanonicalSeedProjection(stream, "Duration", *ms, seconds, "", "");
  if (stream == nullptr || decimals == 0) return;
  // The projection must be stored first, because the decimals are set on the first Duration entry
  // found.
  for (fieldEntry& e : stream->canonicalSeed) {
    if (isStructuredMatch(e, "Duration")) {
      e.StructuredDecimals = decimals;
      break;
    }
  }
}

}  // namespace pomex::darodirar::analyser
