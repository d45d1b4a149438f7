/*
 * Looks up shows and episodes through the TVmaze API and turns the JSON answers into candidates
 * and episode data. Every request goes through getBody, which sets the time-out and size limit,
 * keeps redirects under the base address and maps a 404 to ErrNotFound; the decoding helpers then
 * check the kind of each value they read. Search tries a manual id, then external ids, then names,
 * and treats a failed lookup as an empty one. The episode calls do return errors, and a lookup by
 * number falls back to the air date only on ErrNotFound. An episode's series details come from a
 * second request to the show its answer links to.
 */
#include "metadata/tvmaze/tvmaze.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "metadata/metautil/metautil.h"
#include "web/url.h"

namespace pomex::metadata::tvmaze {

// Covers a 404, a zero id, a blank date and an empty episode list. GetEpisodeByNumber compares
// against this value to decide on its date fallback, so a real failure must not be reported with
// it.
const Error ErrNotFound = errors::New("tvmaze: not found");

// One episode as the API answers it, before any clean-up. showHref and showName come from the show
// entry under "_links"; buildEpisodeData uses the first to fetch the series and the second as a
// substitute name.
struct Client::episodeRecord {
  std::string name, summary, airdate;
  int64_t season = 0, number = 0, runtime = 0;
  tvmaze::Image image;
  std::string showHref, showName;
};

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

// The object under key: absent or null gives nullptr, another kind an error.
Result<const json::Value*> objectMember(const json::Value& obj, std::string_view key, std::string_view goType) {
  const json::Value* v = json::Find(obj, key);
  // A null pointer here is a success, so callers must test it before reading members. A value of
  // the wrong kind is an error instead, and that fails the whole answer.
  if (v == nullptr || v->is_null()) return static_cast<const json::Value*>(nullptr);
  if (Error err = json::CheckObject(*v, goType)) return Unexpected(err);
  return v;
}

// With no image the output is left as it was. The addresses are stored untrimmed; callers that
// want them trimmed do it themselves.
Status readImage(const json::Value& obj, tvmaze::Image& out) {
  POMEX_ASSIGN_OR_RETURN(const json::Value* img, objectMember(obj, "image", "tvmaze.imageResponse"));
  if (img == nullptr) return {};
  POMEX_ASSIGN_OR_RETURN(out.Original, json::ReadString(*img, "original"));
  POMEX_ASSIGN_OR_RETURN(out.Medium, json::ReadString(*img, "medium"));
  return {};
}

// Serves both "network" and "webChannel", which are read in the same way. An absent channel leaves
// the output untouched, and an absent country or logo does not stop the rest from being read.
Status readChannel(const json::Value& obj, std::string_view key, TVNetwork& out) {
  POMEX_ASSIGN_OR_RETURN(const json::Value* ch, objectMember(obj, key, "tvmaze.channelResponse"));
  if (ch == nullptr) return {};
  POMEX_ASSIGN_OR_RETURN(std::string name, json::ReadString(*ch, "name"));
  out.Name = trimmed(name);
  POMEX_ASSIGN_OR_RETURN(const json::Value* country, objectMember(*ch, "country", "tvmaze.countryResponse"));
  if (country != nullptr) {
    POMEX_ASSIGN_OR_RETURN(std::string c, json::ReadString(*country, "name"));
    out.Country = trimmed(c);
  }
  tvmaze::Image logo;
  POMEX_RETURN_IF_ERROR(readImage(*ch, logo));
  out.Logo = trimmed(logo.Original);
  out.LogoSmall = trimmed(logo.Medium);
  return {};
}

// The first field of an unexpected kind fails the whole show, so no half-filled candidate is
// returned.
Result<Candidate> candidateFromShow(const json::Value& show) {
  if (Error err = json::CheckObject(show, "tvmaze.showResponse")) return Unexpected(err);
  Candidate c;
  POMEX_ASSIGN_OR_RETURN(c.ID, json::ReadInt(show, "id"));
  auto text = [&](std::string_view key, std::string& out) -> Status {
    POMEX_ASSIGN_OR_RETURN(std::string v, json::ReadString(show, key));
    out = trimmed(v);
    return {};
  };
  POMEX_RETURN_IF_ERROR(text("name", c.Name));
  POMEX_RETURN_IF_ERROR(text("premiered", c.Premiered));
  POMEX_RETURN_IF_ERROR(text("ended", c.Ended));
  // The summary does not go through the text helper because cleanSummary does its own trimming as
  // well as removing the paragraph tags.
  POMEX_ASSIGN_OR_RETURN(std::string summary, json::ReadString(show, "summary"));
  c.Summary = internal::cleanSummary(summary);
  POMEX_RETURN_IF_ERROR(text("status", c.Status));
  POMEX_RETURN_IF_ERROR(text("type", c.Type));
  POMEX_RETURN_IF_ERROR(text("language", c.Language));
  POMEX_ASSIGN_OR_RETURN(c.Genres, json::ReadStringList(show, "genres"));
  POMEX_ASSIGN_OR_RETURN(c.Runtime, json::ReadInt(show, "runtime"));
  POMEX_ASSIGN_OR_RETURN(c.AverageRuntime, json::ReadInt(show, "averageRuntime"));
  POMEX_ASSIGN_OR_RETURN(c.Weight, json::ReadInt(show, "weight"));
  POMEX_RETURN_IF_ERROR(text("officialSite", c.OfficialSite));
  POMEX_ASSIGN_OR_RETURN(const json::Value* rating, objectMember(show, "rating", "tvmaze.ratingResponse"));
  if (rating != nullptr) {
    POMEX_ASSIGN_OR_RETURN(c.Rating, json::ReadFloat(*rating, "average"));
  }
  POMEX_ASSIGN_OR_RETURN(const json::Value* ext, objectMember(show, "externals", "tvmaze.externalsResponse"));
  if (ext != nullptr) {
    POMEX_ASSIGN_OR_RETURN(c.Externals.TVDB, json::ReadInt(*ext, "thetvdb"));
    POMEX_ASSIGN_OR_RETURN(c.Externals.IMDB, json::ReadString(*ext, "imdb"));
  }
  // Repeats the two ids under the API's own key names. It runs even without an "externals" object,
  // so both keys are present in either case.
  c.Externals.Other = {{"thetvdb", c.Externals.TVDB}, {"imdb", c.Externals.IMDB}};
  POMEX_RETURN_IF_ERROR(readImage(show, c.Image));
  c.Image.Original = trimmed(c.Image.Original);
  c.Image.Medium = trimmed(c.Image.Medium);
  POMEX_RETURN_IF_ERROR(readChannel(show, "network", c.Network));
  POMEX_RETURN_IF_ERROR(readChannel(show, "webChannel", c.WebChannel));
  // The network's country wins; the web channel's is used only when the network has none, as with
  // a show that is only streamed.
  c.Country = !c.Network.Country.empty() ? c.Network.Country : c.WebChannel.Country;
  return c;
}

Result<json::Value> decode(const std::string& body) {
  auto doc = json::Parse(body);
  if (!doc) return Unexpected(Errorf("tvmaze: decode response: %w", doc.error()));
  return std::move(*doc);
}

// Parses the body and hands the document to fn. Syntax errors get their "decode response" prefix
// in decode and are passed on as they are; errors from fn get the same prefix here, so both kinds
// read alike and neither is prefixed twice.
template <class T>
Result<T> decodeWith(const std::string& body, const std::function<Result<T>(const json::Value&)>& fn) {
  POMEX_ASSIGN_OR_RETURN(json::Value doc, decode(body));
  auto out = fn(doc);
  if (!out) return Unexpected(Errorf("tvmaze: decode response: %w", out.error()));
  return std::move(*out);
}

// Host names are compared without regard to case. Ports are compared by their effective value, not
// as they are written in the address.
bool sameHost(const web::URL& a, const web::URL& b) {
  return a.scheme == b.scheme && strings::EqualFold(a.host, b.host) && a.EffectivePort() == b.EffectivePort();
}

}  // namespace

