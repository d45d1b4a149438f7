/*
 * Keeps outgoing requests away from non-public addresses, at three points. ValidateURL checks the
 * scheme and resolves the host before sending, the address policy set by ApplyGuard is applied to
 * connections, and the redirect check validates each next URL again. GuardedDo runs these in the
 * required order, and FetchPoster builds on it to download an image within a size limit.
 * PublicAddrs and IsPublicIP share one policy, so literal and resolved addresses are judged alike.
 */
#include "trackers/impl/commonhttp/guard.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

// The message goes through "%s" so that a percent sign in it is not read as a format directive.
Error guardError(std::string message) { return Errorf("%s", message); }

}  // namespace

const std::vector<web::IPPrefix>& GuardBlockedPrefixes() {
  static const std::vector<web::IPPrefix> prefixes = {
      web::IPPrefix::MustParse("0.0.0.0/8"),       web::IPPrefix::MustParse("100.64.0.0/10"),
      web::IPPrefix::MustParse("240.0.0.0/4"),     web::IPPrefix::MustParse("192.0.0.0/24"),
      web::IPPrefix::MustParse("192.0.2.0/24"),    web::IPPrefix::MustParse("198.18.0.0/15"),
      web::IPPrefix::MustParse("198.51.100.0/24"), web::IPPrefix::MustParse("203.0.113.0/24"),
      web::IPPrefix::MustParse("2001:db8::/32"),
  };
  return prefixes;
}

Result<std::vector<web::IPAddress>> SystemLookupIPAddr(const Context&, std::string_view host) {
  if (Status inside = web::CheckLoopbackOnly(host); !inside) return Unexpected(inside.error());
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // getaddrinfo needs a terminated string, which a string_view does not promise.
  std::string name(host);
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) return Unexpected(guardError(::gai_strerror(rc)));
  std::vector<web::IPAddress> out;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    if (auto ip = web::IPAddress::FromSockaddr(ai->ai_addr)) {
      // Repeats are dropped while the resolver's order is kept.
      if (std::find(out.begin(), out.end(), *ip) == out.end()) out.push_back(*ip);
    }
  }
  ::freeaddrinfo(res);
  return out;
}

PublicAddressGuard::PublicAddressGuard(GuardOptions options)
    : options_(std::move(options)), policy_(web::AddressPolicy::PublicOnly(GuardBlockedPrefixes())) {
  if (!options_.lookup) options_.lookup = SystemLookupIPAddr;
  // A limit of zero or less becomes 1, so the redirect arithmetic in ApplyGuard starts from a
  // positive number.
  if (options_.max_requests < 1) options_.max_requests = 1;
}

// Changes the policy that IsPublicIP consults, so the exemption also carries through PublicAddrs
// and ValidateURL.
PublicAddressGuard& PublicAddressGuard::AllowForTest(web::IPPrefix prefix) {
  policy_.Allow(prefix);
  return *this;
}

bool PublicAddressGuard::IsPublicIP(const web::IPAddress& ip) const { return policy_.Check(ip.Unmap()).has_value(); }

Result<std::vector<web::IPAddress>> PublicAddressGuard::PublicAddrs(const Context& ctx,
                                                                    std::string_view rawHost) const {
  const std::string& noun = options_.noun;
  // Brackets come off so that "[::1]" can be parsed as an address literal below.
  std::string host(strings::Trim(strings::TrimSpace(rawHost), "[]"));
  if (host.empty()) return Unexpected(guardError("missing host"));
  std::string lower = strings::ToLower(host);
  // These names are refused before any lookup, whatever they would resolve to. "a.localhost"
  // matches the suffix but "mylocalhost" does not; the percent test catches zoned literals such as
  // "fe80::1%eth0".
  if (lower == "localhost" || strings::HasSuffix(lower, ".localhost") || strings::Contains(lower, "%")) {
    return Unexpected(Errorf("blocked private %s host %q", noun, host));
  }
  // A literal is decided here and never reaches the lookup.
  if (auto literal = web::IPAddress::Parse(host)) {
    web::IPAddress ip = literal->Unmap();
    if (!IsPublicIP(ip)) return Unexpected(Errorf("blocked private %s address %q", noun, ip.String()));
    return std::vector<web::IPAddress>{ip};
  }
  auto answers = options_.lookup(ctx, host);
  if (!answers) return Unexpected(Errorf("resolve host %q: %w", host, answers.error()));
  std::vector<web::IPAddress> out;
  for (const auto& a : *answers) {
    web::IPAddress ip = a.Unmap();
    // One private answer refuses the name: a later lookup could hand that one out.
    if (!IsPublicIP(ip)) return Unexpected(Errorf("blocked private %s address %q", noun, ip.String()));
    out.push_back(ip);
  }
  // Reached with an empty list only when the lookup succeeded without giving an address, which
  // must not pass as approval.
  if (out.empty()) return Unexpected(Errorf("host %q resolved no public addresses", host));
  return out;
}

