/*
 * Runs the login check against small fake servers, one for each way a qBittorrent can answer, and
 * compares the words that come back. All clients sit in one configuration and go through a single
 * call, so the test also covers the order of the answers and which clients get one. Settings that
 * need no request are mixed in with those that do.
 */
#include <gtest/gtest.h>

#include "clients/service.h"
#include "testing/fake_server.h"

namespace pomex::clients {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

// The default password "pw" is also the text the last loop searches the messages for, so the two
// must change together.
config::TorrentClientConfig qbitAt(const std::string& url, std::string password = "pw") {
  config::TorrentClientConfig c;
  c.Type = "qbit";
  c.URL = url;
  c.Username = "admin";
  c.Password = std::move(password);
  return c;
}

// Each answer of the client comes back in words that say what to do about it; a wrong password
// is told apart from a client that is not there.
TEST(ClientLoginCheck, SaysWhatTheClientAnswered) {
  FakeServer good, wrong, banned;
  FakeResponse ok = FakeResponse::Text("Ok.");
  ok.Header("Set-Cookie", "SID=abc; HttpOnly; path=/");
  good.Respond("POST", "/api/v2/auth/login", ok);
  good.Respond("GET", "/api/v2/app/webapiVersion", FakeResponse::Text("2.9.3"));
  // A wrong password is told by the reply's text, while a ban is told by status 403; the two must
  // lead to different messages.
  wrong.Respond("POST", "/api/v2/auth/login", FakeResponse::Text("Fails."));
  banned.Respond("POST", "/api/v2/auth/login", FakeResponse::Text("Forbidden", 403));
  std::string gone;
  {
    // The server lives only inside this block. Its address was real a moment ago, and afterwards
    // nothing listens there.
    FakeServer closed;
    gone = closed.BaseURL();
  }
  config::Config cfg;
  // Answers are compared by position, and the letters in front of the names keep clients and
  // expectations in the same order.
  cfg.TorrentClients["a-good"] = qbitAt(good.BaseURL());
  cfg.TorrentClients["b-wrong"] = qbitAt(wrong.BaseURL());
  cfg.TorrentClients["c-banned"] = qbitAt(banned.BaseURL());
  cfg.TorrentClients["d-gone"] = qbitAt(gone);
  // Points at the server that accepts logins, so the refusal can only come from the missing
  // password.
  cfg.TorrentClients["e-nopass"] = qbitAt(good.BaseURL(), "");
  config::TorrentClientConfig proxy = qbitAt("");
  proxy.JynProxyURL = good.BaseURL();
  cfg.TorrentClients["f-proxy"] = proxy;
  // A watch folder has no login. It has no line in the expected list: seven clients, six answers.
  config::TorrentClientConfig folder;
  folder.Type = "watch";
  folder.WatchFolder = "/tmp/watch";
  cfg.TorrentClients["g-folder"] = folder;

  std::vector<ClientLoginCheck> got = CheckClientLogins(Context::Background(), cfg);
  struct Want {
    std::string client;
    bool ok;
    std::string message;
  } want[] = {
      {"a-good", true, "qBittorrent at " + good.BaseURL() + " accepted the login (Web API 2.9.3)."},
      {"b-wrong", false,
       "qBittorrent at " + wrong.BaseURL() + " refused the login: the user name or the password is wrong."},
      {"c-banned", false,
       "qBittorrent at " + banned.BaseURL() + " refuses logins from this address for now: too many failed attempts."},
      {"d-gone", false, "qBittorrent at " + gone + " could not be reached"},
      {"e-nopass", false, "A user name and a password are needed to log in to qBittorrent."},
      {"f-proxy", true, "No login to check: this client is reached through the jyn proxy."},
  };
  // Must stop the test on a mismatch, as the loop uses the same index for both lists.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].client);
    EXPECT_EQ(got[i].Client, want[i].client);
    EXPECT_EQ(got[i].OK, want[i].ok);
    // Only the expected length is compared, because the message for the unreachable client goes on
    // with a reason that is not fixed.
    EXPECT_EQ(got[i].Message.substr(0, want[i].message.size()), want[i].message) << got[i].Message;
  }
  // The password never travels in an answer.
  for (const ClientLoginCheck& c : got) EXPECT_EQ(c.Message.find("pw"), std::string::npos) << c.Message;
}

}  // namespace
}  // namespace pomex::clients
