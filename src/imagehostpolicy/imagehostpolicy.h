// Which image hosts each tracker accepts, and which hosts we can upload to. No dependencies, so
// that settings validation can use it before the tracker framework exists: the hosts every
// tracker may use are listed here, and each tracker registers its own facts when the program
// starts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tracker_table.h"

namespace pomex::imagehostpolicy {

// When a tracker's accepted hosts apply.
enum class AcceptedWhen {
  Always,
  ImageRehost,  // only with the tracker's re-hosting switched on
  ImageAPIKey,  // only with an image API key in the tracker's settings
};

// When a tracker's owned host replaces its whole policy.
enum class OwnHostUse {
  Never,
  WhenHostingEnabled,  // the image-hosting settings switch that host on
  WhenChosen,          // the tracker's own image_host names it
};

// What one tracker registers.
struct TrackerHosts {
  std::vector<std::string> accepted = {};  // in the tracker's order
  // Hosts only this tracker may use; they are upload hosts, offered for its uploads.
  std::vector<std::string> owned = {};
  AcceptedWhen when = AcceptedWhen::Always;
  OwnHostUse ownHostUse = OwnHostUse::Never;
};

struct Policy {
  std::vector<std::string> allowed;    // trimmed, lower case, no repeats, in the tracker's order
  std::vector<std::string> upload;     // the allowed hosts that IsUploadHost accepts
  std::vector<std::string> preferred;  // the same list as upload
  bool required = false;               // true when allowed is not empty
};

// The tables as the settings screen shows them; written with the field names as JSON keys.
struct Metadata {
  std::vector<std::string> UploadHosts;
  std::map<std::string, std::vector<std::string>> TrackerUploadHosts;
  std::map<std::string, std::string> OwnedHosts;
};

// An address a site serves images under, and the image host it names: a two-label address
// ("example.org") catches the domain and every subdomain, a longer one only that host (and its
// "www." form), as the image-host lookup reads its own table.
struct ImageAddress {
  std::string address;
  std::string host;
};

// The per-tracker facts over the shared host list. Registering a tracker again replaces its row.
class Registry {
 public:
  void Register(std::string_view tracker, TrackerHosts hosts);
  // The registered row of a tracker, if any.
  std::optional<TrackerHosts> Find(std::string_view tracker) const;
  // The addresses the tracker's site serves images under; registering again replaces them.
  void RegisterAddresses(std::string_view tracker, std::vector<ImageAddress> addresses);
  // The host a registered address names (compared ignoring case), or "".
  std::string HostForAddress(std::string_view address) const;

  // The policy of a tracker under its settings; a tracker without a row has an empty policy.
  Policy ForTracker(std::string_view tracker_id, bool img_rehost, std::string_view img_api) const;
  // Whether we can upload images to the host: a shared host or one a tracker owns.
  bool IsUploadHost(std::string_view host) const;
  // The tracker that owns a host, or "".
  std::string OwnerForHost(std::string_view host) const;

  // The upload hosts sorted; per registered tracker its accepted and owned hosts we can upload
  // to (tracker settings not taken into account); the owned hosts.
  Metadata PolicyMetadata() const;
  std::vector<std::string> KnownUploadHosts() const;
  std::map<std::string, std::vector<std::string>> KnownTrackerUploadPolicies() const;
  std::map<std::string, std::string> KnownOwnedHosts() const;

 private:
  TrackerTable<TrackerHosts> rows_;
  TrackerTable<std::vector<ImageAddress>> addresses_;
};

// The process-wide table the settings and the uploads read.
Registry& Policies();

// The process-wide table's answers.
Policy ForTracker(std::string_view tracker_id, bool img_rehost, std::string_view img_api);
bool IsUploadHost(std::string_view host);
std::string OwnerForHost(std::string_view host);
std::string HostForAddress(std::string_view address);
Metadata PolicyMetadata();
std::vector<std::string> KnownUploadHosts();
std::map<std::string, std::vector<std::string>> KnownTrackerUploadPolicies();
std::map<std::string, std::string> KnownOwnedHosts();

// True for an empty allowed list, else whether the host is one of its entries.
bool HostAllowed(std::string_view host, const std::vector<std::string>& allowed);

}  // namespace pomex::imagehostpolicy
