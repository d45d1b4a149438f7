// The MTV adapter: the site is driven like a browser. A stored session (cookies) is checked by
// reading the per-session authkey from "/index.php"; otherwise the adapter logs in (name,
// password, the form token, a one-time code when the site asks) on the configured origin only,
// keeps the new session's cookies when it brought any, and posts the upload form with the
// authkey. The dry run shows the form with a placeholder key and contacts nobody.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/session.h"
#include "trackers/impl/commonhttp/site_client.h"
#include "trackers/impl/commonhttp/totp.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::mtv {

inline constexpr std::string_view kTrackerID = "MTV";
inline constexpr std::string_view kDescriptionGroup = "mtv";
inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/91.0.4472.124 "
    "Safari/537.36";
inline constexpr std::chrono::seconds kCheckTimeout{20};
inline constexpr std::chrono::seconds kLoginTimeout{25};
inline constexpr int64_t kUploadReplyPreview = 4096;
inline constexpr std::string_view kDryRunAuthKey = "dry-run-auth";

// Compared by identity.
extern const Error ErrMTVAuthKeyNotFound;    // "trackers: MTV auth key not found"
extern const Error ErrSubmitted2FARejected;  // "trackers: MTV submitted 2FA rejected"

// Seams for tests; the defaults are the program's.
struct SessionOptions {
  commonhttp::TOTPClock clock;                     // nil: the system clock
  std::shared_ptr<commonhttp::CookieStore> store;  // nil: the database's cookie store
};

// A session that has its authkey: the client whose jar holds the session's cookies.
struct AuthSession {
  std::string authkey;
  httpclient::Client client;
  commonhttp::CookieSession cookies;
  std::string baseURL;
};

std::string baseURL(const config::TrackerConfig& tc);
// The 32 characters after the last "authkey=" (blanks skipped), or "".
std::string extractMTVAuthKey(std::string_view page);
// "path=<escaped path or /> status=<n>", never a query, host or body.
std::string mtvResponseTrace(const httpclient::Response* resp);
// The submitted code, else the code of `otp_uri` now.
Result<std::string> resolveMTV2FACode(std::string_view submitted, const config::TrackerConfig& tc,
                                      const commonhttp::TOTPClock& clock);

// The stored session, checked against "/index.php".
Result<AuthSession> resolveAuthKey(const Context& ctx, std::string_view base, commonhttp::CookieSession cookies);
// A login on base (with the two-factor step when the site asks), then the authkey.
Result<AuthSession> loginAndResolveAuthKey(const Context& ctx, std::string_view base, std::string_view code,
                                           const config::TrackerConfig& tc, const SessionOptions& options,
                                           std::shared_ptr<commonhttp::CookieStore> store);

class definition final : public SiteAdapter, public UploadNamer {
 public:
  explicit definition(SessionOptions options) : SiteAdapter(kTrackerID), options_(std::move(options)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveUploadName, as the upload carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  SessionOptions options_;
};

std::shared_ptr<Definition> New(SessionOptions options = {});

// The accounts screen's session resolver: nil when a usable session is stored.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req, const SessionOptions& options = {});

}  // namespace pomex::trackers::impl::mtv
