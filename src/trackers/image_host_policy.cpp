/*
 * Decides which image hosts each tracker may use and plans a small set of uploads that serves
 * several trackers at once. A policy starts from the tracker's built-in rules, is narrowed or
 * reordered by its configured host or an override, and may then be widened with the globally
 * configured hosts. The planner places trackers with a fixed host first, then tries the selected
 * host, then hosts already planned, and last picks the host that serves most of the rest. Host
 * names are compared trimmed and in lower case, so lists must hold normalised names.
 */
#include "trackers/image_host_policy.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "trackers/slots.h"

namespace pomex::trackers {

namespace {

std::string normHost(std::string_view h) { return strings::ToLower(strings::TrimSpace(h)); }
std::string trimmedID(std::string_view t) { return std::string(strings::TrimSpace(t)); }

// The owner is written even when the result is false, and callers put it in their error text. A
// host without an owner is open to every tracker and gives false.
bool ownedByOther(std::string_view host, std::string_view tracker, std::string* owner) {
  *owner = imagehostpolicy::OwnerForHost(host);
  return !owner->empty() && !strings::EqualFold(*owner, strings::TrimSpace(tracker));
}

// Whether the image-hosting settings switch a tracker's own host on; only lostimg has a switch.
bool hostingEnabled(std::string_view host, const config::Config& cfg) {
  return host == "lostimg" && cfg.ImageHosting.LostimgEnabled;
}

// Whether the host is a tracker's own host that the tracker's settings switch on and off.
bool ownHostWithUseRule(std::string_view host) {
  // Asks about the host's owner, which need not be the tracker being resolved.
  std::string owner = imagehostpolicy::OwnerForHost(host);
  if (owner.empty()) return false;
  std::optional<imagehostpolicy::TrackerHosts> row = imagehostpolicy::Policies().Find(owner);
  return row && row->ownHostUse != imagehostpolicy::OwnHostUse::Never;
}

// The order of the six slots is kept, and it later serves as the order of preference among hosts
// that a policy does not rank.
std::vector<std::string> configuredHosts(const config::Config& cfg) {
  const auto& h = cfg.ImageHosting;
  return normalizeConfiguredImageUploadHosts({h.Host1, h.Host2, h.Host3, h.Host4, h.Host5, h.Host6});
}

// The shared configured list never contains owned hosts, so the tracker's own host has to be added
// here, at the end, when its settings put it in use.
std::vector<std::string> imageUploadCandidatesForTracker(std::string_view tracker, std::vector<std::string> list,
                                                         const config::Config& cfg) {
  std::string own = ownHostInUseForTracker(tracker, cfg, trackerConfigForImageHostPolicy(tracker, cfg));
  if (!own.empty()) list = appendUniqueHost(std::move(list), own);
  return list;
}

// Only hosts owned by this very tracker are added; other upload hosts of the policy become
// candidates only if the user configured them.
std::vector<std::string> appendOwnedPolicyUploadHosts(std::vector<std::string> list, std::string_view tracker,
                                                      const imageHostPolicy& policy) {
  for (const auto& h : policy.uploadHosts) {
    if (strings::EqualFold(imagehostpolicy::OwnerForHost(h), strings::TrimSpace(tracker))) {
      list = appendUniqueHost(std::move(list), h);
    }
  }
  return list;
}

// A tracker still without a host: what its policy permits, and the hosts it proposes itself.
struct imageUploadPolicyTarget {
  std::string tracker;
  imageHostPolicy policy;
  std::vector<std::string> candidates;
};

// Collects the targets and merges trackers that share a host and usage scope into one upload. It
// keeps a reference to the exclusion set, so that set must outlive the plan.
class targetPlan {
 public:
  explicit targetPlan(const std::set<std::string>& excluded) : excluded_(excluded) {}
  bool excluded(const std::string& host) const { return excluded_.contains(host); }
  void add(std::string_view rawHost, const std::string& tracker) {
    std::string host = normHost(rawHost);
    // Exclusion is enforced here as well, so no caller can plan an excluded host by skipping its
    // own check.
    if (host.empty() || excluded(host)) return;
    std::string scope = usageScopeForHost(host);
    for (auto& t : targets) {
      if (t.Host == host && t.UsageScope == scope) {
        // A tracker listed twice in the input appears once in the target.
        if (std::find(t.Trackers.begin(), t.Trackers.end(), tracker) == t.Trackers.end()) t.Trackers.push_back(tracker);
        return;
      }
    }
    targets.push_back(ImageUploadTarget{host, scope, {tracker}});
  }
  std::vector<ImageUploadTarget> targets;

