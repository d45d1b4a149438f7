#include "httpclient/client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "base/format.h"
#include "redaction/url.h"

namespace pomex::httpclient {

const Error ErrTimeout = errors::New("request timed out");
const Error ErrUseLastResponse = errors::New("use last response");
const Error ErrTooManyRedirects = errors::New("too many redirects");
const Error ErrCrossOriginRedirect = errors::New("redirect to another origin");

namespace {

using SteadyClock = std::chrono::steady_clock;

// Longest single wait of the transfer loop; cancellation wakes it earlier.
constexpr std::chrono::milliseconds kPollSlice{1000};
// Idle curl handles (each with its connection cache) a client keeps for reuse.
constexpr size_t kMaxIdleHandles = 8;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Go's urlErrorOp: "GET" reads "Get".
std::string MethodOp(std::string_view method) {
  if (method.empty()) return "Get";
  return std::string(method.substr(0, 1)) + ToLower(method.substr(1));
}

std::string FormatDuration(std::chrono::milliseconds d) { return DurationString(d); }

bool IsToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
  });
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsLoopbackHost(std::string_view host) { return web::IsLoopbackName(host); }

// "scheme://host[:port]/": what another origin may learn of where a request came from.
std::string OriginOf(const URL& u) {
  URL origin;
  origin.scheme = u.scheme;
  origin.has_authority = true;
  origin.host = u.host;
  origin.port = u.port;
  origin.path = "/";
  return origin.String();
}

bool KeptAcrossOrigins(std::string_view name) {
  return std::any_of(std::begin(kCrossOriginHeaders), std::end(kCrossOriginHeaders),
                     [&](std::string_view kept) { return HeaderNameEqual(name, kept); });
}

// Headers every hop rewrites by its own rules (Referer, Host), or that describe a body that is
// not resent.
bool RewrittenByTheHop(std::string_view name) {
  return HeaderNameEqual(name, "Referer") || HeaderNameEqual(name, "Host") || HeaderNameEqual(name, "Content-Type") ||
         HeaderNameEqual(name, "Content-Length");
}

// A header that a hop leaving the first origin would drop: any of them may be a credential.
bool CarriesMoreThanCrossOriginHeaders(const Headers& headers) {
  return std::any_of(headers.begin(), headers.end(), [](const Headers::Entry& e) {
    return !KeptAcrossOrigins(e.first) && !RewrittenByTheHop(e.first);
  });
}

// What is left of the caller's headers once a hop leaves the first origin; Referer stays for the
// hop to cut down to an origin.
Headers CrossOriginHeaders(const Headers& headers) {
  Headers kept;
  for (const auto& [name, value] : headers) {
    if (KeptAcrossOrigins(name) || HeaderNameEqual(name, "Referer")) kept.Add(name, value);
  }
  return kept;
}

std::string URLForCurl(URL u) {
  u.has_fragment = false;
  u.fragment.clear();
  return u.String();
}

struct Transfer {
  int64_t cap = 0;
  std::string body;
  bool truncated = false;
  std::vector<Headers::Entry> headers;
  std::string reason;
  const AddressPolicy* policy = nullptr;
  Error blocked;
  int status = 0;
  const ResponseHeadCheck* on_head = nullptr;
  bool follows_redirects = false;
  std::string_view url;
  Error rejected;
  // The final response's declared body length, within the cap; 0 when it declares none.
  uint64_t declared = 0;
  // Why a callback ended the transfer (it ran out of memory, or the caller's check threw).
  Error failed;
};

