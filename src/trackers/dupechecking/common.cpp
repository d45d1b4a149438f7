/*
 * Turns loosely written input into the forms the dupe searches compare and report: tracker ids,
 * rule failures, skip notes, found entries and settings. Text is trimmed before it is tested, so a
 * value of blanks counts as missing. Skip notes make a round trip, written by noteSkip and read
 * back by parseSkipReason through the same prefix. The functions keep no state apart from the
 * patterns, which are compiled on first use and then shared.
 */
#include "trackers/dupechecking/common.h"

#include <algorithm>
#include <set>

#include "base/strings.h"

namespace pomex::trackers::dupechecking {

std::string normalizeTracker(std::string_view tracker) { return strings::ToUpper(strings::TrimSpace(tracker)); }

std::string noteSkip(std::string_view reason) {
  return std::string(kSkipNotePrefix) + std::string(strings::TrimSpace(reason));
}

ruleSkip skipReason(std::string_view tracker, const api::PreparedMetadata& meta) {
  ruleSkip out;
  // The key is matched exactly, without normalizing, so the caller must pass the id in the form
  // the failures were stored under.
  auto it = meta.TrackerRuleFailures.find(std::string(tracker));
  if (it == meta.TrackerRuleFailures.end() || it->second.empty()) return out;
  // The set sorts the rules and drops repeats, while the reasons stay in a vector to keep their
  // order and repeats. Failures R2/"A" and R1/"B" give rules R1, R2 and the reason "rule check
  // failed: A; B".
  std::set<std::string> rules;
  std::vector<std::string> reasons;
  bool blocking = false;
  for (const api::RuleFailure& f : it->second) {
    // Only the exact lower-case "warning" is advisory; anything else blocks.
    if (f.Severity == "warning") continue;
    // Tracked apart from the two lists, because a failure with neither rule nor reason must still
    // block; it then yields the bare "rule check failed".
    blocking = true;
    std::string rule(strings::TrimSpace(f.Rule));
    if (!rule.empty()) rules.insert(rule);
    std::string reason(strings::TrimSpace(f.Reason));
    if (!reason.empty()) {
      reasons.push_back(std::move(reason));
    } else if (!rule.empty()) {
      reasons.push_back(rule);
    }
  }
  if (!blocking) return out;
  out.rules.assign(rules.begin(), rules.end());
  out.reason = reasons.empty() ? "rule check failed" : "rule check failed: " + strings::Join(reasons, "; ");
  return out;
}

std::vector<api::DupeEntry> trimEntries(std::vector<api::DupeEntry> entries) {
  std::vector<api::DupeEntry> out;
  out.reserve(entries.size());
  // The entries are this function's own copy, so they can be trimmed in place and moved out. Other
  // text fields, such as SizeText, keep their blanks.
  for (api::DupeEntry& e : entries) {
    for (std::string* s : {&e.Name, &e.Link, &e.Download, &e.ID, &e.Type, &e.Res}) {
      *s = std::string(strings::TrimSpace(*s));
    }
    if (!e.Name.empty()) out.push_back(std::move(e));
  }
  return out;
}

std::pair<std::string, bool> parseSkipReason(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    std::string_view trimmed = strings::TrimSpace(note);
    // Trimming also takes the prefix's own trailing space, so a bare "skip: " shrinks to five
    // characters and is passed over here. The check also keeps the substr below within the note.
    if (trimmed.size() < kSkipNotePrefix.size()) continue;
    if (strings::ToLower(trimmed.substr(0, kSkipNotePrefix.size())) != kSkipNotePrefix) continue;
    std::string_view rest = strings::TrimSpace(trimmed.substr(kSkipNotePrefix.size()));
    if (!rest.empty()) return {std::string(rest), true};
  }
  return {"", false};
}

std::vector<api::DupeEntry> stringsToDupeEntries(const std::vector<std::string>& names) {
  std::vector<api::DupeEntry> out;
  for (const std::string& n : names) {
    std::string_view name = strings::TrimSpace(n);
    if (name.empty()) continue;
    api::DupeEntry e;
    e.Name = std::string(name);
    out.push_back(std::move(e));
  }
  return out;
}

std::pair<config::TrackerConfig, bool> trackerCfg(std::string_view tracker, const config::Config& cfg) {
  std::string id = normalizeTracker(tracker);
  const auto& table = cfg.Trackers.Trackers;
  if (id.empty() || table.empty()) return {{}, false};
  // The exact upper-case key wins over keys in another case; the walk below is the fallback for a
  // key such as "ptp".
  if (auto it = table.find(id); it != table.end()) return {it->second, true};
  for (const auto& [key, value] : table) {
    if (strings::EqualFold(key, id)) return {value, true};
  }
  return {{}, false};
}

namespace {

// The pointer to member picks which credential is required, so the API key and passkey lookups
// share one rule: an unknown tracker and a blank credential both come back as not found.
trackerCfgKey trackerCfgWithField(std::string_view tracker, const config::Config& cfg,
                                  std::string config::TrackerConfig::*field) {
  auto [tc, found] = trackerCfg(tracker, cfg);
  if (!found) return {};
  std::string key(strings::TrimSpace(tc.*field));
  if (key.empty()) return {};
  return {std::move(tc), std::move(key), true};
}

}  // namespace

trackerCfgKey trackerCfgWithAPIKey(std::string_view tracker, const config::Config& cfg) {
  return trackerCfgWithField(tracker, cfg, &config::TrackerConfig::APIKey);
}

trackerCfgKey trackerCfgWithPasskey(std::string_view tracker, const config::Config& cfg) {
  return trackerCfgWithField(tracker, cfg, &config::TrackerConfig::Passkey);
}

const Regexp& seasonPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)[s](\d{1,2}))");
  return re;
}
const Regexp& episodePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)[e](\d{1,3}))");
  return re;
}
const Regexp& dailyDatePattern() {
  // The separators need not match each other, and month and day may have one digit: "2020.1-05"
  // gives 2020, 1 and 05. Their ranges are not checked.
  static const Regexp re = Regexp::MustCompile(R"((?i)\b((?:19|20)\d{2})[.\-_/\s](\d{1,2})[.\-_/\s](\d{1,2})\b)");
  return re;
}
const Regexp& episodeTagPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)e\d{2})");
  return re;
}
const Regexp& sizePattern() {
  // Group 1 is the number and group 2 the unit, so "1.5 GiB" gives "1.5" and "GiB". A plain "b"
  // matches too, since the letters before it are optional.
  static const Regexp re = Regexp::MustCompile(R"((?i)(\d+(?:\.\d+)?)\s*([kmgt]?i?b))");
  return re;
}

}  // namespace pomex::trackers::dupechecking