 private:
  const std::set<std::string>& excluded_;
};

// Returns usable candidates with the policy's preferred hosts first. With usable hosts a, b, c and
// preferred c, x the result is c, a, b: x is dropped because it is not a candidate.
std::vector<std::string> candidateImageUploadTargetHosts(const imageUploadPolicyTarget& e, const targetPlan& plan) {
  std::vector<std::string> usable;
  for (const auto& c : e.candidates) {
    std::string h = normHost(c);
    if (h.empty() || plan.excluded(h) || !imageHostUsableForPolicy(e.tracker, h, e.policy)) continue;
    if (std::find(usable.begin(), usable.end(), h) == usable.end()) usable.push_back(h);
  }
  std::vector<std::string> out;
  for (const auto& p : e.policy.preferred) {
    std::string h = normHost(p);
    if (std::find(usable.begin(), usable.end(), h) != usable.end() && std::find(out.begin(), out.end(), h) == out.end()) {
      out.push_back(h);
    }
  }
  for (const auto& h : usable) {
    if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  }
  return out;
}

// The host listed by the most pending trackers wins, and a tie goes to the lower sum of list
// positions. With lists x,y and y,x and y, host y has count 3 and sum 1, x has count 2 and sum 1,
// so y is chosen. The result is empty when no tracker has a usable candidate.
std::string bestImageUploadTargetHost(const std::vector<imageUploadPolicyTarget>& pending, const targetPlan& plan) {
  struct ranking {
    int64_t count = 0;
    int64_t preference = 0;
  };
  std::map<std::string, ranking> ranks;
  for (const auto& e : pending) {
    auto list = candidateImageUploadTargetHosts(e, plan);
    for (size_t p = 0; p < list.size(); ++p) {
      if (list[p].empty()) continue;
      ranks[list[p]].count++;
      ranks[list[p]].preference += static_cast<int64_t>(p);
    }
  }
  std::string best;
  ranking bestRank;
  for (const auto& [host, r] : ranks) {  // byte-wise host order breaks the last tie
    // Strict comparisons keep the earlier host on a full tie, which makes the choice repeatable
    // from run to run.
    if (best.empty() || r.count > bestRank.count || (r.count == bestRank.count && r.preference < bestRank.preference)) {
      best = host;
      bestRank = r;
    }
  }
  return best;
}

}  // namespace

// The new host is normalised but the existing entries are compared as they stand, so duplicates
// are caught only in a list that is already normalised. A blank host leaves the list unchanged.
std::vector<std::string> appendUniqueHost(std::vector<std::string> list, std::string_view host) {
  std::string h = normHost(host);
  if (h.empty() || std::find(list.begin(), list.end(), h) != list.end()) return list;
  list.push_back(std::move(h));
  return list;
}

// Moves the host to the front and drops its old place, whatever its case: c with a, b, C gives c,
// a, b.
std::vector<std::string> prependHost(std::string_view host, const std::vector<std::string>& list) {
  std::string h = normHost(host);
  if (h.empty()) return list;
  std::vector<std::string> out{h};
  for (const auto& e : list) {
    if (!strings::EqualFold(e, h)) out.push_back(e);
  }
  return out;
}

// Only the host is normalised, so an entry with capitals or spaces in the list will not match.
bool hostInList(std::string_view host, const std::vector<std::string>& list) {
  std::string h = normHost(host);
  return !h.empty() && std::find(list.begin(), list.end(), h) != list.end();
}

std::vector<std::string> uploadHostsFor(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) {
    if (imagehostpolicy::IsUploadHost(e)) out.push_back(normHost(e));
  }
  return out;
}