int StatusOfLine(std::string_view line) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || line.size() < sp + 4) return 0;
  int code = 0;
  for (char c : line.substr(sp + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// At the blank line that ends a final response's head: the caller's check, before any body.
bool HeadAccepted(Transfer& t) {
  if (t.on_head == nullptr || !*t.on_head || t.status < 200) return true;
  if (t.follows_redirects && IsRedirectStatus(t.status)) {
    for (const auto& [name, value] : t.headers) {
      if (ToLower(name) == "location" && !value.empty()) return true;
    }
  }
  Headers headers;
  for (const auto& [name, value] : t.headers) headers.Add(name, value);
  Status verdict = (*t.on_head)(ResponseHead{t.status, headers, t.url});
  if (verdict) return true;
  t.rejected = verdict.error();
  return false;
}

// Most a declared length reserves before any of the body has come: the header is the sender's
// word, not the bytes that come.
constexpr uint64_t kMostReservedAhead = uint64_t{1} << 20;

// The declared length of a final response's body, or 0 when it declares none (or an unreadable one).
uint64_t DeclaredBodyLength(const Transfer& t) {
  if (t.status < 200 || (t.follows_redirects && IsRedirectStatus(t.status))) return 0;
  for (const auto& [name, value] : t.headers) {
    if (ToLower(name) != "content-length") continue;
    uint64_t declared = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), declared);
    if (ec != std::errc() || end != value.data() + value.size()) return 0;
    return declared;
  }
  return 0;
}

// What the body may grow to from the length it declares: up to the cap when there is one.
void NoteDeclaredBody(Transfer& t) {
  t.declared = DeclaredBodyLength(t);
  if (t.cap > 0) t.declared = std::min(t.declared, static_cast<uint64_t>(t.cap));
  if (t.body.empty()) t.body.reserve(static_cast<size_t>(std::min(t.declared, kMostReservedAhead)));
}

// Room for len more bytes. A body of declared length grows by doubling only up to that length,
// so an honest one ends in one buffer of its size, and a length that was not sent was never
// reserved.
void GrowFor(Transfer& t, size_t len) {
  const size_t need = t.body.size() + len;
  if (need <= t.body.capacity()) return;
  size_t next = std::max(need, t.body.capacity() * 2);
  if (t.declared >= need) next = std::min<size_t>(next, static_cast<size_t>(t.declared));
  // A fresh buffer: reserve on the string itself would round up to twice what it held.
  std::string grown;
  grown.reserve(next);
  grown.append(t.body);
  t.body.swap(grown);
}

// Nothing thrown may cross libcurl's C frames: a callback that fails keeps why and ends the
// transfer, which then answers with that failure.
template <class F>
bool Guarded(Transfer& t, F&& f) {
  try {
    f();
    return true;
  } catch (const std::bad_alloc&) {
    if (!t.failed) t.failed = errors::New("reading the response: out of memory");
  } catch (const std::exception& e) {
    if (!t.failed) t.failed = errors::New(std::string("reading the response: ") + e.what());
  } catch (...) {
    if (!t.failed) t.failed = errors::New("reading the response failed");
  }
  return false;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  size_t len = size * count;
  size_t taken = len;
  bool ok = Guarded(*t, [&] {
    if (t->cap > 0) {
      size_t room = static_cast<size_t>(t->cap) - std::min(t->body.size(), static_cast<size_t>(t->cap));
      if (len > room) {
        GrowFor(*t, room);
        t->body.append(data, room);
        t->truncated = true;
        taken = 0;  // stops the transfer; the response is kept as truncated
        return;
      }
    }
    GrowFor(*t, len);
    t->body.append(data, len);
  });
  return ok ? taken : 0;
}

size_t HeaderLine(Transfer* t, char* data, size_t len) {
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) {
    if (!HeadAccepted(*t)) return 0;  // 0 aborts the transfer
    NoteDeclaredBody(*t);
    return len;
  }
  if (line.starts_with("HTTP/")) {
    // A new response (after 100 Continue or a proxy's CONNECT answer) starts over.
    t->headers.clear();
    t->reason.clear();
    t->status = StatusOfLine(line);
    size_t sp = line.find(' ');
    size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    if (sp2 != std::string_view::npos) t->reason = std::string(line.substr(sp2 + 1));
  } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    size_t start = line.find_first_not_of(" \t");
    if (!t->headers.empty() && start != std::string_view::npos) {
      t->headers.back().second += " " + std::string(line.substr(start));
    }
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->headers.emplace_back(std::string(name), std::string(value));
  }
  return len;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* userp) {
  auto* t = static_cast<Transfer*>(userp);
  size_t taken = 0;
  bool ok = Guarded(*t, [&] { taken = HeaderLine(t, data, size * count); });
  return ok ? taken : 0;
}