namespace internal {

// Only the bare paragraph tags are removed; other markup stays. The second trim is needed because
// removing the tags can expose blanks: "<p> Text </p>" becomes " Text " and then "Text".
std::string cleanSummary(std::string_view summary) {
  std::string s = trimmed(summary);
  s = strings::ReplaceAll(s, "<p>", "");
  s = strings::ReplaceAll(s, "</p>", "");
  return trimmed(s);
}

// Gives Search its shorter second query: "The Office US" becomes "The Office". A name of one word
// comes back merely trimmed, which lets the caller see that there is nothing new to try.
std::string firstTwoWords(std::string_view name) {
  std::vector<std::string> words = strings::Fields(name);
  if (words.size() < 2) return trimmed(name);
  return words[0] + " " + words[1];
}

// Returns 0 for anything that is not entirely a number, and Search reads 0 as "no id". For example
// " +123 " gives 123, while "12a" and a value too large for 64 bits give 0.
int64_t normalizeTVDBID(std::string_view id) {
  std::string_view s = strings::TrimSpace(id);
  if (s.empty() || s == "0") return 0;
  // std::from_chars does not accept a leading plus sign, so it is removed first. A lone "+" leaves
  // an empty string, which is rejected below.
  if (s.front() == '+') s.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The end pointer must reach the end of the text; without that check "12a" would be read as 12.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 0;
  return n;
}

}  // namespace internal

