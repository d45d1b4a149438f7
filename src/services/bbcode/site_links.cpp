/*
 * Keeps the trackers' link and signature rows in tables keyed by tracker id and hands out copies
 * in a fixed order, whatever the order of registration.
 */
#include "services/bbcode/site_links.h"

#include <algorithm>

#include "base/regex.h"

namespace pomex::services::bbcode {

void SiteLinkRegistry::Register(std::string_view tracker, SiteLinks links, int order) {
  rows_.Set(tracker, {std::move(links), order});
}

std::vector<SiteLinks> SiteLinkRegistry::Ordered() const {
  auto rows = rows_.Rows();  // by id
  // Stable, so that rows of equal order keep the id order they came in.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  std::vector<SiteLinks> out;
  out.reserve(rows.size());
  for (auto& [id, row] : rows) out.push_back(std::move(row.links));
  return out;
}

std::vector<SiteSignature> SiteLinkRegistry::Signatures() const {
  std::vector<SiteSignature> out;
  for (auto& [id, row] : signatures_.Rows()) out.push_back(std::move(row));
  return out;
}

SiteLinkRegistry& SiteLinkRewrites() {
  // Built on first use, so a registration made during static initialisation finds it ready.
  static SiteLinkRegistry registry;
  return registry;
}

std::string siteAddressPattern(const SiteLinks& site) {
  std::string out = "https?://";
  if (!site.subdomains.empty()) {
    out += "(?:";
    for (size_t i = 0; i < site.subdomains.size(); ++i) {
      if (i > 0) out += "|";
      // The dot belongs to the optional part, so the bare host matches too.
      out += QuoteMeta(site.subdomains[i]) + "\\.";
    }
    out += ")?";
  }
  return out + QuoteMeta(site.host);
}

}  // namespace pomex::services::bbcode