std::vector<std::string> normalizeConfiguredImageUploadHosts(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) {
    std::string h = normHost(e);
    // Owned hosts are left out because they serve only their own tracker;
    // imageUploadCandidatesForTracker brings them back for that tracker alone.
    if (h.empty() || !imagehostpolicy::IsUploadHost(h) || !imagehostpolicy::OwnerForHost(h).empty()) continue;
    if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(std::move(h));
  }
  return out;
}

// Three conditions must hold: the host takes uploads, no other tracker owns it, and the policy's
// allowed list admits it.
bool imageHostUsableForPolicy(std::string_view tracker, std::string_view host, const imageHostPolicy& policy) {
  std::string h = normHost(host);
  if (h.empty() || !imagehostpolicy::IsUploadHost(h)) return false;
  std::string owner;
  if (ownedByOther(h, tracker, &owner)) return false;
  return imagehostpolicy::HostAllowed(h, policy.allowed);
}

// Builds a closed policy: the allowed list may name hosts that only display images, while uploads
// and preferences are cut to those that accept uploads.
imageHostPolicy newImageHostPolicy(const std::vector<std::string>& hosts) {
  imageHostPolicy p;
  for (const auto& h : hosts) p.allowed = appendUniqueHost(std::move(p.allowed), h);
  p.uploadHosts = uploadHostsFor(p.allowed);
  p.preferred = uploadHostsFor(p.allowed);
  p.required = true;
  p.fallbackOK = false;
  return p;
}

// The allowed list stays empty, unlike in newImageHostPolicy: the named hosts are a preference,
// not a limit. If none of them takes uploads, required and fallbackOK are both false.
imageHostPolicy newPreferredImageHostPolicy(std::string_view host, const std::vector<std::string>& more) {
  std::vector<std::string> list;
  std::vector<std::string> all{std::string(host)};
  all.insert(all.end(), more.begin(), more.end());
  for (const auto& h : all) {
    if (imagehostpolicy::IsUploadHost(normHost(h))) list = appendUniqueHost(std::move(list), h);
  }
  imageHostPolicy p;
  p.uploadHosts = list;
  p.preferred = list;
  p.required = p.fallbackOK = !list.empty();
  return p;
}

imageHostPolicy withUnrestrictedImageHostFallbacks(std::string_view tracker, imageHostPolicy policy,
                                                   const config::Config& cfg) {
  // Only a required policy with no allowed list and with fallback permitted is widened; a closed
  // list must not gain hosts here. The configured hosts go behind the preferred ones, so the first
  // choice stays first.
  if (!policy.required || !policy.allowed.empty() || !policy.fallbackOK) return policy;
  for (const auto& c : imageUploadCandidatesForTracker(tracker, configuredHosts(cfg), cfg)) {
    if (!imageHostUsableForPolicy(tracker, c, policy)) continue;
    policy.uploadHosts = appendUniqueHost(std::move(policy.uploadHosts), c);
    policy.preferred = appendUniqueHost(std::move(policy.preferred), c);
  }
  return policy;
}

imageHostPolicy policyForTracker(std::string_view tracker, const config::TrackerConfig& trackerCfg) {
  auto t = imagehostpolicy::ForTracker(tracker, trackerCfg.ImgRehost, trackerCfg.ImgAPI);
  imageHostPolicy p;
  p.allowed = t.allowed;
  p.uploadHosts = t.upload;
  p.preferred = t.preferred;
  p.required = t.required;
  return p;
}

