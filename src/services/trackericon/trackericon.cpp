/*
 * Turns a domain and an optional icon URL into a data URL, using one cache file per pair.
 * Fetcher::Get derives the file name, answers from the file if it can, and otherwise tries
 * candidate URLs in order until one yields an accepted image, which it stores before returning it.
 * An empty cache file records that every candidate failed and holds off new attempts until it is a
 * day old. URLs are validated before the first request and again on each redirect, while the
 * client applies the same address policy when it dials. The image type comes from the bytes, both
 * after a download and when reading the cache.
 */
#include "services/trackericon/trackericon.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "paths/dataroot.h"

namespace pomex::services::trackericon {

namespace fs = std::filesystem;

namespace {
const Error kErrInvalidDomain = errors::New("invalid domain");
const Error kErrTooManyRedirects = errors::New("trackericon: too many redirects");
const Error kErrNegativeCached = errors::New("icon failed to download in a previous attempt (negative cached)");
const Error kErrEmptyCached = errors::New("empty icon file (negative cached)");
const Error kErrAllCandidatesFailed = errors::New("failed to fetch icon from all candidate URLs");
const Error kErrResponseTooLarge = errors::New("trackericon: icon response exceeds 1 MiB");

// Compared as whole strings, so a type with parameters is not accepted. SVG is absent, and the
// sniffer reports it as text anyway.
constexpr std::string_view kAllowedIconTypes[] = {
    "image/png",  "image/gif",    "image/bmp", "image/jpeg", "image/webp",
    "image/x-icon", "image/vnd.microsoft.icon",
};

// A name that would make the cache path the cache folder itself, or the data root.
bool unusableCacheName(std::string_view name) { return name.empty() || name == "." || name == ".."; }

std::string dataURL(std::string_view contentType, std::string_view bytes) {
  return "data:" + std::string(contentType) + ";base64," + authmaterial::Base64Encode(bytes);
}

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }
}  // namespace

std::string SafeDomainFilename(std::string_view domain) {
  std::string lower = strings::ToLower(domain);
  std::string out;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') out.push_back(c);
  }
  return out;
}

bool isAllowedIconContentType(std::string_view contentType) {
  for (std::string_view t : kAllowedIconTypes) {
    if (t == contentType) return true;
  }
  return false;
}

std::optional<web::URL> normalizeIconURL(std::string_view text) {
  std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  if (t.find("://") == std::string::npos) t = "https://" + t;
  Result<web::URL> u = web::ParseURL(t);
  if (!u || u->host.empty()) return std::nullopt;
  return *u;
}

std::string iconRootFaviconURL(const web::URL& url) {
  if (url.host.empty()) return "";
  return trimmed(url.scheme + "://" + url.HostPort() + "/favicon.ico");
}

std::vector<std::string> iconCandidates(std::string_view domain, std::string_view iconURL) {
  std::vector<std::string> out;
  // A repeated URL keeps its first place, so no candidate is requested twice in one fetch.
  auto add = [&](std::string c) {
    if (c.empty()) return;
    for (const std::string& have : out) {
      if (have == c) return;
    }
    out.push_back(std::move(c));
  };
  if (std::optional<web::URL> u = normalizeIconURL(iconURL)) {
    add(trimmed(u->String()));
    add(iconRootFaviconURL(*u));
  }
  // The domain goes in trimmed but otherwise as given, so it may carry a port and keeps its case.
  const std::string d = trimmed(domain);
  add("https://" + d + "/favicon.ico");
  add("http://" + d + "/favicon.ico");
  add("https://" + d + "/favicon.png");
  return out;
}

bool isBlockedIconHostname(std::string_view host) {
  std::string h = strings::ToLower(strings::TrimSpace(host));
  // "localhost." with a final dot names the same host, so one dot is removed before comparing. The
  // suffix test includes its leading dot, so "app.localhost" is blocked and "localhost.example" is
  // not.
  if (!h.empty() && h.back() == '.') h.pop_back();
  return h == "localhost" || strings::HasSuffix(h, ".localhost");
}

