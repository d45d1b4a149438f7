// A loopback TVDB for the client's tests: login hands out numbered bearer tokens and every other
// route checks the current one, answering 401 to a stale token.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "metadata/tvdb/tvdb.h"
#include "testing/fake_server.h"

namespace pomex::metadata::tvdb::testkit {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

inline const Context kBg = Context::Background();

class FakeTVDB {
 public:
  FakeTVDB() {
    server.Handle("POST", "/v4/login", [this](const RecordedRequest&) {
      ++logins;
      std::lock_guard lock(mu);
      current = "tok-" + std::to_string(logins.load());
      FakeResponse r = FakeResponse::JSON(R"({"status":"success","data":{"token":")" + current + "\"}}");
      r.delay = loginDelay;
      return r;
    });
  }

  // Serves body at path (under /v4) to requests that carry the current token.
  void Route(const std::string& path, std::string body, int status = 200) {
    server.Handle("GET", "/v4" + path, [this, body = std::move(body), status](const RecordedRequest& req) {
      if (!authorized(req)) return FakeResponse::JSON(R"({"status":"failure","message":"Unauthorized"})", 401);
      return FakeResponse::JSON(body, status);
    });
  }

  bool authorized(const RecordedRequest& req) {
    std::lock_guard lock(mu);
    return !current.empty() && req.Header("Authorization") == "Bearer " + current;
  }

  // Makes every token handed out so far stale.
  void ExpireTokens() {
    std::lock_guard lock(mu);
    current = "expired";
  }

  std::shared_ptr<Client> NewTestClient(std::string key = "test-key", std::string cacheDir = "",
                                        std::chrono::milliseconds timeout = kRequestTimeout) {
    return NewClient(nullptr, nullptr, key, cacheDir, {WithBaseURL(server.URL("/v4")), WithRequestTimeout(timeout)});
  }

  size_t CountRequests(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.path == "/v4" + path ? 1 : 0;
    return n;
  }

  FakeServer server;
  std::atomic<int> logins{0};
  std::chrono::milliseconds loginDelay{0};
  std::mutex mu;
  std::string current;
};

}  // namespace pomex::metadata::tvdb::testkit
