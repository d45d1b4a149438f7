/*
 * Turns requested, default and removed tracker ids into the list to work with, then filters that
 * list and words the reasons for what drops out. Ids are normalised first, since the list
 * operations and the lookups of failures and blocks compare keys exactly. The public resolvers
 * build the list, take out the removed ids and finally drop unknown trackers. Rule failures and
 * blocks are separate filters, with matching functions that explain a refusal as text. Tracker
 * settings are looked up by id at the end, with optional overrides laid over a copy.
 */
#include "trackers/selection.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "trackers/catalog.h"

namespace pomex::trackers {

// Keeps the first of equal ids in input order, with equality judged on the normalised form. Ids
// that normalise to nothing are dropped.
std::vector<std::string> normalizeTrackers(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& id : ids) {
    std::string key = NormalizeTrackerID(id);
    if (key.empty() || !seen.insert(key).second) continue;
    out.push_back(std::move(key));
  }
  return out;
}

namespace {

// The base must already be normalised: the removed ids are normalised here, but the base is
// compared as it stands, and an id in another spelling would stay in.
std::vector<std::string> removeTrackers(std::vector<std::string> base, const std::vector<std::string>& removed) {
  if (base.empty() || removed.empty()) return base;
  std::vector<std::string> drop = normalizeTrackers(removed);
  std::erase_if(base, [&](const std::string& id) { return std::find(drop.begin(), drop.end(), id) != drop.end(); });
  return base;
}

}  // namespace

// Requested ids replace the defaults entirely. The choice looks at the list as given, so a
// non-empty request that normalises to nothing does not bring the defaults back.
std::vector<std::string> resolveTrackers(const std::vector<std::string>& requested,
                                         const std::vector<std::string>& removed, const config::Config& cfg) {
  std::vector<std::string> base =
      requested.empty() ? normalizeTrackers(cfg.Trackers.DefaultTrackers) : normalizeTrackers(requested);
  return removeTrackers(std::move(base), removed);
}

// Requested ids are added to the defaults instead of replacing them: defaults A, B with a request
// of B, C give A, B, C. Removal comes last, so it takes out defaults and requested ids alike.
std::vector<std::string> resolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg) {
  std::vector<std::string> base = normalizeTrackers(cfg.Trackers.DefaultTrackers);
  if (!requested.empty()) base = mergeTrackers(base, normalizeTrackers(requested));
  return removeTrackers(std::move(base), removed);
}

// Compares the ids as they stand, so both lists should be normalised beforehand. With an empty
// second list the first is returned unchanged, without the check for blanks and duplicates.
std::vector<std::string> mergeTrackers(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  if (second.empty()) return first;
  std::vector<std::string> out;
  for (const auto* list : {&first, &second})
    for (const std::string& id : *list)
      if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

// A tracker is known when the catalog gives its key a kind. The result holds normalised keys,
// while the log shows the id as it was passed in. Duplicates are not removed here.
std::vector<std::string> filterKnownTrackers(const std::vector<std::string>& ids, api::Logger* logger) {
  if (ids.empty()) return ids;
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    std::string key = NormalizeTrackerID(id);
    if (key.empty()) continue;
    if (!TrackerKind(key).empty()) {
      out.push_back(std::move(key));
    } else if (logger) {
      // The logger is optional; without one the unknown id is dropped silently.
      logger->Infof("trackers: unknown tracker %q, skipping", id);
    }
  }
  return out;
}

// Failures are looked up by normalised id, so the map keys must be in that form, but the ids
// returned keep their given spelling. With ignore set the list passes through untouched.
std::vector<std::string> filterTrackersByRuleFailures(
    const std::vector<std::string>& ids, const std::map<std::string, std::vector<api::RuleFailure>>& failures,
    bool ignore, api::Logger* logger) {
  if (ignore || ids.empty() || failures.empty()) return ids;
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    std::string key = NormalizeTrackerID(id);
    auto it = failures.find(key);
    bool blocked = false;
    if (it != failures.end()) {
      for (const api::RuleFailure& f : it->second) {
        // Warnings never block. There is no early exit after a blocking failure, so the log names
        // each one and not just the first.
        if (f.Severity == "warning") continue;
        blocked = true;
        if (logger) logger->Warnf("trackers: skipping %s due to rule failure %s (%s)", key, f.Rule, f.Reason);
      }
    }
    if (!blocked) out.push_back(id);
  }
  return out;
}

// Uses the same test as filterTrackersByRuleFailures, with warnings skipped and the ignore flag
// honoured, so the text agrees with the filter. An empty string means no refusal.
std::string trackerRuleRefusal(std::string_view id, const api::PreparedMetadata& meta) {
  if (meta.IgnoreTrackerRuleFailures) return "";
  auto it = meta.TrackerRuleFailures.find(NormalizeTrackerID(id));
  if (it == meta.TrackerRuleFailures.end()) return "";
  std::vector<std::string> parts;
  for (const api::RuleFailure& f : it->second) {
    if (f.Severity == "warning") continue;
    std::string rule(strings::TrimSpace(f.Rule));
    std::string reason(strings::TrimSpace(f.Reason));
    // Gives "rule: reason" when both are filled, or whichever one is there.
    parts.push_back(reason.empty() ? rule : rule.empty() ? reason : rule + ": " + reason);
  }
  return strings::Join(parts, "; ");
}