curl_socket_t OpenSocket(Transfer* t, curlsocktype purpose, curl_sockaddr* address) {
  if (purpose == CURLSOCKTYPE_IPCXN && t->policy && t->policy->Restricts()) {
    auto ip = IPAddress::FromSockaddr(&address->addr);
    Status verdict = ip ? t->policy->Check(*ip)
                        : Status(Unexpected(errors::Wrapped("connection to an address of unknown family refused",
                                                            {ErrAddressBlocked})));
    if (!verdict) {
      if (!t->blocked) t->blocked = verdict.error();
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

curl_socket_t OpenSocketCallback(void* userp, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(userp);
  curl_socket_t fd = CURL_SOCKET_BAD;
  Guarded(*t, [&] { fd = OpenSocket(t, purpose, address); });
  return fd;
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void Append(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

Error TimeoutError(std::string message) {
  return errors::Wrapped(std::move(message), {ErrTimeout, ErrDeadlineExceeded});
}

std::string OSErrorText(long os_errno) { return ToLower(std::strerror(static_cast<int>(os_errno))); }

}  // namespace

std::string TransportError::Message() const { return op_ + " " + Quote(url_) + ": " + cause_.Message(); }

// Idle curl handles; a multi handle keeps its connections and DNS answers between requests.
struct Client::Pool {
  struct Handle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    ~Handle() {
      if (easy) curl_easy_cleanup(easy);
      if (multi) curl_multi_cleanup(multi);
    }
  };

  std::unique_ptr<Handle> Acquire() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    auto h = std::make_unique<Handle>();
    h->multi = curl_multi_init();
    h->easy = curl_easy_init();
    if (!h->multi || !h->easy) return nullptr;
    return h;
  }

  void Release(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
  }

  std::mutex mu;
  std::vector<std::unique_ptr<Handle>> idle;
};

namespace {

using Handle = Client::Pool::Handle;

class Lease {
 public:
  Lease(Client::Pool& pool) : pool_(pool), handle_(pool.Acquire()) {}
  ~Lease() {
    if (handle_) pool_.Release(std::move(handle_));
  }
  Handle* get() const { return handle_.get(); }

 private:
  Client::Pool& pool_;
  std::unique_ptr<Handle> handle_;
};

struct Effective {
  std::chrono::milliseconds connect_timeout;
  int64_t max_body_bytes;
  RedirectPolicy redirect;
  AddressPolicy address_policy;
  std::shared_ptr<CookieJar> jar;
  bool insecure;
  std::string user_agent;
};

struct HopOutcome {
  Response response;
  TransportErrorKind kind = TransportErrorKind::kOther;
  Error error;
  int curl_code = 0;
  // Request bytes had reached the connection before the failure.
  bool sent = false;
};

// The options of one hop: no redirect following, the body capped through t, the address policy
// checked on every dial.
void SetTransferOptions(CURL* easy, const URL& url, const std::string& curl_url, const Effective& eff, Transfer& t,
                        char* errbuf) {
  curl_easy_setopt(easy, CURLOPT_URL, curl_url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (eff.connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(eff.connect_timeout.count()));
  }
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, eff.insecure ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, eff.insecure ? 0L : 2L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocketCallback);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
  if (eff.address_policy.Restricts()) {
    // A pooled connection was checked under another request's policy: dial afresh, and
    // never through a proxy, whose address would be the one checked.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (IsLoopbackHost(url.host)) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }
}

// The caller's headers into list, which must outlive the transfer.
void SetRequestHeaders(CURL* easy, SList& list, const Headers& headers, const Effective& eff) {
  for (const auto& [name, value] : headers) {
    list.Append(value.empty() ? name + ";" : name + ": " + value);
  }
  // No 100-continue round trip; and no Content-Type of curl's own choosing.
  list.Append("Expect:");
  if (!headers.Has("Content-Type")) list.Append("Content-Type:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.list);
  if (!headers.Has("User-Agent") && !eff.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, eff.user_agent.c_str());
  }
  // A caller's own Accept-Encoding means it wants the raw bytes.
  if (!headers.Has("Accept-Encoding")) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
}

void SetMethodAndBody(CURL* easy, const std::string& method, const std::string& body) {
  bool sends_body = !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !sends_body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (sends_body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
  }
}

// How the multi loop of one hop ended.
struct PollOutcome {
  CURLcode result = CURLE_OK;
  CURLMcode multi_error = CURLM_OK;
  bool canceled = false;
  bool timed_out = false;
};

// Drives the transfer until curl ends it, the context ends or the deadline passes; a cancelled
// context wakes the poll at once.
PollOutcome RunTransfer(Handle& h, const Context& ctx, std::optional<SteadyClock::time_point> deadline) {
  CURL* easy = h.easy;
  PollOutcome out;
  ContextRegistration wake = ctx.OnDone([multi = h.multi] { curl_multi_wakeup(multi); });
  curl_multi_add_handle(h.multi, easy);
  bool finished = false;
  for (;;) {
    int running = 0;
    out.multi_error = curl_multi_perform(h.multi, &running);
    if (out.multi_error != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        out.result = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (ctx.Done()) {
      out.canceled = true;
      break;
    }
    auto now = SteadyClock::now();
    if (deadline && now >= *deadline) {
      out.timed_out = true;
      break;
    }
    auto wait = kPollSlice;
    auto bound = [&](SteadyClock::time_point until) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      wait = std::clamp(left, std::chrono::milliseconds(1), wait);
    };
    if (deadline) bound(*deadline);
    if (auto ctx_deadline = ctx.Deadline()) bound(*ctx_deadline);
    curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  curl_multi_remove_handle(h.multi, easy);
  wake.Reset();
  return out;
}

// The kind and text of a transfer curl ended with result, worded as the peer and the dial saw it.
void ClassifyCurlError(CURLcode result, const URL& url, const std::string& hostport, const std::string& detail,
                       long os_errno, const Effective& eff, HopOutcome& out) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      out.kind = TransportErrorKind::kResolve;
      out.error = errors::New("dial tcp: lookup " + url.host + ": " + detail);
      break;
    case CURLE_COULDNT_CONNECT:
      out.kind = TransportErrorKind::kConnect;
      out.error = errors::New("dial tcp " + hostport + ": connect: " + (os_errno ? OSErrorText(os_errno) : detail));
      break;
    case CURLE_OPERATION_TIMEDOUT:
      // Only the connect phase has a curl time-out; the total one is ours.
      out.kind = TransportErrorKind::kTimeout;
      out.error =
          TimeoutError("dial tcp " + hostport + ": connect timed out after " + FormatDuration(eff.connect_timeout));
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      out.kind = TransportErrorKind::kTLS;
      out.error = errors::New("tls: " + detail);
      break;
    case CURLE_GOT_NOTHING:
      out.kind = TransportErrorKind::kConnectionClosed;
      out.error = errors::New("EOF");
      break;
    case CURLE_PARTIAL_FILE:
      out.kind = TransportErrorKind::kConnectionClosed;
      out.error = errors::New("unexpected EOF");
      break;
    case CURLE_RECV_ERROR:
      out.kind = TransportErrorKind::kConnectionClosed;
      out.error = errors::New("read tcp " + hostport + ": " + (os_errno ? OSErrorText(os_errno) : detail));
      break;
    case CURLE_SEND_ERROR:
      out.kind = TransportErrorKind::kConnectionClosed;
      out.error = errors::New("write tcp " + hostport + ": " + (os_errno ? OSErrorText(os_errno) : detail));
      break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      out.kind = TransportErrorKind::kInvalidRequest;
      out.error = errors::New("invalid URL: " + detail);
      break;
    default:
      out.kind = TransportErrorKind::kOther;
      out.error = errors::New(detail);
      break;
  }
}

// The outcome of an ended transfer: our own stops first (multi failure, cancel, total time-out,
// a rejected head), then curl's error, else the response.
HopOutcome FinishHop(CURL* easy, const Context& ctx, PollOutcome poll, Transfer& t, const URL& url, const char* errbuf,
                     std::chrono::milliseconds total_timeout, const Effective& eff) {
  HopOutcome out;
  long os_errno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  std::string hostport = url.host.find(':') != std::string::npos ? "[" + url.host + "]:" + url.EffectivePort()
                                                                 : url.host + ":" + url.EffectivePort();
  CURLcode result = poll.result;
  std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
  long request_bytes = 0;
  curl_off_t body_bytes = 0;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
  curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &body_bytes);
  out.sent = request_bytes > 0 || body_bytes > 0;

  if (poll.multi_error != CURLM_OK) {
    out.error = errors::New(std::string("curl multi: ") + curl_multi_strerror(poll.multi_error));
    return out;
  }
  if (poll.canceled) {
    out.kind = TransportErrorKind::kCanceled;
    out.error = ctx.Err();
    return out;
  }
  if (poll.timed_out) {
    out.kind = TransportErrorKind::kTimeout;
    out.error = TimeoutError("request timed out after " + FormatDuration(total_timeout));
    return out;
  }
  if (t.rejected) {
    out.kind = TransportErrorKind::kRejected;
    out.error = t.rejected;
    return out;
  }
  if (t.failed) {
    out.error = t.failed;
    return out;
  }
  if (result == CURLE_WRITE_ERROR && t.truncated) result = CURLE_OK;
  if (result != CURLE_OK) {
    out.curl_code = static_cast<int>(result);
    if (t.blocked) {
      out.kind = TransportErrorKind::kAddressBlocked;
      out.error = errors::Wrapped("dial tcp " + hostport + ": " + t.blocked.Message(), {t.blocked});
      return out;
    }
    ClassifyCurlError(result, url, hostport, detail, os_errno, eff, out);
    return out;
  }

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  out.response.status = static_cast<int>(status);
  out.response.reason = std::move(t.reason);
  for (auto& [name, value] : t.headers) out.response.headers.Add(std::move(name), std::move(value));
  out.response.body = std::move(t.body);
  out.response.body_truncated = t.truncated;
  return out;
}

// Runs one request on the handle: no redirect following, the body capped.
HopOutcome PerformHop(Handle& h, const Context& ctx, std::optional<SteadyClock::time_point> deadline,
                      std::chrono::milliseconds total_timeout, const URL& url, const std::string& method,
                      const std::string& body, const Headers& headers, const Effective& eff,
                      const ResponseHeadCheck& on_head) {
  CURL* easy = h.easy;
  curl_easy_reset(easy);
  Transfer t;
  t.cap = eff.max_body_bytes;
  t.policy = &eff.address_policy;
  t.on_head = &on_head;
  t.follows_redirects = eff.redirect.mode == RedirectPolicy::Mode::kFollow;
  const std::string shown_url = redaction::RedactURL(url.String());
  t.url = shown_url;
  char errbuf[CURL_ERROR_SIZE] = {};

  std::string curl_url = URLForCurl(url);
  SetTransferOptions(easy, url, curl_url, eff, t, errbuf);
  SList list;
  SetRequestHeaders(easy, list, headers, eff);
  SetMethodAndBody(easy, method, body);
  PollOutcome poll = RunTransfer(h, ctx, deadline);
  return FinishHop(easy, ctx, poll, t, url, errbuf, total_timeout, eff);
}

}  // namespace