std::string iconCacheName(std::string_view domain, std::string_view iconURL) {
  // Separators never belong in a domain; refusing them keeps the cache name a plain name.
  if (domain.find('/') != std::string_view::npos || domain.find('\\') != std::string_view::npos) return "";
  std::string name = SafeDomainFilename(domain);
  // Tested before the digest is added; afterwards ".." would have become a longer name and passed.
  if (unusableCacheName(name)) return "";
  if (std::optional<web::URL> u = normalizeIconURL(iconURL)) {
    name += "-" + authmaterial::SHA256Hex(u->String()).substr(0, kCacheDigestDigits);
  }
  return name;
}

Result<std::string> readIconResponse(const httpclient::Response& response) {
  // A cut-off body means the icon was over the cap; a body of exactly kMaxIconBytes is accepted.
  if (response.body_truncated) return Unexpected(kErrResponseTooLarge);
  return response.body;
}

Status writeIconCacheFile(const std::string& path, std::string_view data) {
  return files::WriteFileAtomic(path, data, kCacheFileMode);
}

Fetcher::Fetcher(httpclient::AddressPolicy policy) : policy_(std::move(policy)) {
  httpclient::ClientOptions opts;
  opts.user_agent = std::string(kIconUserAgent);
  opts.total_timeout = kFetchTimeout;
  opts.connect_timeout = kFetchTimeout;
  opts.max_body_bytes = kMaxIconBytes;
  // The dialer refuses non-public addresses on every hop, after resolution.
  opts.address_policy = policy_;
  opts.cookie_jar = nullptr;
  opts.redirect = httpclient::RedirectPolicy::Checked(
      [this](const Context& ctx, const httpclient::RedirectHop& hop) -> Status {
        // The first request plus two redirects make the three allowed, so hop 3 is refused.
        if (hop.number >= kMaxRequestsPerFetch) return Unexpected(kErrTooManyRedirects);
        // A public site can redirect anywhere, so every new target goes through the same checks as
        // the first URL.
        return validateIconURL(ctx, hop.next);
      },
      httpclient::kDefaultMaxRedirects);
  client_ = httpclient::Client(std::move(opts));
}

// Looks only at the URL and makes no connection. A host that is not an address literal can pass
// here and still be refused when the client dials it.
Status Fetcher::validateIconURL(const Context&, const std::optional<web::URL>& url) const {
  if (!url) return Unexpected(errors::New("trackericon: invalid URL"));
  const std::string scheme = strings::ToLower(url->scheme);
  if (scheme != "http" && scheme != "https") {
    return Unexpected(Errorf("trackericon: unsupported URL scheme %q", url->scheme));
  }
  if (url->has_user_info) return Unexpected(errors::New("trackericon: URL userinfo is not allowed"));
  if (url->host.empty()) return Unexpected(errors::New("trackericon: URL host is required"));
  if (isBlockedIconHostname(url->host)) return Unexpected(Errorf("trackericon: blocked URL host %q", url->host));
  // An address literal is judged here already; names are judged on the address the client dials.
  if (std::optional<web::IPAddress> ip = web::IPAddress::Parse(url->host)) {
    if (!policy_.Check(*ip)) return Unexpected(Errorf("trackericon: blocked URL address %q", ip->String()));
  }
  return OkStatus();
}

