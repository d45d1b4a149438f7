// The HTTP client every service uses (over libcurl): per-request time-outs, redirects followed
// by our own rules, cookie jars, capped reads, an address policy on the dialled address, and
// cancellation through the Context.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/body.h"
#include "httpclient/headers.h"
#include "web/address.h"
#include "web/cookiejar.h"
#include "web/url.h"

namespace pomex::httpclient {

// The address, cookie and URL value types the client works with.
using web::AddressPolicy;
using web::Cookie;
using web::CookieJar;
using web::ErrAddressBlocked;
using web::IPAddress;
using web::IPPrefix;
using web::ParseURL;
using web::ResolveReference;
using web::URL;

inline constexpr int kDefaultMaxRedirects = 10;
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kDefaultTotalTimeout = std::chrono::seconds(45);
inline constexpr int64_t kDefaultMaxBodyBytes = int64_t{256} << 20;
inline constexpr std::string_view kDefaultUserAgent = "pomex";

// The only request headers a redirect carries once it leaves the first request's origin
// (scheme, host and port): none of them can carry a credential. Every other header the caller
// set stays behind, for a site names its key header as it likes. The hop adds its own Referer
// (the origin alone, or nothing) and the cookie jar its cookies for the new host by the jar's
// rules. Compared without regard to case.
inline constexpr std::string_view kCrossOriginHeaders[] = {"Accept", "Accept-Language", "User-Agent"};

// Time-outs of the request itself (total_timeout, connect_timeout). Such an error also
// satisfies errors::Is(err, ErrDeadlineExceeded); a cancelled Context gives its own Err() instead.
extern const Error ErrTimeout;
// Returned by a redirect check to stop following and hand back the redirect response itself.
extern const Error ErrUseLastResponse;
// Wrapped by the error of a redirect chain longer than the policy allows.
extern const Error ErrTooManyRedirects;
// Wrapped by the error of a 307 or 308 redirect to another origin (scheme, host or port) that
// would resend the request's body, or a request that carries more than kCrossOriginHeaders
// (any other header, cookies): such a request goes to its own origin or nowhere.
extern const Error ErrCrossOriginRedirect;

struct RedirectHop {
  const URL& next;              // where the redirect leads (already resolved)
  std::string_view method;      // the method the next request will use
  int status = 0;               // the redirect response's status
  int number = 0;               // 1 for the first redirect
  const std::vector<URL>& via;  // the requests made so far, oldest first
};
// Nil to follow; ErrUseLastResponse to stop and return the redirect response; any other error
// ends Do with it (wrapped).
using RedirectCheck = std::function<Status(const Context&, const RedirectHop&)>;

struct RedirectPolicy {
  enum class Mode { kFollow, kNever };
  Mode mode = Mode::kFollow;
  int max_redirects = kDefaultMaxRedirects;
  RedirectCheck check;  // optional; called before each hop is followed

  static RedirectPolicy Follow(int max = kDefaultMaxRedirects) { return {Mode::kFollow, max, nullptr}; }
  static RedirectPolicy Never() { return {Mode::kNever, 0, nullptr}; }
  static RedirectPolicy Checked(RedirectCheck check, int max = kDefaultMaxRedirects) {
    return {Mode::kFollow, max, std::move(check)};
  }
};

// A response's status and headers, before any of its body is read.
struct ResponseHead {
  int status = 0;
  const Headers& headers;
  std::string_view url;
};
// Judges a response head; an error aborts the transfer unread and ends Do with a TransportError
// of kind kRejected wrapping it. Not called for a redirect that is followed.
using ResponseHeadCheck = std::function<Status(const ResponseHead&)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;

  // Unset fields take the client's defaults.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;  // zero: no limit but the Context's
  std::optional<int64_t> max_body_bytes;                   // zero: no cap
  std::optional<RedirectPolicy> redirect;
  std::optional<AddressPolicy> address_policy;
  // Unset: the client's jar; set to nullptr: no cookies from or into any jar.
  std::optional<std::shared_ptr<CookieJar>> cookie_jar;
  // Turns TLS certificate verification off. Only a user's explicit setting may set this.
  bool insecure_skip_verify = false;
  // Optional; see ResponseHeadCheck.
  ResponseHeadCheck on_response_head;

