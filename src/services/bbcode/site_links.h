// The trackers whose own links a description fetched from a site may carry: each tracker's home
// registers its address, and the cleaner of fetched descriptions cuts those links down and writes
// the address as the site's short name. Sites are rewritten in the order their homes give. A home
// may also register what of its own the signatures in fetched descriptions carry.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tracker_table.h"

namespace pomex::services::bbcode {

// Which of the site's links are cut down.
enum class SiteLinkForm {
  // An opening url tag that names the address (the tag goes, its text stays), or a bare address
  // and what follows it.
  TagOrBare,
  // "[url=]" and the address up to the end of the tag, with the link's text and closing tag.
  EmptyTag,
};

struct SiteLinks {
  std::string host = {};                     // "example.org"
  std::vector<std::string> subdomains = {};  // optional before the host: "www", ...
  SiteLinkForm form = SiteLinkForm::TagOrBare;
  std::string name = {};  // what "http://<host>" and "https://<host>" become
};

// What of the site's own the signatures in fetched descriptions carry, removed with them.
struct SiteSignature {
  // The site's icon images (host and path, no scheme) that the UNIT3D auto-uploader's line
  // carries around it.
  std::vector<std::string> icons = {};
  // An RE2 pattern of a signature block the site itself adds (an internal-release note).
  std::string block = {};
};

class SiteLinkRegistry {
 public:
  // Sites with a lower order are rewritten first (equal orders by tracker id).
  void Register(std::string_view tracker, SiteLinks links, int order);
  std::vector<SiteLinks> Ordered() const;
  void RegisterSignature(std::string_view tracker, SiteSignature signature) {
    signatures_.Set(tracker, std::move(signature));
  }
  // By tracker id.
  std::vector<SiteSignature> Signatures() const;

 private:
  struct entry {
    SiteLinks links;
    int order = 0;
  };
  TrackerTable<entry> rows_;
  TrackerTable<SiteSignature> signatures_;
};

// The process-wide table the cleaner of fetched descriptions reads.
SiteLinkRegistry& SiteLinkRewrites();

// The RE2 pattern of the site's address: scheme, optional subdomain, host.
std::string siteAddressPattern(const SiteLinks& site);

}  // namespace pomex::services::bbcode