// Returns the tracker's own host if its settings put it in use, otherwise an empty string. The
// rule belongs to the whole row, so Never ends the search at the first host, while the other two
// rules go on to the next owned host.
std::string ownHostInUseForTracker(std::string_view tracker, const config::Config& cfg,
                                   const config::TrackerConfig& trackerCfg) {
  std::optional<imagehostpolicy::TrackerHosts> row = imagehostpolicy::Policies().Find(tracker);
  if (!row) return "";
  for (const std::string& raw : row->owned) {
    std::string host = normHost(raw);
    switch (row->ownHostUse) {
      case imagehostpolicy::OwnHostUse::Never:
        return "";
      case imagehostpolicy::OwnHostUse::WhenHostingEnabled:
        if (hostingEnabled(host, cfg)) return host;
        break;
      case imagehostpolicy::OwnHostUse::WhenChosen:
        if (normHost(trackerCfg.ImageHost) == host) return host;
        break;
    }
  }
  return "";
}

imageHostPolicy policyForTrackerWithConfig(std::string_view tracker, const config::Config& cfg,
                                           const config::TrackerConfig& trackerCfg) {
  // An own host in use replaces the built-in policy completely, leaving it as the single allowed
  // host.
  if (std::string own = ownHostInUseForTracker(tracker, cfg, trackerCfg); !own.empty())
    return newImageHostPolicy({own});
  return policyForTracker(tracker, trackerCfg);
}

config::TrackerConfig trackerConfigForImageHostPolicy(std::string_view tracker, const config::Config& cfg) {
  const auto& m = cfg.Trackers.Trackers;
  // An exact key wins; the scan then accepts keys that differ in case or outer spaces. An unknown
  // tracker gets a default config, not an error.
  if (auto it = m.find(std::string(tracker)); it != m.end()) return it->second;
  for (const auto& [key, value] : m) {
    if (strings::EqualFold(strings::TrimSpace(key), strings::TrimSpace(tracker))) return value;
  }
  return {};
}

Result<imageHostPolicy> applyImageHostOverrides(std::string_view tracker, const std::optional<std::string>& preferredHost,
                                                imageHostPolicy policy) {
  if (!preferredHost) return policy;
  std::string host = normHost(*preferredHost);
  if (host.empty()) return policy;
  std::string id = trimmedID(tracker), owner;
  // Ownership is tested before upload support, so the message for another tracker's host names its
  // owner.
  if (ownedByOther(host, tracker, &owner)) {
    return Unexpected(Errorf("trackers: %s image host override %q is owned by %s", id, host, owner));
  }
  if (!imagehostpolicy::IsUploadHost(host)) return Unexpected(Errorf("trackers: %s image host override %q is unsupported", id, host));
  // Without an allowed list the override replaces the built-in preferences; with one, it only
  // moves to the front and the others remain as fallbacks.
  if (policy.allowed.empty()) return newPreferredImageHostPolicy(host, {});
  if (imagehostpolicy::HostAllowed(host, policy.allowed)) {
    policy.preferred = prependHost(host, policy.preferred);
    policy.fallbackOK = true;
    return policy;
  }
  return Unexpected(Errorf("trackers: %s image host override %q is not allowed (allowed: %s)", id, host,
                           strings::Join(policy.allowed, ", ")));
}

Result<imageHostPolicy> resolveImageHostPolicy(std::string_view tracker, const std::optional<std::string>& preferredHost,
                                               const config::TrackerConfig& trackerCfg) {
  imageHostPolicy policy = policyForTracker(tracker, trackerCfg);
  std::string host = normHost(trackerCfg.ImageHost);
  // The override is consulted only when the tracker has no configured image_host. With one, that
  // host decides and preferredHost is not read.
  if (host.empty()) return applyImageHostOverrides(tracker, preferredHost, std::move(policy));
  std::string id = trimmedID(tracker), owner;
  // Messages quote the setting as the user wrote it, while the checks use the normalised name.
  const std::string& written = trackerCfg.ImageHost;
  if (!imagehostpolicy::IsUploadHost(host)) {
    return Unexpected(Errorf("trackers: %s configured image_host %q is unsupported", id, written));
  }
  if (ownedByOther(host, tracker, &owner)) {
    return Unexpected(Errorf("trackers: %s configured image_host %q is owned by %s", id, written, owner));
  }
  if (!policy.allowed.empty() && !imagehostpolicy::HostAllowed(host, policy.allowed)) {
    return Unexpected(Errorf("trackers: %s configured image_host %q is not allowed", id, written));
  }
  if (policy.allowed.empty()) return newPreferredImageHostPolicy(host, {});
  policy.preferred = prependHost(host, policy.preferred);
  policy.fallbackOK = true;
  return policy;
}

