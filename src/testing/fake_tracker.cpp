/*
 * Scripts the behaviour of a tracker site on top of FakeServer: login pages with cookies and
 * one-time codes, redirects, JSON and HTML errors, downloads and replies that hang. Most methods
 * register one route, with a response fixed at that moment or a handler that answers from the
 * request. SecretProbe and StalledReply are shared between the test and a handler on a server
 * thread, so each guards its state with its own mutex. Stalled replies are also kept by the
 * tracker, whose destructor must release them before its server shuts down.
 */
#include "testing/fake_tracker.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>

namespace pomex::testing {
namespace {

constexpr int kFakeTOTPDigits = 6;

// Collects 5 bits a character and emits a byte whenever 8 are ready. "ME" is 12 and 4, so the
// buffer is 388 with 10 bits; 388 >> 2 gives 97, "a", and the 2 bits left at the end are dropped.
// Lower case is accepted, and characters outside the alphabet are skipped.
std::string trackerBase32Decode(std::string_view text) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = -1;
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u >= 'A' && u <= 'Z') v = u - 'A';
    if (u >= '2' && u <= '7') v = u - '2' + 26;
    if (v < 0) continue;  // padding and blanks
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// Compares whole name=value pieces after leading blanks, so "sid=1" is not found in "sid=12". Case
// matters in both the name and the value.
bool trackerHasCookie(const RecordedRequest& req, std::string_view name, std::string_view value) {
  std::string want = std::string(name) + "=" + std::string(value);
  for (const std::string& header : req.HeaderValues("Cookie")) {
    size_t pos = 0;
    while (pos <= header.size()) {
      size_t end = header.find(';', pos);
      std::string piece = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      size_t first = piece.find_first_not_of(' ');
      if (first != std::string::npos && piece.substr(first) == want) return true;
      if (end == std::string::npos) break;
      pos = end + 1;
    }
  }
  return false;
}

// The search resumes behind the inserted id, so an id that itself contains the placeholder can't
// cause an endless loop.
std::string trackerReplaceID(std::string text, std::string_view id) {
  for (size_t at = text.find(kTorrentIDPlaceholder); at != std::string::npos;
       at = text.find(kTorrentIDPlaceholder, at + id.size())) {
    text.replace(at, kTorrentIDPlaceholder.size(), id);
  }
  return text;
}

FakeResponse trackerPage(std::string body, int status = 200) {
  FakeResponse r = FakeResponse::Text(std::move(body), status);
  r.content_type = "text/html; charset=utf-8";
  return r;
}

std::string trackerHTMLEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string trackerJSONString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, pass through and are not
    // mistaken for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// What an echoing page lists of a request, in order: headers, query, then form fields.
std::vector<std::pair<std::string, Pairs>> trackerEchoSections(const RecordedRequest& req) {
  Pairs form = req.form;
  // A multipart request has no url-encoded form, so its parts are added here; a file is listed by
  // its name, not its content.
  for (const RecordedPart& p : req.parts) form.emplace_back(p.name, p.IsFile() ? p.file_name : p.content);
  return {{"Headers", req.headers}, {"Query", req.query}, {"Form", form}};
}

}  // namespace

// Builds the bencoded text by hand, so every length prefix must match its string ("5:a.mkv",
// "12:piece length") and dictionary keys must stay in sorted order. The file is one byte long and
// so has one piece, which is why pieces holds exactly 20 bytes, the length of one SHA-1 hash.
std::string MinimalTorrentBytes(std::string_view announce) {
  std::string pieces(20, '\x5a');
  return "d8:announce" + std::to_string(announce.size()) + ":" + std::string(announce) +
         "4:infod6:lengthi1e4:name5:a.mkv12:piece lengthi16384e6:pieces20:" + pieces + "ee";
}

// Computes the time-based one-time code for a given moment, so tests don't depend on the clock.
// With a period of 30, second 59 gives counter 1, as does any second from 30 on. periodSeconds
// must not be zero, as it is a divisor.
std::string FakeTOTPCode(std::string_view base32Secret, std::chrono::system_clock::time_point at,
                         int64_t periodSeconds) {
  std::string key = trackerBase32Decode(base32Secret);
  int64_t counter = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count() / periodSeconds;
  unsigned char msg[8];
  // The counter is signed as 8 big-endian bytes, filled from the last one backwards.
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(counter & 0xFF);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg, sizeof msg, mac, &len);
  // The low four bits of the last byte choose where to read. The offset is at most 15, so the four
  // bytes read end at index 18 at the latest, inside SHA-1's 20.
  int offset = mac[len - 1] & 0x0F;
  // Masking the top bit leaves a 31-bit number, so the result doesn't depend on how signs are
  // treated.
  uint32_t bin = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) | (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                 (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);
  char out[16];
  // Leading zeros belong to the code: 4321 becomes "004321". The modulus must stay ten to the
  // power of kFakeTOTPDigits.
  std::snprintf(out, sizeof out, "%0*u", kFakeTOTPDigits, bin % 1000000u);
  return out;
}