Request Request::Get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::Post(std::string url, const FormBody& form) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.SetForm(form);
  return r;
}

Request Request::Post(std::string url, const MultipartBody& body) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.SetMultipart(body);
  return r;
}

Request Request::Post(std::string url, std::string body, std::string_view content_type) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.SetBody(std::move(body), content_type);
  return r;
}

Request& Request::SetForm(const FormBody& form) { return SetBody(form.Encode(), kFormContentType); }

Request& Request::SetMultipart(const MultipartBody& multipart) {
  return SetBody(multipart.Encode(), multipart.ContentType());
}

Request& Request::SetBody(std::string bytes, std::string_view content_type) {
  body = std::move(bytes);
  if (!content_type.empty()) headers.Set("Content-Type", std::string(content_type));
  return *this;
}

Client::Client() : Client(ClientOptions{}) {}
Client::Client(ClientOptions options) : options_(std::move(options)), pool_(std::make_shared<Pool>()) { GlobalInit(); }
Client::~Client() = default;
Client::Client(const Client&) = default;
Client& Client::operator=(const Client&) = default;

Client Client::WithOptions(ClientOptions options) const {
  Client c(*this);
  c.options_ = std::move(options);
  return c;
}

void Client::CloseIdleConnections() const {
  std::vector<std::unique_ptr<Pool::Handle>> drop;
  {
    std::lock_guard lock(pool_->mu);
    drop.swap(pool_->idle);
  }
}

