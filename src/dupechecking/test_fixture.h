// Tests of the site searches: a loopback fake site that the tracker's `url` setting points at,
// and the handler built as the registry builds it.
#pragma once

#include <memory>
#include <string>

#include "dupechecking/handlers.h"
#include "httpclient/client.h"
#include "testing/fake_server.h"

namespace pomex::dupechecking::testfixture {

struct siteFixture {
  testing::FakeServer srv;
  config::Config cfg;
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

}  // namespace pomex::dupechecking::testfixture