Client::Client(std::string baseURL, std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
               std::chrono::milliseconds timeout)
    : baseURL_(std::move(baseURL)), http_(std::move(http)), logger_(std::move(logger)), timeout_(timeout) {
  // Blank means the endpoint table's address. The trailing slashes are then removed because
  // request paths are appended with their own leading slash.
  if (strings::TrimSpace(baseURL_).empty()) baseURL_ = endpoints::Base("tvmaze");
  while (baseURL_.ends_with('/')) baseURL_.pop_back();
  // A null client or logger is replaced here, so the other methods use both pointers without
  // checking them.
  if (!http_) http_ = httpclient::New(timeout_);
  if (!logger_) logger_ = std::make_shared<api::NopLogger>();
}

// Decides whether an address belongs to the configured API. It is applied to redirect targets and
// to the show links found in episode answers, since both come from outside the program.
bool Client::UnderBase(std::string_view address) const {
  auto base = web::ParseURL(baseURL_);
  auto target = web::ParseURL(strings::TrimSpace(address));
  // Relative addresses and those carrying user information are refused, as is anything that does
  // not parse.
  if (!base || !target || !target->IsAbsolute() || target->has_user_info || !sameHost(*base, *target)) return false;
  std::string prefix = base->path;
  while (prefix.ends_with('/')) prefix.pop_back();
  // A base without a path covers the whole host.
  if (prefix.empty()) return true;
  // The added slash makes the prefix end at a path segment: with the base path "/v1", "/v1/shows"
  // is accepted and "/v10/shows" is not.
  return target->path == prefix || strings::HasPrefix(target->path, prefix + "/");
}