Result<imageHostPolicy> resolveImageHostPolicyForMetadata(std::string_view tracker,
                                                          const std::optional<std::string>& preferredHost,
                                                          const config::Config& cfg,
                                                          const config::TrackerConfig& trackerCfg) {
  // Works on a copy, since the image_host may be cleared below and the caller's config must stay
  // as it is.
  config::TrackerConfig adjusted = trackerCfg;
  std::string host = normHost(adjusted.ImageHost);
  // A tracker's own host that its settings do not put in use is no choice at all.
  if (ownHostWithUseRule(host) && ownHostInUseForTracker(tracker, cfg, adjusted) != host) adjusted.ImageHost.clear();
  imageHostPolicy policy;
  // The two branches differ when nothing is chosen: only the second lets an own host in use take
  // over the policy.
  if (!strings::TrimSpace(adjusted.ImageHost).empty() || preferredHost.has_value()) {
    POMEX_ASSIGN_OR_RETURN(policy, resolveImageHostPolicy(tracker, preferredHost, adjusted));
  } else {
    POMEX_ASSIGN_OR_RETURN(policy, applyImageHostOverrides(tracker, std::nullopt,
                                                           policyForTrackerWithConfig(tracker, cfg, adjusted)));
  }
  return withUnrestrictedImageHostFallbacks(tracker, std::move(policy), cfg);
}

Result<imageHostPolicy> resolveImageHostPolicyForTarget(std::string_view tracker, const api::PreparedMetadata* meta,
                                                        const config::Config& cfg,
                                                        const config::TrackerConfig& trackerCfg) {
  // Metadata serves here only as a switch: its content is not read, but its presence turns on the
  // handling of own hosts.
  if (meta) return resolveImageHostPolicyForMetadata(tracker, std::nullopt, cfg, trackerCfg);
  POMEX_ASSIGN_OR_RETURN(imageHostPolicy policy, resolveImageHostPolicy(tracker, std::nullopt, trackerCfg));
  return withUnrestrictedImageHostFallbacks(tracker, std::move(policy), cfg);
}

Result<std::string> PreferredImageUploadHost(std::string_view tracker, const std::optional<std::string>& preferredHost,
                                             const config::TrackerConfig& trackerCfg) {
  POMEX_ASSIGN_OR_RETURN(imageHostPolicy policy, resolveImageHostPolicy(tracker, preferredHost, trackerCfg));
  // An empty string means that the policy prefers no host; it is not an error.
  return policy.preferred.empty() ? std::string() : policy.preferred.front();
}

