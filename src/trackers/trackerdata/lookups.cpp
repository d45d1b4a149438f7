// The existing-torrent lookups of ANT, BHD, BTN, HDB and PTP, each over the site's own API.
#include <algorithm>
#include <optional>
#include <tuple>

#include "base/format.h"
#include "base/strings.h"
#include "config/tracker_defaults.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/jsonrpc.h"
#include "trackers/trackerdata/client_internal.h"
#include "web/url.h"

namespace pomex::trackers::trackerdata::internal {

namespace {
// Each lookup checks its credentials and its question first and gives the empty result, with no
// request sent, when one of them is missing. It then sends the question, picks one torrent from
// the answer and copies its ids into a LookupResult. A failed send or unreadable JSON is returned
// as an error, while a refusing status to the first question is not; for PTP by id the asked id
// then still stands. BHD, HDB and PTP also clean a description: onlyID leaves its text out,
// keepImages keeps its images, and the two flags are independent.
constexpr std::string_view kLookupUserAgent = "pomex";

// Any file count but one counts as a folder, so an empty FileList is searched by folder name too.
bool isFolderOrDisc(const api::PreparedMetadata& meta) {
  return !strings::TrimSpace(meta.DiscType).empty() || meta.FileList.size() != 1;
}

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// POSTs a JSON body; nullopt for a refusing status. Failures use the site's label.
pomex::Result<std::optional<djson>> postJSON(const Client::Impl& c, const Context& ctx, std::string_view label,
                                             const std::string& url, const djson& body,
                                             const std::vector<std::string>& secrets) {
  std::string encoded;
  try {
    // A throw from the encoder is turned into an error value here, so callers have only the Result
    // to check.
    encoded = body.dump();
  } catch (const std::exception& e) {
    return Unexpected(Errorf("trackerdata: %s encode request: %w", label, errors::New(e.what())));
  }
  auto resp = Send(ctx, *c.http, httpclient::Request::Post(url, encoded, "application/json"),
                   kMaxTrackerAPIResponseBytes, secrets);
  if (!resp) return Unexpected(Errorf("trackerdata: %s request: %w", label, resp.error()));
  // The status is tested before the body is parsed, so a refusal with an HTML page is not reported
  // as a decode error.
  if (resp->status < 200 || resp->status > 299) return std::optional<djson>();
  try {
    djson out = djson::parse(resp->body);
    // The throw lands in the catch below, so valid JSON of another shape, such as a bare list, is
    // a decode error too.
    if (!out.is_object()) throw std::runtime_error("answer is not an object");
    return std::optional<djson>(std::move(out));
  } catch (const std::exception& e) {
    // The parser's message may quote part of the answer, so the secrets are masked in it before it
    // is wrapped.
    return Unexpected(Errorf("trackerdata: %s decode: %w", label, errors::New(Mask(e.what(), secrets))));
  }
}

// Sets q as the query of url, sorted by key so that the same question gives the same address
// whatever order the caller used. For example t=search, filename=a.mkv, o=json becomes
// filename=a.mkv&o=json&t=search.
std::string withQuery(const std::string& url, const std::vector<std::pair<std::string, std::string>>& q) {
  auto u = web::ParseURL(url);
  std::vector<std::pair<std::string, std::string>> sorted = q;
  std::sort(sorted.begin(), sorted.end());
  std::string query;
  for (const auto& [k, v] : sorted) {
    if (!query.empty()) query += "&";
    query += web::QueryEscape(k) + "=" + web::QueryEscape(v);
  }
  // An address that does not parse is still used, with the query simply appended.
  if (!u) return url + "?" + query;
  // This replaces a query that url already had; the two are not merged.
  u->raw_query = query;
  u->has_query = true;
  return u->String();
}

// GETs JSON; nullopt for a refusing status.
pomex::Result<std::optional<djson>> getJSON(const Client::Impl& c, const Context& ctx, const std::string& url,
                                            const std::vector<std::pair<std::string, std::string>>& query,
                                            const std::map<std::string, std::string>& headers,
                                            const std::vector<std::string>& secrets) {
  httpclient::Request req = httpclient::Request::Get(withQuery(url, query));
  for (const auto& [k, v] : headers) req.headers.Set(k, v);
  auto resp = Send(ctx, *c.http, req, kMaxTrackerAPIResponseBytes, secrets);
  if (!resp) return Unexpected(Errorf("trackerdata: request: %w", resp.error()));
  // As in postJSON, nullopt lets the caller tell a refusal from an error and decide what is left
  // to return.
  if (resp->status < 200 || resp->status > 299) return std::optional<djson>();
  try {
    djson out = djson::parse(resp->body);
    if (!out.is_object()) throw std::runtime_error("answer is not an object");
    return std::optional<djson>(std::move(out));
  } catch (const std::exception& e) {
    return Unexpected(Errorf("trackerdata: decode: %w", errors::New(e.what())));
  }
}

// An imdb of 0 together with an empty torrentID means nothing was found; LookupPTP tests exactly
// that pair.
struct ptpMatch {
  std::string torrentID;
  int64_t imdb = 0;
  std::string infoHash;
};

// Works in two modes. With a torrentID it returns that id whether or not the group lists it, and
// the list only supplies the hash. Without one it takes the first torrent whose release name
// contains fileName, ignoring case, and failing that the first torrent that has an id.
ptpMatch parsePTPResponse(const djson& group, const std::string& torrentID, std::string_view fileName) {
  ptpMatch m;
  // Read before the modes part, so a group with an IMDb id but no usable torrent still counts as a
  // match.
  m.imdb = IntValue(Member(group, "ImdbId"));
  const djson* torrents = Member(group, "Torrents");
  std::vector<const djson*> list;
  if (torrents != nullptr && torrents->is_array()) {
    for (const djson& t : *torrents) {
      // Entries that are not objects are dropped here, so the loops below can read members without
      // checking again.
      if (t.is_object()) list.push_back(&t);
    }
  }
  if (!torrentID.empty()) {
    m.torrentID = torrentID;
    for (const djson* t : list) {
      if (StringValue(Member(*t, "Id")) == torrentID) {
        m.infoHash = StringValue(Member(*t, "InfoHash"));
        break;
      }
    }
    return m;
  }
  std::string want = strings::ToLower(strings::TrimSpace(fileName));
  const djson* winner = nullptr;
  // Every release name contains the empty string, so a blank name skips this pass and leaves the
  // choice to the fallback.
  if (!want.empty()) {
    for (const djson* t : list) {
      // A torrent without an id cannot be the winner, since the id is what the description request
      // needs later.
      if (!StringValue(Member(*t, "Id")).empty() &&
          strings::Contains(strings::ToLower(StringValue(Member(*t, "ReleaseName"))), want)) {
        winner = t;
        break;
      }
    }
  }
  if (winner == nullptr) {
    for (const djson* t : list) {
      if (!StringValue(Member(*t, "Id")).empty()) {
        winner = t;
        break;
      }
    }
  }
  if (winner != nullptr) {
    m.torrentID = StringValue(Member(*winner, "Id"));
    m.infoHash = StringValue(Member(*winner, "InfoHash"));
  }
  return m;
}

// Splits a prefixed id into category and number: "Movie/603" is lower-cased, gives MOVIE, and the
// rest after six characters, "603", is read as the number. A bare "603" keeps its number with no
// category, and blank or "0" gives neither.
std::pair<std::string, int64_t> parseBHDTMDB(const djson* v) {
  std::string t = strings::ToLower(strings::TrimSpace(StringValue(v)));
  if (t.empty() || t == "0") return {"", 0};
  auto num = [](std::string_view s) {
    // The text is wrapped as a JSON value so that IntValue applies the same reading rules as for a
    // member of the answer.
    djson text = std::string(s);
    return IntValue(&text);
  };
  if (strings::HasPrefix(t, "tv/")) return {"TV", num(t.substr(3))};
  if (strings::HasPrefix(t, "movie/")) return {"MOVIE", num(t.substr(6))};
  return {"", num(t)};
}

// A non-empty "results" list decides alone: if its first entry is not an object, "result" is not
// tried. An empty or absent list falls through to "result". The torrent is returned as a copy, so
// it does not depend on the answer staying alive.
std::optional<djson> bhdFirst(const djson& answer) {
  const djson* results = Member(answer, "results");
  if (results != nullptr && results->is_array() && !results->empty()) {
    if ((*results)[0].is_object()) return (*results)[0];
    return std::nullopt;
  }
  const djson* result = Member(answer, "result");
  if (result != nullptr && result->is_object()) return *result;
  return std::nullopt;
}

// BHD's answer when it says it succeeded.
pomex::Result<std::optional<djson>> bhdRequest(const Client::Impl& c, const Context& ctx, const std::string& endpoint,
                                               const djson& body, const std::vector<std::string>& secrets) {
  POMEX_ASSIGN_OR_RETURN(std::optional<djson> answer, postJSON(c, ctx, "bhd", endpoint, body, secrets));
  if (!answer) return answer;
  const djson* success = Member(*answer, "success");
  // A status_code of 0 means failure here, the reverse of HDB's status. A "success" that is absent
  // or not a boolean does not count as failure; only an explicit false does.
  if (IntValue(Member(*answer, "status_code")) == 0 ||
      (success != nullptr && success->is_boolean() && !success->get<bool>())) {
    return std::optional<djson>();
  }
  return answer;
}
}  // namespace

pomex::Result<LookupResult> LookupANT(const Client::Impl& c, const Context& ctx, const api::PreparedMetadata& meta,
                                      std::string_view fileName) {
  if (!strings::TrimSpace(meta.DiscType).empty()) return LookupResult{};
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "ANT");
  std::string file = trimmed(fileName);
  // The search goes by file name alone, so a blank name leaves nothing to ask.
  if (tc == nullptr || strings::TrimSpace(tc->APIKey).empty() || file.empty()) return LookupResult{};
  std::string key = trimmed(tc->APIKey);
  httpclient::Request req =
      httpclient::Request::Get(withQuery(c.endpoints.antURL, {{"t", "search"}, {"filename", file}, {"o", "json"}}));
  req.headers.Set("User-Agent", std::string(kLookupUserAgent));
  req.headers.Set("X-Api-Key", key);
  auto resp = Send(ctx, *c.http, req, kMaxTrackerAPIResponseBytes, {key});
  if (!resp) return Unexpected(Errorf("trackerdata: ant request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) return LookupResult{};
  djson body;
  try {
    body = djson::parse(resp->body);
    const djson* items = Member(body, "item");
    // A missing or null "item" means no match and is handled below; any other value that is not a
    // list is reported as a decode error.
    if (items != nullptr && !items->is_null() && !items->is_array()) throw std::runtime_error("item is not a list");
  } catch (const std::exception& e) {
    return Unexpected(Errorf("trackerdata: ant decode: %w", errors::New(e.what())));
  }
  const djson* items = Member(body, "item");
  if (items == nullptr || !items->is_array() || items->empty()) return LookupResult{};
  const djson* match = nullptr;
  // A single hit is trusted without comparing its file names; only several hits need telling
  // apart.
  if (items->size() == 1) {
    match = &(*items)[0];
  } else {
    // The stem lets a release match under another extension: "Show.S01E01.mkv" gives
    // "show.s01e01", which also fits a listed "Show.S01E01.mp4".
    std::string target = strings::ToLower(strings::TrimSpace(TrimExt(file)));
    for (const djson& item : *items) {
      const djson* files = Member(item, "files");
      if (files == nullptr || !files->is_array()) continue;
      for (const djson& f : *files) {
        std::string name = strings::ToLower(strings::TrimSpace(StringValue(Member(f, "name"))));
        if (name.empty()) continue;
        if (strings::EqualFold(name, file) || TrimExt(name) == target) {
          match = &item;
          break;
        }
      }
      // The break above leaves only the file loop; this one stops at the first matching item.
      if (match != nullptr) break;
    }
  }
  if (match == nullptr) return LookupResult{};
  LookupResult r;
  // No id is read from the item, so this fixed value says that something matched, not which
  // torrent it was.
  r.TrackerID = "1";
  r.IMDBID = IMDBFromAny(Member(*match, "imdb"));
  r.TMDBID = IntValue(Member(*match, "tmdb"));
  return r;
}

// Asks for details when a torrent id is given and otherwise searches by folder or file name. A
// description may need a second request to the same endpoint.
pomex::Result<LookupResult> LookupBHD(const Client::Impl& c, const Context& ctx, std::string_view torrentID,
                                      const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                      bool keepImages) {
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "BHD");
  if (tc == nullptr) return LookupResult{};
  std::string key = trimmed(tc->APIKey);
  std::string rss = trimmed(tc->BhdRSSKey);
  // Both keys must be long enough even for a lookup by id, although only the search sends the RSS
  // key.
  if (key.size() < kMinBHDKeyChars || rss.size() < kMinBHDKeyChars) return LookupResult{};
  // The key sits in the URL path: every error text masks it (and the RSS key).
  const std::vector<std::string> secrets{key, rss};
  // Trailing slashes are cut first so that exactly one stands between the base address and the
  // key.
  std::string endpoint = std::string(strings::TrimRight(c.endpoints.bhdBaseURL, "/")) + "/" + key;
  std::string id = trimmed(torrentID);
  djson body = djson::object();
  if (!id.empty()) {
    body["action"] = "details";
    body["torrent_id"] = id;
  } else {
    body["action"] = "search";
    body["rsskey"] = rss;
    if (isFolderOrDisc(meta)) {
      body["folder_name"] = pathutil::Base(meta.SourcePath);
    } else {
      std::string file = trimmed(fileName);
      // With no id, folder or file name there is nothing to search for, so the request is not
      // sent.
      if (file.empty()) return LookupResult{};
      body["file_name"] = file;
    }
  }
  POMEX_ASSIGN_OR_RETURN(std::optional<djson> answer, bhdRequest(c, ctx, endpoint, body, secrets));
  if (!answer) return LookupResult{};
  std::optional<djson> torrent = bhdFirst(*answer);
  if (!torrent) return LookupResult{};
  LookupResult r;
  r.TrackerID = std::string(torrentID);
  r.IMDBID = IMDBFromAny(Member(*torrent, "imdb_id"));
  std::tie(r.Category, r.TMDBID) = parseBHDTMDB(Member(*torrent, "tmdb_id"));
  std::string text = StringValue(Member(*torrent, "description"));
  // A description of "1" is a marker that the text exists, not the text itself; it has to be
  // fetched with its own action. Any other value is used as it stands.
  if (text == "1") {
    std::string descID = StringValue(Member(*torrent, "id"));
    if (descID.empty()) descID = id;
    // Cleared before the fetch, so the marker cannot end up as the description when the fetch
    // brings nothing.
    text.clear();
    if (!descID.empty()) {
      djson req = {{"action", "description"}, {"torrent_id", descID}};
      // An error here is dropped on purpose of the control flow: the ids already found are still
      // returned, with an empty text.
      auto got = bhdRequest(c, ctx, endpoint, req, secrets);
      if (got && *got) text = StringValue(Member(**got, "result"));
    }
  }
  // Text and images come out of the same cleaning, so it runs when either is wanted.
  if (!onlyID || keepImages) {
    CleanedDescription cleaned = Clean(c.cleaners.bhd, text);
    if (!onlyID) r.Description = strings::TrimSpace(cleaned.Description);
    if (keepImages) r.Images = cleaned.Images;
    // A search was asked without an id, so the id has to come from the answer.
    if (strings::TrimSpace(r.TrackerID).empty()) r.TrackerID = StringValue(Member(*torrent, "id"));
  }
  return r;
}

// Has no search by name: without an id, or with a token that is too short, it returns before
// calling the site.
pomex::Result<LookupResult> LookupBTN(const Client::Impl& c, const Context& ctx, std::string_view torrentID) {
  std::string token(strings::TrimSpace(config::ResolveTrackerAPIToken(c.cfg, "BTN")));
  std::string id(torrentID);
  if (token.size() < kMinBTNTokenChars || id.empty()) return LookupResult{};
  namespace kit = trackers::impl::commonhttp;
  kit::JSONRPCCall call;
  call.url = c.endpoints.btnURL;
  call.id = "zq-go";
  call.method = "getTorrentsSearch";
  call.secrets = {token};
  call.max_reply_bytes = kMaxTrackerAPIResponseBytes;
  call.texts.send = "trackerdata: btn request: %w";
  // Failing to build the call and failing to send it are reported with the same text.
  call.texts.build = call.texts.send;
  call.texts.encode = "trackerdata: btn encode request: %w";
  call.texts.tooLarge = "trackerdata: btn request: response exceeds %d bytes";
  call.texts.decode = "trackerdata: btn decode: %w";
  // The parameters are positional, so their order matters: token, filter, then the number of
  // results.
  auto reply = kit::CallJSONRPC(ctx, call, json::Value::array({token, json::Value{{"id", id}}, kBTNResultsPerPage}),
                                c.http.get());
  if (!reply) {
    // Only the refusing status is turned into an empty result, in line with postJSON and getJSON;
    // other failed steps keep the texts set above.
    if (kit::FailedJSONRPCStep(reply.error()) == kit::JSONRPCStep::kStatus) return LookupResult{};
    return Unexpected(reply.error());
  }
  if (reply->ErrorObject()) return LookupResult{};
  // The lookup reads the first torrent in key order.
  std::optional<djson> answer;
  // The round trip through text converts the reply's value into a djson, the type that Member and
  // the reads below work on.
  if (const json::Value* r = reply->Result()) answer = djson{{"result", djson::parse(r->dump())}};
  if (!answer) return LookupResult{};
  const djson* result = Member(*answer, "result");
  const djson* torrents = result ? Member(*result, "torrents") : nullptr;
  if (torrents == nullptr || !torrents->is_object() || torrents->empty()) return LookupResult{};
  // begin() is valid because an empty object has returned above. The reference points into answer,
  // which must outlive it.
  const djson& t = torrents->begin().value();
  LookupResult r;
  r.TrackerID = id;
  r.IMDBID = IntValue(Member(t, "ImdbID"));
  r.TVDBID = IntValue(Member(t, "TvdbID"));
  return r;
}

// Asks by id when there is one, else by folder or file name, and uses only the first entry of the
// returned list.
pomex::Result<LookupResult> LookupHDB(const Client::Impl& c, const Context& ctx, std::string_view torrentID,
                                      const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                      bool keepImages) {
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "HDB");
  if (tc == nullptr || strings::TrimSpace(tc->Username).empty() || strings::TrimSpace(tc->Passkey).empty()) {
    return LookupResult{};
  }
  std::string passkey = trimmed(tc->Passkey);
  djson body = {{"username", trimmed(tc->Username)}, {"passkey", passkey}};
  std::string id = trimmed(torrentID);
  if (!id.empty()) {
    body["id"] = id;
  } else {
    // The limit belongs to the search branch; a question by id goes out without it.
    body["limit"] = kHDBSearchLimit;
    if (isFolderOrDisc(meta)) {
      body["search"] = pathutil::Base(meta.SourcePath);
    } else {
      // Blankness is tested on the trimmed name, but the name is sent as it was given.
      if (strings::TrimSpace(fileName).empty()) return LookupResult{};
      body["file_in_torrent"] = std::string(fileName);
    }
  }
  POMEX_ASSIGN_OR_RETURN(std::optional<djson> answer, postJSON(c, ctx, "hdb", c.endpoints.hdbURL, body, {passkey}));
  // Here 0 is the success value, and any other status gives the empty result.
  if (!answer || IntValue(Member(*answer, "status")) != 0) return LookupResult{};
  const djson* data = Member(*answer, "data");
  if (data == nullptr || !data->is_array() || data->empty() || !(*data)[0].is_object()) return LookupResult{};
  const djson& t = (*data)[0];
  LookupResult r;
  r.TrackerID = StringValue(Member(t, "id"));
  // An entry without an id keeps the id that was asked for, which is empty after a search.
  if (r.TrackerID.empty()) r.TrackerID = id;
  r.IMDBID = NestedInt(t, "imdb", "id");
  r.TVDBID = NestedInt(t, "tvdb", "id");
  r.InfoHash = StringValue(Member(t, "hash"));
  if (!onlyID || keepImages) {
    CleanedDescription cleaned = Clean(c.cleaners.hdb, StringValue(Member(t, "descr")));
    if (!onlyID) r.Description = strings::TrimSpace(cleaned.Description);
    if (keepImages) r.Images = cleaned.Images;
  }
  return r;
}

