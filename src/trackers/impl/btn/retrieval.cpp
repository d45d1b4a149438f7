/*
 * Finds the ids of an uploaded torrent, downloads its file, and checks the waiting period for
 * internal season packs. The ids come from page text and links, following an intermediate page to
 * the detail page where needed, or from the JSON-RPC API by a search and a pick among the hits. On
 * the API path the endpoint's addresses are resolved once at the start; the check of the download
 * URL, the check of redirects and the dial policy then all measure against that one list. The
 * search by API and the reservation check share callBTNAPI, which keeps the token out of the
 * site's error message.
 */
#include "trackers/impl/btn/retrieval.h"

#include <charconv>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "duvo/builder.h"
#include "endpoints/endpoints.h"
#include "redaction/redaction.h"
#include "trackers/impl/btn/form.h"
#include "trackers/impl/btn/names.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/jsonrpc.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "web/url.h"

namespace pomex::trackers::impl::btn {

namespace kit = commonhttp;

namespace {

// The second group is optional: "torrents.php?id=12&torrentid=345" gives 12 and 345,
// "torrents.php?id=12" gives 12 and empty text. Other parameters between the two hide the torrent
// id.
const Regexp& torrentIDPattern() {
  static const Regexp re = Regexp::MustCompile(R"(torrents\.php\?id=(\d+)(?:&torrentid=(\d+))?)");
  return re;
}

const Regexp& linkPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?is)\b(?:href|action)=["']([^"']*)["'])");
  return re;
}

// The first of several equal names counts. A missing name and an empty value both give empty text.
std::string firstQueryValue(const web::URL& u, std::string_view name) {
  for (const auto& [k, v] : u.Query()) {
    if (k == name) return v;
  }
  return "";
}

bool is2xx(int status) { return status >= 200 && status <= 299; }

std::string hostOnly(const web::URL& u) { return std::string(strings::TrimSpace(u.host)); }

// Names that mean this machine by their form, or that carry a "%" zone. validateDownloadURL does
// not accept them on the strength of a public address alone.
bool localName(std::string_view host) {
  const std::string h = strings::ToLower(host);
  return h == "localhost" || strings::HasSuffix(h, ".localhost") || strings::Contains(h, "%");
}

// The whole text has to be the number, without blanks or a plus sign. On failure *out may already
// hold a leading part, 12 for "12a", so callers must not use it then.
bool wholeNumber(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

// a before b in the candidates' order: highest first, by value when both are whole numbers.
bool candidateBefore(const std::string& a, const std::string& b) {
  int64_t x = 0, y = 0;
  // By value 100 comes before 99; as text it would be the other way round.
  if (wholeNumber(a, &x) && wholeNumber(b, &y)) return x > y;
  return a > b;
}

// Gives null for a value that is not an object, so replies of an unexpected shape need no check of
// their own.
const json::Value* member(const json::Value& v, std::string_view name) {
  return v.is_object() ? json::FindExact(v, name) : nullptr;
}

}  // namespace

UploadIDs btnUploadIDsFromText(std::string_view text) {
  // Links in a page's source are written with "&amp;", but the pattern expects a plain "&", so the
  // text is unescaped first. The first match in the text decides.
  const std::string unescaped = duvo::UnescapeHTML(text);
  auto m = torrentIDPattern().FindStringSubmatch(unescaped);
  if (m.empty()) return {};
  return UploadIDs{std::string(strings::TrimSpace(m[1])), std::string(strings::TrimSpace(m[2]))};
}

std::string buildBTNTorrentURL(std::string_view base, std::string_view groupID, std::string_view torrentID) {
  // Slashes at the end of base are cut so that the path does not start with two.
  std::string url =
      std::string(strings::TrimRight(base, "/")) + "/torrents.php?id=" + web::QueryEscape(strings::TrimSpace(groupID));
  // A blank torrent id leaves the parameter out; the link then names just the group.
  if (auto t = strings::TrimSpace(torrentID); !t.empty()) url += "&torrentid=" + web::QueryEscape(t);
  return url;
}

bool isBTNUploadIntermediatePage(std::string_view body) {
  // The page is recognised by its wording alone, so entities and case are levelled before the
  // search.
  const std::string p = strings::ToLower(duvo::UnescapeHTML(body));
  return strings::Contains(p, "download the torrent file") || strings::Contains(p, "need to download the torrent");
}

