/*
 * Looks for existing uploads of a release by asking the site's browse list for its title. Search
 * checks the passkey and title first, then makes one JSON request and maps the listed torrents to
 * entries with links on the same origin. Missing settings and failed requests both end as a
 * skipped search with a note.
 */
#include "trackers/impl/tl/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"
#include "web/url.h"

namespace pomex::trackers::impl::tl {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::hasMembers;
using dupechecking::jsonListEntries;
using dupechecking::okStatus;
using dupechecking::SearchResult;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfgWithPasskey;

namespace {

class tlHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    if (!trackerCfgWithPasskey("TL", cfg_).found) return skipSearch("missing passkey for tracker");
    std::string title(strings::TrimSpace(meta.Release.Title));
    // The release name stands in when the title is blank.
    if (title.empty()) title = std::string(strings::TrimSpace(meta.ReleaseName));
    if (title.empty()) return skipSearch("missing title for TL dupe search");
    std::string origin = siteBaseURL("TL", cfg_);
    // Escaping keeps the title a single path segment: "Beta/Gamma" is sent as Beta%2FGamma.
    auto resp = commonhttp::GetJSON(ctx, *http_, origin + "/torrents/browse/list/query/" + web::PathEscape(title), {},
                                    {{"Accept", "application/json"}});
    // An empty JSON object counts as a failed search, not as zero matches.
    if (!resp || !okStatus(resp->status) || !hasMembers(resp->value)) return skipSearch("TL search failed");
    return SearchResult{jsonListEntries(commonhttp::MemberOf(resp->value, "torrentList"), "fid",
                                        [&](const std::string& id) { return origin + "/torrent/" + id; }),
                        {}};
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<tlHandler>(deps); }

}  // namespace pomex::trackers::impl::tl
