/*
 * Builds a client for the TVDB HTTP API and carries its JSON requests, logging in when a token is
 * needed. A request goes through getJSON, which makes sure a token exists, sends a GET with it and
 * hands the parsed body to the caller's decode function. Concurrent callers share authToken_ and
 * loginBusy_ under mu_, and loginBusy_ lets one login run at a time while the others wait on
 * loginDone_. The language helpers at the end turn user text into the "lang" query parameter.
 */
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "metadata/metautil/provider.h"
#include "metadata/tvdb/internal.h"
#include "metadata/tvdb/tvdb.h"
#include "web/url.h"

namespace pomex::metadata::tvdb {

const Error ErrNotFound = errors::New("tvdb: not found");

namespace {

// A body that reached the cap is refused rather than decoded in part.
Error oversizedBodyError() { return Errorf("response exceeds %d bytes", kMaxResponseBytes); }

}  // namespace

std::shared_ptr<Client> NewClient(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
                                  std::string_view apiKey, std::string_view cacheDir, const std::vector<Option>& options) {
  auto c = std::make_shared<Client>();
  c->baseURL_ = endpoints::Base("tvdb");
  c->apiKey_ = std::string(strings::TrimSpace(apiKey));
  c->cacheDir_ = std::string(strings::TrimSpace(cacheDir));
  c->http_ = std::move(http);
  c->logger_ = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  for (const auto& option : options) {
    if (option) option(*c);
  }
  // Comes after the options, so a timeout set by WithRequestTimeout reaches the new HTTP client.
  if (!c->http_) c->http_ = httpclient::New(c->timeout_);
  return c;
}

Option WithBaseURL(std::string baseURL) {
  return [baseURL = std::move(baseURL)](Client& c) {
    // Request paths bring their own leading slash, so "host/v4//" is cut to "host/v4" to avoid a
    // double one.
    c.baseURL_ = baseURL;
    while (c.baseURL_.ends_with('/')) c.baseURL_.pop_back();
  };
}

Option WithRequestTimeout(std::chrono::milliseconds timeout) {
  return [timeout](Client& c) { c.timeout_ = timeout; };
}

Result<httpclient::Response> Client::send(const Context& ctx, httpclient::Request req) const {
  req.total_timeout = timeout_;
  req.max_body_bytes = kMaxResponseBytes;
  return http_->Do(ctx, req);
}

std::string Client::token() const {
  std::lock_guard lock(mu_);
  return authToken_;
}

Status Client::ensureToken(const Context& ctx) const { return loginTurn(ctx, false); }
Status Client::refreshToken(const Context& ctx) const { return loginTurn(ctx, true); }

// Waits for the turn, logs in and gives the turn back. With refresh false, a caller that waited
// finds the token the previous login stored and returns without a request of its own.
Status Client::loginTurn(const Context& ctx, bool refresh) const {
  {
    // The callback takes mu_ so that its wake-up cannot fall between a waiter's test of the
    // condition and its sleep. As lock is declared later, mu_ is released before this registration
    // is destroyed.
    ContextRegistration wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      loginDone_.notify_all();
    });
    std::unique_lock lock(mu_);
    loginDone_.wait(lock, [&] { return !loginBusy_ || ctx.Done(); });
    // Still busy after the wait means that the context ended first. If the turn is free as well,
    // the caller goes on to log in.
    if (loginBusy_) return Unexpected(ctx.Err());
    if (!refresh && !authToken_.empty()) return {};
    // Cleared before the attempt, so a failed login leaves no token and the next ensureToken tries
    // again.
    authToken_.clear();
    loginBusy_ = true;
  }
  // Runs without mu_, which loginLocked takes itself to store the token; loginBusy_ alone keeps
  // other logins out.
  Status st = loginLocked(ctx);
  {
    std::lock_guard lock(mu_);
    loginBusy_ = false;
  }
  loginDone_.notify_all();
  return st;
}