// Turns a link from a page into an absolute URL, or gives nothing if it leaves the site. Relative
// links are resolved against the page, but the result is compared with base, so a page served by
// another host cannot vouch for its own links.
std::optional<std::string> resolveBTNSameOriginURL(std::string_view base, std::string_view pageURL,
                                                   std::string_view link) {
  auto b = web::ParseURL(base);
  if (!b || b->scheme.empty() || b->host.empty()) return std::nullopt;
  web::URL ref = *b;
  // A page URL without scheme or host is no use for resolving, so base stays the reference.
  if (auto p = web::ParseURL(pageURL); p && !p->scheme.empty() && !p->host.empty()) ref = *p;
  const std::string text(strings::TrimSpace(duvo::UnescapeHTML(link)));
  if (text.empty()) return std::nullopt;
  auto l = web::ParseURL(text);
  if (!l) return std::nullopt;
  web::URL resolved = web::ResolveReference(ref, *l);
  // Scheme, host and port all have to agree; a plain http link on an https site is refused.
  if (!strings::EqualFold(resolved.scheme, b->scheme) || !strings::EqualFold(resolved.HostPort(), b->HostPort())) {
    return std::nullopt;
  }
  return resolved.String();
}

std::optional<DetailLink> findBTNUploadDetailURL(std::string_view base, std::string_view pageURL,
                                                 std::string_view body) {
  for (const auto& m : linkPattern().FindAllStringSubmatch(body, -1)) {
    // The link goes in as it stands in the page, since the function unescapes it itself.
    auto resolved = resolveBTNSameOriginURL(base, pageURL, m[1]);
    if (!resolved) continue;
    auto u = web::ParseURL(*resolved);
    if (!u || !strings::EqualFold(u->path, "/torrents.php")) continue;
    // Download links use the same path, but their "id" is a torrent id, as in
    // downloadTrackerTorrent; it would be mistaken for the group here.
    if (strings::EqualFold(firstQueryValue(*u, "action"), "download")) continue;
    std::string group(strings::TrimSpace(firstQueryValue(*u, "id")));
    if (group.empty()) continue;
    // The first link that passes wins. It may lack a torrent id, which then comes from the detail
    // page.
    return DetailLink{*resolved, {group, std::string(strings::TrimSpace(firstQueryValue(*u, "torrentid")))}};
  }
  return std::nullopt;
}

namespace {

struct DetailPage {
  std::string body;
  std::string finalURL;
};

Result<DetailPage> fetchBTNTorrentDetailPage(const Context& ctx, const httpclient::Client& client,
                                             const std::string& url, std::string* finalURL) {
  if (!web::ParseURL(url)) {
    return Unexpected(Errorf("trackers: BTN intermediate detail request build: %w", errors::New("invalid URL")));
  }
  auto req = httpclient::Request::Get(url);
  // Set on the request so that the size of the page read here is bounded.
  req.max_body_bytes = kDetailPageLimit;
  auto resp = kit::Send(ctx, std::move(req), &client);
  if (!resp) return Unexpected(Errorf("trackers: BTN intermediate detail request: %w", resp.error()));
  *finalURL = resp->url.empty() ? url : resp->url;
  // finalURL has been written by now, so the caller has the address even when the status is
  // refused.
  if (!is2xx(resp->status)) {
    return Unexpected(Errorf("trackers: BTN intermediate detail failed status=%d", resp->status));
  }
  return DetailPage{std::move(resp->body), *finalURL};
}

}  // namespace

