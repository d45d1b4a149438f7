// The RTF search: the site's JSON API, old content only, with an API key that a login renews.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include "trackers/dupechecking/filter.h"

#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::rtf {

// The key a login obtained, shared by every copy of the RTF handler of one service and read and
// written by concurrent searches, so it lives behind its own lock instead of in the settings.
class RTFKeyStore {
 public:
  std::optional<std::string> Get() const;
  void Put(std::string_view key);  // a blank key is not kept

 private:
  mutable std::mutex mu_;
  std::optional<std::string> key_;
};

using RTFDate = std::chrono::sys_days;

std::string cleanRTFSearchTitle(const api::PreparedMetadata& m);
// The query, or nullopt when there is neither an IMDb id nor a title.
std::optional<commonhttp::SearchQuery> buildRTFSearchParams(const api::PreparedMetadata& m);
std::optional<RTFDate> parseRTFDate(std::string_view text);
std::string rtfCategory(const api::PreparedMetadata& m);
std::optional<RTFDate> rtfReferenceDate(const api::PreparedMetadata& m);
int64_t rtfReferenceYear(const api::PreparedMetadata& m);
bool isRTFContentOldEnough(std::chrono::system_clock::time_point now, const api::PreparedMetadata& m);
// The entries of a search reply (a JSON array of torrents); none for any other shape.
std::vector<api::DupeEntry> parseRTFTorrents(const json::Value& reply, std::string_view base);

struct RTFSearchEnv {
  dupechecking::siteSearchEnv site;
  std::shared_ptr<RTFKeyStore> keys;                           // one per service
  std::function<std::chrono::system_clock::time_point()> now;  // null: the system clock
};

Result<dupechecking::SearchResult> SearchRTF(const Context& ctx, const RTFSearchEnv& env,
                                             const api::PreparedMetadata& m);

// What the duplicate filter does for this tracker beyond its shared rules.
dupechecking::FilterRules DupeFilterRules();

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::rtf
