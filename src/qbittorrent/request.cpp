// The request layer: addresses, authentication headers and the login cookie, and the retry loop
// with a re-login between attempts.
#include <algorithm>
#include <thread>

#include "base/files.h"
#include "base/random.h"
#include "base/strings.h"
#include "qbittorrent/client.h"
#include "qbittorrent/errors/errors.h"
#include "web/url.h"

namespace pomex::qbittorrent {

namespace {

constexpr size_t kMaxTorrentFileBytes = size_t{64} << 20;
constexpr std::string_view kNameAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Joins path segments as URL path segments: repeated slashes merged, dot segments resolved, the
// last segment's trailing slash kept.
std::string joinURLPath(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    joined += "/";
    joined += p;
  }
  bool trailing = !joined.empty() && joined.back() == '/';
  std::vector<std::string> segs;
  for (const std::string& s : strings::Split(joined, "/")) {
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (!segs.empty()) segs.pop_back();
      continue;
    }
    segs.push_back(s);
  }
  std::string out = "/" + strings::Join(segs, "/");
  if (trailing && out != "/") out += "/";
  return out;
}

std::string encodeSortedQuery(const std::map<std::string, std::string>& q) {
  std::vector<std::pair<std::string, std::string>> pairs(q.begin(), q.end());
  return web::EncodeQuery(pairs);
}

httpclient::FormBody formOf(const std::map<std::string, std::string>& fields) {
  httpclient::FormBody form;
  for (const auto& [k, v] : fields) form.Add(k, v);
  return form;
}

// "All attempts fail:\n#1: ...": the errors of every attempt made.
class attemptsError final : public ErrorNode {
 public:
  explicit attemptsError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::vector<std::string> lines;
    for (size_t i = 0; i < errs_.size(); ++i) lines.push_back(Sprintf("#%d: %s", i + 1, errs_[i].Message()));
    return "All attempts fail:\n" + strings::Join(lines, "\n");
  }
  std::vector<Error> Unwrap() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

std::string qbitBase64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

std::string qbitShownURL(const std::string& url) {
  Result<web::URL> u = web::ParseURL(url);
  if (!u || !u->has_user_info) return url;
  u->user_info.clear();
  u->has_user_info = false;
  return u->String();
}

static uint64_t qbitRandomBelow(uint64_t n) {
  Result<uint64_t> r = random::Uint64();
  // A 64-bit draw folded into n values: the bias is below 2^-57.
  return (r ? *r : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) % n;
}

std::string generateTorrentName() {
  std::string out;
  out.reserve(kGeneratedNameLength);
  for (int i = 0; i < kGeneratedNameLength; ++i) out += kNameAlphabet[qbitRandomBelow(kNameAlphabet.size())];
  return out;
}

bool isClosedConnectionError(const Error& err) {
  if (!err) return false;
  if (const auto* te = pomex::errors::As<httpclient::TransportError>(err)) {
    if (te->kind() == httpclient::TransportErrorKind::kConnectionClosed ||
        te->kind() == httpclient::TransportErrorKind::kConnect) {
      return true;
    }
  }
  std::string text = err.Message();
  for (std::string_view s : {"use of closed network connection", "broken pipe", "connection reset by peer",
                             "connection refused", "unexpected EOF"}) {
    if (strings::Contains(text, s)) return true;
  }
  return false;
}

std::string Client::buildUrl(std::string_view endpoint, const std::map<std::string, std::string>* query) const {
  std::string q = query ? encodeSortedQuery(*query) : "";
  Result<web::URL> host = web::ParseURL(cfg_.Host);
  std::string out;
  if (!host || host->scheme.empty() || host->host.empty()) {
    out = joinURLPath({host ? std::string_view(host->path) : std::string_view(), "api/v2/", endpoint});
  } else {
    web::URL u = *host;
    u.path = joinURLPath({host->path, "api/v2/", endpoint});
    u.raw_query.clear();
    u.has_query = false;
    u.fragment.clear();
    u.has_fragment = false;
    out = u.String();
  }
  if (!q.empty()) out += "?" + q;
  return out;
}

void Client::notice(std::string_view line) const {
  if (log_) log_(line);
}

void Client::setAuthHeaders(httpclient::Request& req) const {
  if (!cfg_.BasicUser.empty() && !cfg_.BasicPass.empty()) {
    std::string creds = cfg_.BasicUser + ":" + cfg_.BasicPass;
    req.headers.Set("Authorization", "Basic " + qbitBase64(creds));
  }
  if (!cfg_.APIKey.empty()) req.headers.Set("Authorization", "Bearer " + cfg_.APIKey);
}

Status Client::ensureLogin(const Context& ctx) {
  if (!cfg_.APIKey.empty()) return OkStatus();
  Result<web::URL> cookieURL = web::ParseURL(buildUrl("/", nullptr));
  if (cookieURL && !jar_->Cookies(*cookieURL).empty()) return OkStatus();
  if (Status s = LoginCtx(ctx); !s) return Unexpected(errors::Wrap(s.error(), "qbit re-login failed"));
  return OkStatus();
}