IntermediateOutcome resolveBTNUploadIntermediatePage(const Context& ctx, const SiteClient& session,
                                                     std::string_view base, std::string_view finalURL,
                                                     std::string_view body) {
  IntermediateOutcome out;
  // An ordinary page leaves handled false and no error, which tells the caller to carry on by its
  // other means. From the next line on handled stays true, with the outcome in ids or err.
  if (!isBTNUploadIntermediatePage(body)) return out;
  out.handled = true;
  auto link = findBTNUploadDetailURL(base, finalURL, body);
  if (!link) {
    out.err = errors::New("trackers: BTN intermediate page missing torrent detail link");
    return out;
  }
  // Stored before the request, so the link's ids are in the outcome even if the detail page cannot
  // be fetched.
  out.ids = link->ids;
  std::string detailFinal;
  auto page = fetchBTNTorrentDetailPage(ctx, session.client, link->url, &detailFinal);
  if (!page) {
    out.err = page.error();
    return out;
  }
  std::string group = link->ids.groupID;
  // The address after redirects is read before the body. If the address says "id=12" and the body
  // has "id=12&torrentid=345", the first pass only notes group 12 and the second returns both ids.
  for (std::string_view text : {std::string_view(page->finalURL), std::string_view(page->body)}) {
    UploadIDs found = btnUploadIDsFromText(text);
    if (!found.found()) continue;
    if (!found.torrentID.empty()) {
      out.ids = found;
      return out;
    }
    group = found.groupID;
  }
  out.ids.groupID = group;
  // Neither text had a torrent id, so the link's own is used if it had one, along with the latest
  // group found.
  if (!group.empty() && !link->ids.torrentID.empty()) {
    out.ids.torrentID = link->ids.torrentID;
    return out;
  }
  // The group stays in the outcome beside the error, so a caller can still see what was known.
  out.ids.torrentID.clear();
  out.err = errors::New("trackers: BTN intermediate detail page missing canonical torrent id");
  return out;
}

Status downloadBTNTorrentURL(const Context& ctx, const httpclient::Client& client, const std::string& url,
                             const std::string& outputPath) {
  kit::TorrentDownload download{httpclient::Request::Get(url), outputPath, kSiteDownloadTexts, kTorrentLimit};
  POMEX_RETURN_IF_ERROR(kit::DownloadSiteTorrent(ctx, std::move(download), &client));
  return OkStatus();
}

Status downloadTrackerTorrent(const Context& ctx, const SiteClient& session, std::string_view base,
                              std::string_view torrentID, const std::string& outputPath) {
  const auto id = strings::TrimSpace(torrentID);
  // Checked before a URL is built, so a blank id causes no request.
  if (id.empty()) return Unexpected(errors::New("trackers: BTN torrent_id missing"));
  const std::string url =
      std::string(strings::TrimRight(base, "/")) + "/torrents.php?action=download&id=" + web::QueryEscape(id);
  return downloadBTNTorrentURL(ctx, session.client, url, outputPath);
}

// ---- download origin ----

Result<std::vector<web::IPAddress>> resolveBTNURLAddrs(const Context& ctx, std::string_view url,
                                                       const kit::LookupIPAddrFunc& lookup) {
  auto u = web::ParseURL(strings::TrimSpace(url));
  if (!u) return Unexpected(Errorf("parse url: %w", u.error()));
  const std::string host = hostOnly(*u);
  // A literal address needs no lookup. Unmapping turns an IPv4 address wrapped in IPv6 into plain
  // IPv4, here and for looked-up ones below, so that later comparisons see one form.
  if (auto ip = web::IPAddress::Parse(host)) return std::vector<web::IPAddress>{ip->Unmap()};
  auto found = lookup ? lookup(ctx, host) : kit::SystemLookupIPAddr(ctx, host);
  if (!found) return Unexpected(Errorf("resolve host %q: %w", host, found.error()));
  std::vector<web::IPAddress> addrs;
  for (const auto& ip : *found) addrs.push_back(ip.Unmap());
  // An empty answer has to be an error: validateBTNPublicResolvedAddrs accepts an empty list,
  // having nothing in it to object to.
  if (addrs.empty()) return Unexpected(Errorf("host %q resolved to no usable addresses", host));
  return addrs;
}

// One address that is not public rejects the host, even if the others are public.
Status validateBTNPublicResolvedAddrs(std::string_view host, const std::vector<web::IPAddress>& addrs) {
  for (const auto& ip : addrs) {
    if (!web::IsPublicAddress(ip))
      return Unexpected(Errorf("host %q resolved to blocked address %q", host, ip.String()));
  }
  return OkStatus();
}

