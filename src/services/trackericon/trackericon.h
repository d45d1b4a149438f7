// Tracker icons: a site's favicon fetched over HTTP(S) from public hosts only, cached under the
// data root (failures too, for a day) and handed out as a data URL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "web/address.h"
#include "httpclient/client.h"
#include "web/url.h"

namespace pomex::services::trackericon {

inline constexpr std::string_view kCacheFolderName = "tracker-icons";
// A failed fetch is not retried before this long.
inline constexpr std::chrono::hours kNegativeCacheTTL{24};
// Per request, the body included.
inline constexpr std::chrono::seconds kFetchTimeout{5};
// Largest icon accepted.
inline constexpr int64_t kMaxIconBytes = 1048576;
// Requests one fetch may make, redirects included.
inline constexpr int kMaxRequestsPerFetch = 3;
// Hex digits of the icon URL's digest in a cache file name.
inline constexpr size_t kCacheDigestDigits = 16;
inline constexpr mode_t kCacheFileMode = 0600;
inline constexpr std::string_view kIconUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36";
inline constexpr std::string_view kIconAccept = "image/*";

// The data URL of the domain's icon (from the cache or the network). iconURL may be empty.
Result<std::string> GetTrackerIcon(const Context& ctx, std::string_view dbPath, std::string_view domain,
                                   std::string_view iconURL);

// The domain lower-cased with everything but a-z, 0-9, "." and "-" dropped.
std::string SafeDomainFilename(std::string_view domain);
// The sniffed content type of the bytes, "image/x-icon" for ICO and CUR files.
std::string DetectIconContentType(std::string_view data);

// The fetcher behind GetTrackerIcon. Only tests build one with another address policy.
class Fetcher {
 public:
  explicit Fetcher(httpclient::AddressPolicy policy = httpclient::AddressPolicy::PublicOnly());
  // The client's redirect check refers back to the fetcher.
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;
  Result<std::string> Get(const Context& ctx, std::string_view dbPath, std::string_view domain,
                          std::string_view iconURL) const;
  Status validateIconURL(const Context& ctx, const std::optional<web::URL>& url) const;

 private:
  std::optional<std::string> fetchCandidate(const Context& ctx, const std::string& candidate,
                                            std::string* contentType) const;

  httpclient::AddressPolicy policy_;
  httpclient::Client client_;
};

// Exposed for tests.
std::vector<std::string> iconCandidates(std::string_view domain, std::string_view iconURL);
std::string iconRootFaviconURL(const web::URL& url);
std::optional<web::URL> normalizeIconURL(std::string_view text);
bool isBlockedIconHostname(std::string_view host);
bool isAllowedIconContentType(std::string_view contentType);
bool isICOFile(std::string_view data);
// The body of a response read with a cap of kMaxIconBytes, or the size error.
Result<std::string> readIconResponse(const httpclient::Response& response);
Status writeIconCacheFile(const std::string& path, std::string_view data);
// The name of the cache file of a domain and icon URL; empty when the domain is not usable.
std::string iconCacheName(std::string_view domain, std::string_view iconURL);

}  // namespace pomex::services::trackericon
