// Which image hosts each tracker accepts, and which hosts we can upload to. A static table with no
// dependencies, so that settings validation can use it before the tracker framework exists.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::imagehostpolicy {

struct Policy {
  std::vector<std::string> allowed;    // trimmed, lower case, no repeats, in table order
  std::vector<std::string> upload;     // the allowed hosts that IsUploadHost accepts
  std::vector<std::string> preferred;  // the same list as upload
  bool required = false;               // true when allowed is not empty
};

// The policy of a tracker. HDB has one only with re-hosting on, THR only with an image API key;
// a tracker without a table entry has an empty policy.
Policy ForTracker(std::string_view tracker_id, bool img_rehost, std::string_view img_api);

// Whether we can upload images to the host.
bool IsUploadHost(std::string_view host);

// The tracker that owns a tracker-specific host, or "".
std::string OwnerForHost(std::string_view host);

// True for an empty allowed list, else whether the host is one of its entries.
bool HostAllowed(std::string_view host, const std::vector<std::string>& allowed);

// The tables as the settings screen shows them; written with the field names as JSON keys.
struct Metadata {
  std::vector<std::string> UploadHosts;
  std::map<std::string, std::vector<std::string>> TrackerUploadHosts;
  std::map<std::string, std::string> OwnedHosts;
};

// The upload hosts sorted; per tracker the accepted hosts we can upload to (tracker settings not
// taken into account, extra upload hosts included); the owned hosts.
Metadata PolicyMetadata();
std::vector<std::string> KnownUploadHosts();
std::map<std::string, std::vector<std::string>> KnownTrackerUploadPolicies();
std::map<std::string, std::string> KnownOwnedHosts();

}  // namespace pomex::imagehostpolicy
