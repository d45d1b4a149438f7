// THR's session as the tracker accounts check it: a fresh login each time, nothing kept.
#include "base/strings.h"
#include "trackers/impl/commonhttp/account_session.h"
#include "trackers/impl/commonhttp/errors.h"
#include "trackers/impl/thr/adapter.h"
#include "trackers/impl/thr/login.h"

namespace pomex::trackers::impl::thr {

namespace kit = commonhttp;

Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string&,
                                         const api::TrackerAuthLoginRequest&) {
  // Blank credentials are reported before any request is made.
  if (strings::TrimSpace(tc.Username).empty() || strings::TrimSpace(tc.Password).empty()) {
    return Unexpected(kit::NewAuthRequired(std::string(kTrackerID), "username/password missing",
                                           errors::New("trackers: THR missing username/password")));
  }
  // Only success or failure matters here: the login's cookies go away with s.
  auto s = THRLoginSession(ctx, &kit::AccountClient(), tc.URL, tc.Username, tc.Password);
  if (s) return OkStatus();
  // Only a refusal by the site marks the credentials as invalid. Other failures, such as a 500
  // from the login post, stay plain errors, so a site outage does not condemn a good password.
  if (errors::Is(s.error(), ErrLoginFailed))
    return Unexpected(kit::NewConfirmedInvalid(std::string(kTrackerID), "login failed", s.error()));
  return Unexpected(Errorf("trackers: THR login session: %w", s.error()));
}

}  // namespace pomex::trackers::impl::thr
