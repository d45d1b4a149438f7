// Tests of the site searches: a loopback fake site that the tracker's `url` setting points at,
// and the handler built as the registry builds it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "endpoints/endpoints.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::dupechecking::testfixture {

struct siteFixture {
  testing::FakeServer srv;
  config::Config cfg;
  testing::TempDir overrides;
  ~siteFixture() { endpoints::ResetOverrides(); }
  // Points a fixed address of the endpoint table at the fake, until the fixture ends.
  void endpoint(const std::string& name) {
    std::string file = (overrides.Path() / "endpoints.json").string();
    std::ofstream(file) << "{\"" << name << "\":\"" << srv.BaseURL() << "\"}";
    ASSERT_TRUE(endpoints::LoadFile(file).has_value());
  }
  // The tracker's settings, its site address pointed at the fake.
  config::TrackerConfig& site(const std::string& id) {
    auto& tc = cfg.Trackers.Trackers[id];
    tc.URL = srv.BaseURL();
    return tc;
  }
  HandlerDeps deps() const {
    HandlerDeps d;
    d.cfg = cfg;
    d.logger = std::make_shared<api::NopLogger>();
    d.http = std::make_shared<httpclient::Client>();
    return d;
  }
  Result<SearchResult> search(HandlerPtr (*make)(const HandlerDeps&), const api::PreparedMetadata& m,
                              const std::string& id) const {
    return make(deps())->Search(Context::Background(), m, id);
  }
};

// The names of the entries found, in order.
inline std::vector<std::string> names(const SearchResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.Name);
  return out;
}

// A 1080p film encode with IMDb and TMDB ids.
inline api::PreparedMetadata film1080() {
  api::PreparedMetadata m;
  m.SourcePath = "/m/Movie.2020.1080p.BluRay.x264-GRP.mkv";
  m.ReleaseName = "Movie 2020 1080p BluRay x264-GRP";
  m.Release.Resolution = "1080p";
  m.Type = "ENCODE";
  m.ExternalIDs.IMDBID = 42;
  m.ExternalIDs.TMDBID = 7;
  m.ExternalIDs.Category = "MOVIE";
  return m;
}

}  // namespace pomex::trackers::dupechecking::testfixture