  static Request Get(std::string url);
  static Request Post(std::string url, const FormBody& form);
  static Request Post(std::string url, const MultipartBody& body);
  static Request Post(std::string url, std::string body, std::string_view content_type);

  // Body setters; each sets Content-Type too.
  Request& SetForm(const FormBody& form);
  Request& SetMultipart(const MultipartBody& body);
  Request& SetBody(std::string bytes, std::string_view content_type);
  Request& AddHeader(std::string name, std::string value) {
    headers.Add(std::move(name), std::move(value));
    return *this;
  }
};

struct Response {
  int status = 0;
  std::string reason;  // "OK"; empty over HTTP/2
  Headers headers;
  std::string body;
  // The body was longer than max_body_bytes: `body` holds its first max_body_bytes bytes.
  bool body_truncated = false;
  std::string url;  // after redirects
  int redirects = 0;

  std::string Header(std::string_view name) const { return headers.Get(name); }
};

// What went wrong with a transport failure, for callers that retry or classify.
enum class TransportErrorKind {
  kInvalidRequest,
  kResolve,
  kConnect,
  kAddressBlocked,
  kTLS,
  kTimeout,
  kCanceled,
  kConnectionClosed,  // reset, broken pipe, empty reply, body cut short
  kRedirect,          // bad Location, too many redirects, refused by the check
  kRejected,          // the request's on_response_head refused the response
  kOther,
};

// Every error of Do is one of these: `Get "https://host/x?passkey=[REDACTED]": <cause>`, with the
// method as Go prints it, the URL of the failing request redacted, and the cause wrapped.
class TransportError final : public ErrorNode {
 public:
  TransportError(TransportErrorKind kind, std::string op, std::string url, Error cause, int curl_code = 0,
                 bool sent = false)
      : kind_(kind),
        op_(std::move(op)),
        url_(std::move(url)),
        cause_(std::move(cause)),
        curl_code_(curl_code),
        sent_(sent) {}
  std::string Message() const override;
  std::vector<Error> Unwrap() const override { return {cause_}; }

  TransportErrorKind kind() const { return kind_; }
  const std::string& op() const { return op_; }
  const std::string& url() const { return url_; }  // redacted
  const Error& cause() const { return cause_; }
  int curl_code() const { return curl_code_; }
  // The request, or a part of it, had gone out when the transfer failed (or an earlier hop was
  // answered): the peer may have acted on it although no answer was read.
  bool sent() const { return sent_; }

 private:
  TransportErrorKind kind_;
  std::string op_;
  std::string url_;
  Error cause_;
  int curl_code_;
  bool sent_;
};

struct ClientOptions {
  std::string user_agent = std::string(kDefaultUserAgent);  // unless the request sets one
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds total_timeout = kDefaultTotalTimeout;  // zero: none
  int64_t max_body_bytes = kDefaultMaxBodyBytes;                   // zero: no cap
  RedirectPolicy redirect;
  // Allows every address; clients that fetch addresses taken from outside (images, icons,
  // downloads) use AddressPolicy::PublicOnly().
  AddressPolicy address_policy;
  std::shared_ptr<CookieJar> cookie_jar;  // none: no cookies kept
  // Turns TLS certificate verification off for every request. Only a user's explicit setting
  // (for example a self-signed torrent client web UI) may set this.
  bool insecure_skip_verify = false;
};

// Safe for concurrent use. Copies share the connection pool.
class Client {
 public:
  Client();
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&);
  Client& operator=(const Client&);

  // Sends the request and reads the whole response (up to the body cap), following redirects
  // per policy. HTTP error statuses are responses, not errors.
  Result<Response> Do(const Context& ctx, const Request& request) const;
  Result<Response> Get(const Context& ctx, std::string url) const { return Do(ctx, Request::Get(std::move(url))); }

  const ClientOptions& options() const { return options_; }
  // A client with other options over the same connection pool.
  Client WithOptions(ClientOptions options) const;
  // Drops the pooled connections not in use, so the next request opens a new one (after a
  // connection was found broken).
  void CloseIdleConnections() const;

  struct Pool;

 private:
  ClientOptions options_;
  std::shared_ptr<Pool> pool_;
};

// A plain client whose total time-out is timeout, or 45 seconds when it is zero or negative.
std::shared_ptr<Client> New(std::chrono::nanoseconds timeout);

}  // namespace pomex::httpclient