int SecretProbe::Hits() const {
  std::lock_guard lock(mu_);
  return hits_;
}
// Stays true once a request has brought the header, even with an empty value, which Value alone
// can't show.
bool SecretProbe::Arrived() const {
  std::lock_guard lock(mu_);
  return arrived_;
}
std::string SecretProbe::Value() const {
  std::lock_guard lock(mu_);
  return value_;
}

// held_ only grows, so this counts replies that have ever been held and stays true after Release.
bool StalledReply::WaitUntilStalled(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return held_ >= n; });
}

// The first release wins and later ones are ignored, so the release in the tracker's destructor
// doesn't replace a response the test has already given.
void StalledReply::Release(FakeResponse response) {
  {
    std::lock_guard lock(mu_);
    if (released_) return;
    released_ = true;
    response_ = std::move(response);
  }
  cv_.notify_all();
}

size_t StalledReply::Held() const {
  std::lock_guard lock(mu_);
  return held_;
}

// Blocks the calling server thread until Release or until kStallGiveUp has passed, which yields a
// 504. The response is kept after release, so several held requests each get a copy, and requests
// that come later return without waiting.
FakeResponse StalledReply::Hold() {
  std::unique_lock lock(mu_);
  ++held_;
  // Wakes WaitUntilStalled, which waits on the same condition variable as the held replies.
  cv_.notify_all();
  if (!cv_.wait_for(lock, kStallGiveUp, [&] { return released_; })) {
    return FakeResponse::Text("stall gave up", 504);
  }
  return response_;
}

FakeTracker::FakeTracker() : FakeTracker(FakeServer::Options{}) {}
FakeTracker::FakeTracker(FakeServer::Options options) : server_(options) {}

FakeTracker::~FakeTracker() {
  // This body runs before the members are destroyed, so held handlers are let go before server_
  // stops and waits for its threads. Without it, the shutdown could last until kStallGiveUp.
  std::lock_guard lock(mu_);
  for (const auto& s : stalls_) s->Release(FakeResponse::Text("tracker closed", 503));
}

void FakeTracker::LoggedInPage(std::string path, std::string body) {
  server_.Respond("*", std::move(path), trackerPage(std::move(body)));
}

void FakeTracker::LoggedOutPage(std::string path, std::string body) {
  server_.Respond("*", std::move(path), trackerPage(std::move(body)));
}

void FakeTracker::SessionPage(std::string path, std::string cookieName, std::string cookieValue, std::string loggedIn,
                              std::string loggedOut) {
  // The choice is made per request, so one path changes from loggedOut to loggedIn as soon as the
  // client sends the cookie. The strings are captured by value because the handler outlives this
  // call.
  server_.Handle("GET", std::move(path), [=](const RecordedRequest& req) {
    return trackerPage(trackerHasCookie(req, cookieName, cookieValue) ? loggedIn : loggedOut);
  });
}

// Keeps no state between requests: the post with the code must carry the username and password
// again. The checks run in order: credentials, missing code, wrong code. The code is compared with
// the one for account.at, not the current time. Success sets a cookie that a SessionPage with the
// same name and value recognises.
void FakeTracker::TwoFactorLogin(std::string path, TwoFactorAccount account) {
  server_.Handle("POST", std::move(path), [account](const RecordedRequest& req) {
    if (req.FormValue(account.usernameField) != account.username ||
        req.FormValue(account.passwordField) != account.password) {
      return trackerPage(std::string(kWrongPasswordPage));
    }
    std::string code = req.FormValue(account.codeField);
    if (code.empty()) return trackerPage(std::string(kTwoFactorPage));
    if (code != FakeTOTPCode(account.secret, account.at)) return trackerPage(std::string(kWrongCodePage));
    return FakeResponse::Redirect(account.landing)
        .Header("Set-Cookie", account.cookieName + "=" + account.cookieValue + "; Path=/; HttpOnly");
  });
}

void FakeTracker::RedirectToTorrent(std::string method, std::string path, std::string location, std::string id,
                                    int status) {
  // The id is filled in at registration, so every request gets the same location.
  server_.Respond(std::move(method), std::move(path),
                  FakeResponse::Redirect(trackerReplaceID(std::move(location), id), status));
}

void FakeTracker::JSONSuccess(std::string method, std::string path, std::string body) {
  server_.Respond(std::move(method), std::move(path), FakeResponse::JSON(std::move(body)));
}

void FakeTracker::JSONRefusal(std::string method, std::string path, int status, std::string message) {
  std::string quoted;
  for (char c : message) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  server_.Respond(std::move(method), std::move(path),
                  FakeResponse::JSON("{\"success\":false,\"message\":\"" + quoted + "\"}", status));
}