Status Client::loginLocked(const Context& ctx) const {
  nlohmann::ordered_json payload = {{"apikey", apiKey_}};
  std::string body;
  try {
    // dump throws when the key is not valid UTF-8; the exception becomes an ordinary error here.
    body = payload.dump();
  } catch (const std::exception& e) {
    return Unexpected(Errorf("tvdb: marshal login payload: %w", errors::New(e.what())));
  }
  std::string url = baseURL_ + "/login";
  if (auto parsed = web::ParseURL(url); !parsed) {
    return Unexpected(Errorf("tvdb: build login request: %w", parsed.error()));
  }
  httpclient::Request req = httpclient::Request::Post(url, std::move(body), "application/json");
  req.headers.Set("Accept", "application/json");
  auto resp = send(ctx, std::move(req));
  if (!resp) return Unexpected(Errorf("tvdb: execute login request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) {
    return Unexpected(Errorf("tvdb: login http %d: %s", resp->status, metautil::FailureBodyText(resp->body)));
  }
  if (resp->body_truncated) return Unexpected(Errorf("tvdb: decode login response: %w", oversizedBodyError()));
  auto doc = json::Parse(resp->body);
  if (!doc) return Unexpected(Errorf("tvdb: decode login response: %w", doc.error()));
  std::string tok;
  if (Error err = json::CheckObject(*doc, "tvdb.loginResponse")) {
    return Unexpected(Errorf("tvdb: decode login response: %w", err));
  }
  if (const json::Value* data = json::Find(*doc, "data"); data != nullptr && !data->is_null()) {
    if (Error err = json::CheckObject(*data, "struct { Token string \"json:\\\"token\\\"\" }")) {
      return Unexpected(Errorf("tvdb: decode login response: %w", err));
    }
    auto t = json::ReadString(*data, "token");
    if (!t) return Unexpected(Errorf("tvdb: decode login response: %w", t.error()));
    tok = std::string(strings::TrimSpace(*t));
  }
  // A missing or null "data" and a blank token all end here, before authToken_ is touched.
  if (tok.empty()) return Unexpected(errors::New("tvdb: login token missing"));
  std::lock_guard lock(mu_);
  authToken_ = std::move(tok);
  return {};
}

Status Client::getJSON(const Context& ctx, std::string_view path, const internal::Params& params,
                       const std::function<Status(const json::Value&)>& decode) const {
  if (apiKey_.empty()) {
    metautil::AddLookupWarning(ctx, std::string(kMissingKeyWarning));
    return Unexpected(errors::New("tvdb: api key missing"));
  }
  POMEX_RETURN_IF_ERROR(ensureToken(ctx));
  std::string url = baseURL_ + std::string(path);
  if (!params.empty()) {
    std::vector<std::string> pairs;
    for (const auto& [k, v] : params) pairs.push_back(Sprintf("%s=%s", k, web::QueryEscape(v)));
    url += "?" + strings::Join(pairs, "&");
  }
  if (auto parsed = web::ParseURL(url); !parsed) {
    return Unexpected(Errorf("tvdb: build request for %s: %w", path, parsed.error()));
  }
  // After a 401 the loop goes round again with a new token, at most kMaxReloginsPerRequest times;
  // the next 401 is reported as a plain HTTP error.
  for (int relogins = 0;; ++relogins) {
    httpclient::Request req = httpclient::Request::Get(url);
    req.headers.Set("Authorization", "Bearer " + token());
    req.headers.Set("Accept", "application/json");
    auto resp = send(ctx, std::move(req));
    if (!resp) return Unexpected(Errorf("tvdb: execute request for %s: %w", path, resp.error()));
    if (resp->status == 401 && relogins < kMaxReloginsPerRequest) {
      POMEX_RETURN_IF_ERROR(refreshToken(ctx));
      continue;
    }
    // Returned unwrapped and before the body is looked at, because callers compare the error with
    // ErrNotFound.
    if (resp->status == 404) return Unexpected(ErrNotFound);
    if (resp->body_truncated) {
      return Unexpected(Errorf("tvdb: read response body for %s: %w", path, oversizedBodyError()));
    }
    if (resp->status < 200 || resp->status > 299) {
      return Unexpected(Errorf("tvdb: http %d: %s", resp->status, metautil::FailureBodyText(resp->body)));
    }
    auto doc = json::Parse(resp->body);
    if (!doc) return Unexpected(Errorf("tvdb: decode %s: %w", path, doc.error()));
    if (Status st = decode(*doc); !st) return Unexpected(Errorf("tvdb: decode %s: %w", path, st.error()));
    return {};
  }
}

namespace internal {

// An empty result means that no language is asked for. "EN_US" becomes "en-us" and then "eng",
// while "pt_BR" becomes "pt-br" and passes through.
std::string normalizeLanguageParam(std::string_view language) {
  std::string s(strings::TrimSpace(strings::ToLower(language)));
  s = strings::ReplaceAll(s, "_", "-");
  if (s.empty() || s == "orig" || s == "original" || s == "default") return "";
  if (s == "en" || s == "eng" || s == "english" || strings::HasPrefix(s, "en-")) return "eng";
  return s;
}

// Replaces an existing "lang" instead of adding a second one; without a language the parameters
// come back unchanged.
Params languageParamsFor(Params params, std::string_view language) {
  std::string lang = normalizeLanguageParam(language);
  if (!lang.empty()) {
    std::erase_if(params, [](const auto& p) { return p.first == "lang"; });
    params.emplace_back("lang", std::move(lang));
  }
  return params;
}

}  // namespace internal

}  // namespace pomex::metadata::tvdb
