/*
 * Answers which image hosts a tracker accepts and which can take uploads, from two per-tracker
 * tables filled by registration and one fixed list of shared hosts. Host names are stored as
 * registered and normalised when read, so case and outer blanks do not affect a comparison.
 * Nothing derived is cached: once a tracker registers an owned host, the next call already counts
 * it as an upload host. The free functions ask the single registry behind Policies, so rows have
 * to be registered before those answers mean anything.
 */
#include "imagehostpolicy/imagehostpolicy.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/strings.h"

namespace pomex::imagehostpolicy {
namespace {

// The hosts any tracker may use; the trackers' own hosts join them when registered.
constexpr std::array<std::string_view, 12> kSharedUploadHosts = {"dalexni",      "imgbb",        "imgbox",  "lensdump",
                                                                 "onlyimage",    "passtheimage", "pixhost", "ptscreens",
                                                                 "seedpool_cdn", "sharex",       "utppm",   "zipline"};

// Both sides of a host comparison go through here; comparing a raw name with a normalised one
// would miss " ImgBox" against "imgbox".
std::string Normalize(std::string_view host) { return strings::ToLower(strings::TrimSpace(host)); }

// Trimmed, lower case, without empties or repeats, in the given order.
template <class Range>
std::vector<std::string> uniqueHosts(const Range& hosts) {
  std::vector<std::string> unique;
  for (std::string_view raw : hosts) {
    std::string host = Normalize(raw);
    // Blankness is tested after trimming, so a host of spaces is dropped too. The first occurrence
    // keeps its place: " ImgBox", "imgbox", "", "PIXHOST " becomes imgbox, pixhost.
    if (host.empty() || std::find(unique.begin(), unique.end(), host) != unique.end()) continue;
    unique.push_back(std::move(host));
  }
  return unique;
}

}  // namespace

void Registry::Register(std::string_view tracker, TrackerHosts hosts) { rows_.Set(tracker, std::move(hosts)); }

std::optional<TrackerHosts> Registry::Find(std::string_view tracker) const { return rows_.Find(tracker); }

void Registry::RegisterAddresses(std::string_view tracker, std::vector<ImageAddress> addresses) {
  addresses_.Set(tracker, std::move(addresses));
}

std::string Registry::HostForAddress(std::string_view address) const {
  const std::string a = Normalize(address);
  if (a.empty()) return "";
  // Whole addresses are compared: with only one.example registered, cdn.one.example finds nothing.
  // If two rows share an address, the first in table order wins, and its host is returned as
  // registered, without normalising.
  for (const auto& [tracker, rows] : addresses_.Rows())
    for (const ImageAddress& row : rows)
      if (Normalize(row.address) == a) return row.host;
  return "";
}

Policy Registry::ForTracker(std::string_view tracker_id, bool img_rehost, std::string_view img_api) const {
  Policy policy;
  const TrackerHosts* row = rows_.Lookup(tracker_id);
  // The early returns leave allowed empty and required false. HostAllowed reads an empty list as
  // no restriction, so an unmet condition lifts the limit instead of forbidding every host.
  if (row == nullptr) return policy;
  if (row->when == AcceptedWhen::ImageRehost && !img_rehost) return policy;
  if (row->when == AcceptedWhen::ImageAPIKey && strings::TrimSpace(img_api).empty()) return policy;
  // Only accepted hosts enter the policy. A tracker that wants its owned host here must list it
  // under accepted as well; a row with owned hosts alone gives an empty policy.
  policy.allowed = uniqueHosts(row->accepted);
  for (const std::string& host : policy.allowed) {
    if (IsUploadHost(host)) policy.upload.push_back(host);
  }
  policy.preferred = policy.upload;
  policy.required = !policy.allowed.empty();
  return policy;
}

bool Registry::IsUploadHost(std::string_view host) const {
  const std::string h = Normalize(host);
  if (h.empty()) return false;
  if (std::find(kSharedUploadHosts.begin(), kSharedUploadHosts.end(), h) != kSharedUploadHosts.end()) return true;
  // An owned host counts for every caller, whichever tracker owns it; this check does not know who
  // is asking.
  return !OwnerForHost(h).empty();
}

std::string Registry::OwnerForHost(std::string_view host) const {
  const std::string h = Normalize(host);
  if (h.empty()) return "";
  for (const auto& [tracker, row] : rows_.Rows()) {
    for (const std::string& owned : row.owned)
      if (Normalize(owned) == h) return tracker;
  }
  return "";
}

std::vector<std::string> Registry::KnownUploadHosts() const {
  std::vector<std::string> out(kSharedUploadHosts.begin(), kSharedUploadHosts.end());
  // An owned host that is also on the shared list must not appear twice, hence the search before
  // adding.
  for (const auto& [host, owner] : KnownOwnedHosts())
    if (std::find(out.begin(), out.end(), host) == out.end()) out.push_back(host);
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::vector<std::string>> Registry::KnownTrackerUploadPolicies() const {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [tracker, row] : rows_.Rows()) {
    // Accepted hosts come first, then owned ones; uniqueHosts removes the overlap, so a row with
    // hdb in both lists yields hdb once.
    std::vector<std::string> combined = row.accepted;
    combined.insert(combined.end(), row.owned.begin(), row.owned.end());
    // The entry is created before filtering, so a tracker with no uploadable host is still listed,
    // with an empty list.
    std::vector<std::string>& hosts = out[tracker];
    for (std::string& host : uniqueHosts(combined))
      if (IsUploadHost(host)) hosts.push_back(std::move(host));
  }
  return out;
}

std::map<std::string, std::string> Registry::KnownOwnedHosts() const {
  std::map<std::string, std::string> out;
  // Rows come in id order, so a host two trackers claim belongs to the first, as OwnerForHost says.
  for (const auto& [tracker, row] : rows_.Rows())
    for (std::string& host : uniqueHosts(row.owned)) out.emplace(std::move(host), tracker);
  return out;
}

Metadata Registry::PolicyMetadata() const {
  return Metadata{KnownUploadHosts(), KnownTrackerUploadPolicies(), KnownOwnedHosts()};
}

Registry& Policies() {
  // Built on first use, so code that registers from a namespace-scope initialiser in another
  // source file finds a constructed table.
  static Registry registry;
  return registry;
}

Policy ForTracker(std::string_view tracker_id, bool img_rehost, std::string_view img_api) {
  return Policies().ForTracker(tracker_id, img_rehost, img_api);
}
bool IsUploadHost(std::string_view host) { return Policies().IsUploadHost(host); }
std::string OwnerForHost(std::string_view host) { return Policies().OwnerForHost(host); }
std::string HostForAddress(std::string_view address) { return Policies().HostForAddress(address); }
Metadata PolicyMetadata() { return Policies().PolicyMetadata(); }
std::vector<std::string> KnownUploadHosts() { return Policies().KnownUploadHosts(); }
std::map<std::string, std::vector<std::string>> KnownTrackerUploadPolicies() {
  return Policies().KnownTrackerUploadPolicies();
}
std::map<std::string, std::string> KnownOwnedHosts() { return Policies().KnownOwnedHosts(); }

bool HostAllowed(std::string_view host, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return true;
  // The entries are normalised as well, since callers may pass a list that did not come from
  // ForTracker.
  const std::string h = Normalize(host);
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return Normalize(a) == h; });
}

}  // namespace pomex::imagehostpolicy
