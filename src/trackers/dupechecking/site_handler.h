// The base of the site searches: a copy of the settings, the service's one HTTP client and its
// logger; and the small pieces every JSON search shares. Internal to the duplicate check.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "trackers/dupechecking/common.h"
#include "trackers/dupechecking/handler.h"
#include "trackers/dupechecking/site_helpers.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::dupechecking {

class siteHandler : public searchHandler {
 public:
  explicit siteHandler(const HandlerDeps& deps) : cfg_(deps.cfg), http_(deps.http), logger_(deps.logger) {}
  config::Config cfg_;
  std::shared_ptr<httpclient::Client> http_;
  std::shared_ptr<api::Logger> logger_;
};

// No entries and the one skip note of reason.
inline SearchResult skipSearch(std::string_view reason) { return SearchResult{{}, {noteSkip(reason)}}; }

// SizeBytes and SizeKnown from a JSON size, only when it is above 0.
inline void setSizeFromAny(api::DupeEntry& e, const json::Value& v) {
  int64_t n = commonhttp::IntFromAny(v);
  if (n > 0) {
    e.SizeBytes = n;
    e.SizeKnown = true;
  }
}

// The value of the first of keys present in obj (even when empty), else null.
inline const json::Value& firstPresent(const json::Value& obj, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    if (obj.is_object() && obj.contains(k)) return commonhttp::MemberOf(obj, k);
  }
  return commonhttp::MemberOf(json::Value(), "");
}

// A JSON object with at least one member.
inline bool hasMembers(const json::Value& v) { return v.is_object() && !v.empty(); }

// A 2xx status.
inline bool okStatus(int status) { return status >= 200 && status <= 299; }

// The objects of a JSON list as entries; idKey names the torrent id, link builds the page address.
inline std::vector<api::DupeEntry> jsonListEntries(const json::Value& list, std::string_view idKey,
                                                   const std::function<std::string(const std::string&)>& link) {
  std::vector<api::DupeEntry> out;
  if (!list.is_array()) return out;
  for (const json::Value& t : list) {
    if (!t.is_object()) continue;
    api::DupeEntry e;
    e.Name = commonhttp::StringFromAny(commonhttp::MemberOf(t, "name"));
    e.ID = commonhttp::StringFromAny(commonhttp::MemberOf(t, idKey));
    e.Link = link(e.ID);
    setSizeFromAny(e, commonhttp::MemberOf(t, "size"));
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace pomex::trackers::dupechecking
