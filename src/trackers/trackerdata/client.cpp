/*
 * Asks UNIT3D sites for one known torrent or for possible duplicates, and passes lookups for other
 * trackers to their registered source. TorrentInfo sends one request, extractAttributes and
 * parseAttributes reduce the answer to a checked record, and the cleaners and image checks
 * complete the result. SearchTorrents calls searchOneEndpoint for each endpoint and joins the
 * entries. A status outside 2xx is an empty result for a lookup but an error for a search. The
 * methods share one Impl, filled in the constructor and only read afterwards.
 */
#include "trackers/trackerdata/client.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/json_parse_error.h"
#include "base/strings.h"
#include "trackers/catalog.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/trackerdata/lookup_kit.h"
#include "trackers/trackerdata/sources.h"
#include "trackers/trackerdata/unit3d_ids.h"
#include "trackers/unit3dmeta/unit3dmeta.h"
#include "web/url.h"

namespace pomex::trackers::trackerdata {

namespace {

// "parse numeric JSON value %q: %w" unless text is a decimal integer or a finite float.
pomex::Result<int64_t> parseNumberToInt64(std::string_view raw) {
  std::string_view t = strings::TrimSpace(raw);
  if (t.empty()) return Unexpected(errors::New("empty number"));
  int64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The integer must use up the whole text. "1.5e3" stops after the 1 here and goes on to the
  // float parse, which gives 1500.
  if (ec == std::errc() && p == t.data() + t.size()) return n;
  double d = 0;
  auto [pd, ecd] = std::from_chars(t.data(), t.data() + t.size(), d);
  // Both bounds are 2^63 as a double. The upper one is excluded because int64_t ends one below it,
  // and casting a double outside the range is undefined.
  if (ecd != std::errc() || pd != t.data() + t.size() || !std::isfinite(d) || d < -9.2233720368547758e18 ||
      d >= 9.2233720368547758e18) {
    return Unexpected(Errorf("parse numeric JSON value %q: %w", t, errors::New("invalid syntax")));
  }
  // The fraction is cut towards zero: 12.9 gives 12 and -0.5 gives 0.
  return static_cast<int64_t>(std::trunc(d));
}

// A JSON number or a text holding one, kept as its text; anything else fails the decoding.
pomex::Result<std::string> numberText(const djson* v) {
  // An absent or null member is an empty text, not an error, so an entry without id or size still
  // decodes.
  if (v == nullptr || v->is_null()) return std::string();
  // The text is not checked here: "1.4 GB" passes, and for a size the later parse decides what
  // becomes of it.
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return Unexpected(errors::New("number expected"));
}

std::string textMember(const djson& obj, const char* key) {
  const djson* v = Member(obj, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// An id of 0 means the tracker gave none.
struct parsedAttributes {
  std::string category, description, infoHash, fileName;
  int64_t tmdb = 0, imdb = 0, tvdb = 0, mal = 0;
};

// nullopt when the object does not match the record (a text where an integer belongs).
std::optional<parsedAttributes> parseAttributes(const djson& a) {
  if (!a.is_object()) return std::nullopt;
  parsedAttributes out;
  // textMember turns a wrong type into an empty text, so the types are checked first; otherwise a
  // malformed record would look like one with blank fields.
  for (const char* k : {"category", "description", "info_hash", "file_name"}) {
    const djson* v = Member(a, k);
    if (v != nullptr && !v->is_null() && !v->is_string()) return std::nullopt;
  }
  // Returns false only for a value that is not an integer. Missing, null, zero and negative ids
  // pass and leave 0: 603 stays 603, -1 becomes 0, and the text "603" refuses the whole record.
  auto id = [&](const char* k, int64_t& dst) {
    const djson* v = Member(a, k);
    if (v == nullptr || v->is_null()) return true;
    if (!v->is_number_integer() && !v->is_number_unsigned()) return false;
    int64_t n = IntValue(v);
    dst = n >= 1 ? n : 0;
    return true;
  };
  if (!id("tmdb_id", out.tmdb) || !id("imdb_id", out.imdb) || !id("tvdb_id", out.tvdb) || !id("mal_id", out.mal)) {
    return std::nullopt;
  }
  out.category = textMember(a, "category");
  out.description = textMember(a, "description");
  out.infoHash = textMember(a, "info_hash");
  std::vector<std::string> names;
  if (const djson* files = Member(a, "files"); files != nullptr && files->is_array()) {
    for (const djson& f : *files) {
      // Tested before each entry, and blank names are not added, so the limit counts usable names
      // rather than list entries.
      if (names.size() >= kMaxUnit3DFileNames) break;
      std::string n(strings::TrimSpace(textMember(f, "name")));
      if (!n.empty()) names.push_back(n);
    }
  }
  // Names from the list win over file_name: "a.mkv" and "b.mkv" give "a.mkv, b.mkv", and file_name
  // is used only when the list gave no name.
  out.fileName =
      names.empty() ? std::string(strings::TrimSpace(textMember(a, "file_name"))) : strings::Join(names, ", ");
  return out;
}

// Handles two answer shapes: a list under "data", of which only the first entry is read, and a
// single record with "attributes" at the top level. The second is accepted only for a request by
// id.
std::optional<parsedAttributes> extractAttributes(const djson& body, bool byID) {
  if (const djson* data = Member(body, "data"); data != nullptr && !data->is_null()) {
    // A site can answer with a 2xx status and the text "404" as its data; that means no torrent.
    if (data->is_string() && strings::TrimSpace(data->get<std::string>()) == "404") return std::nullopt;
    // An empty list falls through to the top-level attributes, which a file name search then
    // refuses, so it ends as nothing found.
    if (data->is_array() && !data->empty()) {
      const djson* attrs = Member((*data)[0], "attributes");
      return attrs ? parseAttributes(*attrs) : std::nullopt;
    }
  }
  const djson* attrs = Member(body, "attributes");
  if (!byID || attrs == nullptr) return std::nullopt;
  return parseAttributes(*attrs);
}

// A key with several values is repeated: a with 1 and 2 becomes "a=1&a=2". A key without values
// adds nothing.
std::string encodeQuery(const Query& q) {
  std::string out;
  for (const auto& [k, values] : q) {  // std::map: keys sorted
    for (const std::string& v : values) {
      if (!out.empty()) out += "&";
      out += web::QueryEscape(k) + "=" + web::QueryEscape(v);
    }
  }
  return out;
}

// pending marks the endpoint whose items carry their fields directly instead of under
// "attributes". filterTMDBID and pendingWebURL are used only for that one; a filter of 0 keeps all
// its items.
struct searchEndpoint {
  std::string url;
  bool pending = false;
  int64_t filterTMDBID = 0;
  std::string pendingWebURL;
};

// The entries of one endpoint, or a refusal note.
pomex::Result<SearchOutcome> searchOneEndpoint(const Client::Impl& c, const Context& ctx, const std::string& tracker,
                                               const searchEndpoint& ep, const Query& query, const std::string& apiKey,
                                               bool skipFileNames) {
  std::string url = ep.url;
  if (!query.empty()) url += "?" + encodeQuery(query);
  httpclient::Request req = httpclient::Request::Get(url);
  SetUnit3DAPIHeaders(&req, apiKey);
  auto resp = Send(ctx, *c.http, req, kMaxTrackerAPIResponseBytes, {apiKey});
  if (!resp) return Unexpected(Errorf("unit3d: request: %w", resp.error()));
  SearchOutcome out;
  // A refused or broken answer says nothing about duplicates: reporting it as an empty result
  // would read as "no duplicates" and invite one.
  if (resp->status < 200 || resp->status > 299) {
    c.logger->Warnf("unit3d: %s search failed (status=%d)", tracker, resp->status);
    return Unexpected(errors::New(
        Sprintf("%s search failed (status=%d)", strings::ToUpper(strings::TrimSpace(tracker)), resp->status)));
  }
  djson body;
  try {
    body = djson::parse(resp->body);
  } catch (const std::exception& e) {
    return Unexpected(Errorf("unit3d: decode: %w", errors::New(pomex::json::ParseErrorText(e))));
  }
  const djson* data = Member(body, "data");
  // An empty list is a valid answer meaning no duplicates; a missing or null one is an error, so
  // the two cannot be confused.
  if (data == nullptr || data->is_null()) {
    return Unexpected(Errorf("unit3d: decode: %w", errors::New("answer has no data list")));
  }
  if (!data->is_array()) return Unexpected(Errorf("unit3d: decode: %w", errors::New("data is not a list")));
  for (const djson& item : *data) {
    // The conditional yields a temporary, which the const reference keeps alive for this pass of
    // the loop. The pointers that Member returns into it must not be kept any longer.
    const djson& a = ep.pending ? item : (Member(item, "attributes") ? *Member(item, "attributes") : djson::object());
    auto idText = numberText(Member(item, "id"));
    auto sizeText = numberText(Member(a, "size"));
    // One entry with a malformed id or size fails the whole search instead of being dropped, since
    // a dropped entry could be the duplicate. The check also runs before the pending filter, so it
    // covers items that would be filtered out.
    if (!idText || !sizeText) {
      return Unexpected(Errorf("unit3d: decode: %w", errors::New("id and size must be numbers")));
    }
    // Pending items are narrowed here by the TMDB id from the query; with no usable id in the
    // query they are all kept.
    if (ep.pending && ep.filterTMDBID >= 1 && IntValue(Member(item, "tmdb_id")) != ep.filterTMDBID) continue;
    api::DupeEntry e;
    e.Name = strings::TrimSpace(textMember(a, "name"));
    // Pending items all get the address of the site's pending page as their link.
    e.Link = ep.pending ? ep.pendingWebURL : std::string(strings::TrimSpace(textMember(a, "details_link")));
    e.Download = strings::TrimSpace(textMember(a, "download_link"));
    e.ID = strings::TrimSpace(*idText);
    e.Type = strings::TrimSpace(textMember(a, "type"));
    e.Res = strings::TrimSpace(textMember(a, "resolution"));
    const djson* trump = Member(a, "trumpable");
    // The type is tested first because get<bool> throws on anything else; a 1 or a "true" counts
    // as false.
    e.Trumpable = trump != nullptr && trump->is_boolean() && trump->get<bool>();
    const djson* internalFlag = Member(a, "internal");
    e.Internal = internalFlag != nullptr && internalFlag->is_boolean() && internalFlag->get<bool>();
    e.BDInfo = strings::TrimSpace(textMember(a, "bd_info"));
    e.Description = strings::TrimSpace(textMember(a, "description"));
    if (const djson* flags = Member(a, "flags"); flags != nullptr && flags->is_array()) {
      for (const djson& f : *flags) {
        if (f.is_string()) e.Flags.push_back(f.get<std::string>());
      }
    }
    // A size that parses is stored as bytes but counts as known only above zero. One that does not
    // parse is kept as text, so "1.4 GB" ends up in SizeText.
    if (auto size = parseNumberToInt64(*sizeText)) {
      e.SizeBytes = *size;
      e.SizeKnown = *size > 0;
    } else {
      e.SizeText = strings::TrimSpace(*sizeText);
    }
    if (const djson* files = Member(a, "files"); files != nullptr && files->is_array() && !files->empty()) {
      // Counts every list entry, even unnamed ones, and is set even when names are skipped, so it
      // can be larger than the number of Files.
      e.FileCount = static_cast<int64_t>(files->size());
      if (!skipFileNames) {
        for (const djson& f : *files) {
          std::string n(strings::TrimSpace(textMember(f, "name")));
          if (!n.empty()) e.Files.push_back(n);
        }
      }
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}
}  // namespace

bool LookupResult::HasIDs() const { return TMDBID != 0 || IMDBID != 0 || TVDBID != 0 || MALID != 0; }

// TrackerID is not considered: TorrentInfo fills it from the request, so it says nothing about
// what the tracker knew.
bool LookupResult::HasData() const {
  return HasIDs() || !strings::TrimSpace(Description).empty() || !Images.empty() || !Validated.empty() ||
         !strings::TrimSpace(InfoHash).empty() || !strings::TrimSpace(FileName).empty() ||
         !strings::TrimSpace(Category).empty();
}

void SetUnit3DAPIHeaders(httpclient::Headers* headers, std::string_view apiKey) {
  if (headers == nullptr) return;
  headers->Set("Accept", "application/json");
  // A blank key sends no Authorization header at all rather than an empty bearer token.
  std::string_view key = strings::TrimSpace(apiKey);
  if (!key.empty()) headers->Set("Authorization", "Bearer " + std::string(key));
}

void SetUnit3DAPIHeaders(httpclient::Request* req, std::string_view apiKey) {
  if (req != nullptr) SetUnit3DAPIHeaders(&req->headers, apiKey);
}

// A null logger or http client is replaced here, so the methods can use both without checking.
Client::Client(const config::Config& cfg, std::shared_ptr<api::Logger> logger, ClientOptions options) {
  auto impl = std::make_shared<Impl>();
  impl->cfg = cfg;
  impl->logger = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  impl->http = options.http ? std::move(options.http) : httpclient::New(std::chrono::nanoseconds(0));
  impl->lookupURLs = std::move(options.lookupURLs);
  impl->cleaners = LookupSources().WithRegisteredCleaners(std::move(options.cleaners));
  impl->imagePolicy = std::move(options.imagePolicy);
  // Stored as a pointer to const: from here on the methods can read the shared state but not
  // replace its members.
  impl_ = std::move(impl);
}

// The id is trimmed and upper-cased first because the address overrides are keyed by upper-case
// id. The UNIT3D branch comes before the registered sources and does not use meta or lookupURLs.
pomex::Result<LookupResult> Client::Lookup(const Context& ctx, std::string_view trackerID, std::string_view torrentID,
                                           const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                           bool keepImages) const {
  std::string id = strings::ToUpper(strings::TrimSpace(trackerID));
  if (trackers::TrackerKind(id) == "unit3d") return TorrentInfo(ctx, id, torrentID, fileName, onlyID, keepImages);
  auto source = LookupSources().For(id);
  // A tracker without a lookup is a success with an empty result, so callers need HasData or
  // HasIDs to tell whether anything was found.
  if (!source || !source->lookup) return LookupResult{};
  std::string url;
  // An override from the options wins over the source's own address; with neither, the lookup
  // receives an empty address.
  if (auto it = impl_->lookupURLs.find(id); it != impl_->lookupURLs.end())
    url = it->second;
  else if (source->address)
    url = source->address(impl_->cfg);
  return source->lookup(*impl_, ctx, {url, torrentID, &meta, fileName, onlyID, keepImages});
}

// Errors are kept for an unknown tracker, a failed request and an answer that is not JSON. No id
// and no file name, a status outside 2xx and a record without usable attributes all give an empty
// result.
pomex::Result<LookupResult> Client::TorrentInfo(const Context& ctx, std::string_view trackerID,
                                                std::string_view torrentID, std::string_view fileName, bool onlyID,
                                                bool keepImages) const {
  const Impl& c = *impl_;
  std::string tracker = strings::ToUpper(strings::TrimSpace(trackerID));
  auto base = trackers::unit3dmeta::BaseURL(tracker);
  if (!base) return Unexpected(Errorf("unit3d: unknown tracker %q", tracker));
  // The tracker's `url` setting moves the site, as for every other request to it.
  if (const config::TrackerConfig* tc = TrackerCfg(c.cfg, tracker)) {
    std::string configured = trackers::impl::commonhttp::BaseURL(tracker, tc->URL);
    // The setting replaces the catalog address only if it is not blank and also yields a usable
    // base; otherwise the catalog address stays.
    if (!strings::TrimSpace(tc->URL).empty() && !configured.empty()) *base = configured;
  }
  std::string apiKey = TrackerAPIKey(tracker, c.cfg);
  if (apiKey.empty()) c.logger->Debugf("unit3d: %s missing API key; request will be unauthenticated", tracker);
  std::string id(strings::TrimSpace(torrentID));
  std::string file(strings::TrimSpace(fileName));
  // The paths below start with a slash, so one at the end of the base would be doubled.
  std::string root(strings::TrimRight(*base, "/"));
  std::string url;
  // The id takes precedence; the file name is used only when the id is blank. With both blank no
  // request is sent.
  if (!id.empty()) {
    url = root + "/api/torrents/" + web::PathEscape(id);
  } else if (file.empty()) {
    return LookupResult{};
  } else {
    url = root + "/api/torrents/filter?file_name=" + web::QueryEscape(fileName);
  }
  httpclient::Request req = httpclient::Request::Get(url);
  SetUnit3DAPIHeaders(&req, apiKey);
  auto resp = Send(ctx, *c.http, req, kMaxTrackerAPIResponseBytes, {apiKey});
  if (!resp) return Unexpected(Errorf("unit3d: request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    c.logger->Debugf("unit3d: %s request failed (status=%d id=%q file=%q)", tracker, resp->status, id, file);
    return LookupResult{};
  }
  djson body;
  try {
    body = djson::parse(resp->body);
  } catch (const std::exception& e) {
    return Unexpected(Errorf("unit3d: decode: %w", errors::New(pomex::json::ParseErrorText(e))));
  }
  auto attrs = extractAttributes(body, !id.empty());
  if (!attrs) {
    c.logger->Debugf("unit3d: %s response contained no attributes (id=%q file=%q)", tracker, id, file);
    return LookupResult{};
  }
  LookupResult r;
  // This is the torrent id that was asked for, so it stays empty after a search by file name.
  r.TrackerID = id;
  r.TMDBID = attrs->tmdb;
  r.IMDBID = attrs->imdb;
  r.TVDBID = attrs->tvdb;
  r.MALID = attrs->mal;
  r.Category = strings::TrimSpace(attrs->category);
  r.InfoHash = strings::TrimSpace(attrs->infoHash);
  r.FileName = attrs->fileName;
  std::string desc(strings::TrimSpace(attrs->description));
  if (!desc.empty()) {
    std::vector<DescriptionNote> notes;
    // onlyID leaves out only the cleaned text. Images depend on keepImages alone and are still
    // checked when both flags are set.
    if (!onlyID) {
      CleanedDescription cleaned = Clean2(c.cleaners.unit3dBody, desc, *base);
      r.Description = cleaned.Description;
      notes = cleaned.Notes;
    }
    size_t found = 0;
    if (keepImages) {
      // The image cleaner works on the raw description, so it does not depend on the text cleaning
      // having run.
      CleanedDescription imgs = Clean2(c.cleaners.unit3dImages, desc, *base);
      // Counted before the check, because Images keeps only those that pass; the log line can then
      // show both numbers.
      found = imgs.Images.size();
      r.Images = ValidateImages(ctx, *c.http, imgs.Images, c.imagePolicy);
      r.Validated = r.Images;
      notes.insert(notes.end(), imgs.Notes.begin(), imgs.Notes.end());
    }
    c.logger->Debugf("unit3d: %s description raw=%d cleaned=%d images=%d validated=%d onlyID=%t keepImages=%t", tracker,
                     static_cast<int64_t>(desc.size()), static_cast<int64_t>(r.Description.size()),
                     static_cast<int64_t>(found), static_cast<int64_t>(r.Validated.size()), onlyID, keepImages);
    for (const DescriptionNote& n : notes) {
      c.logger->Debugf("unit3d: %s description note kind=%s msg=%s", tracker, n.Kind, n.Message);
    }
  }
  return r;
}

// Sends the same query to each endpoint and joins the entries, those of the filter endpoint first.
pomex::Result<SearchOutcome> Client::SearchTorrents(const Context& ctx, std::string_view trackerID, const Query& query,
                                                    bool skipFileNames) const {
  const Impl& c = *impl_;
  std::string tracker = strings::ToUpper(strings::TrimSpace(trackerID));
  auto base = baseURLForTrackerWithConfig(tracker, c.cfg);
  if (!base) return Unexpected(Errorf("unit3d: unknown tracker %q", std::string(trackerID)));
  std::string apiKey = TrackerAPIKey(tracker, c.cfg);
  if (apiKey.empty()) c.logger->Debugf("unit3d: %s missing API key; request will be unauthenticated", tracker);
  std::string root(strings::TrimRight(*base, "/"));
  std::vector<searchEndpoint> eps{{root + "/api/torrents/filter", false, 0, ""}};
  // Only trackers whose source asks for it have their pending torrents searched as well.
  if (auto source = LookupSources().For(tracker); source && source->searchesPending) {
    int64_t tmdb = 0;
    if (auto it = query.find("tmdbId"); it != query.end() && !it->second.empty()) {
      // The first value is wrapped as a JSON text so that IntValue can read it. Without the
      // parameter tmdb stays 0, which turns the pending filter off.
      djson text = std::string(strings::TrimSpace(it->second.front()));
      tmdb = IntValue(&text);
    }
    eps.push_back({root + "/api/torrents/pending", true, tmdb, root + "/torrents/pending"});
  }
  SearchOutcome all;
  for (const searchEndpoint& ep : eps) {
    // The first endpoint that fails ends the search, and entries already gathered are dropped: a
    // partial list could pass for a complete one.
    POMEX_ASSIGN_OR_RETURN(SearchOutcome one, searchOneEndpoint(c, ctx, tracker, ep, query, apiKey, skipFileNames));
    all.entries.insert(all.entries.end(), one.entries.begin(), one.entries.end());
  }
  return all;
}

}  // namespace pomex::trackers::trackerdata
