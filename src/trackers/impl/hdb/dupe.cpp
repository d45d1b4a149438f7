/*
 * Looks for existing HDB torrents that match a release by posting a JSON query to the site's API.
 * The helpers turn the metadata into the category and medium ids, and the handler adds the
 * account, the codec and one search key: the IMDb id, the TVDB id or a text. The answer's rows
 * become duplicate entries whose links leave out the passkey. A search that cannot be made or is
 * rejected comes back as skipped with a reason, not as an error.
 */
#include "trackers/impl/hdb/dupe.h"

#include "base/format.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "trackers/dupechecking/site_handler.h"
#include "trackers/impl/hdb/adapter.h"
#include "web/url.h"

namespace pomex::trackers::impl::hdb {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::hasMembers;
using dupechecking::SearchResult;
using dupechecking::setSizeFromAny;
using dupechecking::siteBaseURL;
using dupechecking::siteHandler;
using dupechecking::skipSearch;
using dupechecking::trackerCfg;

// Goes through the sources from most to least direct and stops taking words once it has a real
// type. A category word such as MOVIE is held but can still be replaced: Type "MOVIE" with source
// "WEB-DL" ends as WEBDL. When nothing better follows, the category word or "" is returned, and
// hdbSearchMediumID gives 0 for both.
std::string resolveHDBSearchType(const api::PreparedMetadata& meta) {
  std::string t;
  auto open = [&] { return t.empty() || isHDBCategoryType(t); };
  auto step = [&](std::string v) {
    // An empty word must not replace a category word already held.
    if (open() && !v.empty()) t = std::move(v);
  };
  step(normalizeHDBType(meta.Type));
  if (meta.ReleaseNameOverrides.Type) step(normalizeHDBType(*meta.ReleaseNameOverrides.Type));
  step(normalizeHDBType(meta.Release.Type));
  if (!strings::TrimSpace(meta.DiscType).empty()) step("DISC");
  step(inferHDBTypeFromSource(meta.Source));
  step(inferHDBTypeFromPath(meta.SourcePath));
  // These last steps are guesses from weak signs, so they must stay behind the source and the
  // path, which may name a more exact type.
  if (!strings::TrimSpace(meta.VideoEncode).empty()) step("ENCODE");
  if (!strings::TrimSpace(meta.VideoCodec).empty() || !strings::TrimSpace(meta.Release.Resolution).empty() ||
      !strings::TrimSpace(meta.Release.Ext).empty()) {
    step("ENCODE");
  }
  return t;
}

// Starts from the category text and lets the genres override it: TV gives 2, and with
// "Documentary" among the TMDB genres it becomes 3. The IMDb test for concerts and music videos
// runs last, so its 4 wins over both.
int64_t hdbSearchCategoryID(const api::PreparedMetadata& meta) {
  std::string text;
  std::vector<std::string_view> texts = {meta.ExternalIDs.Category, meta.DarodIrarCategory};
  if (meta.ReleaseNameOverrides.Category) texts.push_back(*meta.ReleaseNameOverrides.Category);
  // The first text that is not blank decides, even if it is neither TV nor MOVIE; the later ones
  // are then not tried and the id starts at 0.
  for (std::string_view t : texts) {
    text = strings::ToUpper(strings::TrimSpace(t));
    if (!text.empty()) break;
  }
  int64_t id = text == "TV" ? 2 : text == "MOVIE" ? 1 : 0;
  if (const auto& tmdb = meta.ExternalMetadata.TMDB) {
    if (strings::Contains(strings::ToLower(strings::TrimSpace(tmdb->Genres)), "documentary") ||
        strings::Contains(strings::ToLower(strings::TrimSpace(tmdb->Keywords)), "documentary")) {
      id = 3;
    }
  }
  if (const auto& imdb = meta.ExternalMetadata.IMDB) {
    std::string type = strings::ToLower(strings::TrimSpace(imdb->Type));
    std::string genres = strings::ToLower(strings::TrimSpace(imdb->Genres));
    if (strings::Contains(type, "concert") ||
        (strings::Contains(type, "video") && strings::Contains(genres, "music"))) {
      id = 4;
    }
  }
  return id;
}

// The disc type is tested before the type word, so a BDMV is 1 whatever Type says. Other discs can
// resolve to DISC, which has no id here and gives 0.
int64_t hdbSearchMediumID(const api::PreparedMetadata& meta) {
  std::string disc = strings::ToUpper(strings::TrimSpace(meta.DiscType));
  if (disc == "BDMV" || disc == "HD DVD") return 1;
  std::string t = resolveHDBSearchType(meta);
  // An HDTV release with encode settings counts as an encode, 3, and otherwise as a plain capture,
  // 4.
  if (t == "HDTV") return meta.HasEncodeSettings ? 3 : 4;
  if (t == "REMUX") return 5;
  if (t == "WEBDL") return 6;
  if (t == "ENCODE" || t == "WEBRIP") return 3;
  return 0;
}

namespace {

// Uses the client, settings and logger held by siteHandler and adds no state of its own.
class hdbHandler final : public siteHandler {
 public:
  using siteHandler::siteHandler;
  Result<SearchResult> Search(const Context& ctx, const api::PreparedMetadata& meta,
                              const std::string&) const override {
    if (!http_) return skipSearch("HDB handler misconfigured: no HTTP client");
    auto [tc, found] = trackerCfg("HDB", cfg_);
    std::string user(strings::TrimSpace(tc.Username)), passkey(strings::TrimSpace(tc.Passkey));
    if (!found || user.empty() || passkey.empty()) return skipSearch("missing username/passkey for tracker");
    json::Value body = json::Value::object();
    body["username"] = user;
    body["passkey"] = passkey;
    body["category"] = hdbSearchCategoryID(meta);
    body["codec"] = hdbCodecID(meta);
    body["medium"] = hdbSearchMediumID(meta);
    std::string method = "id";
    // One key is sent, the most exact first. The IMDb id goes as text padded to seven digits,
    // 903747 as "0903747"; the TVDB id goes as a number and just for TV.
    if (meta.ExternalIDs.IMDBID != 0) {
      body["imdb"] = {{"id", Sprintf("%07d", meta.ExternalIDs.IMDBID)}};
    } else if (isHDBTVCategory(meta) && meta.ExternalIDs.TVDBID != 0) {
      body["tvdb"] = {{"id", meta.ExternalIDs.TVDBID}};
    } else {
      // Without a usable id the release name is searched, then the file name, then the title. If
      // all are blank the search is skipped, as the query would have nothing to match.
      std::string text(strings::TrimSpace(meta.ReleaseName));
      if (text.empty()) text = std::string(strings::TrimSpace(meta.Filename));
      if (text.empty()) text = std::string(strings::TrimSpace(meta.Release.Title));
      if (text.empty()) {
        logger_->Warnf("dupechecking: HDB missing imdb/tvdb IDs and search text for %s", meta.SourcePath);
        return skipSearch("missing imdb/tvdb id for HDB dupe search");
      }
      body["search"] = text;
      method = "text_fallback";
      logger_->Debugf("dupechecking: HDB falling back to text search for %s", meta.SourcePath);
    }
    // The body holds the passkey, so it is redacted before it reaches the log.
    logger_->Debugf("dupechecking: HDB search payload=%s source=%s", json::Marshal(redaction::RedactPrivateInfo(body)),
                    meta.SourcePath);

    std::string origin = siteBaseURL("HDB", cfg_);
    auto resp = commonhttp::PostJSON(ctx, *http_, origin + "/api/torrents", body, {});
    if (!resp) {
      logger_->Warnf("dupechecking: HDB request failed for %s: %v", meta.SourcePath,
                     redaction::RedactValue(resp.error().Message()));
      return skipSearch("HDB request failed");
    }
    if (resp->status < 200 || resp->status > 299 || !hasMembers(resp->value)) {
      // body_len is the number of members in the answer's object, not its bytes, and 0 when the
      // answer is no object.
      logger_->Warnf("dupechecking: HDB search failed for %s with status=%d body_len=%d", meta.SourcePath,
                     static_cast<int64_t>(resp->status),
                     static_cast<int64_t>(resp->value.is_object() ? resp->value.size() : 0));
      return skipSearch("HDB search failed");
    }
    // The API reports its own refusals in the body, so a 2xx answer still has to carry status 0 to
    // count.
    if (commonhttp::IntFromAny(commonhttp::MemberOf(resp->value, "status")) != 0) {
      logger_->Warnf("dupechecking: HDB API rejected search for %s with status=%v", meta.SourcePath,
                     json::Marshal(commonhttp::MemberOf(resp->value, "status")));
      return skipSearch("HDB api rejected search");
    }
    SearchResult out;
    const json::Value& data = commonhttp::MemberOf(resp->value, "data");
    // An answer without a data array is a finished search with no entries, not a skipped one.
    if (data.is_array()) {
      for (const json::Value& t : data) {
        if (!t.is_object()) continue;
        api::DupeEntry e;
        e.Name = commonhttp::StringFromAny(commonhttp::MemberOf(t, "name"));
        e.ID = commonhttp::StringFromAny(commonhttp::MemberOf(t, "id"));
        e.Link = origin + "/details.php?id=" + e.ID;
        // The site's download address needs the passkey; entries are shown and cached, so the
        // link is kept without it (the site asks for the logged-in session instead).
        e.Download = origin + "/download.php/" +
                     web::QueryEscape(commonhttp::StringFromAny(commonhttp::MemberOf(t, "filename"))) + "?id=" + e.ID;
        e.FileCount = commonhttp::IntFromAny(commonhttp::MemberOf(t, "numfiles"));
        setSizeFromAny(e, commonhttp::MemberOf(t, "size"));
        out.entries.push_back(std::move(e));
      }
    }
    // Here method tells whether the entries came from an id or from the looser text search.
    logger_->Debugf("dupechecking: HDB returned %d entries for %s method=%s", static_cast<int64_t>(out.entries.size()),
                    meta.SourcePath, method);
    return out;
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps& deps) { return std::make_shared<hdbHandler>(deps); }

}  // namespace pomex::trackers::impl::hdb