// Resolves the API host once and keeps its addresses as the pinned list. They need not be public,
// which is what lets an API on a local network serve its own downloads; validateDownloadURL and
// dialPolicy build on this. The lookup is kept too, so later checks resolve names by the same
// means.
Result<btnAPIDownloadOrigin> newBTNAPIDownloadOriginWithLookup(const Context& ctx, std::string_view apiURL,
                                                               kit::LookupIPAddrFunc lookup) {
  auto u = web::ParseURL(strings::TrimSpace(apiURL));
  if (!u) return Unexpected(Errorf("parse url: %w", u.error()));
  const std::string scheme = strings::ToLower(u->scheme);
  if (scheme != "http" && scheme != "https") return Unexpected(Errorf("unsupported scheme %q", u->scheme));
  const std::string host = hostOnly(*u);
  if (host.empty()) return Unexpected(errors::New("missing host"));
  if (strings::Contains(host, "%")) return Unexpected(Errorf("blocked private host %q", host));
  auto addrs = resolveBTNURLAddrs(ctx, apiURL, lookup);
  if (!addrs) return Unexpected(addrs.error());
  // The host field holds host and port together, and sameOrigin compares in the same form.
  return btnAPIDownloadOrigin{scheme, u->HostPort(), std::move(*addrs), std::move(lookup)};
}

bool btnAPIDownloadOrigin::sameOrigin(std::string_view url) const {
  // A default-made origin has no host and matches nothing.
  if (host.empty()) return false;
  auto u = web::ParseURL(strings::TrimSpace(url));
  return u && strings::EqualFold(u->scheme, scheme) && strings::EqualFold(u->HostPort(), host);
}

Status btnAPIDownloadOrigin::validateDownloadURL(const Context& ctx, std::string_view url) const {
  auto u = web::ParseURL(strings::TrimSpace(url));
  if (!u) return Unexpected(Errorf("parse url: %w", u.error()));
  const std::string s = strings::ToLower(u->scheme);
  if (s != "http" && s != "https") return Unexpected(Errorf("unsupported scheme %q", u->scheme));
  const std::string h = hostOnly(*u);
  if (h.empty()) return Unexpected(errors::New("missing host"));
  // The name is resolved anew on each call, so the answer can differ from the pinned list.
  auto resolved = resolveBTNURLAddrs(ctx, url, lookup);
  if (!resolved) return Unexpected(resolved.error());
  Status pub = validateBTNPublicResolvedAddrs(h, *resolved);
  // A public host with an ordinary name passes here, whether or not it is the API's own.
  if (pub && !localName(h)) return OkStatus();
  // What is left is local or not public, and only the API's origin may be that. Each address must
  // be on the pinned list: if the list has one address and the name now resolves to that one and
  // another, the URL is refused.
  if (sameOrigin(url)) {
    for (const auto& ip : *resolved) {
      bool pinned = false;
      for (const auto& a : addrs) pinned = pinned || a == ip;
      if (!pinned) return Unexpected(Errorf("blocked address %q not pinned to BTN API origin", ip.String()));
    }
    return OkStatus();
  }
  // The message about the blocked address names the cause more closely than the one about the
  // host, so it goes first.
  if (!pub) return pub;
  return Unexpected(Errorf("blocked private host %q", h));
}

web::AddressPolicy btnAPIDownloadOrigin::dialPolicy() const {
  web::AddressPolicy policy = web::AddressPolicy::PublicOnly();
  // Each pinned address is let through singly, as a prefix of full length, so its neighbours on
  // the network stay blocked.
  for (const auto& ip : addrs) policy.Allow(web::IPPrefix{ip, ip.is_v4 ? 32 : 128});
  return policy;
}

// ---- JSON-RPC ----

Result<json::Value> callBTNAPI(const Context& ctx, std::string_view apiURL, std::string_view token,
                               std::string_view requestID, std::string_view method, const json::Value& params) {
  kit::JSONRPCCall call;
  call.url = std::string(apiURL);
  call.id = std::string(requestID);
  call.method = std::string(method);
  // Handed to the call as a secret, apart from its place in params.
  call.secrets = {std::string(token)};
  call.timeout = kAPITimeout;
  call.rejectDuplicateNames = true;
  call.texts = kit::JSONRPCTextsFor("trackers: BTN API", method);
  auto reply = kit::CallJSONRPC(ctx, call, params);
  if (!reply) return Unexpected(reply.error());
  // A result wins even if the reply has an error object as well.
  if (const json::Value* result = reply->Result()) return *result;
  // Without a result the site's own reason beats a later "did not return" (a wrong key, a limit).
  if (auto err = reply->ErrorObject()) {
    // The site may repeat the token in its message, so it is replaced before the text goes into an
    // error.
    std::string message = strings::ReplaceAll(err->message, std::string(strings::TrimSpace(token)), "[REDACTED]");
    return Unexpected(Errorf("trackers: BTN API %s error %d: %s", method, err->code, kit::RedactErrorDetail(message)));
  }
  // Neither a result nor an error gives a null value, which member() reads as having no fields;
  // callers then treat it as nothing found.
  return json::Value();
}