// Puts the rule refusal first and the block reasons after it, as in "rule: reason; blocked: x". An
// empty result means neither applies. The ignore flag silences the rule part but not the blocks.
std::string trackerTurnedAwayReason(std::string_view id, const api::PreparedMetadata& meta) {
  std::string key = NormalizeTrackerID(id);
  std::vector<std::string> parts;
  if (std::string rules = trackerRuleRefusal(id, meta); !rules.empty()) parts.push_back(std::move(rules));
  if (auto it = meta.BlockedTrackers.find(key); it != meta.BlockedTrackers.end() && !it->second.empty()) {
    std::string blocks = formatTrackerBlockReasons(it->second);
    if (!blocks.empty()) parts.push_back("blocked: " + blocks);
  }
  return strings::Join(parts, "; ");
}

std::string trackersTurnedAwayReasons(const std::vector<std::string>& ids, const api::PreparedMetadata& meta) {
  std::vector<std::string> parts;
  for (const std::string& id : ids) {
    std::string why = trackerTurnedAwayReason(id, meta);
    // Trackers without a reason are left out, so an empty result means none of the ids was turned
    // away.
    if (!why.empty()) parts.push_back(NormalizeTrackerID(id) + ": " + why);
  }
  return strings::Join(parts, "; ");
}

std::vector<std::string> filterTrackersByBlocks(
    const std::vector<std::string>& ids, const std::map<std::string, std::vector<api::TrackerBlockReason>>& blocks,
    api::Logger* logger) {
  if (ids.empty() || blocks.empty()) return ids;
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    std::string key = NormalizeTrackerID(id);
    if (key.empty()) continue;
    auto it = blocks.find(key);
    // A key with an empty list of reasons is not a block, and the id is kept in its given
    // spelling.
    if (it == blocks.end() || it->second.empty()) {
      out.push_back(id);
      continue;
    }
    if (logger) logger->Warnf("trackers: skipping %s due to blocked state (%s)", key, formatTrackerBlockReasons(it->second));
  }
  return out;
}

// Drops repeated reasons and keeps their first order. If nothing readable is left the word
// "blocked" is returned, so the result is never empty.
std::string formatTrackerBlockReasons(const std::vector<api::TrackerBlockReason>& reasons) {
  std::vector<std::string> distinct;
  for (const std::string& r : reasons)
    if (std::find(distinct.begin(), distinct.end(), r) == distinct.end()) distinct.push_back(r);
  std::vector<std::string> parts;
  for (const std::string& r : distinct) {
    std::string t(strings::TrimSpace(r));
    if (!t.empty()) parts.push_back(std::move(t));
  }
  return parts.empty() ? std::string("blocked") : strings::Join(parts, ", ");
}

std::vector<std::string> ResolveTrackers(const std::vector<std::string>& requested,
                                         const std::vector<std::string>& removed, const config::Config& cfg,
                                         api::Logger* logger) {
  // The catalog check runs after the removal, so an unknown id that was also removed is not
  // logged.
  return filterKnownTrackers(resolveTrackers(requested, removed, cfg), logger);
}

std::vector<std::string> ResolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg, api::Logger* logger) {
  return filterKnownTrackers(resolveTrackersWithDefaults(requested, removed, cfg), logger);
}

// A missing entry gives a default config, which a caller cannot tell from an entry holding default
// values.
config::TrackerConfig trackerConfigFor(std::string_view id, const config::Config& cfg) {
  const auto& table = cfg.Trackers.Trackers;
  std::string key(strings::TrimSpace(id));
  if (table.empty() || key.empty()) return {};
  // Exact lookups come first, so an entry spelled as asked wins over one differing in case. The
  // scan below catches mixed-case keys.
  for (const std::string& k : {key, strings::ToLower(key), strings::ToUpper(key)}) {
    auto it = table.find(k);
    if (it != table.end()) return it->second;
  }
  for (const auto& [k, v] : table)
    if (strings::EqualFold(k, key)) return v;
  return {};
}

// An unset override leaves the setting alone, while a set one wins even when it is false. A
// channel of blanks is trimmed to empty and so clears the configured channel.
config::TrackerConfig applyTrackerConfigOverrides(config::TrackerConfig tc, const api::TrackerConfigOverrides& o) {
  if (o.Anon) tc.Anon = *o.Anon;
  if (o.Draft) tc.Draft = *o.Draft;
  if (o.ModQ) tc.ModQ = *o.ModQ;
  if (o.Channel) tc.Channel = std::string(strings::TrimSpace(*o.Channel));
  return tc;
}

}  // namespace pomex::trackers
