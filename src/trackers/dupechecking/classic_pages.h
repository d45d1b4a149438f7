// What the classic cookie-session searches share: the title a search falls back to, the
// resolutions they check at all, and the row cells of their result pages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/strings.h"
#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/site_helpers.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "web/html_form.h"

namespace pomex::trackers::dupechecking {

inline std::string classicTitleFallback(const api::PreparedMetadata& m) {
  std::string t(strings::TrimSpace(m.Release.Title));
  if (t.empty()) t = strings::TrimSpace(m.ReleaseName);
  return t;
}

inline bool classicResolutionGate(const api::PreparedMetadata& m) {
  std::string r(strings::TrimSpace(m.Release.Resolution));
  return r == "2160p" || r == "1080p" || r == "1080i" || r == "720p";
}

inline bool classicOK(const auto& r) { return r && r->status >= 200 && r->status <= 299; }

inline const web::HTMLNode* classicFirstAnchor(const web::HTMLNode* row,
                                               const std::function<bool(const std::string&)>& hrefTest) {
  return web::FirstHTML(
      row, [&](const web::HTMLNode& n) { return n.IsElement("a") && hrefTest(commonhttp::AttrText(&n, "href")); });
}

// The first cell with class cls whose text holds a size.
inline void classicRowSize(const web::HTMLNode* row, std::string_view cls, api::DupeEntry& e) {
  const web::HTMLNode* td = web::FirstHTML(row, [&](const web::HTMLNode& n) {
    return n.IsElement("td") && commonhttp::HasClass(&n, cls) && sizePattern().MatchString(web::HTMLText(&n));
  });
  if (td != nullptr) addSize(e, web::HTMLText(td));
}

}  // namespace pomex::trackers::dupechecking