// Levels the types a field may come in: the number 12 and the text "12" both give "12", so ids can
// be compared as text. Missing and null give empty text; objects and arrays give their JSON.
std::string btnAPIStringField(const json::Value& record, std::string_view name) {
  const json::Value* v = member(record, name);
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  const std::string marshalled = json::Marshal(*v);
  if (v->is_number()) return kit::JSONScalarText(marshalled, kit::NumberText::kShortest).value_or(marshalled);
  return std::string(strings::TrimSpace(marshalled));
}

std::string btnAPITorrentGroupID(const json::Value& record) {
  // The key is matched exactly, so each spelling is tried; a blank value passes on to the next
  // one.
  for (std::string_view name : {"GroupID", "groupId", "GroupId", "group_id"}) {
    const std::string text = btnAPIStringField(record, name);
    if (auto t = strings::TrimSpace(text); !t.empty()) return std::string(t);
  }
  return "";
}

namespace {

// name must already be trimmed and lower-cased. It must not be empty either: a record that lacks
// one of the keys reads as empty text there and would match. selectBTNAPITorrent checks for that
// first.
bool btnAPITorrentMatchesRelease(const json::Value& record, std::string_view name) {
  for (std::string_view key :
       {"ReleaseName", "releaseName", "TorrentName", "torrentName", "Name", "name", "Release", "release"}) {
    if (strings::ToLower(strings::TrimSpace(btnAPIStringField(record, key))) == name) return true;
  }
  return false;
}

}  // namespace

// Picks the upload out of the search hits, which are keyed by torrent id. Going from the highest
// id down, the first record whose name equals the upload name wins. Without such a match a hit is
// taken only if it is the sole one left in the group: 9 alone is picked, 9 and 7 together give
// nothing.
UploadIDs selectBTNAPITorrent(const json::Value& torrents, std::string_view uploadName, std::string_view groupID) {
  if (!torrents.is_object()) return {};
  const std::string name = strings::ToLower(strings::TrimSpace(uploadName));
  const std::string group(strings::TrimSpace(groupID));
  std::vector<std::string> ids;
  for (const auto& [key, value] : torrents.items()) {
    if (auto k = strings::TrimSpace(key); !k.empty()) ids.emplace_back(k);
  }
  // Insertion sort: the order mixes numbers and texts, which no strict ordering promises.
  for (size_t i = 1; i < ids.size(); ++i) {
    // The comparison can run in a circle: "10" comes before "9" by value, "9" before "1a" and "1a"
    // before "10" as text. std::sort has undefined behaviour with such an order, while these loops
    // end regardless.
    for (size_t j = i; j > 0 && candidateBefore(ids[j], ids[j - 1]); --j) std::swap(ids[j], ids[j - 1]);
  }
  std::vector<UploadIDs> taking;
  for (const std::string& id : ids) {
    const json::Value* record = nullptr;
    for (const auto& [key, value] : torrents.items()) {
      // The ids were trimmed when collected, so the keys are trimmed again to find the record.
      if (strings::TrimSpace(key) == id) record = &value;
    }
    if (!record) continue;
    const std::string recordGroup = btnAPITorrentGroupID(*record);
    // With a known group, a record that names no group is passed over as well.
    if (!group.empty() && recordGroup != group) continue;
    if (!name.empty() && btnAPITorrentMatchesRelease(*record, name)) return UploadIDs{recordGroup, id};
    taking.push_back(UploadIDs{recordGroup, id});
  }
  if (taking.size() == 1) return taking.front();
  return {};
}

