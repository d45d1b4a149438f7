// The public-address guard of requests that go to addresses taken from outside (images found in
// descriptions, posters, torrents a site links to): only http(s), no local names, every answer of
// a name public, the address actually dialled checked again on every hop (a name that resolves
// elsewhere at dial time is still refused), and every redirect validated and counted. One guard
// serves the description images and every adapter (a Submission's guard, GuardedDo).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "web/address.h"

namespace pomex::trackers::impl::commonhttp {

inline constexpr int kGuardMaxRequests = 10;

// Name lookup: the system resolver, or a test's map.
using LookupIPAddrFunc = std::function<Result<std::vector<web::IPAddress>>(const Context& ctx, std::string_view host)>;
Result<std::vector<web::IPAddress>> SystemLookupIPAddr(const Context& ctx, std::string_view host);

// The ranges refused on top of the non-public ones.
const std::vector<web::IPPrefix>& GuardBlockedPrefixes();

struct GuardOptions {
  LookupIPAddrFunc lookup;               // unset: SystemLookupIPAddr
  int max_requests = kGuardMaxRequests;  // in one redirect chain, the first request included
  // Names what is fetched in refusals: "blocked private <noun> host", "blocked private <noun> address".
  std::string noun = "image";
};

class PublicAddressGuard {
 public:
  explicit PublicAddressGuard(GuardOptions options = {});

  // Lets a range through both the URL checks and the connection (tests: the loopback fake).
  PublicAddressGuard& AllowForTest(web::IPPrefix prefix);

  bool IsPublicIP(const web::IPAddress& ip) const;
  // Every address of host, all public; a literal address is judged itself.
  Result<std::vector<web::IPAddress>> PublicAddrs(const Context& ctx, std::string_view host) const;
  // An http(s) URL whose host passes PublicAddrs.
  Status ValidateURL(const Context& ctx, std::string_view url) const;

  const web::AddressPolicy& policy() const { return policy_; }
  int max_requests() const { return options_.max_requests; }

 private:
  GuardOptions options_;
  web::AddressPolicy policy_;
};

// Puts the guard on req: its address policy on every dialled address, every redirect hop
// validated and the chain cut after max_requests. A request that must not follow redirects
// stays so; a redirect check of its own still runs after the guard's. The request keeps the guard.
void ApplyGuard(httpclient::Request& req, std::shared_ptr<const PublicAddressGuard> guard);

// Validates req's address, applies the guard and sends the request.
Result<httpclient::Response> GuardedDo(const Context& ctx, const httpclient::Client& client, httpclient::Request req,
                                       std::shared_ptr<const PublicAddressGuard> guard);

// A poster (an address from the metadata providers) as fetched: its bytes and content type.
struct Poster {
  std::string bytes;
  std::string content_type;
};
// The poster at url through the guard (unset: a guard naming "poster"), read within max_bytes and
// the time-out. Only a 2xx reply with a body is one. Errors: "poster download: %w",
// "poster download status=%d", "poster download returned empty body", "poster exceeds maximum size".
Result<Poster> FetchPoster(const Context& ctx, std::string_view url, std::shared_ptr<const PublicAddressGuard> guard,
                           int64_t max_bytes, std::chrono::milliseconds timeout);

}  // namespace pomex::trackers::impl::commonhttp