Status PublicAddressGuard::ValidateURL(const Context& ctx, std::string_view url) const {
  auto u = web::ParseURL(strings::TrimSpace(url));
  if (!u) return Unexpected(Errorf("parse url: %w", u.error()));
  std::string scheme = strings::ToLower(strings::TrimSpace(u->scheme));
  if (scheme != "http" && scheme != "https") return Unexpected(Errorf("unsupported scheme %q", u->scheme));
  std::string host(strings::TrimSpace(u->host));
  if (host.empty()) return Unexpected(guardError("missing host"));
  auto addrs = PublicAddrs(ctx, host);
  if (!addrs) return Unexpected(addrs.error());
  // The resolved addresses are dropped: success means only that the host passed at this moment,
  // which is why ApplyGuard also sets a policy for the connection.
  return {};
}

void ApplyGuard(httpclient::Request& req, std::shared_ptr<const PublicAddressGuard> guard) {
  if (!guard) return;
  // The connected address of every hop is checked, so a name that resolves elsewhere at dial
  // time than at validation time is still refused.
  req.address_policy = guard->policy();
  // This return comes after the policy is set, so a request that follows no redirects still has
  // its connection checked.
  if (req.redirect && req.redirect->mode == httpclient::RedirectPolicy::Mode::kNever) return;
  httpclient::RedirectCheck own = req.redirect ? req.redirect->check : nullptr;
  // Read before guard is moved into the lambda, which then shares ownership and keeps the guard
  // alive as long as the check exists.
  const int maxRequests = guard->max_requests();
  req.redirect = httpclient::RedirectPolicy::Checked(
      [guard = std::move(guard), own = std::move(own), maxRequests](const Context& c,
                                                                    const httpclient::RedirectHop& hop) -> Status {
        // The address check runs first and the request's own check last, so the latter sees only
        // hops that the guard accepted and can narrow the result but not widen it.
        POMEX_RETURN_IF_ERROR(guard->ValidateURL(c, hop.next.String()));
        // With maxRequests 5, hop number 4 passes (4 + 1 = 5) and hop number 5 is stopped.
        if (hop.number + 1 > maxRequests) return Unexpected(Errorf("stopped after %d redirects", maxRequests));
        if (own) return own(c, hop);
        return {};
      },
      maxRequests + 1);
}

Result<httpclient::Response> GuardedDo(const Context& ctx, const httpclient::Client& client, httpclient::Request req,
                                       std::shared_ptr<const PublicAddressGuard> guard) {
  // Must precede ApplyGuard, which takes over the pointer. A refused URL returns here, before
  // anything is sent; a null guard skips both steps.
  if (guard) POMEX_RETURN_IF_ERROR(guard->ValidateURL(ctx, req.url));
  ApplyGuard(req, std::move(guard));
  return client.Do(ctx, req);
}

Result<Poster> FetchPoster(const Context& ctx, std::string_view url, std::shared_ptr<const PublicAddressGuard> guard,
                           int64_t max_bytes, std::chrono::milliseconds timeout) {
  if (!guard) {
    // Callers that pass no guard share this one, built on first use. Its noun appears in refusals,
    // as in "blocked private poster host".
    static const auto posters = [] {
      GuardOptions options;
      options.noun = "poster";
      return std::make_shared<const PublicAddressGuard>(std::move(options));
    }();
    guard = posters;
  }
  httpclient::Client client = NewSiteClient({.timeout = timeout});
  auto req = httpclient::Request::Get(std::string(strings::TrimSpace(url)));
  // One byte of headroom tells a poster of exactly the limit from a larger one: with max_bytes
  // 1000, a body of 1000 bytes is accepted and one of 1001 is refused below.
  req.max_body_bytes = max_bytes + 1;
  auto resp = GuardedDo(ctx, client, std::move(req), std::move(guard));
  if (!resp) return Unexpected(Errorf("poster download: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) return Unexpected(Errorf("poster download status=%d", resp->status));
  if (resp->body.empty()) return Unexpected(errors::New("poster download returned empty body"));
  if (resp->body_truncated || static_cast<int64_t>(resp->body.size()) > max_bytes)
    return Unexpected(errors::New("poster exceeds maximum size"));
  // The content type is the server's header value, not derived from the bytes.
  return Poster{std::move(resp->body), resp->headers.Get("Content-Type")};
}

}  // namespace pomex::trackers::impl::commonhttp