Result<UploadIDs> resolveAndDownloadViaAPI(const Context& ctx, std::string_view apiURL, std::string_view token,
                                           std::string_view groupID, const api::PreparedMetadata& meta,
                                           const std::string& outputPath, const APIOptions& options) {
  const std::string key(strings::TrimSpace(token));
  if (key.empty()) return Unexpected(errors::New("trackers: BTN api token missing for torrent resolution"));
  std::string endpoint(strings::TrimSpace(apiURL));
  if (endpoint.empty()) endpoint = endpoints::Base("btn_api");
  // Done ahead of the API calls, so the pinned addresses date from the start and cannot be changed
  // by what the replies say.
  auto origin = newBTNAPIDownloadOriginWithLookup(ctx, endpoint, options.lookup);
  if (!origin) return Unexpected(Errorf("trackers: BTN API download origin: %w", origin.error()));

  // The same name as in the upload form, which is what selectBTNAPITorrent looks for in the hits.
  const std::string uploadName = resolveUploadName(meta);
  json::Value search = json::Value::object();
  search["searchstr"] = uploadName;
  if (auto g = strings::TrimSpace(groupID); !g.empty()) search["group"] = std::string(g);
  auto found = callBTNAPI(ctx, endpoint, key, "zq-btn-upload", "getTorrentsSearch",
                          json::Value::array({key, search, kAPISearchResults}));
  if (!found) return Unexpected(found.error());
  const json::Value* torrents = member(*found, "torrents");
  UploadIDs picked = torrents ? selectBTNAPITorrent(*torrents, uploadName, groupID) : UploadIDs{};
  if (picked.torrentID.empty())
    return Unexpected(errors::New("trackers: BTN API did not return a matching torrent id"));

  auto byID =
      callBTNAPI(ctx, endpoint, key, "zq-btn-download", "getTorrentById", json::Value::array({key, picked.torrentID}));
  if (!byID) return Unexpected(byID.error());
  const json::Value* dl = member(*byID, "DownloadURL");
  // A DownloadURL that is not text is handled like a missing one.
  const std::string downloadURL = dl && dl->is_string() ? dl->get<std::string>() : "";
  if (strings::TrimSpace(downloadURL).empty()) {
    return Unexpected(errors::New("trackers: BTN API did not return DownloadURL"));
  }
  // Refuses a bad address before a request is sent; redirects get the same check further down.
  if (auto s = origin->validateDownloadURL(ctx, downloadURL); !s) {
    return Unexpected(Errorf("trackers: BTN API invalid download url: %w", s.error()));
  }

  // The download goes out without a User-Agent.
  httpclient::Client client = kit::NewSiteClient({.timeout = kAPITimeout, .user_agent = ""});
  kit::TorrentDownload download{httpclient::Request::Get(std::string(strings::TrimSpace(downloadURL))), outputPath,
                                kAPIDownloadTexts, kTorrentLimit};
  // A reference into download, so the request has to be finished before download is moved away.
  httpclient::Request& req = download.request;
  // The vetted names are not trusted at dial time: only public addresses or the API host's own
  // are connected to, on every hop.
  req.address_policy = origin->dialPolicy();
  // The built-in limit is twice that of the check below, so the check stops the chain first and
  // its message is the one reported.
  httpclient::RedirectPolicy redirect = httpclient::RedirectPolicy::Follow(kAPIDownloadMaxRequests * 2);
  // Holds a copy of the origin, so the check does not depend on the local variable staying alive.
  redirect.check = [o = *origin](const Context& c, const httpclient::RedirectHop& hop) -> Status {
    if (hop.number >= kAPIDownloadMaxRequests) return Unexpected(errors::New("stopped after 10 redirects"));
    return o.validateDownloadURL(c, hop.next.String());
  };
  req.redirect = redirect;
  POMEX_RETURN_IF_ERROR(kit::DownloadSiteTorrent(ctx, std::move(download), &client));
  // Reached only when the file was downloaded; a failure along the way gives no ids, even if they
  // were found.
  return picked;
}

// ---- reservation of internal season packs ----

