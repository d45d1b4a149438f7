// The block and rule-failure marks that enrichment steps put on a record and take off again.
#include <set>

#include "base/strings.h"
#include "metadata/media_details.h"

namespace pomex::metadata {

// Keeps per-tracker marks in two maps, one of block reasons and one of rule failures. The add
// functions change the caller's map under a trimmed, upper-case id, so " bhd " and "BHD" share an
// entry, while the remove functions return a filtered copy and leave their input alone.
// uniqueUpperTrackers gives a list of ids the same folding.
void addMetadataTrackerBlockReason(blockMap& m, std::string_view tracker, std::string_view reason) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  if (id.empty() || strings::TrimSpace(reason).empty()) return;
  auto& list = m[id];
  for (const auto& r : list) {
    if (r == reason) return;
  }
  list.emplace_back(reason);
}

void addMetadataTrackerRuleFailure(ruleFailureMap& m, std::string_view tracker, std::string_view rule,
                                   std::string_view reason) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  std::string_view ru = strings::TrimSpace(rule), re = strings::TrimSpace(reason);
  if (id.empty() || (ru.empty() && re.empty())) return;
  // The lookup creates the entry, so blank input has to be turned away first or an empty list
  // would stay behind.
  auto& list = m[id];
  for (const auto& f : list) {
    // Case and outer blanks are ignored here, unlike the exact match for block reasons; the
    // wording stored first stays.
    if (strings::EqualFold(strings::TrimSpace(f.Rule), ru) && strings::EqualFold(strings::TrimSpace(f.Reason), re)) {
      return;
    }
  }
  api::RuleFailure f;
  f.Rule = std::string(ru);
  f.Reason = std::string(re);
  list.push_back(std::move(f));
}

blockMap removeTrackerBlockReason(const blockMap& m, std::string_view reason) {
  blockMap out;
  for (const auto& [id, reasons] : m) {
    std::vector<api::TrackerBlockReason> kept;
    for (const auto& r : reasons) {
      if (r != reason) kept.push_back(r);
    }
    // A tracker whose list was already empty disappears too, whatever reason was asked for.
    if (!kept.empty()) out.emplace(id, std::move(kept));
  }
  return out;
}

ruleFailureMap removeTrackerRule(const ruleFailureMap& m, std::string_view rule) {
  ruleFailureMap out;
  std::string_view want = strings::TrimSpace(rule);
  for (const auto& [id, failures] : m) {
    std::vector<api::RuleFailure> kept;
    for (const auto& f : failures) {
      if (!strings::EqualFold(strings::TrimSpace(f.Rule), want)) kept.push_back(f);
    }
    if (!kept.empty()) out.emplace(id, std::move(kept));
  }
  return out;
}

std::vector<std::string> uniqueUpperTrackers(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& raw : ids) {
    std::string id = strings::ToUpper(strings::TrimSpace(raw));
    // The set spots repeats while the vector keeps the order of first appearance.
    if (id.empty() || !seen.insert(id).second) continue;
    out.push_back(std::move(id));
  }
  return out;
}

}  // namespace pomex::metadata