Result<httpclient::Response> Client::getCtx(const Context& ctx, std::string_view endpoint,
                                            const std::map<std::string, std::string>& query) {
  std::string url = buildUrl(endpoint, &query);
  httpclient::Request req = httpclient::Request::Get(url);
  setAuthHeaders(req);
  if (cfg_.APIKey.empty()) {
    if (Status s = ensureLogin(ctx); !s) return Unexpected(s.error());
  }
  Result<httpclient::Response> resp = retryDo(ctx, std::move(req));
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "error making get request: %v", qbitShownURL(url)));
  return resp;
}

Result<httpclient::Response> Client::postCtx(const Context& ctx, std::string_view endpoint,
                                             const std::map<std::string, std::string>& fields) {
  std::string url = buildUrl(endpoint, nullptr);
  httpclient::Request req = httpclient::Request::Post(url, formOf(fields));
  setAuthHeaders(req);
  if (cfg_.APIKey.empty()) {
    if (Status s = ensureLogin(ctx); !s) return Unexpected(s.error());
  }
  Result<httpclient::Response> resp = retryDo(ctx, std::move(req));
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "error making post request: %v", qbitShownURL(url)));
  return resp;
}

Result<httpclient::Response> Client::postBasicCtx(const Context& ctx, std::string_view endpoint,
                                                  const std::map<std::string, std::string>& fields) {
  std::string url = buildUrl(endpoint, nullptr);
  httpclient::Request req = httpclient::Request::Post(url, formOf(fields));
  setAuthHeaders(req);
  Result<httpclient::Response> resp = transport_(ctx, req);
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "error making post request: %v", qbitShownURL(url)));
  return resp;
}

Result<httpclient::Response> Client::postReaderCtx(const Context& ctx, std::string_view endpoint, std::string content,
                                                   const std::map<std::string, std::string>& fields) {
  httpclient::MultipartBody body;
  body.AddFile("torrents", generateTorrentName(), "application/octet-stream", std::move(content));
  for (const auto& [k, v] : fields) body.AddField(k, v);
  std::string url = buildUrl(endpoint, nullptr);
  httpclient::Request req = httpclient::Request::Post(url, body);
  setAuthHeaders(req);
  if (cfg_.APIKey.empty()) {
    if (Status s = ensureLogin(ctx); !s) return Unexpected(s.error());
  }
  Result<httpclient::Response> resp = retryDo(ctx, std::move(req));
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "error making post file request"));
  return resp;
}

Result<httpclient::Response> Client::postFileCtx(const Context& ctx, std::string_view endpoint, const std::string& path,
                                                 const std::map<std::string, std::string>& fields) {
  Result<std::string> data = files::ReadFile(path, kMaxTorrentFileBytes);
  if (!data) return Unexpected(errors::Wrap(data.error(), "error opening file %v", path));
  return postReaderCtx(ctx, endpoint, std::move(*data), fields);
}

Result<httpclient::Response> Client::retryDo(const Context& ctx, httpclient::Request req) {
  std::vector<Error> attempts;
  for (int64_t i = 0; i < retryAttempts_; ++i) {
    Error failure;
    bool stop = false;
    Result<httpclient::Response> resp = transport_(ctx, req);
    if (!resp) {
      failure = resp.error();
      // The caller's cancellation or deadline is final.
      if (ctx.Err()) {
        stop = true;
      } else if (isClosedConnectionError(failure)) {
        // A dead pooled connection is not to be taken again.
        http_->CloseIdleConnections();
      }
    } else if (resp->status == 403) {
      if (!cfg_.APIKey.empty()) return resp;
      if (Status s = LoginCtx(ctx); !s) {
        failure = errors::Wrap(s.error(), "qbit re-login failed");
      } else {
        failure = errors::New("qbit re-login");
      }
    } else if (resp->status < 500) {
      return resp;
    } else {
      failure = errors::New("unrecoverable status: %v", resp->status);
      stop = true;
    }
    attempts.push_back(failure);
    if (stop) break;
    notice(Sprintf("%q: attempt %d - %v\n", failure.Message(), i, qbitShownURL(req.url)));
    if (i + 1 < retryAttempts_) {
      auto jitter = std::chrono::milliseconds(qbitRandomBelow(static_cast<uint64_t>(kRetryMaxJitter.count())));
      auto wait = kRetryBaseDelay * (int64_t{1} << std::min<int64_t>(i, 30)) + jitter;
      if (sleeper_) {
        sleeper_(wait);
      } else {
        std::this_thread::sleep_for(wait);
      }
    }
  }
  return Unexpected(errors::Wrap(pomex::errors::Make<attemptsError>(std::move(attempts)), "error making request"));
}

}  // namespace pomex::qbittorrent