Result<json::Value> btnAPISearchTorrents(const Context& ctx, std::string_view apiURL, std::string_view token,
                                         const json::Value& fields, int count) {
  auto result = callBTNAPI(ctx, apiURL, token, "zq-btn-upload-check", "getTorrentsSearch",
                           json::Value::array({std::string(token), fields, count}));
  if (!result) return Unexpected(result.error());
  const json::Value* torrents = member(*result, "torrents");
  // A search without hits can look like this in several ways: no field, null, false or an empty
  // list. They all become an empty object, so the caller can loop without a check. Other types are
  // an error.
  if (!torrents || torrents->is_null() || (torrents->is_boolean() && !torrents->get<bool>()) ||
      (torrents->is_array() && torrents->empty())) {
    return json::Value::object();
  }
  if (!torrents->is_object()) {
    // The message gives the type alone and none of the reply's content.
    return Unexpected(
        Errorf("trackers: BTN API parse torrents search response: %s",
               redaction::RedactValue(Sprintf("cannot read torrents of type %s", torrents->type_name()))));
  }
  return *torrents;
}

// Reads seconds since 1970 from a whole number, a fraction (cut to whole seconds) or text such as
// " 1500 ". Whatever is missing, unreadable or not above zero gives no time, so a broken record
// cannot pass for a very old one.
std::optional<std::chrono::system_clock::time_point> parseBTNTimestamp(const json::Value* value) {
  int64_t seconds = 0;
  if (value && value->is_number_integer()) {
    seconds = value->get<int64_t>();
  } else if (value && value->is_number_float()) {
    seconds = static_cast<int64_t>(value->get<double>());
  } else if (value && value->is_string()) {
    const std::string text(strings::TrimSpace(value->get<std::string>()));
    // Reset because a failed parse may have left a leading part behind.
    if (!wholeNumber(text, &seconds)) seconds = 0;
  }
  if (seconds <= 0) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// Holds back an internal season pack while the group's newest matching episode is still too
// recent. Single episodes, other groups and series without a TVDB id pass without an API call.
Status checkBTNSeasonPackReservation(const Context& ctx, const UploadContext& uc, const api::PreparedMetadata& meta,
                                     const APIOptions& options) {
  const auto [season, episode] = resolveBTNTVSeasonEpisode(meta);
  // A pack counts as one even if an episode number is set; without the flag, only a missing
  // episode number leads on.
  if (!meta.TVPack && episode > 0) return OkStatus();
  if (!isBTNInternalGroup(meta)) return OkStatus();
  const std::string group(strings::TrimPrefix(meta.Tag, "-"));
  if (meta.ExternalIDs.TVDBID == 0 || strings::TrimSpace(group).empty()) return OkStatus();
  json::Value fields = json::Value::object();
  fields["tvdb"] = std::to_string(meta.ExternalIDs.TVDBID);
  // The search is for the group's single episodes, not for packs: their upload times start the
  // waiting period.
  fields["category"] = "Episode";
  fields["group"] = group;
  auto torrents = btnAPISearchTorrents(ctx, uc.apiEndpoint, uc.apiToken, fields, kAPISearchResults);
  // If the search fails, the upload is refused with that error, since the waiting period could not
  // be checked.
  if (!torrents) return Unexpected(torrents.error());
  // Season 1 gives "S01E", matched against the upper-cased name, so "s01e05" counts and "S02E01"
  // does not. With no season number every hit of the search counts.
  const std::string prefix = season > 0 ? Sprintf("S%02dE", season) : "";
  std::optional<std::chrono::system_clock::time_point> latest;
  for (const auto& [id, record] : torrents->items()) {
    const json::Value* rn = member(record, "ReleaseName");
    const std::string name = rn && rn->is_string() ? strings::ToUpper(rn->get<std::string>()) : "";
    if (!prefix.empty() && !strings::Contains(name, prefix)) continue;
    auto t = parseBTNTimestamp(member(record, "Time"));
    // The newest episode decides: with uploads 30 minutes and 3 hours ago, the 30 minutes are
    // measured. Records without a usable time are ignored.
    if (t && (!latest || *t > *latest)) latest = t;
  }
  // A clock can be passed in the options, which makes the period testable without waiting.
  const auto now = options.now ? options.now() : std::chrono::system_clock::now();
  // With no dated episode there is nothing to wait for. Once exactly the full period has gone by,
  // the pack is let through.
  if (latest && now - *latest < kReservationPeriod) {
    return Unexpected(errors::New("trackers: BTN 2-hour reservation period for internal season packs has not expired"));
  }
  return OkStatus();
}

}  // namespace pomex::trackers::impl::btn