Result<std::string> Client::getBody(const Context& ctx, const std::string& address, const Query& query) const {
  std::string url = address;
  // The form of the address used in this method's own messages. When query parameters are passed,
  // they are stripped from it below, while url keeps them.
  std::string shown = address;
  if (!query.empty()) {
    auto parsed = web::ParseURL(address);
    if (!parsed) return Unexpected(Errorf("tvmaze: parse request endpoint: %w", parsed.error()));
    Query sorted = query;
    // Sorting by key makes the address independent of the order in which callers list parameters.
    // The stable sort keeps repeated keys in their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    parsed->raw_query = web::EncodeQuery(sorted);
    parsed->has_query = true;
    url = parsed->String();
    parsed->raw_query.clear();
    parsed->has_query = false;
    shown = parsed->String();
  }
  // An address without parameters has not been parsed yet, so a malformed one is caught here
  // before a request is built.
  if (auto parsed = web::ParseURL(url); !parsed) {
    return Unexpected(Errorf("tvmaze: build request for %s: %w", shown, parsed.error()));
  }
  httpclient::Request req = httpclient::Request::Get(url);
  req.total_timeout = timeout_;
  req.max_body_bytes = kMaxBodyBytes;
  // Redirects are followed, but never away from the API.
  req.redirect = httpclient::RedirectPolicy::Checked([this](const Context&, const httpclient::RedirectHop& hop) -> Status {
    // Runs for the next address of a redirect; the error returned otherwise makes the request fail
    // instead of following it.
    if (UnderBase(hop.next.String())) return {};
    return Unexpected(errors::New("redirect leaves the TVmaze API"));
  });
  auto resp = http_->Do(ctx, req);
  if (!resp) return Unexpected(Errorf("tvmaze: execute request for %s: %w", shown, resp.error()));
  // Must come before the general status check, or a missing episode would look like any other HTTP
  // failure and the date fallback would not start.
  if (resp->status == 404) return Unexpected(ErrNotFound);
  if (resp->status < 200 || resp->status > 299) return Unexpected(Errorf("tvmaze: http %d", resp->status));
  // Without this check a body cut at the limit would reach the parser and be reported as broken
  // JSON rather than as too large.
  if (resp->body_truncated) {
    return Unexpected(Errorf("tvmaze: decode response: response exceeds %d bytes", kMaxBodyBytes));
  }
  return std::move(resp->body);
}

// Takes a complete address because it serves both Search, which builds one from an id, and
// buildEpisodeData, which passes on a link from an answer after checking it with UnderBase.
Result<Candidate> Client::getShow(const Context& ctx, const std::string& address) const {
  POMEX_ASSIGN_OR_RETURN(std::string body, getBody(ctx, address, {}));
  return decodeWith<Candidate>(body, candidateFromShow);
}

// The key is the API's name for the id's source, "thetvdb" or "imdb". The answer is a single show,
// not a list, and an unknown id arrives as ErrNotFound.
Result<Candidate> Client::lookupShow(const Context& ctx, std::string_view key, std::string_view value) const {
  POMEX_ASSIGN_OR_RETURN(std::string body, getBody(ctx, baseURL_ + "/lookup/shows", {{std::string(key), std::string(value)}}));
  return decodeWith<Candidate>(body, candidateFromShow);
}

// A null document counts as no hits and null entries are skipped, but one show that cannot be
// decoded fails the whole list.
Result<std::vector<Candidate>> Client::searchShows(const Context& ctx, std::string_view name) const {
  POMEX_ASSIGN_OR_RETURN(std::string body, getBody(ctx, baseURL_ + "/search/shows", {{"q", std::string(name)}}));
  return decodeWith<std::vector<Candidate>>(body, [](const json::Value& doc) -> Result<std::vector<Candidate>> {
    std::vector<Candidate> out;
    if (doc.is_null()) return out;
    if (!doc.is_array()) return Unexpected(json::TypeError(doc, "", "[]tvmaze.searchResponse"));
    for (const auto& hit : doc) {
      if (hit.is_null()) continue;
      if (Error err = json::CheckObject(hit, "tvmaze.searchResponse")) return Unexpected(err);
      const json::Value* show = json::Find(hit, "show");
      if (show == nullptr || show->is_null()) {
        // A hit without a show adds an empty candidate instead of failing the list; Search later
        // drops candidates whose ID is 0.
        out.emplace_back();
        continue;
      }
      POMEX_ASSIGN_OR_RETURN(Candidate c, candidateFromShow(*show));
      out.push_back(std::move(c));
    }
    return out;
  });
}

