/*
 * Asks the tracker's JSON-RPC endpoint for releases that may duplicate the one in hand and turns
 * the answer into dupe entries. NewDupeSearch hands out the handler; one Search call checks the
 * API key, picks a single search term, sends one call and maps the items of the reply. A missing
 * key or a failed call comes back as a skip with a note, not as an error.
 */
#include "trackers/impl/nbl/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/commonhttp/jsonrpc.h"
#include "trackers/impl/commonhttp/search_requests.h"

namespace pomex::trackers::impl::nbl {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::hasMembers;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfgWithAPIKey;

namespace {

class nblHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("NBL", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    json::Value search = json::Value::object();
    // The first non-zero id wins and goes out alone: with TVmaze 12 and IMDb 5 the search is
    // {"tvmaze":12}.
    if (meta.ExternalIDs.TVmazeID != 0) {
      search["tvmaze"] = meta.ExternalIDs.TVmazeID;
    } else if (meta.ExternalIDs.IMDBID != 0) {
      // Sent as plain decimal text, so 12345 becomes "12345"; the TVmaze id above stays a number.
      search["imdb"] = std::to_string(meta.ExternalIDs.IMDBID);
    } else {
      search["series"] = std::string(strings::TrimSpace(meta.Release.Title));
    }
    std::string site = siteBaseURL("NBL", cfg_);
    commonhttp::JSONRPCCall call;
    call.url = site + "/api.php";
    call.numericID = 1;
    call.method = "getTorrents";
    call.secrets = {key.key};
    call.max_reply_bytes = commonhttp::kMaxSearchResponseBytes;
    auto reply = commonhttp::CallJSONRPC(ctx, call, json::Value::array({key.key, search}), http_.get());
    if (!reply || !hasMembers(reply->Document())) return skipSearch("NBL search failed");
    SearchResult out;
    const json::Value& items = commonhttp::MemberOf(commonhttp::MemberOf(reply->Document(), "result"), "items");
    // A reply without an items array counts as a search that found nothing, not as a skipped one.
    if (!items.is_array()) return out;
    for (const json::Value& it : items) {
      if (!it.is_object()) continue;
      api::DupeEntry e;
      e.Name = commonhttp::StringFromAny(commonhttp::MemberOf(it, "rls_name"));
      e.Link = site + "/torrents.php?id=" + commonhttp::StringFromAny(commonhttp::MemberOf(it, "group_id"));
      setSizeFromAny(e, commonhttp::MemberOf(it, "size"));
      const json::Value& files = commonhttp::MemberOf(it, "file_list");
      if (files.is_array()) {
        // FileCount is the raw length of the list, while Files leaves out empty names:
        // ["a.mkv","","b.nfo"] gives 3 and two names.
        e.FileCount = static_cast<int64_t>(files.size());
        for (const json::Value& f : files) {
          std::string n = commonhttp::StringFromAny(f);
          if (!n.empty()) e.Files.push_back(n);
        }
      }
      e.Download = commonhttp::StringFromAny(commonhttp::MemberOf(it, "download"));
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<nblHandler>(deps); }

}  // namespace pomex::trackers::impl::nbl
