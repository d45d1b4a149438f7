/*
 * Searches BHD for existing releases and supplies the rules for filtering what it finds.
 * NewDupeSearch builds the handler, whose Search checks the key and ids, builds a JSON body, posts
 * it and turns each result object into an entry. A missing setting, a failed request or a rejected
 * search ends in a skip with a note, so that it can be told from a search that found nothing. The
 * filter rules are separate and share no state with the handler.
 */
#include "trackers/impl/bhd/dupe.h"

#include "base/format.h"
#include "base/strings.h"
#include "trackers/bhdmeta/bhdmeta.h"
#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::bhd {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::hasMembers;
using dupechecking::resolveSeasonValue;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfgWithAPIKey;

namespace {

// Zero means no id and gives an empty string. Seven digits is a minimum width: 12345 becomes
// "tt0012345", and an eight-digit id is kept whole.
std::string imdbForLookup(int64_t imdb) { return imdb == 0 ? "" : Sprintf("tt%07d", imdb); }

// Adds only Search; the constructor and the cfg_ and http_ members it reads come from siteHandler.
class bhdHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    auto key = trackerCfgWithAPIKey("BHD", cfg_);
    if (!key.found) return skipSearch("missing api_key for tracker");
    std::string imdb = imdbForLookup(meta.ExternalIDs.IMDBID);
    // Either id is enough here, whereas prepareUploadState insists on a TMDB id.
    if (meta.ExternalIDs.TMDBID == 0 && imdb.empty()) return skipSearch("missing tmdb/imdb id for BHD dupe search");
    bool series = strings::EqualFold(meta.ExternalIDs.Category, "TV");
    json::Value body = json::Value::object();
    body["action"] = "search";
    body["categories"] = series ? "TV" : "Movies";
    auto type = trackers::bhdmeta::SearchType(meta);
    // With no matching type the field is sent as null, not left out.
    body["types"] = type ? json::Value(*type) : json::Value();
    // Must follow the assignments above, since it replaces both values with null for SD releases.
    if (trackers::bhdmeta::IsSD(meta)) {
      body["categories"] = nullptr;
      body["types"] = nullptr;
    }
    // The TMDB id takes precedence and carries its kind, as in "tv/7"; the IMDb id is sent only
    // when there is no TMDB id.
    if (meta.ExternalIDs.TMDBID != 0) {
      body["tmdb_id"] = (series ? "tv/" : "movie/") + std::to_string(meta.ExternalIDs.TMDBID);
    } else {
      body["imdb_id"] = imdb;
    }
    if (series) {
      std::string season = resolveSeasonValue(meta);
      if (!season.empty()) body["search"] = season;
    }
    std::string rss(strings::TrimSpace(key.cfg.BhdRSSKey));
    if (!rss.empty()) body["rsskey"] = rss;

    auto resp = commonhttp::PostJSON(ctx, *http_, siteBaseURL("BHD", cfg_) + "/api/torrents/" + key.key, body, {});
    if (!resp) return skipSearch("BHD request failed");
    // An HTTP success isn't enough: the body must have members, and its status_code is checked
    // next.
    if (resp->status < 200 || resp->status > 299 || !hasMembers(resp->value)) return skipSearch("BHD search failed");
    if (commonhttp::IntFromAny(commonhttp::MemberOf(resp->value, "status_code")) == 0)
      return skipSearch("BHD api rejected search");
    SearchResult out;
    const json::Value& results = commonhttp::MemberOf(resp->value, "results");
    // A reply without a results array counts as a search with no matches, not as a skip.
    if (!results.is_array()) return out;
    for (const json::Value& r : results) {
      if (!r.is_object()) continue;
      api::DupeEntry e;
      e.Name = commonhttp::StringFromAny(commonhttp::MemberOf(r, "name"));
      e.Link = commonhttp::StringFromAny(commonhttp::MemberOf(r, "url"));
      setSizeFromAny(e, commonhttp::MemberOf(r, "size"));
      if (commonhttp::IntFromAny(commonhttp::MemberOf(r, "dv")) == 1) e.Flags.push_back("DV");
      // Either field sets the one "HDR" flag, so an entry with both doesn't get it twice.
      if (commonhttp::IntFromAny(commonhttp::MemberOf(r, "hdr10")) == 1 ||
          commonhttp::IntFromAny(commonhttp::MemberOf(r, "hdr10+")) == 1)
        e.Flags.push_back("HDR");
      out.entries.push_back(std::move(e));
    }
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<bhdHandler>(deps); }

dupechecking::FilterRules DupeFilterRules() {
  dupechecking::FilterRules rules;
  rules.sizeIsDupe = true;
  // Applies the same "DD+" to "DDP" spelling as resolveUploadName, so that the name compared
  // agrees with the name uploaded.
  rules.exactName = [](const api::PreparedMetadata& meta) {
    return strings::ReplaceAll(meta.ReleaseName, "DD+", "DDP");
  };
  rules.sdAgainstHD = true;
  rules.dvdAgainstHD = false;
  rules.largerEncode = true;
  return rules;
}

}  // namespace pomex::trackers::impl::bhd