// Takes the input by value because the file name is overwritten with the parsed title. Lookup
// errors are not returned: a failed step simply leaves its list empty, so a caller sees an outage
// as a result without candidates.
Result<SearchResult> Client::Search(const Context& ctx, SearchInput in) const {
  if (!strings::TrimSpace(in.Filename).empty()) {
    metautil::ParsedRelease parsed = metautil::ParseRelease(in.Filename);
    // The title is preferred, then the subtitle. When parsing yields neither, the name is searched
    // for as it was given.
    if (!parsed.Title.empty()) {
      in.Filename = parsed.Title;
    } else if (!parsed.Subtitle.empty()) {
      in.Filename = parsed.Subtitle;
    }
  }
  SearchResult out;
  out.IMDBID = metautil::ParseIMDbNumeric(in.ImdbID);
  out.TVDBID = internal::normalizeTVDBID(in.TVDBID);

  // A manual id ends the search at once. It is selected even when the show cannot be fetched, in
  // which case there are no candidates and the external ids are just those the caller supplied.
  if (in.ManualID != 0) {
    if (auto show = getShow(ctx, Sprintf("%s/shows/%d", baseURL_, in.ManualID))) {
      // Ids from the caller take precedence; the show only fills in those that are 0. Both are
      // read before the show is moved into the list.
      if (out.IMDBID == 0) out.IMDBID = metautil::ParseIMDbNumeric(show->Externals.IMDB);
      if (out.TVDBID == 0 && show->Externals.TVDB != 0) out.TVDBID = show->Externals.TVDB;
      out.Candidates.push_back(std::move(*show));
    }
    logger_->Infof("tvmaze: manual selected id=%d imdb=%d tvdb=%d", in.ManualID, out.IMDBID, out.TVDBID);
    out.SelectedID = in.ManualID;
    return out;
  }

  std::vector<Candidate> list;
  // The external ids are tried in turn, TVDB first, and the IMDb lookup runs only if that gave
  // nothing.
  if (out.TVDBID != 0) {
    if (auto show = lookupShow(ctx, "thetvdb", Sprintf("%d", out.TVDBID))) list = {std::move(*show)};
  }
  if (list.empty() && out.IMDBID != 0) {
    // IMDb ids are padded to at least seven digits, so 1234 is looked up as tt0001234.
    if (auto show = lookupShow(ctx, "imdb", Sprintf("tt%07d", out.IMDBID))) list = {std::move(*show)};
  }
  // Strict mode rules out searching by name unless the caller also allows the name fallback.
  bool nameSearch = !in.StrictIDOnly || in.AllowNameFallback;
  if (nameSearch && list.empty()) {
    if (auto hits = searchShows(ctx, in.Filename)) list = std::move(*hits);
  }
  if (nameSearch && list.empty()) {
    std::string shorter = internal::firstTwoWords(in.Filename);
    // A name of one or two words would normally repeat the query that has just failed, so the
    // shorter search is skipped when it equals the first.
    if (!shorter.empty() && shorter != in.Filename) {
      if (auto hits = searchShows(ctx, shorter)) list = std::move(*hits);
    }
  }
  std::set<int64_t> seen;
  for (auto& c : list) {
    // Drops shows without an id and later repeats of the same id. The order of the answer is kept,
    // which matters because the first survivor may be selected below.
    if (c.ID == 0 || !seen.insert(c.ID).second) continue;
    out.Candidates.push_back(std::move(c));
  }
  // With a manual date the candidates are returned without a choice: SelectedID is not set, and
  // the external ids are not filled in from the first show.
  if (!out.Candidates.empty() && in.ManualDate.empty()) {
    const Candidate& first = out.Candidates.front();
    out.SelectedID = first.ID;
    if (out.IMDBID == 0) out.IMDBID = metautil::ParseIMDbNumeric(first.Externals.IMDB);
    if (out.TVDBID == 0 && first.Externals.TVDB != 0) out.TVDBID = first.Externals.TVDB;
    logger_->Tracef("tvmaze: search selected id=%d imdb=%d tvdb=%d candidates=%d", out.SelectedID, out.IMDBID,
                    out.TVDBID, static_cast<int64_t>(out.Candidates.size()));
    out.AutoSelected = true;
  }
  return out;
}