Result<std::vector<ImageUploadTarget>> neededImageUploadTargets(const std::vector<std::string>& trackers,
                                                                std::string_view selectedHost,
                                                                const std::set<std::string>& excluded,
                                                                const api::PreparedMetadata& meta,
                                                                const config::Config& cfg) {
  std::string selected = normHost(selectedHost);
  std::vector<std::string> configured = configuredHosts(cfg);
  targetPlan plan(excluded);
  std::vector<imageUploadPolicyTarget> flexible;
  for (const auto& raw : trackers) {
    // Upper case gives each tracker one spelling, so that targets merge "abc" and "ABC" into one
    // entry.
    std::string id = strings::ToUpper(strings::TrimSpace(raw));
    if (id.empty()) continue;
    config::TrackerConfig tc = trackerConfigForImageHostPolicy(id, cfg);
    if (!strings::TrimSpace(tc.ImageHost).empty()) {
      // One tracker with an invalid image_host ends the whole call with its error, and no partial
      // plan is returned.
      POMEX_ASSIGN_OR_RETURN(imageHostPolicy policy, resolveImageHostPolicyForTarget(id, &meta, cfg, tc));
      std::string first = policy.preferred.empty() ? std::string() : normHost(policy.preferred.front());
      if (!first.empty() && !plan.excluded(first)) {
        plan.add(first, id);
      } else {
        // The tracker's first choice is missing or excluded, so it joins the flexible ones with
        // the configured hosts as candidates.
        flexible.push_back({id, std::move(policy), configured});
      }
      continue;
    }
    imageHostPolicy policy = policyForTrackerWithConfig(id, cfg, tc);
    auto candidates = appendOwnedPolicyUploadHosts(imageUploadCandidatesForTracker(id, configured, cfg), id, policy);
    flexible.push_back({id, std::move(policy), std::move(candidates)});
  }

  // The selected host must be unowned, among the configured hosts and not excluded. It is taken
  // only if it suits every flexible tracker; otherwise it gets no special weight below.
  bool selectedUsable = !selected.empty() && imagehostpolicy::OwnerForHost(selected).empty() &&
                        hostInList(selected, configured) && !plan.excluded(selected);
  if (selectedUsable && !flexible.empty() &&
      std::all_of(flexible.begin(), flexible.end(), [&](const imageUploadPolicyTarget& e) {
        return imageHostUsableForPolicy(e.tracker, selected, e.policy);
      })) {
    for (const auto& e : flexible) plan.add(selected, e.tracker);
    flexible.clear();
  }

  // The loop walks a copy because plan.add may append to plan.targets, which would invalidate
  // iterators into it.
  std::vector<ImageUploadTarget> existing = plan.targets;
  std::vector<imageUploadPolicyTarget> pending;
  for (auto& e : flexible) {
    bool placed = false;
    for (const auto& t : existing) {
      // Joining a host that is already planned costs no further upload, so it is tried before any
      // new host is picked.
      if (hostInList(t.Host, e.candidates) && imageHostUsableForPolicy(e.tracker, t.Host, e.policy)) {
        plan.add(t.Host, e.tracker);
        placed = true;
        break;
      }
    }
    if (!placed) pending.push_back(std::move(e));
  }
  while (!pending.empty()) {
    std::string best = bestImageUploadTargetHost(pending, plan);
    // Trackers that still have no usable candidate are left without a target, and the call still
    // succeeds.
    if (best.empty()) break;
    std::vector<imageUploadPolicyTarget> rest;
    for (auto& e : pending) {
      // The test is the policy, not the candidate list, so a tracker can share the best host
      // without having proposed it.
      if (imageHostUsableForPolicy(e.tracker, best, e.policy)) {
        plan.add(best, e.tracker);
      } else {
        rest.push_back(std::move(e));
      }
    }
    if (rest.size() == pending.size()) break;  // the best host served nobody: nothing more to place
    pending = std::move(rest);
  }

  // With nothing planned, for example for an empty tracker list, the selected host is still
  // returned, under the global scope and with no trackers.
  if (plan.targets.empty() && selectedUsable) {
    return std::vector<ImageUploadTarget>{ImageUploadTarget{selected, std::string(kGlobalUsageScope), {}}};
  }
  return plan.targets;
}

Result<std::vector<ImageUploadTarget>> NeededImageUploadTargetsForMetadataExcluding(
    const std::vector<std::string>& trackers, std::string_view selectedHost, const std::vector<std::string>& leaveOut,
    const config::Config& cfg, const api::PreparedMetadata& meta) {
  std::set<std::string> excluded;
  for (const auto& h : leaveOut) {
    // The plan looks excluded hosts up by exact match, so they must be normalised before they
    // enter the set.
    std::string n = normHost(h);
    if (!n.empty()) excluded.insert(std::move(n));
  }
  return neededImageUploadTargets(trackers, selectedHost, excluded, meta, cfg);
}

}  // namespace pomex::trackers
