// A fake tracker site on loopback built from scenarios: a test composes the pages and replies
// its adapter meets (a session page that shows logged in or out by cookie, a login with a
// one-time code at a fixed time, success by redirect, JSON success and refusal, HTML error
// pages, torrent downloads, bodies at a cap and one byte past it, a redirect to another
// origin with a secret header, a reply that stalls until the test releases it). Every request
// is recorded by the underlying FakeServer.
//
//   FakeTracker site;
//   site.SessionPage("/upload.php", "session", "s3cret");
//   site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=77&torrentid=%ID%", "4242");
//   auto stall = site.Stall("POST", "/api/upload");   // stall->WaitUntilStalled(); stall->Release(...)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_server.h"

namespace pomex::testing {

// A page with a logout link and the user's name: what a site shows a live session.
inline constexpr std::string_view kLoggedInPage =
    "<html><body><a href=\"/logout.php\">Logout</a> Welcome back, tester</body></html>";
// A page with a login form: what a site shows without a session.
inline constexpr std::string_view kLoggedOutPage =
    "<html><body><form action=\"/login.php\" method=\"post\"><input name=\"username\">"
    "<input type=\"password\" name=\"password\"><input type=\"submit\" value=\"Log in\"></form></body></html>";
inline constexpr std::string_view kTwoFactorPage =
    "<html><body><form method=\"post\">Two-factor authentication required: "
    "<input name=\"code\"></form></body></html>";
inline constexpr std::string_view kWrongCodePage = "<html><body>Invalid two-factor code</body></html>";
inline constexpr std::string_view kWrongPasswordPage = "<html><body>Invalid username or password</body></html>";
inline constexpr std::string_view kTorrentIDPlaceholder = "%ID%";
// How long a stall waits for the test before it gives up (so a failing test still ends).
inline constexpr std::chrono::seconds kStallGiveUp{30};

// A small valid torrent: a bencoded dictionary with announce and a one-file info.
std::string MinimalTorrentBytes(std::string_view announce = "https://tracker.invalid/announce");
// The RFC 6238 code (HMAC-SHA1, 30 s unless another step is given, 6 digits) of a base32 secret
// at a time, computed by the fake on its own.
std::string FakeTOTPCode(std::string_view base32Secret, std::chrono::system_clock::time_point at,
                         int64_t periodSeconds = 30);

// An account whose login takes a one-time code valid at exactly one fixed time.
struct TwoFactorAccount {
  std::string username = "tester";
  std::string password = "hunter2";
  std::string secret = "JBSWY3DPEHPK3PXP";  // base32
  std::chrono::system_clock::time_point at;
  std::string usernameField = "username";
  std::string passwordField = "password";
  std::string codeField = "code";
  // What a good login leaves and where it goes.
  std::string cookieName = "session";
  std::string cookieValue = "live-session";
  std::string landing = "/index.php";
};

// What arrived at a redirect's target on the other origin.
class SecretProbe {
 public:
  int Hits() const;
  // Whether any request at the target carried the header (with any value).
  bool Arrived() const;
  std::string Value() const;  // the last value that arrived, or ""

 private:
  friend class FakeTracker;
  mutable std::mutex mu_;
  int hits_ = 0;
  bool arrived_ = false;
  std::string value_;
};

// A reply held back until the test releases it.
class StalledReply {
 public:
  // Waits until n requests are being held; false on time-out.
  bool WaitUntilStalled(size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Lets every held request (and every later one) go with the response.
  void Release(FakeResponse response = FakeResponse::Text("released"));
  size_t Held() const;

 private:
  friend class FakeTracker;
  FakeResponse Hold();
  mutable std::mutex mu_;
  std::condition_variable cv_;
  size_t held_ = 0;
  bool released_ = false;
  FakeResponse response_;
};

class FakeTracker {
 public:
  FakeTracker();
  explicit FakeTracker(FakeServer::Options options);
  // Releases every stall before the server stops.
  ~FakeTracker();
  FakeTracker(const FakeTracker&) = delete;
  FakeTracker& operator=(const FakeTracker&) = delete;

  FakeServer& Server() { return server_; }
  std::string BaseURL() const { return server_.BaseURL(); }
  std::string URL(std::string_view path) const { return server_.URL(path); }
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }

  // Any method at path answers the page.
  void LoggedInPage(std::string path, std::string body = std::string(kLoggedInPage));
  void LoggedOutPage(std::string path, std::string body = std::string(kLoggedOutPage));
  // GET path: logged in when the request carries cookie name=value, else logged out.
  void SessionPage(std::string path, std::string cookieName, std::string cookieValue,
                   std::string loggedIn = std::string(kLoggedInPage),
                   std::string loggedOut = std::string(kLoggedOutPage));
  // POST path: a wrong name or password gets kWrongPasswordPage; no code, kTwoFactorPage; a
  // code other than the one of the account's time, kWrongCodePage (all 200); the right one a
  // 302 to the landing page with the session cookie.
  void TwoFactorLogin(std::string path, TwoFactorAccount account);

  // method path: a redirect whose Location is location with %ID% replaced by the id (relative
  // locations stay relative).
  void RedirectToTorrent(std::string method, std::string path, std::string location, std::string id, int status = 302);
  void JSONSuccess(std::string method, std::string path, std::string body);
  // {"success":false,"message":<message>} with the status.
  void JSONRefusal(std::string method, std::string path, int status, std::string message);
  // An HTML page holding the message, with the status.
  void HTMLErrorPage(std::string method, std::string path, int status, std::string message);
  // method path: the debug error page of a site that lists what the request carried: every
  // header, query parameter and form field (url-encoded fields and multipart text parts; of a
  // file part its name), with the status. As an HTML page of tables, or (json) as
  // {"message":"Server Error: <name> <value>; ...","request":[[<name>,<value>],...]}.
  void EchoingErrorPage(std::string method, std::string path, int status, bool json = false);
  // GET path: MinimalTorrentBytes as application/x-bittorrent, or (invalid) a login page
  // served as a torrent.
  void TorrentDownload(std::string path, bool valid = true);
  // method path: a body of exactly size bytes ("{" + padding + "}" for JSON, else "x"s).
  void BodyOfSize(std::string method, std::string path, int64_t size, bool json = true);

  // method path: a redirect to target (another origin); the target's path records what came.
  std::shared_ptr<SecretProbe> RedirectElsewhere(std::string method, std::string path, FakeTracker& target,
                                                 std::string targetPath, std::string secretHeader, int status = 302);
  // method path: held until released. afterHeaders: the status and headers go out at once and
  // the body is held (a stalled read rather than a stalled answer).
  std::shared_ptr<StalledReply> Stall(std::string method, std::string path, bool afterHeaders = false);

 private:
  FakeServer server_;
  std::mutex mu_;
  std::vector<std::shared_ptr<StalledReply>> stalls_;
};

}  // namespace pomex::testing