// Fetches one episode from either of two answer shapes: a single object, or with firstOfList an
// array whose first element is returned.
Result<Client::episodeRecord> Client::getEpisode(const Context& ctx, const std::string& address, const Query& query,
                                                 bool firstOfList) const {
  POMEX_ASSIGN_OR_RETURN(std::string body, getBody(ctx, address, query));
  auto one = [](const json::Value& v) -> Result<episodeRecord> {
    if (Error err = json::CheckObject(v, "tvmaze.episodeResponse")) return Unexpected(err);
    episodeRecord e;
    POMEX_ASSIGN_OR_RETURN(e.name, json::ReadString(v, "name"));
    POMEX_ASSIGN_OR_RETURN(e.summary, json::ReadString(v, "summary"));
    POMEX_ASSIGN_OR_RETURN(e.season, json::ReadInt(v, "season"));
    POMEX_ASSIGN_OR_RETURN(e.number, json::ReadInt(v, "number"));
    POMEX_ASSIGN_OR_RETURN(e.airdate, json::ReadString(v, "airdate"));
    POMEX_ASSIGN_OR_RETURN(e.runtime, json::ReadInt(v, "runtime"));
    POMEX_RETURN_IF_ERROR(readImage(v, e.image));
    POMEX_ASSIGN_OR_RETURN(const json::Value* links, objectMember(v, "_links", "tvmaze.linksResponse"));
    if (links != nullptr) {
      POMEX_ASSIGN_OR_RETURN(const json::Value* show, objectMember(*links, "show", "tvmaze.linkResponse"));
      if (show != nullptr) {
        POMEX_ASSIGN_OR_RETURN(e.showHref, json::ReadString(*show, "href"));
        POMEX_ASSIGN_OR_RETURN(e.showName, json::ReadString(*show, "name"));
      }
    }
    return e;
  };
  if (!firstOfList) return decodeWith<episodeRecord>(body, one);
  POMEX_ASSIGN_OR_RETURN(json::Value doc, decode(body));
  // A null document passes as an empty list and so ends in ErrNotFound below; any other kind that
  // is not an array is a decode error.
  if (!doc.is_null() && !doc.is_array()) {
    return Unexpected(Errorf("tvmaze: decode response: %w", json::TypeError(doc, "", "[]tvmaze.episodeResponse")));
  }
  std::vector<episodeRecord> list;
  if (doc.is_array()) {
    // The whole list is decoded although only its first element is returned, so a malformed later
    // entry fails the call too.
    for (const auto& item : doc) {
      auto e = one(item);
      if (!e) return Unexpected(Errorf("tvmaze: decode response: %w", e.error()));
      list.push_back(std::move(*e));
    }
  }
  if (list.empty()) return Unexpected(ErrNotFound);
  return std::move(list.front());
}

