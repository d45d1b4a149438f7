/*
 * Chooses the preferred image host under a tracker's policy and normalizes usage scopes and
 * description group keys. Scopes come out as "global" or "tracker:" plus a normalized id, and the
 * key parser uses the same scope rules, so both can be compared as text.
 */
#include "trackers/description_assets.h"

#include <algorithm>

#include "base/strings.h"
#include "base/tracker_id.h"

namespace pomex::trackers {

imageHostPolicy effectiveImageHostSelectionPolicy(const std::vector<std::string>& preferredHosts,
                                                  imageHostPolicy policy) {
  std::string host;
  for (const std::string& h : preferredHosts) {
    host = strings::ToLower(strings::TrimSpace(h));
    if (!host.empty()) break;
  }
  if (host.empty()) return policy;
  // An empty allowed list permits every host.
  bool allowed = policy.allowed.empty() ||
                 std::any_of(policy.allowed.begin(), policy.allowed.end(),
                             [&](const std::string& a) { return strings::EqualFold(strings::TrimSpace(a), host); });
  if (!allowed) return policy;
  // The host goes first and its old entry is skipped: with "b" chosen, {"a", "B"} becomes {"b",
  // "a"}.
  std::vector<std::string> preferred{host};
  for (const std::string& p : policy.preferred)
    if (!strings::EqualFold(p, host)) preferred.push_back(p);
  policy.preferred = std::move(preferred);
  return policy;
}

std::string trackerImageUsageScope(std::string_view tracker) {
  std::string id = NormalizeTrackerID(tracker);
  return id.empty() ? std::string("global") : "tracker:" + id;
}

std::string normalizeUsageScope(std::string_view scope) {
  std::string_view s = strings::TrimSpace(scope);
  if (s.empty() || strings::EqualFold(s, "global")) return "global";
  constexpr std::string_view prefix = "tracker:";
  // The prefix matches in any case, and a bare "tracker:" falls back to "global".
  if (s.size() >= prefix.size() && strings::EqualFold(s.substr(0, prefix.size()), prefix))
    return trackerImageUsageScope(strings::TrimSpace(s.substr(prefix.size())));
  // Other scopes are kept with their case.
  return std::string(s);
}

std::tuple<std::string, std::string, std::string> parsePreparationDescriptionGroupKey(std::string_view key) {
  std::string_view k = strings::TrimSpace(key);
  if (k.empty()) return {"", "", "global"};
  // With at most three parts, any further "|" stays inside the scope.
  std::vector<std::string> parts = strings::SplitN(k, "|", 3);
  std::string group = strings::ToLower(strings::TrimSpace(parts[0]));
  std::string host = parts.size() > 1 ? strings::ToLower(strings::TrimSpace(parts[1])) : std::string();
  std::string scope = parts.size() > 2 ? normalizeUsageScope(parts[2]) : std::string("global");
  return {group, host, scope};
}

}  // namespace pomex::trackers