// The message goes into the page as given, so markup in it stays markup; EchoingErrorPage escapes
// what it shows.
void FakeTracker::HTMLErrorPage(std::string method, std::string path, int status, std::string message) {
  server_.Respond(
      std::move(method), std::move(path),
      trackerPage("<html><head><title>Error</title></head><body><h1>Error</h1><p>" + message + "</p></body></html>",
                  status));
}

void FakeTracker::EchoingErrorPage(std::string method, std::string path, int status, bool json) {
  server_.Handle(std::move(method), std::move(path), [status, json](const RecordedRequest& req) {
    const auto sections = trackerEchoSections(req);
    if (json) {
      std::string message = "Server Error:";
      std::string list;
      for (const auto& [title, pairs] : sections) {
        for (const auto& [name, value] : pairs) {
          // Every pair appears twice, in the message text and in the request list: a header X with
          // value 1 adds " X 1;" and ["X","1"]. The message is built raw and escaped once as a
          // whole at the end; escaping here as well would double it.
          message += " " + name + " " + value + ";";
          if (!list.empty()) list += ",";
          list += "[" + trackerJSONString(name) + "," + trackerJSONString(value) + "]";
        }
      }
      return FakeResponse::JSON("{\"message\":" + trackerJSONString(message) + ",\"request\":[" + list + "]}", status);
    }
    std::string page = "<html><head><title>Server Error</title></head><body><h1>Whoops, something went wrong</h1>";
    for (const auto& [title, pairs] : sections) {
      page += "<h2>" + title + "</h2><table>";
      for (const auto& [name, value] : pairs)
        page += "<tr><td>" + trackerHTMLEscape(name) + "</td><td>" + trackerHTMLEscape(value) + "</td></tr>";
      page += "</table>";
    }
    return trackerPage(page + "</body></html>", status);
  });
}

void FakeTracker::TorrentDownload(std::string path, bool valid) {
  // The invalid case sends the logged-out page under the torrent content type, so a client can
  // only tell by looking at the bytes.
  FakeResponse r = FakeResponse::Text(valid ? MinimalTorrentBytes() : std::string(kLoggedOutPage));
  r.content_type = "application/x-bittorrent";
  server_.Respond("GET", std::move(path), std::move(r));
}

// The body is exactly size bytes: size 5 with json gives braces around three spaces. Below 2 bytes
// no object fits, so filler is sent even for json, and a negative size gives an empty body.
void FakeTracker::BodyOfSize(std::string method, std::string path, int64_t size, bool json) {
  std::string body;
  if (json && size >= 2) {
    body = "{" + std::string(static_cast<size_t>(size - 2), ' ') + "}";
  } else {
    body.assign(static_cast<size_t>(size < 0 ? 0 : size), 'x');
  }
  server_.Respond(std::move(method), std::move(path),
                  json ? FakeResponse::JSON(std::move(body)) : FakeResponse::Text(std::move(body)));
}

std::shared_ptr<SecretProbe> FakeTracker::RedirectElsewhere(std::string method, std::string path, FakeTracker& target,
                                                            std::string targetPath, std::string secretHeader,
                                                            int status) {
  // Shared with the handler on the target's server, so the probe stays valid whichever of the test
  // and the target lets go of it first.
  auto probe = std::make_shared<SecretProbe>();
  target.server_.Handle("*", targetPath, [probe, secretHeader](const RecordedRequest& req) {
    std::lock_guard lock(probe->mu_);
    ++probe->hits_;
    if (req.HasHeader(secretHeader)) {
      probe->arrived_ = true;
      probe->value_ = req.Header(secretHeader);
    }
    return FakeResponse::Text("other origin");
  });
  server_.Respond(std::move(method), std::move(path), FakeResponse::Redirect(target.URL(targetPath), status));
  return probe;
}

// Without afterHeaders the client waits for the whole response. With it, the status, headers and
// an opening "{" go out first, and then only the body of the released response is used. That body
// should therefore continue the object: releasing "}" gives "{}".
std::shared_ptr<StalledReply> FakeTracker::Stall(std::string method, std::string path, bool afterHeaders) {
  auto stall = std::make_shared<StalledReply>();
  {
    std::lock_guard lock(mu_);
    stalls_.push_back(stall);
  }
  if (!afterHeaders) {
    server_.Handle(std::move(method), std::move(path), [stall](const RecordedRequest&) { return stall->Hold(); });
    return stall;
  }
  server_.Handle(std::move(method), std::move(path), [stall](const RecordedRequest&) {
    FakeResponse r = FakeResponse::Text("");
    r.stream = [stall](StreamWriter& w) {
      // If the client has already gone, the reply is not held and doesn't count for
      // WaitUntilStalled.
      if (!w.Write("{")) return;
      FakeResponse rest = stall->Hold();
      w.Write(rest.body);
    };
    return r;
  });
  return stall;
}

}  // namespace pomex::testing
