// A loopback site for the cookie-session searches: the tracker's `url` points at it and the
// cookie store hands out one session cookie per tracker.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "api/logger.h"
#include "testing/fake_server.h"
#include "trackers/dupechecking/azfamily_env.h"
#include "trackers/dupechecking/site_helpers.h"

namespace pomex::trackers::dupechecking {

struct PageFakeSite {
  testing::FakeServer server;
  siteSearchEnv env;
  std::string cookieHost;  // last host the cookie store was asked for

  explicit PageFakeSite(const std::string& tracker) {
    env.http = std::make_shared<httpclient::Client>();
    config::TrackerConfig tc;
    tc.URL = server.BaseURL() + "//";
    env.cfg.Trackers.Trackers[tracker] = tc;
    env.cookies = [this](const Context&, const std::string& t,
                         const std::string& host) -> Result<std::vector<web::Cookie>> {
      cookieHost = host;
      web::Cookie c;
      c.name = "uid";
      c.value = "c-" + t;
      return std::vector<web::Cookie>{c};
    };
  }
  void FailCookies() {
    env.cookies = [](const Context&, const std::string&, const std::string&) -> Result<std::vector<web::Cookie>> {
      return std::unexpected(Errorf("cookie store locked"));
    };
  }
  config::TrackerConfig& Cfg(const std::string& tracker) { return env.cfg.Trackers.Trackers[tracker]; }
};

// Keeps the lines logged, for the searches that report failed side requests at DEBUG.
class PageMemoryLogger final : public api::Logger {
 public:
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel, std::string_view message) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

inline std::string PageHTML(const std::string& body) { return "<!doctype html><html><body>" + body + "</body></html>"; }

// A film with an IMDb id at the given resolution.
inline api::PreparedMetadata classicFilm(std::string res = "1080p") {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 4242;
  m.ExternalIDs.Category = "MOVIE";
  m.Release.Title = "Example";
  m.Release.Resolution = std::move(res);
  return m;
}

// A film with an IMDb id, for the browse-page searches.
inline api::PreparedMetadata exampleFilm() {
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 12345;
  m.ExternalIDs.Category = "MOVIE";
  m.Release.Title = "Example";
  return m;
}

}  // namespace pomex::trackers::dupechecking