// Cannot fail: if the linked show is absent, refused or not fetched, the episode's own fields are
// still returned and the series overview and images come from an empty candidate.
EpisodeData Client::buildEpisodeData(const Context& ctx, const episodeRecord& e) const {
  Candidate show;
  std::string href = trimmed(e.showHref);
  if (!href.empty()) {
    // The link comes from the answer, so it is followed only when it lies under the configured
    // base. Otherwise a warning is logged and the series details are left out.
    if (UnderBase(href)) {
      if (auto got = getShow(ctx, href)) show = std::move(*got);
    } else {
      logger_->Warnf("tvmaze: show link %q is not under %q; not followed", href, baseURL_);
    }
  }
  EpisodeData d;
  // The fetched show's name is preferred, and the name given beside the link is used when that one
  // is blank.
  if (!strings::TrimSpace(show.Name).empty()) {
    d.SeriesName = show.Name;
  } else if (!strings::TrimSpace(e.showName).empty()) {
    d.SeriesName = e.showName;
  }
  d.EpisodeName = e.name;
  d.Overview = internal::cleanSummary(e.summary);
  d.SeasonNumber = e.season;
  d.EpisodeNumber = e.number;
  d.AirDate = e.airdate;
  d.Runtime = e.runtime;
  d.Image = e.image.Original;
  d.ImageMedium = e.image.Medium;
  d.SeriesOverview = show.Summary;
  d.SeriesImage = show.Image.Original;
  d.SeriesImageMedium = show.Image.Medium;
  return d;
}

Result<EpisodeData> Client::GetEpisodeByNumber(const Context& ctx, int64_t showID, int64_t season, int64_t number,
                                               const EpisodeLookupContext& lookup) const {
  // Zero stands for "not known" in each of these numbers, so season 0 is turned away too, without
  // a request and without the date fallback.
  if (showID == 0 || season == 0 || number == 0) return Unexpected(ErrNotFound);
  auto e = getEpisode(ctx, Sprintf("%s/shows/%d/episodebynumber", baseURL_, showID),
                      {{"number", Sprintf("%d", number)}, {"season", Sprintf("%d", season)}}, false);
  if (!e) {
    // Only an absent episode leads to the date lookup. A 500 or a decode failure is returned as it
    // is, so it is not hidden behind a match by date.
    if (e.error() == ErrNotFound) return fallbackEpisodeByDate(ctx, showID, lookup);
    return Unexpected(e.error());
  }
  EpisodeData d = buildEpisodeData(ctx, *e);
  logger_->Tracef("tvmaze: episode lookup id=%d season=%d episode=%d series=%q", showID, d.SeasonNumber,
                  d.EpisodeNumber, d.SeriesName);
  return d;
}

// Finds a date to search by: the manual date first, otherwise the air date of the TVDB episode
// whose id the caller selected. The scan stops at that episode even if its date is blank, and with
// no date the result stays ErrNotFound.
Result<EpisodeData> Client::fallbackEpisodeByDate(const Context& ctx, int64_t showID,
                                                  const EpisodeLookupContext& lookup) const {
  std::string date = trimmed(lookup.ManualDate);
  if (date.empty() && lookup.TVDBEpisodeID != 0) {
    for (const auto& ep : lookup.TVDBEpisodeData) {
      if (ep.ID == lookup.TVDBEpisodeID) {
        date = trimmed(ep.Aired);
        break;
      }
    }
  }
  if (date.empty()) return Unexpected(ErrNotFound);
  return GetEpisodeByDate(ctx, showID, date);
}

// When several episodes aired on the date, the first in the API's order is returned. The date is
// sent as given, blanks included; fallbackEpisodeByDate trims it beforehand.
Result<EpisodeData> Client::GetEpisodeByDate(const Context& ctx, int64_t showID, std::string_view date) const {
  if (showID == 0 || strings::TrimSpace(date).empty()) return Unexpected(ErrNotFound);
  POMEX_ASSIGN_OR_RETURN(episodeRecord e, getEpisode(ctx, Sprintf("%s/shows/%d/episodesbydate", baseURL_, showID),
                                                     {{"date", std::string(date)}}, true));
  EpisodeData d = buildEpisodeData(ctx, e);
  logger_->Tracef("tvmaze: episode lookup id=%d airdate=%s series=%q", showID, d.AirDate, d.SeriesName);
  return d;
}

}  // namespace pomex::metadata::tvmaze
