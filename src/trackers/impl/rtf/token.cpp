/*
 * Finds a working RTF API token for uploads and for the account check. Both go through
 * resolveToken, which tests the configured key, logs in for a new one when that fails and writes
 * the new one to the stored settings. The two callers differ only in what a failed write means: an
 * upload logs a warning and carries on with the token, while the account check fails.
 */
#include "trackers/impl/rtf/token.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/settings_writer.h"
#include "web/url.h"

namespace pomex::trackers::impl::rtf {

std::string trimmed(std::string_view s) { return std::string(strings::TrimSpace(s)); }

namespace {

bool credentials(const config::TrackerConfig& tc) {
  return !trimmed(tc.Username).empty() && !trimmed(tc.Password).empty();
}

// The steps shared by an upload and the account check; onPersistFailure decides what a failed
// write of a new token does.
Result<std::string> resolveToken(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                 const std::function<Status(const Error&)>& onPersistFailure) {
  // A key that passes the test is returned as it is, with no login and no write. If the test says
  // no or cannot be completed, available credentials lead to a login; without them the two cases
  // get different messages.
  const std::string key = trimmed(tc.APIKey);
  const std::string base = resolveBaseURL(tc);
  if (!key.empty()) {
    auto works = testAPIKey(ctx, base, key);
    if (works && *works) return key;
    if (!credentials(tc)) {
      if (!works)
        return Unexpected(
            Errorf("trackers: RTF API key validation failed and username/password not configured: %w", works.error()));
      return Unexpected(errors::New("trackers: RTF API key invalid and username/password not configured"));
    }
  }
  if (!credentials(tc)) return Unexpected(errors::New("trackers: RTF missing api_key or username/password"));
  POMEX_ASSIGN_OR_RETURN(std::string token, refreshAPIKey(ctx, base, tc));
  // The handler turns the write error into a status: an OK one lets the new token be returned
  // anyway, an error ends the call here.
  if (auto st = persistRefreshedAPIKey(ctx, dbPath, token); !st) POMEX_RETURN_IF_ERROR(onPersistFailure(st.error()));
  return token;
}

}  // namespace

// A configured URL replaces the default address. Trailing slashes are dropped, and a value of only
// spaces or slashes counts as unset.
std::string resolveBaseURL(const config::TrackerConfig& tc) {
  std::string url(strings::TrimRight(strings::TrimSpace(tc.URL), "/"));
  return url.empty() ? endpoints::Base(kDefaultSiteEndpoint) : url;
}

Result<std::string> joinURL(std::string_view base, std::string_view path) {
  std::string b = std::string(strings::TrimRight(base, "/")) + "/";
  auto parsed = web::ParseURL(b);
  if (!parsed || parsed->scheme.empty() || parsed->host.empty())
    return Unexpected(errors::New(Sprintf("trackers: RTF invalid base URL %q", base)));
  auto ref = web::ParseURL(strings::TrimLeft(path, "/"));
  if (!ref) return Unexpected(Errorf("trackers: RTF invalid URL path %q: %w", path, ref.error()));
  return web::ResolveReference(*parsed, *ref).String();
}

// False means the site answered with something other than 200. An error means the URL could not be
// built or the request failed, so the key remains unjudged.
Result<bool> testAPIKey(const Context& ctx, std::string_view base, std::string_view token) {
  POMEX_ASSIGN_OR_RETURN(std::string url, joinURL(base, "/api/test"));
  httpclient::Request req = httpclient::Request::Get(url);
  req.headers.Set("Accept", "application/json");
  req.headers.Set("Authorization", trimmed(token));
  req.max_body_bytes = kTokenReplyLimit;
  auto resp = commonhttp::Send(ctx, std::move(req), nullptr, kRequestTimeout);
  if (!resp) return Unexpected(Errorf("trackers: RTF API test request: %w", resp.error()));
  return resp->status == 200;
}

Result<std::string> refreshAPIKey(const Context& ctx, std::string_view base, const config::TrackerConfig& tc) {
  nlohmann::json body = {{"username", trimmed(tc.Username)}, {"password", trimmed(tc.Password)}};
  POMEX_ASSIGN_OR_RETURN(std::string url, joinURL(base, "/api/login"));
  httpclient::Request req = httpclient::Request::Post(url, body.dump(), "application/json");
  req.headers.Set("Accept", "application/json");
  req.max_body_bytes = kTokenReplyLimit;
  auto resp = commonhttp::Send(ctx, std::move(req), nullptr, kRequestTimeout);
  if (!resp) return Unexpected(Errorf("trackers: RTF API login request: %w", resp.error()));
  // Only 201 counts as a successful login here; a 200 is reported as a failure with its status.
  if (resp->status != 201) return Unexpected(errors::New(Sprintf("trackers: RTF API login failed status=%d", resp->status)));
  static constexpr std::string_view kMembers[] = {"token"};
  auto parsed = commonhttp::ReadReplyMembers(resp->body, kMembers, kTokenReplyLimit);
  if (!parsed) return Unexpected(Errorf("trackers: RTF decode API login response: %w", json::PlacedSyntaxError(resp->body, parsed.error())));
  const json::Value* token = parsed->is_object() ? json::FindExact(*parsed, "token") : nullptr;
  // A token that is not a string, or is blank after trimming, is handled like a missing one.
  std::string text = token && token->is_string() ? trimmed(token->get<std::string>()) : "";
  if (text.empty()) return Unexpected(errors::New("trackers: RTF API login response missing token"));
  return text;
}

Status persistRefreshedAPIKey(const Context& ctx, std::string_view dbPath, std::string_view token) {
  std::string path = trimmed(dbPath);
  // A blank path is an error and not a silent success, so that the caller's failure handler
  // decides whether the unsaved token may be used.
  if (path.empty()) return Unexpected(errors::New("trackers: RTF persist refreshed API key: db path not configured"));
  std::string value = trimmed(token);
  auto st = UpdateStoredTrackerSettings(ctx, path, kTrackerID,
                                        [&value](config::TrackerConfig& tc) { tc.APIKey = value; });
  if (!st) {
    // Failures to open and to load get their own wording, which tells the reader which stage of
    // the write went wrong.
    if (errors::Is(st.error(), ErrStoredSettingsOpen))
      return Unexpected(Errorf("trackers: RTF persist refreshed API key open db: %w", st.error()));
    if (errors::Is(st.error(), ErrStoredSettingsLoad))
      return Unexpected(Errorf("trackers: RTF persist refreshed API key load config: %w", st.error()));
    return Unexpected(Errorf("trackers: RTF persist refreshed API key: %w", st.error()));
  }
  return OkStatus();
}

Result<std::string> resolveAPIKey(const Context& ctx, const UploadRequest& req) {
  return resolveToken(ctx, req.TrackerConfig, req.AppConfig.MainSettings.DBPath, [&req](const Error& err) -> Status {
    if (req.Logger) req.Logger->Warnf("trackers: RTF failed to persist refreshed API key: %v", err);
    return OkStatus();
  });
}

// The token itself is dropped. Success means that the configured key works or that a new one has
// been obtained and stored. The login request argument is not used, as the credentials come from
// the tracker settings.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest&) {
  auto token = resolveToken(ctx, tc, dbPath, [](const Error& err) -> Status { return Unexpected(err); });
  if (!token) return Unexpected(token.error());
  return OkStatus();
}

}  // namespace pomex::trackers::impl::rtf
