// The torrent a site serves at its download address, as the client is handed it: fetched on its
// own clock, and checked against the torrent that was uploaded. Sites change a torrent outside
// its pieces (a source key, their own announce), so its info hash may differ; its pieces and its
// files may not.
#include <algorithm>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "bencode/bencode.h"
#include "clients/internal.h"
#include "web/url.h"

namespace pomex::clients::internal {

namespace {

constexpr size_t kMaxSiteTorrentBytes = size_t{64} << 20;

// The site a download address names, for words that must not show the address itself.
std::string siteOf(std::string_view url) {
  Result<web::URL> u = web::ParseURL(strings::TrimSpace(url));
  if (!u || u->host.empty()) return "the site";
  return u->SiteHost();
}

// A transport failure in words that name no address: the address may carry the user's key.
std::string transportWords(httpclient::TransportErrorKind kind) {
  switch (kind) {
    case httpclient::TransportErrorKind::kResolve:
      return "its address could not be looked up";
    case httpclient::TransportErrorKind::kConnect:
    case httpclient::TransportErrorKind::kAddressBlocked:
      return "it could not be reached";
    case httpclient::TransportErrorKind::kTLS:
      return "its secure connection failed";
    case httpclient::TransportErrorKind::kTimeout:
      return Sprintf("it did not answer within %v", kSiteTorrentFetchTimeout);
    case httpclient::TransportErrorKind::kCanceled:
      return "the fetch was canceled";
    case httpclient::TransportErrorKind::kConnectionClosed:
      return "it closed the connection";
    case httpclient::TransportErrorKind::kRedirect:
      return "it redirected too often, or nowhere";
    default:
      return "it could not be fetched";
  }
}

// The files of an info dictionary as the client lays them out: each path under the torrent's
// name with its length.
Result<std::vector<std::pair<std::string, int64_t>>> infoFiles(const bencode::Value& info) {
  const bencode::Value* name = info.Find("name");
  if (!name || !name->IsString()) return Unexpected(errors::New("no name"));
  std::vector<std::pair<std::string, int64_t>> out;
  if (const bencode::Value* length = info.Find("length"); length && length->IsInt()) {
    out.emplace_back(name->AsString(), length->AsInt());
    return out;
  }
  const bencode::Value* files = info.Find("files");
  if (!files || !files->IsList()) return Unexpected(errors::New("no files"));
  for (const bencode::Value& f : files->AsList()) {
    const bencode::Value* length = f.Find("length");
    const bencode::Value* path = f.Find("path");
    if (!length || !length->IsInt() || !path || !path->IsList()) return Unexpected(errors::New("a file without path"));
    std::string joined = name->AsString();
    for (const bencode::Value& part : path->AsList()) {
      if (!part.IsString()) return Unexpected(errors::New("a file without path"));
      joined += "/" + part.AsString();
    }
    out.emplace_back(std::move(joined), length->AsInt());
  }
  return out;
}

}  // namespace

Result<torrentContent> readTorrentContent(std::string_view data) {
  Result<bencode::Value> top = bencode::Decode(data);
  if (!top || !top->IsDict()) return Unexpected(errors::New("not a torrent"));
  const bencode::Value* info = top->Find("info");
  if (!info || !info->IsDict()) return Unexpected(errors::New("a torrent without info"));
  const bencode::Value* pieceLength = info->Find("piece length");
  const bencode::Value* pieces = info->Find("pieces");
  if (!pieceLength || !pieceLength->IsInt() || !pieces || !pieces->IsString())
    return Unexpected(errors::New("a torrent without pieces"));
  torrentContent out;
  out.pieceLength = pieceLength->AsInt();
  out.pieces = pieces->AsString();
  POMEX_ASSIGN_OR_RETURN(out.files, infoFiles(*info));
  out.name = info->Find("name")->AsString();
  return out;
}

std::string torrentContentDifference(const torrentContent& uploaded, const torrentContent& site) {
  if (uploaded.pieceLength != site.pieceLength || uploaded.pieces != site.pieces) return "its pieces differ";
  if (uploaded.files != site.files) return "its files differ";
  return "";
}

Result<std::string> fetchSiteTorrent(const Context& ctx, const std::string& url) {
  httpclient::ClientOptions o;
  o.max_body_bytes = static_cast<int64_t>(kMaxSiteTorrentBytes);
  o.total_timeout = kSiteTorrentFetchTimeout;
  httpclient::Client http(o);
  auto [fetchCtx, done] = WithTimeout(ctx, kSiteTorrentFetchTimeout);
  Result<httpclient::Response> resp = http.Get(fetchCtx, url);
  // The fetch's own clock ran out while the caller's did not: a site that did not answer, not a
  // cancel.
  const bool ownClockRanOut = !ctx.Done() && errors::Is(fetchCtx.Err(), ErrDeadlineExceeded);
  done();
  const std::string host = siteOf(url);
  if (!resp && ownClockRanOut) {
    return Unexpected(errors::New(
        Sprintf("%s: %s", host, transportWords(httpclient::TransportErrorKind::kTimeout))));
  }
  if (!resp) {
    const auto* transport = errors::As<httpclient::TransportError>(resp.error());
    return Unexpected(errors::New(
        Sprintf("%s: %s", host, transport ? transportWords(transport->kind()) : std::string("it could not be fetched"))));
  }
  if (resp->status != 200) return Unexpected(errors::New(Sprintf("%s answered %d", host, resp->status)));
  if (resp->body_truncated) return Unexpected(errors::New(Sprintf("%s served more than a torrent can be", host)));
  return std::move(resp->body);
}

std::string siteTorrentWarning(api::Logger& log, const std::string& name, const api::PreparedMetadata& meta,
                               const Result<std::string>& fetched, std::string_view siteHash) {
  std::string own(strings::TrimSpace(meta.TorrentPath));
  if (own.empty()) return "";
  Result<torrentContent> uploaded = [&]() -> Result<torrentContent> {
    POMEX_ASSIGN_OR_RETURN(std::string data, files::ReadFile(own, kMaxSiteTorrentBytes));
    return readTorrentContent(data);
  }();
  if (!uploaded) {
    // Nothing to hold the site's torrent against: the check is left out, as with no upload.
    log.Debugf("clients: %s site torrent left unchecked: the uploaded torrent is unread: %v", name, uploaded.error());
    return "";
  }
  if (!fetched) {
    return "qBittorrent was handed the site's download address, whose torrent could not be checked against the "
           "upload (" + fetched.error().Message() + "): whether it seeds the upload is not known";
  }
  Result<torrentContent> site = readTorrentContent(*fetched);
  if (!site) {
    log.Warnf("clients: %s site torrent is no torrent (%v): the client was handed something other than the upload",
              name, site.error());
    return "qBittorrent was handed what the site's download address serves, which is no torrent: it does not seed "
           "the upload";
  }
  // The Parts hand the client what the site serves; the torrent it now holds is named, so that
  // the user can find it there.
  if (std::string diff = torrentContentDifference(*uploaded, *site); !diff.empty()) {
    log.Warnf("clients: %s site torrent is not the one uploaded: %s", name, diff);
    std::string held = "\"" + site->name + "\"";
    if (!siteHash.empty()) held += " (" + std::string(siteHash) + ")";
    return "qBittorrent now holds the site's torrent " + held + ", which is not the one uploaded (" + diff +
           "): it does not seed the upload";
  }
  return "";
}

}  // namespace pomex::clients::internal
