// The one table of tracker site addresses the adapters use: each tracker's default base address
// (the catalog's), overridable by the tracker's `url` setting where the tracker allows it, and
// the built-in announce addresses of the trackers that have one. Each tracker registers its row.
#pragma once

#include <string>
#include <string_view>

#include "base/tracker_table.h"

namespace pomex::trackers::impl::commonhttp {

struct SiteAddress {
  std::string_view tracker;      // upper case
  std::string_view defaultBase;  // scheme and host, no trailing "/"
  bool urlOverride = true;       // the `url` setting may replace defaultBase
  std::string_view announce;     // built-in announce address, or ""
};

// The rows of the tracker sites; the text a row views must outlive the table (string literals).
class SiteRegistry {
 public:
  void Register(const SiteAddress& site) { rows_.Set(site.tracker, site); }
  const SiteAddress* Find(std::string_view tracker) const { return rows_.Lookup(tracker); }

 private:
  TrackerTable<SiteAddress> rows_;
};

// The process-wide table every lookup below reads.
SiteRegistry& Sites();

// The tracker's row (id trimmed, upper-cased), or null.
const SiteAddress* Site(std::string_view tracker);
// The configured `url` (trimmed, without a trailing "/") when the row allows it and it is an
// http(s) address; otherwise the default. "" for a tracker without a row and no usable setting.
std::string BaseURL(std::string_view tracker, std::string_view configuredURL);
// The one rule for a configured site address: configuredURL (trimmed, without trailing "/") when
// it is an http(s) address, else fallback (trimmed, without trailing "/"). Other schemes never
// become a site address.
std::string ConfiguredBaseURL(std::string_view configuredURL, std::string_view fallback);
// The host of a site address, lower-cased (cookies are kept for it); "" when it does not parse.
std::string HostOf(std::string_view url);
// The host a tracker's cookies are kept for and sent to: that of its site address
// (BaseURL(tracker, configuredURL)); "" for a tracker with none.
std::string CookieHost(std::string_view tracker, std::string_view configuredURL);
// The host of url, else the host of fallback (the address a site falls back to: its default,
// an endpoint); cookies of a site whose configured address names no host are kept for it.
std::string HostOr(std::string_view url, std::string_view fallback);
// base joined with path ("/" added between them when missing).
std::string JoinURL(std::string_view base, std::string_view path);
// The built-in announce address of a site that has one; "" for the others.
std::string_view DefaultAnnounceURL(std::string_view tracker);

}  // namespace pomex::trackers::impl::commonhttp