// Finds the torrent first, by id or by file name, then fetches its description as a separate page.
// With neither an id nor a name no request is made.
pomex::Result<LookupResult> LookupPTP(const Client::Impl& c, const Context& ctx, std::string_view torrentID,
                                      const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                      bool keepImages) {
  const config::TrackerConfig* tc = TrackerCfg(c.cfg, "PTP");
  if (tc == nullptr || strings::TrimSpace(tc->PTPAPIUser).empty() || strings::TrimSpace(tc->PTPAPIKey).empty()) {
    return LookupResult{};
  }
  const std::string user = trimmed(tc->PTPAPIUser);
  const std::string key = trimmed(tc->PTPAPIKey);
  const std::map<std::string, std::string> headers{{"ApiUser", user}, {"ApiKey", key}};
  const std::vector<std::string> secrets{key};
  std::string id = trimmed(torrentID);
  ptpMatch found;
  if (!id.empty()) {
    POMEX_ASSIGN_OR_RETURN(std::optional<djson> group,
                           getJSON(c, ctx, c.endpoints.ptpURL, {{"torrentid", id}}, headers, secrets));
    // Set before the answer is looked at, so a refused or empty answer keeps the asked id and the
    // description is still requested.
    found.torrentID = id;
    if (group && !group->empty()) found = parsePTPResponse(*group, id, fileName);
  } else if (!strings::TrimSpace(fileName).empty()) {
    POMEX_ASSIGN_OR_RETURN(
        std::optional<djson> answer,
        getJSON(c, ctx, c.endpoints.ptpURL, {{"searchstr", std::string(fileName)}}, headers, secrets));
    if (answer && !answer->empty()) {
      if (const djson* movies = Member(*answer, "Movies"); movies != nullptr && movies->is_array()) {
        for (const djson& m : *movies) {
          if (!m.is_object()) continue;
          ptpMatch one = parsePTPResponse(m, "", fileName);
          // The first movie that yields an IMDb id or a torrent id ends the search. Since
          // parsePTPResponse falls back to any torrent with an id, later movies are not compared
          // for a closer name.
          if (one.imdb != 0 || !one.torrentID.empty()) {
            found = one;
            break;
          }
        }
      }
    }
  }
  if (found.imdb == 0 && strings::TrimSpace(found.torrentID).empty()) return LookupResult{};
  LookupResult r;
  r.TrackerID = found.torrentID;
  r.IMDBID = found.imdb;
  r.InfoHash = found.infoHash;
  // The description is addressed by torrent id, so a match with only an IMDb id stops at its ids.
  if (!r.TrackerID.empty() && (!onlyID || keepImages)) {
    httpclient::Request req =
        httpclient::Request::Get(withQuery(c.endpoints.ptpURL, {{"action", "get_description"}, {"id", r.TrackerID}}));
    for (const auto& [k, v] : headers) req.headers.Set(k, v);
    // The answer is used as plain text, not JSON, so it bypasses getJSON and has its own size
    // limit.
    auto resp = Send(ctx, *c.http, req, kMaxTrackerPageBytes, secrets);
    if (!resp) {
      // An oversized answer is recognised only by how its message begins, so this prefix must stay
      // in step with the text that Send produces. Cancellation and deadline are tested first and
      // always count as request failures.
      if (errors::Is(resp.error(), ErrCanceled) || errors::Is(resp.error(), ErrDeadlineExceeded) ||
          !strings::HasPrefix(resp.error().Message(), "response exceeds")) {
        return Unexpected(Errorf("trackerdata: ptp description request: %w", resp.error()));
      }
      return Unexpected(Errorf("trackerdata: ptp description read: %w", resp.error()));
    }
    // A refusing status becomes an empty text, which still goes through the cleaner, and the ids
    // are returned all the same.
    std::string text = resp->status >= 200 && resp->status <= 299 ? resp->body : std::string();
    CleanedDescription cleaned = Clean2(c.cleaners.ptp, text, meta.DiscType);
    if (!onlyID) r.Description = strings::TrimSpace(cleaned.Description);
    if (keepImages) r.Images = cleaned.Images;
  }
  return r;
}

}  // namespace pomex::trackers::trackerdata::internal