// Any failure gives nullopt without a reason, so the caller just moves on to the next candidate.
// contentType is written only on success.
std::optional<std::string> Fetcher::fetchCandidate(const Context& ctx, const std::string& candidate,
                                                   std::string* contentType) const {
  Result<web::URL> parsed = web::ParseURL(candidate);
  if (!parsed) return std::nullopt;
  // The client's redirect check covers later hops only, so the first URL has to be validated here.
  if (!validateIconURL(ctx, *parsed)) return std::nullopt;
  httpclient::Request req = httpclient::Request::Get(parsed->String());
  req.AddHeader("User-Agent", std::string(kIconUserAgent));
  req.AddHeader("Accept", std::string(kIconAccept));
  Result<httpclient::Response> resp = client_.Do(ctx, req);
  if (!resp || resp->status != 200) return std::nullopt;
  Result<std::string> body = readIconResponse(*resp);
  if (!body || body->empty()) return std::nullopt;
  // The response's own Content-Type header is not consulted; the bytes decide, so an HTML page
  // sent as image/png is refused.
  std::string type = DetectIconContentType(*body);
  if (!isAllowedIconContentType(type)) return std::nullopt;
  *contentType = std::move(type);
  return std::move(*body);
}

Result<std::string> Fetcher::Get(const Context& ctx, std::string_view dbPath, std::string_view domain,
                                 std::string_view iconURL) const {
  const std::string name = iconCacheName(domain, iconURL);
  // Refusing the name before the folder is resolved means a bad domain leaves nothing on disk.
  if (name.empty()) return Unexpected(kErrInvalidDomain);

  Result<std::string> folder = paths::Subdir(dbPath, kCacheFolderName);
  if (!folder) return Unexpected(Errorf("trackericon: resolve subdir: %w", folder.error()));
  Result<fs::path> cachePath = files::JoinWithin(*folder, name);
  // The file must sit directly in the cache folder; a path that ends up deeper or elsewhere is
  // treated as a bad domain.
  if (!cachePath || cachePath->parent_path() != fs::path(*folder)) return Unexpected(kErrInvalidDomain);
  const std::string path = cachePath->string();

  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // A file with content is used whatever its age; only empty files expire.
    if (st.st_size > 0) {
      Result<std::string> bytes = files::ReadFile(path, static_cast<size_t>(kMaxIconBytes));
      if (!bytes) return Unexpected(Errorf("trackericon: read file: %w", bytes.error()));
      // The file had a size a moment ago, but another call may have replaced it with an empty one
      // before this read.
      if (bytes->empty()) return Unexpected(kErrEmptyCached);
      std::string type = DetectIconContentType(*bytes);
      // Content of another type is reported as an error and does not lead to a new fetch.
      if (!isAllowedIconContentType(type)) {
        return Unexpected(Errorf("trackericon: cached icon has unsupported content type %q", type));
      }
      return dataURL(type, *bytes);
    }
    const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    // An empty file younger than the limit ends the call here; an older one falls through to a new
    // fetch. A modification time in the future gives a negative age and counts as recent.
    if (std::chrono::system_clock::now() - modified < kNegativeCacheTTL) return Unexpected(kErrNegativeCached);
  }

  for (const std::string& candidate : iconCandidates(domain, iconURL)) {
    std::string type;
    std::optional<std::string> icon = fetchCandidate(ctx, candidate, &type);
    if (!icon) continue;
    Status cached = writeIconCacheFile(path, *icon);
    // An icon that cannot be stored is not returned, even though it was downloaded.
    if (!cached) return Unexpected(Errorf("trackericon: cache icon: %w", cached.error()));
    return dataURL(type, *icon);
  }

  // The empty file is the failure marker, and its modification time starts the next 24 hours.
  Status negative = writeIconCacheFile(path, "");
  if (!negative) return Unexpected(errors::Join({kErrAllCandidatesFailed, negative.error()}));
  return Unexpected(kErrAllCandidatesFailed);
}

Result<std::string> GetTrackerIcon(const Context& ctx, std::string_view dbPath, std::string_view domain,
                                   std::string_view iconURL) {
  // A local static is initialized once even when several threads arrive together.
  static const Fetcher* shared = new Fetcher();  // one client for every fetch; lives until exit
  return shared->Get(ctx, dbPath, domain, iconURL);
}

}  // namespace pomex::services::trackericon
