// Login recipes: a site's web login written as data (the login page to read first, the fields
// to send and where each value comes from, how the reply is read and which cookies it leaves)
// and run by one engine. A code the user typed goes in as its field, or a two-factor challenge
// opens without one; a code made from the account's OTP URI (totp.h) is a fixed field of the
// site's recipe. The site's own judgement of the reply stays a small function of its recipe.
//
// A site's recipe lives in its adapter folder (impl/<id>/) and is the one both its uploads and
// the tracker accounts run:
//
//   LoginRecipe r;
//   r.tracker = kTrackerID;
//   r.postPath = "/login.php";
//   r.fields = {LoginField::Username("username"), LoginField::Password("password"),
//               LoginField::Fixed("keeplogged", "1")};
//   r.replyRead = LoginRecipe::Read::kWhole;
//   r.texts = AdapterLoginTexts(kTrackerID);
//   r.judge = judge;  // the site's refusal: a logged-out page, a status
//   auto reply = RunLogin(ctx, r, base, credentials);  // reply->cookies: the session
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "trackers/impl/commonhttp/session.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::commonhttp {

class ChallengeManager;

// Login pages and replies read whole are cut off here (one more byte fails); others are
// previewed.
inline constexpr int64_t kMaxLoginResponseBytes = 1048576;
inline constexpr int64_t kLoginPreviewBytes = 65536;
inline constexpr std::string_view kLoginUserAgent = "pomex";

// The step of a login that failed, for callers that tell transport failures from refusals.
enum class LoginStep {
  kPageBuild,
  kPageSend,
  kPageRead,
  kPageStatus,
  kPageToken,
  kPostBuild,
  kPostSend,
  kPostRead
};

// A failure of one login step: its text is the recipe's text for the step.
class LoginStepError final : public ErrorNode {
 public:
  LoginStepError(LoginStep step, Error text) : step_(step), text_(std::move(text)) {}
  std::string Message() const override { return text_.Message(); }
  std::vector<Error> Unwrap() const override { return {text_}; }
  LoginStep step() const { return step_; }

 private:
  LoginStep step_;
  Error text_;
};
// The step of the innermost login step failure in err's chain; nullopt when there is none.
std::optional<LoginStep> FailedLoginStep(const Error& err);

struct LoginField {
  enum class Source { kFixed, kUsername, kPassword, kPageToken, kCode };
  std::string name;
  Source source = Source::kFixed;
  std::string value;  // the fixed value, or the name of the page token

  static LoginField Fixed(std::string name, std::string value) {
    return {std::move(name), Source::kFixed, std::move(value)};
  }
  static LoginField Username(std::string name) { return {std::move(name), Source::kUsername, ""}; }
  static LoginField Password(std::string name) { return {std::move(name), Source::kPassword, ""}; }
  // The value of the login page's input (or meta tag) of that name; the login stops without it.
  static LoginField PageToken(std::string name, std::string token) {
    return {std::move(name), Source::kPageToken, std::move(token)};
  }
  // The code the user typed; without one the login opens a two-factor challenge.
  static LoginField Code(std::string name) { return {std::move(name), Source::kCode, ""}; }
};

// The texts of the engine's failures, written for one tracker: "%w" is the cause, "%d" a status,
// "%s" a token's name.
struct LoginTexts {
  std::string pageBuild, pageSend, pageRead;
  std::string pageStatus;  // "": a login page of any status goes on
  std::string pageToken;
  std::string postBuild, postSend, postRead;
  std::string baseURL;   // the base address does not parse (cookies of the jar)
  std::string tooLarge;  // "%d": the recipe's maxBytes (a text without a verb stands as it is)
};
// The wording of an adapter's login ("trackers: <ID> login page request: %w").
LoginTexts AdapterLoginTexts(std::string_view tracker);
// The wording of the tracker accounts' own logins ("trackers: <ID> login page request build: %w").
LoginTexts AccountLoginTexts(std::string_view tracker);

// What the reply of the login post left.
struct LoginReply {
  int status = 0;
  std::string finalURL;                 // the URL of the request that produced the reply
  std::string location;                 // its Location header
  std::string body;                     // whole, previewed or empty as the recipe reads it
  std::vector<web::Cookie> cookies;     // usable cookies for the base address
  std::shared_ptr<web::CookieJar> jar;  // the login's own jar (every cookie of the exchange)
  std::string loginPageURL;
};

struct LoginRecipe {
  std::string tracker;
  enum class Body { kForm, kJSON };
  enum class Read { kNone, kWholeOn2xx, kWholeOn2xxOr3xx, kWhole };
  enum class Cookies { kJar, kReplyHeaders };

  // GET before the post, for tokens and hidden fields; "" for none.
  std::string pagePath;
  Read pageRead = Read::kWholeOn2xx;
  // Send the login page's hidden inputs too (the fields below replace those of the same name).
  bool hiddenFields = false;
  std::string postPath;
  std::vector<LoginField> fields;
  // Fields in ascending name order instead of the order given.
  bool sortFields = false;
  Body body = Body::kForm;
  bool followRedirects = true;
  // Redirects that leave the base address's origin are not followed: the redirect itself is the
  // reply, so a name and password never travel to another scheme or host.
  bool sameOriginRedirects = false;
  bool userAgent = true;
  bool refererLoginPage = false;
  Read replyRead = Read::kWholeOn2xx;
  // Pages read whole are cut off here (one more byte fails).
  int64_t maxBytes = kMaxLoginResponseBytes;
  Cookies cookies = Cookies::kJar;
  LoginTexts texts;
  // The site's judgement of the reply; nil accepts it.
  std::function<Status(const LoginReply&)> judge;
};

struct LoginCredentials {
  std::string username;    // trimmed before use
  std::string password;    // trimmed before use
  std::string code;        // the user's one-time code
};

struct LoginOptions {
  // Where a login waiting for the user's code opens its challenge (nil: SharedChallenges()).
  ChallengeManager* challenges = nullptr;
  std::string challengeOwner;
  // The time-out of every request of the login (connecting included).
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // The jar of an earlier step to go on in (a site's second login page); nil: a fresh one.
  std::shared_ptr<web::CookieJar> jar;
};

// Runs the recipe against base (scheme, host and an optional sub-path). Engine failures are
// LoginStepErrors; a code field without a code is a Needs2FAError with an open challenge; the
// judge's failure is returned as it is.
Result<LoginReply> RunLogin(const Context& ctx, const httpclient::Client& client, const LoginRecipe& recipe,
                            std::string_view base, const LoginCredentials& credentials,
                            const LoginOptions& options = {});
// The same through a client of the kit's own (NewSiteClient) with options.timeout; the recipe
// decides everything else a request carries. The call of sites whose login needs nothing of a
// session's client.
Result<LoginReply> RunLogin(const Context& ctx, const LoginRecipe& recipe, std::string_view base,
                            const LoginCredentials& credentials, const LoginOptions& options = {});

// The cookies with a name and a value that are not blank after trimming, in order.
std::vector<web::Cookie> UsableCookies(const std::vector<web::Cookie>& cookies);
// The base address joined with path, a sub-path of the base kept.
std::string JoinSiteURL(std::string_view base, std::string_view path);

}  // namespace pomex::trackers::impl::commonhttp