Result<Response> Client::Do(const Context& ctx, const Request& req) const {
  const std::string op = MethodOp(req.method);
  auto fail = [&](TransportErrorKind kind, const std::string& url, Error cause, int code = 0, bool sent = false) {
    return Unexpected(errors::Make<TransportError>(kind, op, redaction::RedactURL(url), std::move(cause), code, sent));
  };
  if (Error err = ctx.Err()) return fail(TransportErrorKind::kCanceled, req.url, err);
  if (!IsToken(req.method)) {
    return fail(TransportErrorKind::kInvalidRequest, req.url, errors::New("invalid method \"" + req.method + "\""));
  }
  for (const auto& [name, value] : req.headers) {
    if (!IsToken(name) || value.find_first_of("\r\n") != std::string::npos) {
      return fail(TransportErrorKind::kInvalidRequest, req.url, errors::New("invalid header field \"" + name + "\""));
    }
  }
  auto parsed = ParseURL(req.url);
  if (!parsed) return fail(TransportErrorKind::kInvalidRequest, req.url, parsed.error());
  URL current = *parsed;
  if (current.scheme != "http" && current.scheme != "https") {
    return fail(TransportErrorKind::kInvalidRequest, req.url,
                errors::New("unsupported protocol scheme \"" + current.scheme + "\""));
  }
  if (current.host.empty())
    return fail(TransportErrorKind::kInvalidRequest, req.url, errors::New("no Host in request URL"));

  Effective eff{
      req.connect_timeout.value_or(options_.connect_timeout),
      req.max_body_bytes.value_or(options_.max_body_bytes),
      req.redirect.value_or(options_.redirect),
      req.address_policy.value_or(options_.address_policy),
      req.cookie_jar.value_or(options_.cookie_jar),
      req.insecure_skip_verify || options_.insecure_skip_verify,
      options_.user_agent,
  };
  auto total_timeout = req.total_timeout.value_or(options_.total_timeout);
  std::optional<SteadyClock::time_point> deadline;
  if (total_timeout.count() > 0) deadline = SteadyClock::now() + total_timeout;

  Lease lease(*pool_);
  if (!lease.get()) return fail(TransportErrorKind::kOther, req.url, errors::New("curl: cannot create a handle"));

  const URL initial = current;
  std::string method = req.method;
  std::string body = req.body;
  Headers headers = req.headers;
  const bool explicit_referer = req.headers.Has("Referer");
  bool credentials_dropped = false;
  bool sent_cookies = false;
  std::vector<URL> via;
  int redirects = 0;

  for (;;) {
    // Under test nothing outside loopback is looked up, whatever the address or redirect says.
    if (Status inside = web::CheckLoopbackOnly(current.host); !inside) {
      return fail(TransportErrorKind::kResolve, current.String(), Errorf("dial tcp: %w", inside.error()));
    }
    Headers send = headers;
    if (eff.jar) {
      std::string from_jar = eff.jar->CookieHeader(current);
      if (!from_jar.empty()) {
        std::string joined;
        for (const std::string& v : send.Values("Cookie")) joined += v + "; ";
        send.Set("Cookie", joined + from_jar);
      }
    }
    sent_cookies = send.Has("Cookie");
    HopOutcome hop =
        PerformHop(*lease.get(), ctx, deadline, total_timeout, current, method, body, send, eff, req.on_response_head);
    // A redirect answered an earlier hop: the peer had the request then.
    if (hop.error) return fail(hop.kind, current.String(), hop.error, hop.curl_code, hop.sent || redirects > 0);
    Response& resp = hop.response;
    if (eff.jar) eff.jar->SetCookies(current, resp.headers.Values("Set-Cookie"));
    resp.url = current.String();
    resp.redirects = redirects;

    if (eff.redirect.mode == RedirectPolicy::Mode::kNever || !IsRedirectStatus(resp.status)) return std::move(resp);
    std::string location = resp.Header("Location");
    if (location.empty()) return std::move(resp);
    auto ref = ParseURL(location);
    if (!ref) {
      return fail(TransportErrorKind::kRedirect, current.String(),
                  Errorf("failed to parse Location header %q: %w", redaction::RedactURL(location), ref.error()));
    }
    URL next = ResolveReference(current, *ref);
    // 301/302/303 turn anything but GET and HEAD into a GET without body; 307/308 resend as is.
    bool keep_body = resp.status == 307 || resp.status == 308;
    std::string next_method = method;
    if (!keep_body && method != "GET" && method != "HEAD") next_method = "GET";

    const bool cross_origin = !web::SameOrigin(next, initial);
    via.push_back(current);
    if (redirects >= eff.redirect.max_redirects) {
      return fail(TransportErrorKind::kRedirect, current.String(),
                  errors::Wrapped("stopped after " + std::to_string(eff.redirect.max_redirects) + " redirects",
                                  {ErrTooManyRedirects}));
    }
    if (next.scheme != "http" && next.scheme != "https") {
      return fail(TransportErrorKind::kRedirect, next.String(),
                  errors::New("unsupported protocol scheme \"" + next.scheme + "\""));
    }
    if (eff.redirect.check) {
      Status verdict = eff.redirect.check(ctx, RedirectHop{next, next_method, resp.status, redirects + 1, via});
      if (!verdict) {
        if (errors::Is(verdict.error(), ErrUseLastResponse)) return std::move(resp);
        return fail(TransportErrorKind::kRedirect, current.String(), verdict.error());
      }
    }
    // Only after the caller's check, which may stop here and hand the redirect back unfollowed.
    // A GET or HEAD without a body carries nothing on a 307/308 that a 302 would not; any other
    // request would arrive at a host it was never meant for.
    const bool bodyless = body.empty() && (method == "GET" || method == "HEAD");
    if (keep_body && cross_origin &&
        (!body.empty() || (!bodyless && (CarriesMoreThanCrossOriginHeaders(headers) || sent_cookies)))) {
      return fail(TransportErrorKind::kRedirect, current.String(),
                  errors::Wrapped(Sprintf("refusing to resend the request on a %d redirect to another origin %q",
                                          resp.status, redaction::RedactURL(next.String())),
                                  {ErrCrossOriginRedirect}));
    }
    ++redirects;

    if (!credentials_dropped && cross_origin) {
      // Once a hop leaves the first origin (another scheme, host or port: a plain-text hop or
      // another service on the host), only headers that cannot carry a credential go on, even
      // if a later hop returns.
      credentials_dropped = true;
      headers = CrossOriginHeaders(headers);
    }
    // A caller's Host header belongs to the first URL; it survives only relative redirects.
    if (ref->IsAbsolute() || ref->has_authority) headers.Del("Host");
    if (!keep_body) {
      body.clear();
      headers.Del("Content-Type");
      headers.Del("Content-Length");
    }
    // Paths and queries carry passkeys and tokens: another origin learns the origin alone, and a
    // plain-text hop nothing at all.
    if (current.scheme == "https" && next.scheme == "http") {
      headers.Del("Referer");
    } else if (!web::SameOrigin(current, next)) {
      if (!explicit_referer) {
        headers.Set("Referer", OriginOf(current));
      } else if (auto given = ParseURL(headers.Get("Referer")); given && given->IsAbsolute()) {
        headers.Set("Referer", OriginOf(*given));
      } else {
        headers.Del("Referer");
      }
    } else if (!explicit_referer) {
      URL ref_url = current;
      ref_url.has_user_info = false;
      ref_url.user_info.clear();
      ref_url.has_fragment = false;
      headers.Set("Referer", ref_url.String());
    }
    method = std::move(next_method);
    current = std::move(next);
  }
}

std::shared_ptr<Client> New(std::chrono::nanoseconds timeout) {
  ClientOptions options;
  options.total_timeout =
      timeout.count() > 0 ? std::chrono::ceil<std::chrono::milliseconds>(timeout) : kDefaultTotalTimeout;
  return std::make_shared<Client>(std::move(options));
}

}  // namespace pomex::httpclient
