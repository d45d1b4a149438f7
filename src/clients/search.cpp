// The search of the qBittorrent clients (directly or through the jyn proxy) for torrents of the
// release: name match, comment and trackers, recognition, order, validation, merge.
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "clients/internal.h"
#include "clients/service.h"
#include "config/tracker_client_rules.h"
#include "redaction/redaction.h"
#include "trackers/catalog.h"
#include "web/url.h"

namespace pomex::clients {

using namespace internal;

namespace internal {

namespace {

// The outcome for one client. An empty validated list means that nothing matched, which is not an
// error; failures travel in the Result around this struct.
struct clientSearch {
  std::vector<api::TorrentMatch> validated;
  api::ClientSearchResult result;
};

// Accepts two shapes of answer: a bare list of torrents, or an object that holds the list under
// "torrents". A 404 counts as an empty result, while any other status than 200 is an error.
Result<std::vector<qbittorrent::Torrent>> searchProxyTorrents(const Context& ctx, const httpclient::Client& http,
                                                              const std::string& proxy, const std::string& term) {
  Error urlErr;
  std::string url = buildProxySearchURL(proxy, term, &urlErr);
  if (urlErr) return Unexpected(urlErr);
  Result<httpclient::Response> resp = http.Do(ctx, httpclient::Request::Get(url));
  if (!resp) return Unexpected(Errorf("clients: proxy search: %w", resp.error()));
  if (resp->status == 404) return std::vector<qbittorrent::Torrent>{};
  if (resp->status != 200) return Unexpected(errors::New(Sprintf("clients: proxy search status %d", resp->status)));
  // A cut-off body is refused before parsing, so the search never works on part of a list.
  if (resp->body_truncated) return Unexpected(Errorf("clients: proxy search read: %w", errors::New("body too large")));
  if (auto list = qbittorrent::ParseTorrents(resp->body); list) return list;
  // Exceptions are switched off, so a body that is not JSON gives a discarded value. It is not an
  // object either, and control falls through to the decode error.
  nlohmann::json v = nlohmann::json::parse(resp->body, nullptr, false);
  if (v.is_object() && v.contains("torrents")) {
    if (auto list = qbittorrent::ParseTorrents(v["torrents"].dump()); list) return list;
  }
  return Unexpected(Errorf("clients: proxy search decode: %w", errors::New("neither a list nor an object with torrents")));
}

// Sends one request per term and joins the answers in term order. The first failing term fails the
// whole search, and what earlier terms found is dropped.
Result<std::vector<qbittorrent::Torrent>> searchProxyTorrentTerms(const Context& ctx, const httpclient::Client& http,
                                                                  const std::string& proxy,
                                                                  const std::vector<std::string>& terms) {
  std::vector<qbittorrent::Torrent> out;
  std::set<std::string> seen;
  for (const std::string& term : terms) {
    POMEX_ASSIGN_OR_RETURN(std::vector<qbittorrent::Torrent> got, searchProxyTorrents(ctx, http, proxy, term));
    for (qbittorrent::Torrent& t : got) {
      std::string h = normalizeQbitHash(t.Hash);
      // A torrent found by several terms is kept once. One without a usable hash cannot be
      // compared, so it is always kept.
      if (!h.empty() && !seen.insert(h).second) continue;
      out.push_back(std::move(t));
    }
  }
  return out;
}

// client must be set when useProxy is false and http when it is true; the other one is not
// touched. The path is appended to proxy as it stands, so proxy must come without a trailing
// slash.
Result<qbittorrent::TorrentProperties> fetchTorrentProperties(const Context& ctx, qbittorrent::Client* client,
                                                              const httpclient::Client* http, const std::string& proxy,
                                                              const std::string& hash, bool useProxy) {
  if (!useProxy) {
    Result<qbittorrent::TorrentProperties> p = client->GetTorrentPropertiesCtx(ctx, hash);
    if (!p) return Unexpected(Errorf("clients: get qbit torrent properties: %w", p.error()));
    return p;
  }
  std::string url = proxy + "/api/v2/torrents/properties?" + web::EncodeQuery({{"hash", hash}});
  Result<httpclient::Response> resp = http->Do(ctx, httpclient::Request::Get(url));
  if (!resp) return Unexpected(Errorf("clients: proxy properties: %w", resp.error()));
  // Maps a 404 to the qBittorrent error for an unknown torrent, so that callers can tell it from a
  // transport failure.
  if (resp->status == 404) return Unexpected(qbittorrent::ErrTorrentNotFound);
  if (resp->status != 200) return Unexpected(errors::New(Sprintf("clients: proxy properties status %d", resp->status)));
  Result<qbittorrent::TorrentProperties> p = qbittorrent::ParseTorrentProperties(resp->body);
  if (!p) return Unexpected(Errorf("clients: decode proxy torrent properties: %w", p.error()));
  return p;
}

Result<std::vector<qbittorrent::TorrentTracker>> fetchTorrentTrackers(const Context& ctx, qbittorrent::Client* client,
                                                                      const httpclient::Client* http, const std::string& proxy,
                                                                      const std::string& hash, bool useProxy,
                                                                      const std::vector<qbittorrent::TorrentTracker>& listed) {
  if (!useProxy) {
    Result<std::vector<qbittorrent::TorrentTracker>> t = client->GetTorrentTrackersCtx(ctx, hash);
    if (!t) return Unexpected(Errorf("clients: get qbit torrent trackers: %w", t.error()));
    return t;
  }
  // The proxy's listing may already carry the trackers, which saves one request per torrent.
  if (!listed.empty()) return listed;
  std::string url = proxy + "/api/v2/torrents/trackers?" + web::EncodeQuery({{"hash", hash}});
  Result<httpclient::Response> resp = http->Do(ctx, httpclient::Request::Get(url));
  if (!resp) return Unexpected(Errorf("clients: proxy trackers: %w", resp.error()));
  // Here a refused or unknown torrent counts as having no trackers, unlike in
  // fetchTorrentProperties, where a 404 is an error.
  if (resp->status == 403 || resp->status == 404) return std::vector<qbittorrent::TorrentTracker>{};
  if (resp->status != 200) return Unexpected(errors::New(Sprintf("clients: proxy trackers status %d", resp->status)));
  Result<std::vector<qbittorrent::TorrentTracker>> t = qbittorrent::ParseTorrentTrackers(resp->body);
  if (!t) return Unexpected(Errorf("clients: decode proxy torrent trackers: %w", t.error()));
  return t;
}

// Resolves the selectors in their order to configured client names. Blank, disabling and unknown
// selectors are passed over, and two selectors that lead to the same client yield it once.
std::vector<std::string> selectSearchClientNames(const ClientTable& clients, const std::vector<std::string>& selectors) {
  std::vector<std::string> out;
  if (clients.empty() || selectors.empty()) return out;
  for (const std::string& s : selectors) {
    if (strings::TrimSpace(s).empty() || isDisableSelector(s)) continue;
    LookupResult r = lookupTorrentClientConfig(clients, s);
    if (r.found && std::find(out.begin(), out.end(), r.name) == out.end()) out.push_back(r.name);
  }
  return out;
}

void logPathedSearchMatches(api::Logger& log, const std::vector<api::TorrentMatch>& c) {
  for (size_t i = 0; i < c.size(); ++i) {
    const api::TorrentMatch& m = c[i];
    log.Debugf("clients: pathed search match #%d name=%q hash=%s size=%d seeders=%d category=%q working_tracker=%t tracker_ids=%q save_path=%q content_path=%q",
               int64_t(i + 1), m.Name, normalizeQbitHash(m.Hash), m.Size, m.Seeders, m.Category, m.HasWorkingTracker,
               formatTrackerMatches(m.TrackerURLs), m.SavePath, m.ContentPath);
  }
}

// Handles one client from listing to result: list, match names, read comment and trackers,
// recognise, sort, validate. Connection, login and listing errors end it with an error, while a
// failed lookup for a single torrent is only logged. If no torrent is listed or no name matches,
// it returns an empty clientSearch, which the caller takes as no result.
Result<clientSearch> searchQbitClient(const Context& ctx, const config::Config& cfg, api::Logger& log,
                                      const std::string& name, const std::string& constraint,
                                      const std::optional<trackerPieces>& trackerPref, bool preferMax16,
                                      const config::TorrentClientConfig& client, const api::PreparedMetadata& meta) {
  clientSearch out;
  std::vector<std::string> terms = buildSearchTerms(meta);
  // Checked for both routes, although only the proxy is sent the terms; the direct route lists
  // torrents and compares names here.
  if (terms.empty()) {
    log.Debugf("clients: %s search term empty for source=%s", name, meta.SourcePath);
    return Unexpected(ErrInvalidInput);
  }
  log.Tracef("clients: searching qBittorrent client %s for %s", name, strings::Join(terms, ", "));
  bool useProxy = !strings::TrimSpace(client.JynProxyURL).empty();
  std::unique_ptr<qbittorrent::Client> api;
  std::string proxy;
  std::vector<qbittorrent::Torrent> listed;
  if (!useProxy) {
    std::string host(strings::TrimSpace(client.QbitHost()));
    if (host.empty()) return Unexpected(errors::New(Sprintf("clients: %s qbit host is required", name)));
    log.Tracef("clients: %s searching via qBittorrent WebAPI host=%s", name, redaction::RedactValue(host));
    qbittorrent::Config qc;
    qc.Host = host;
    qc.Username = std::string(strings::TrimSpace(client.QbitUsername()));
    qc.Password = std::string(strings::TrimSpace(client.QbitPassword()));
    qc.TLSSkipVerify = client.QbitTLSSkipVerify();
    qc.Timeout = kSearchTimeout.count();
    api = qbittorrent::NewClient(qc);
    if (Status s = api->LoginCtx(ctx); !s) return Unexpected(Errorf("clients: %s qbit login: %w", name, s.error()));
    // Asks for the newest torrents first. Because the list is capped, torrents added earlier than
    // the last kSearchListLimit are not considered.
    qbittorrent::TorrentInfoOptions o;
    o.Sort = "added_on";
    o.Reverse = true;
    o.Limit = kSearchListLimit;
    Result<std::vector<qbittorrent::Torrent>> got = api->GetTorrentsCtx(ctx, o);
    if (!got) return Unexpected(Errorf("clients: %s qbit list: %w", name, got.error()));
    listed = std::move(*got);
  } else {
    // Trailing slashes go because the request paths begin with one. A value of only "/" becomes
    // empty and is rejected below.
    proxy = std::string(strings::TrimRight(strings::TrimSpace(client.JynProxyURL), "/"));
    if (proxy.empty()) return Unexpected(errors::New(Sprintf("clients: %s proxy url is required", name)));
    log.Tracef("clients: %s searching via qBittorrent proxy", name);
    qbittorrent::Config qc;
    qc.Host = proxy;
    qc.Timeout = kSearchTimeout.count();
    qc.TLSSkipVerify = client.QbitTLSSkipVerify();
    // No login is made on this route. The client is built for its HTTP client, which carries the
    // timeout and the TLS setting for the requests to the proxy.
    api = qbittorrent::NewClient(qc);
    POMEX_ASSIGN_OR_RETURN(listed, searchProxyTorrentTerms(ctx, *api->HTTP(), proxy, terms));
  }
  log.Tracef("clients: %s fetched %d torrents", name, int64_t(listed.size()));
  if (listed.empty()) return out;
  // The same priority steers both the extraction order and the sort below, so it is worked out
  // once, with the preferred tracker moved to the front.
  std::vector<std::string> priority = applyPreferredTrackerPriority(trackers::TrackerPriority(), cfg.Trackers.PreferredTracker);
  std::vector<api::TorrentMatch> matched;
  // Both raw pointers borrow from api, which has to stay alive until validation is done.
  const httpclient::Client* http = api->HTTP().get();
  // A null pointer marks the proxy route; the fetch helpers use this client only when useProxy is
  // false.
  qbittorrent::Client* direct = useProxy ? nullptr : api.get();
  for (const qbittorrent::Torrent& t : listed) {
    // Checked for every torrent, since each name match can cost two more requests.
    if (ctx.Err()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    if (!torrentMatchesMeta(t, meta)) continue;
    std::string comment(strings::TrimSpace(t.Comment));
    // The comment from the listing wins, and the one from the properties only fills a blank. A
    // failed lookup leaves the torrent in the running with whatever comment it has.
    if (auto p = fetchTorrentProperties(ctx, direct, http, proxy, t.Hash, useProxy); !p) {
      log.Debugf("clients: %s properties lookup failed for %s: %v", name, t.Name, p.error());
    } else if (comment.empty()) {
      comment = std::string(strings::TrimSpace(p->Comment));
    }
    std::vector<qbittorrent::TorrentTracker> entries;
    // On failure entries stays empty. On the direct route that also leaves working false, so no
    // tracker is recognised for this torrent.
    if (auto tr = fetchTorrentTrackers(ctx, direct, http, proxy, t.Hash, useProxy, t.Trackers); !tr) {
      log.Debugf("clients: %s trackers lookup failed for %s: %v", name, t.Name, tr.error());
    } else {
      entries = std::move(*tr);
    }
    std::vector<std::string> urls = collectTrackerURLs(t.Tracker, entries);
    // On the proxy route a torrent starts out as working, so its tracker statuses do not matter.
    // On the direct route at least one entry must report the working status, or
    // extractTrackerMatches returns nothing.
    bool working = useProxy;
    for (const auto& e : entries) working = working || e.Status == qbittorrent::kTrackerStatusWorking;
    auto [ids, found] = extractTrackerMatches(comment, urls, working, priority);
    api::TorrentMatch m;
    m.Hash = t.Hash;
    m.Name = t.Name;
    m.SavePath = t.SavePath;
    m.ContentPath = t.ContentPath;
    m.Size = t.Size;
    m.Category = t.Category;
    m.Seeders = t.NumComplete;
    m.Tracker = t.Tracker;
    m.HasWorkingTracker = working;
    m.Comment = comment;
    m.TrackerURLsRaw = urls;
    m.TrackerURLs = ids;
    m.HasTracker = !ids.empty();
    matched.push_back(std::move(m));
  }
  log.Tracef("clients: %s name-matched %d of %d torrents", name, int64_t(matched.size()), int64_t(listed.size()));
  if (matched.empty()) {
    log.Debugf("clients: %s no matching torrent names (checked %d)", name, int64_t(listed.size()));
    return out;
  }
  log.Tracef("clients: %s matched %d torrents", name, int64_t(matched.size()));
  // Sorting comes before validation so that the candidates are handed over with the preferred ones
  // first.
  sortMatchingTorrents(matched, priority);
  // Exactly one of direct and the HTTP pointer is set, depending on the route.
  POMEX_ASSIGN_OR_RETURN(selection sel, selectValidTorrent(ctx, cfg, log, matched, direct, useProxy ? http : nullptr,
                                                           useProxy, meta, trackerPref, preferMax16, proxy));
  log.Tracef("clients: %s validated %d of %d matched torrents", name, int64_t(sel.validated.size()), int64_t(matched.size()));
  out.result.InfoHash = sel.hash;
  out.result.TorrentPath = sel.torrentPath;
  out.result.FoundPreferredPiece = sel.verdict;
  out.result.TorrentComments = sel.validated;
  out.result.PieceSizeConstraint = constraint;
  // The ids must be collected before the matched trackers, because
  // ensureMatchedTrackersForKnownIDs reads them on the next line.
  out.result.TrackerIDs = collectTrackerIDs(sel.validated);
  out.result.MatchedTrackers = ensureMatchedTrackersForKnownIDs(collectMatchedTrackers(sel.validated), out.result.TrackerIDs);
  for (const auto& v : sel.validated) out.result.FoundTrackerMatch = out.result.FoundTrackerMatch || v.HasTracker;
  // The move comes last, since the lines above still read sel.validated.
  out.validated = std::move(sel.validated);
  return out;
}

}  // namespace

// Returns the first rule, in table order, whose check accepts that tracker's settings. A tracker
// missing from the configuration is skipped, and when several would apply only the first one
// counts.
std::optional<trackerPieces> preferredTrackerPieces(const config::Config& cfg) {
  for (const auto& [id, rules] : config::TrackerClientRuleTable().Rows()) {
    const std::optional<config::ClientPiecePreference>& pref = rules.piecePreference;
    if (!pref || !pref->wanted) continue;
    auto it = cfg.Trackers.Trackers.find(id);
    if (it != cfg.Trackers.Trackers.end() && pref->wanted(it->second))
      return trackerPieces{pref->label, pref->maxPieceLength};
  }
  return std::nullopt;
}

// Writes each match as ID:torrent id, or just ID when the torrent id is blank, and leaves out
// matches without an ID. Sorting makes the text independent of the order of the matches.
std::string formatTrackerMatches(const std::vector<api::TrackerMatch>& m) {
  std::vector<std::string> texts;
  for (const api::TrackerMatch& t : m) {
    std::string id(strings::TrimSpace(t.ID));
    if (id.empty()) continue;
    std::string s = strings::ToUpper(id);
    std::string tid(strings::TrimSpace(t.TrackerID));
    if (!tid.empty()) s += ":" + tid;
    texts.push_back(s);
  }
  std::sort(texts.begin(), texts.end());
  return strings::Join(texts, ",");
}

// On a parse failure it sets *err and returns an empty string. On success *err is left alone, so
// the caller must pass in a valid pointer to an empty Error.
std::string buildProxySearchURL(std::string_view proxy, std::string_view term, Error* err) {
  Result<web::URL> u = web::ParseURL(proxy);
  if (!u) {
    *err = Errorf("clients: proxy url parse: %w", u.error());
    return "";
  }
  web::URL out = *u;
  // A path in the proxy address is kept as a prefix: "/x/" becomes "/x/api/v2/torrents/search".
  out.path = std::string(strings::TrimRight(out.path, "/")) + "/api/v2/torrents/search";
  std::map<std::string, std::string> q;
  // Parameters already in the proxy address are carried over, the first value winning for a
  // repeated key. The fixed ones below are assigned afterwards and so replace any of the same
  // name.
  for (const auto& [k, v] : out.Query()) q.emplace(k, v);
  q["search"] = std::string(term);
  q["sort"] = "added_on";
  q["reverse"] = "true";
  q["limit"] = Sprintf("%d", kSearchListLimit);
  q["filter"] = "unregistered,tracker_down";
  out.raw_query = web::EncodeQuery({q.begin(), q.end()});
  out.has_query = true;
  return out.String();
}

// Orders by four keys: working tracker, best priority position, recognised tracker, then seeders
// in descending order. Each key is looked at only when the ones before it are equal.
void sortMatchingTorrents(std::vector<api::TorrentMatch>& c, const std::vector<std::string>& priority) {
  auto rank = [&](const api::TorrentMatch& m) {
    // 100 stands for no ranked tracker. A position of 100 or more in the priority list therefore
    // ranks no better than a tracker that is not listed.
    int64_t best = 100;
    for (const api::TrackerMatch& t : m.TrackerURLs) {
      for (size_t i = 0; i < priority.size(); ++i) {
        // The comparison is exact, so the ids must be spelled as in the priority list. For a
        // torrent on several trackers the best position counts: positions 4 and 1 give rank 1.
        if (priority[i] == t.ID) best = std::min<int64_t>(best, static_cast<int64_t>(i));
      }
    }
    return best;
  };
  // The stable sort keeps candidates that are equal in all four keys in the order in which the
  // client listed them.
  std::stable_sort(c.begin(), c.end(), [&](const api::TorrentMatch& a, const api::TorrentMatch& b) {
    if (a.HasWorkingTracker != b.HasWorkingTracker) return a.HasWorkingTracker;
    int64_t ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    if (a.HasTracker != b.HasTracker) return a.HasTracker;
    return a.Seeders > b.Seeders;
  });
}

// Picks the clients from the first source that applies: the override, the search list, the default
// client, and last every configured qBittorrent client. An empty name list means that no search is
// made.
searchClients resolveSearchClients(const std::optional<std::string>& override, const config::Config& cfg) {
  searchClients out;
  const ClientTable& clients = cfg.TorrentClients;
  // An override that is present decides alone. If it is blank, disabling or unknown the result is
  // empty, and the configured clients are not tried.
  if (override) {
    std::string o(strings::TrimSpace(*override));
    if (o.empty() || isDisableSelector(o)) return out;
    LookupResult r = lookupTorrentClientConfig(clients, o);
    if (r.found) out.names.push_back(r.name);
    return out;
  }
  const auto& list = cfg.ClientSetup.SearchClients;
  std::vector<std::string> selectors;
  // Comes before the default client is considered, so a list that only disables the search is not
  // overruled by a default.
  if (hasDisableOnlySelector(list)) return out;
  if (hasNonBlankSelector(list)) {
    selectors = list;
  } else if (!strings::TrimSpace(cfg.ClientSetup.DefaultClient).empty()) {
    selectors = {cfg.ClientSetup.DefaultClient};
  }
  // Once selectors exist there is no further fallback: if none of them resolves, the names stay
  // empty and the qBittorrent clients are not searched instead.
  if (!selectors.empty()) {
    if (hasDisableOnlySelector(selectors)) return out;
    out.names = selectSearchClientNames(clients, selectors);
    return out;
  }
  for (const auto& [name, c] : clients) {
    if (isQbitKind(clientKind(c))) out.names.push_back(name);
  }
  // Set only on this last fallback and only if it found a client; the caller uses it for a log
  // line.
  out.allQbit = !out.names.empty();
  return out;
}

}  // namespace internal

// Searches the chosen clients one after another and merges what they validated, until a verdict
// meets the piece size constraint. Every error goes through fail, which logs it redacted and
// returns no partial result.
Result<api::ClientSearchResult> Service::SearchPathedTorrents(const Context& ctx, api::PreparedMetadata meta) {
  api::Logger& log = *logger_;
  auto fail = [&](Error e) -> Result<api::ClientSearchResult> {
    log.Warnf("clients: pathed search blocked err=%s", redaction::RedactValue(e.Message()));
    return Unexpected(std::move(e));
  };
  if (strings::TrimSpace(meta.SourcePath).empty()) return fail(ErrInvalidInput);
  std::string constraint;
  bool preferMax16 = false;
  std::optional<trackerPieces> trackerPref = preferredTrackerPieces(cfg_);
  // A tracker's own piece preference takes the place of the general 16 MiB setting, so preferMax16
  // stays false when one applies.
  if (trackerPref) {
    constraint = trackerPref->label;
  } else if (cfg_.TorrentCreation.PreferMax16) {
    constraint = "16MiB";
    preferMax16 = true;
  }
  log.Tracef("clients: pathed search start source=%s constraints=%q", meta.SourcePath, constraint);
  api::ClientSearchResult result;
  result.PieceSizeConstraint = constraint;
  searchClients chosen = resolveSearchClients(meta.ClientOverrides.Client, cfg_);
  // Having no client to search is a success: the result carries just the constraint.
  if (chosen.names.empty()) {
    log.Debugf("clients: no search clients configured (default_torrent_client/searching_client_list), skipping pathed search");
    return result;
  }
  bool debug = meta.Options.Debug;
  if (chosen.allQbit) {
    log.Debugf("clients: no default search client set; searching all qBittorrent clients (%d)", int64_t(chosen.names.size()));
  }
  log.Tracef("clients: pathed search clients=%s", strings::Join(chosen.names, ","));
  if (debug) {
    log.Debugf("clients: pathed search for %s (clients=%d constraints=%q)", meta.SourcePath, int64_t(chosen.names.size()),
               constraint);
  }
  std::vector<api::TorrentMatch> unique;
  std::set<std::string> seenHashes;
  for (const std::string& name : chosen.names) {
    if (ctx.Err()) return fail(Errorf("context canceled: %w", ctx.Err()));
    log.Tracef("clients: pathed search running for client %s", name);
    auto it = cfg_.TorrentClients.find(name);
    if (it == cfg_.TorrentClients.end()) {
      log.Debugf("clients: search client %s not found in config", name);
      continue;
    }
    std::string kind = clientKind(it->second);
    if (!isQbitKind(kind)) {
      log.Debugf("clients: search client %s is not qBittorrent (type=%s)", name, kind);
      continue;
    }
    Result<clientSearch> found =
        searchQbitClient(ctx, cfg_, log, name, constraint, trackerPref, preferMax16, it->second, meta);
    // An error in one client ends the whole search, including the results already merged from
    // earlier clients.
    if (!found) return fail(found.error());
    const api::ClientSearchResult& r = found->result;
    log.Tracef("clients: pathed search client %s results matches=%d trackerMatch=%t preferred=%q", name,
               int64_t(found->validated.size()), r.FoundTrackerMatch, r.FoundPreferredPiece);
    // A client without validated torrents leaves the merged fields as they are, so it cannot blank
    // out an earlier verdict.
    if (found->validated.empty()) {
      if (debug) log.Debugf("clients: no torrent matches found in %s", name);
      continue;
    }
    result.FoundTrackerMatch = result.FoundTrackerMatch || r.FoundTrackerMatch;
    result.MatchedTrackers.insert(result.MatchedTrackers.end(), r.MatchedTrackers.begin(), r.MatchedTrackers.end());
    // Matched trackers add up over the clients, but the id map is replaced by that of the latest
    // client with matches. The hash and the path below are replaced only by non-empty values.
    result.TrackerIDs = r.TrackerIDs;
    if (!r.InfoHash.empty()) result.InfoHash = r.InfoHash;
    if (!r.TorrentPath.empty()) result.TorrentPath = r.TorrentPath;
    result.FoundPreferredPiece = r.FoundPreferredPiece;
    for (const auto& v : found->validated) {
      // A torrent present in several clients is kept once, as the first client reported it.
      if (seenHashes.insert(v.Hash).second) unique.push_back(v);
    }
    const std::string& verdict = r.FoundPreferredPiece;
    // A verdict that meets the constraint in force (or shows there is none) ends the search.
    bool stop = verdict == "no_constraints" || (!constraint.empty() && verdict == constraint);
    if (stop) {
      log.Tracef("clients: stopping pathed search after %s (preferred=%q)", name, verdict);
      break;
    }
  }
  if (!unique.empty()) {
    result.TorrentComments = unique;
    // Two clients may both have reported BLU; the first mention keeps its place.
    result.MatchedTrackers = dedupeStrings(result.MatchedTrackers);
    if (debug) {
      log.Debugf("clients: pathed search found %d matches", int64_t(unique.size()));
      logPathedSearchMatches(log, unique);
    }
  } else if (debug) {
    log.Debugf("clients: pathed search yielded no matches");
  }
  return result;
}

}  // namespace pomex::clients
