#include "imagehostpolicy/imagehostpolicy.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "base/strings.h"
#include "base/tracker_id.h"

namespace pomex::imagehostpolicy {
namespace {

struct TableEntry {
  std::string_view tracker;
  std::initializer_list<std::string_view> hosts;
};

const std::array<TableEntry, 11>& Table() {
  static const std::array<TableEntry, 11> table = {{
      {"A4K", {"onlyimage", "imgbox", "ptscreens", "imgbb", "imgur", "postimg"}},
      {"BHD", {"imgbox", "imgbb", "pixhost", "bhd", "bam"}},
      {"DC", {"imgbox", "imgbb", "bhd", "imgur", "postimg", "sharex"}},
      {"GPW", {"kshare", "pixhost", "pterclub", "ilikeshots", "imgbox"}},
      {"HDB", {"hdb"}},
      {"MTV", {"imgbox", "imgbb"}},
      {"OE", {"imgbox", "imgbb", "onlyimage", "ptscreens", "passtheimage"}},
      {"PTP", {"pixhost", "imgbb", "onlyimage", "ptscreens", "passtheimage"}},
      {"STC", {"imgbox", "imgbb"}},
      {"THR", {"thr"}},
      {"TVC", {"imgbb", "imgbox", "pixhost", "bam", "onlyimage"}},
  }};
  return table;
}

constexpr std::array<std::string_view, 16> kUploadHosts = {
    "dalexni", "hdb", "imgbb", "imgbox", "lensdump", "lostimg", "onlyimage", "passtheimage",
    "pixhost", "ptscreens", "reelflix", "seedpool_cdn", "sharex", "thr", "utppm", "zipline"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOwnedHosts = {{
    {"hdb", "HDB"}, {"lostimg", "LST"}, {"reelflix", "RF"}, {"thr", "THR"}}};

// Hosts a tracker offers for uploads beyond its accepted list.
const std::array<TableEntry, 2> kExtraUploadHosts = {{{"LST", {"lostimg"}}, {"RF", {"reelflix"}}}};

std::string Normalize(std::string_view host) { return strings::ToLower(strings::TrimSpace(host)); }

template <class Range>
std::vector<std::string> uploadHostsOf(const Range& hosts) {
  std::vector<std::string> unique;
  for (std::string_view raw : hosts) {
    std::string host = Normalize(raw);
    if (host.empty() || std::find(unique.begin(), unique.end(), host) != unique.end()) continue;
    unique.push_back(std::move(host));
  }
  std::vector<std::string> out;
  for (const std::string& host : unique)
    if (IsUploadHost(host)) out.push_back(host);
  return out;
}

}  // namespace

std::vector<std::string> KnownUploadHosts() {
  std::vector<std::string> out(kUploadHosts.begin(), kUploadHosts.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::vector<std::string>> KnownTrackerUploadPolicies() {
  std::map<std::string, std::vector<std::string>> out;
  for (const TableEntry& entry : Table()) out[std::string(entry.tracker)] = uploadHostsOf(entry.hosts);
  for (const TableEntry& entry : kExtraUploadHosts) {
    std::vector<std::string> combined = out[std::string(entry.tracker)];
    combined.insert(combined.end(), entry.hosts.begin(), entry.hosts.end());
    out[std::string(entry.tracker)] = uploadHostsOf(combined);
  }
  return out;
}

std::map<std::string, std::string> KnownOwnedHosts() {
  std::map<std::string, std::string> out;
  for (const auto& [host, owner] : kOwnedHosts) out[std::string(host)] = std::string(owner);
  return out;
}

Metadata PolicyMetadata() { return Metadata{KnownUploadHosts(), KnownTrackerUploadPolicies(), KnownOwnedHosts()}; }

Policy ForTracker(std::string_view tracker_id, bool img_rehost, std::string_view img_api) {
  const std::string id = NormalizeTrackerID(tracker_id);
  Policy policy;
  if (id == "HDB" && !img_rehost) return policy;
  if (id == "THR" && strings::TrimSpace(img_api).empty()) return policy;
  for (const TableEntry& entry : Table()) {
    if (entry.tracker != id) continue;
    for (std::string_view raw : entry.hosts) {
      std::string host = Normalize(raw);
      if (host.empty()) continue;
      if (std::find(policy.allowed.begin(), policy.allowed.end(), host) != policy.allowed.end()) continue;
      policy.allowed.push_back(std::move(host));
    }
    break;
  }
  for (const std::string& host : policy.allowed) {
    if (IsUploadHost(host)) policy.upload.push_back(host);
  }
  policy.preferred = policy.upload;
  policy.required = !policy.allowed.empty();
  return policy;
}

bool IsUploadHost(std::string_view host) {
  const std::string h = Normalize(host);
  return std::find(kUploadHosts.begin(), kUploadHosts.end(), h) != kUploadHosts.end();
}

std::string OwnerForHost(std::string_view host) {
  const std::string h = Normalize(host);
  for (const auto& [owned, owner] : kOwnedHosts) {
    if (owned == h) return std::string(owner);
  }
  return "";
}

bool HostAllowed(std::string_view host, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return true;
  const std::string h = Normalize(host);
  return std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return Normalize(a) == h; });
}

}  // namespace pomex::imagehostpolicy
