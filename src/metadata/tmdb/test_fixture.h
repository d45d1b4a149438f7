// The loopback TMDB and AniList fake shared by the TMDB client's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "httpclient/client.h"
#include "metadata/metautil/logger_for_test.h"
#include "metadata/metautil/provider.h"
#include "metadata/tmdb/client.h"
#include "testing/fake_server.h"

namespace pomex::metadata::tmdb {

using nlohmann::ordered_json;
using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;

// Expected picture values are this prefix plus the path from the answer, such as "/poster.jpg".
inline constexpr std::string_view kTestImages = "https://images.test/t/p/original";
inline constexpr std::string_view kTestVideoSite = "https://video.test";

// GoogleTest builds a new fixture object for each test, so canned answers, recorded requests and
// log entries don't carry over.
class TMDBTest : public ::testing::Test {
 protected:
  std::shared_ptr<Client> MakeClient(std::string_view key = "secret-key",
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(kRequestTimeout)) {
    httpclient::ClientOptions options;
    options.total_timeout = timeout;
    // The first and last addresses lead to the loopback server; the two between are fixed text, so
    // expected values don't depend on its port.
    Addresses addresses{server_.URL("/3"), std::string(kTestImages), std::string(kTestVideoSite),
                        server_.URL("/anilist")};
    return std::make_shared<Client>(std::make_shared<httpclient::Client>(options), logger_, key, addresses);
  }

  // Registers GET only; the AniList answer needs a POST handler set on the server directly.
  void RespondJSON(const std::string& path, const ordered_json& body, int status = 200) {
    server_.Respond("GET", path, FakeResponse::JSON(body.dump(), status));
  }

  // The requests made to path, in order.
  std::vector<RecordedRequest> RequestsTo(std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.Requests()) {
      // The whole path must match, so "/3/tv/100" doesn't pick up "/3/tv/100/images".
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // Lookups run with this context share warnings_, which a test can inspect afterwards.
  Context WarningContext() { return metautil::WithLookupWarnings(Context::Background(), warnings_); }

  FakeServer server_;
  std::shared_ptr<metautil::testing::RecordingLogger> logger_ = std::make_shared<metautil::testing::RecordingLogger>();
  std::shared_ptr<metautil::LookupWarnings> warnings_ = std::make_shared<metautil::LookupWarnings>();
};

}  // namespace pomex::metadata::tmdb
