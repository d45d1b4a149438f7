/*
 * Checks the UNIT3D duplicate search in two layers. A table edits one sample film and compares the
 * complete query built from it, without any network. The remaining tests run a handler obtained
 * through the registry against a local fake server, so config, client, handler and error wrapping
 * are exercised together. They cover a missing key, a found torrent, missing metadata and a
 * failing status.
 */
#include "trackers/impl/unit3d/dupe.h"

#include <gtest/gtest.h>

#include "httpclient/client.h"
#include "testing/fake_server.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/dupechecking/service.h"
#include "trackers/trackerdata/client.h"

namespace pomex::trackers::impl::unit3d {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;

using dupechecking::buildHandlersFrom;
using dupechecking::HandlerDeps;
using dupechecking::HandlerMap;
using dupechecking::SearchRegistry;

// The baseline for the table and the search tests; with BLU it maps to category "1", type "4" and,
// for 1080p, resolutions "3" and "4".
api::PreparedMetadata film() {
  api::PreparedMetadata m;
  m.SourcePath = "/media/Movie.2020.1080p.WEB-DL";
  m.ExternalIDs.TMDBID = 42;
  m.ExternalIDs.Category = "MOVIE";
  m.Type = "WEBDL";
  m.Release.Resolution = "1080p";
  return m;
}

TEST(Unit3DQuery, Table) {
  struct Case {
    const char* name;
    const char* tracker;
    // Null leaves the sample film as it is.
    std::function<void(api::PreparedMetadata&)> edit;
    std::optional<trackers::trackerdata::Query> want;
  };
  using Q = trackers::trackerdata::Query;
  const std::vector<Case> cases = {
      {"1080p WEB-DL film", "BLU", nullptr,
       Q{{"categories[]", {"1"}},
         {"name", {""}},
         {"perPage", {"100"}},
         {"resolutions[]", {"3", "4"}},
         {"tmdbId", {"42"}},
         {"types[]", {"4"}}}},
      {"OTW has no resolution", "otw", nullptr,
       Q{{"categories[]", {"1"}}, {"name", {""}}, {"perPage", {"100"}}, {"tmdbId", {"42"}}, {"types[]", {"4"}}}},
      {"SP has no type", "SP", nullptr,
       Q{{"categories[]", {"1"}},
         {"name", {""}},
         {"perPage", {"100"}},
         {"resolutions[]", {"3", "4"}},
         {"tmdbId", {"42"}}}},
      {"no TMDB id", "BLU", [](api::PreparedMetadata& m) { m.ExternalIDs.TMDBID = 0; }, std::nullopt},
      {"unknown category", "BLU", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "GAME"; }, std::nullopt},
      {"TV season from the name", "BLU",
       [](api::PreparedMetadata& m) {
         m.ExternalIDs.Category = "TV";
         // The season comes out of the release name: S02E05 gives " S02", and the episode is
         // dropped.
         m.ReleaseName = "Show.S02E05.1080p.WEB-DL";
       },
       Q{{"categories[]", {"2"}},
         {"name", {" S02"}},
         {"perPage", {"100"}},
         {"resolutions[]", {"3", "4"}},
         {"tmdbId", {"42"}},
         {"types[]", {"4"}}}},
      {"season override 3", "BLU",
       [](api::PreparedMetadata& m) {
         m.ExternalIDs.Category = "TV";
         m.ReleaseName = "Show.S02E05";
         // Beats the S02 in the name and is used without zero padding, hence " S3".
         m.ReleaseNameOverrides.Season = "3";
       },
       Q{{"categories[]", {"2"}},
         {"name", {" S3"}},
         {"perPage", {"100"}},
         {"resolutions[]", {"3", "4"}},
         {"tmdbId", {"42"}},
         {"types[]", {"4"}}}},
      {"SERIES gets no season filter", "BLU",
       [](api::PreparedMetadata& m) {
         // Same category id as TV, yet the name stays blank because the season step looks for the
         // word TV.
         m.ExternalIDs.Category = "SERIES";
         m.ReleaseName = "Show.S02E05";
       },
       Q{{"categories[]", {"2"}},
         {"name", {""}},
         {"perPage", {"100"}},
         {"resolutions[]", {"3", "4"}},
         {"tmdbId", {"42"}},
         {"types[]", {"4"}}}},
      {"900p falls back to 8640p", "BLU", [](api::PreparedMetadata& m) { m.Release.Resolution = "900p"; },
       Q{{"categories[]", {"1"}},
         {"name", {""}},
         {"perPage", {"100"}},
         {"resolutions[]", {"10"}},
         {"tmdbId", {"42"}},
         {"types[]", {"4"}}}},
      {"EMUW fanres, WEB-DL, 540p", "EMUW",
       [](api::PreparedMetadata& m) {
         // Three lookups in the EMUW tables at once: FANRES shares MOVIE's "1", the hyphen in
         // "WEB-DL" defeats the type lookup so types[] is absent, and 540p has an id of its own,
         // "7".
         m.ExternalIDs.Category = "FANRES";
         m.Type = "WEB-DL";
         m.Release.Resolution = "540p";
       },
       Q{{"categories[]", {"1"}}, {"name", {""}}, {"perPage", {"100"}}, {"resolutions[]", {"7"}}, {"tmdbId", {"42"}}}},
      {"EMUW 576i through the fallback", "EMUW", [](api::PreparedMetadata& m) { m.Release.Resolution = "576i"; },
       Q{{"categories[]", {"1"}},
         {"name", {""}},
         {"perPage", {"100"}},
         {"resolutions[]", {"10"}},
         {"tmdbId", {"42"}},
         {"types[]", {"4"}}}},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m = film();
    if (c.edit) c.edit(m);
    // Whole maps are compared, so a surplus or missing parameter fails the case too.
    EXPECT_EQ(buildUnit3DSearchParams(c.tracker, m), c.want) << c.name;
  }
}

// Wires registry, handler and client together for BLU, with the fake server as its site. The URL
// and key must be in cfg before deps and the client receive it.
struct unit3dFixture {
  FakeServer srv;
  config::Config cfg;
  HandlerMap handlers;
  explicit unit3dFixture(bool withKey = true) {
    auto& blu = cfg.Trackers.Trackers["BLU"];
    // The only address this fixture configures, so it is what leads the request for
    // /api/torrents/filter to the fake server.
    blu.AnnounceURL = srv.URL("/announce/abc");
    if (withKey) blu.APIKey = "key123";
    HandlerDeps deps;
    deps.cfg = cfg;
    deps.logger = std::make_shared<api::NopLogger>();
    deps.http = std::make_shared<httpclient::Client>();
    trackers::trackerdata::ClientOptions opts;
    opts.http = deps.http;
    deps.tracker = std::make_shared<trackers::trackerdata::Client>(cfg, deps.logger, opts);
    SearchRegistry registry;
    // One factory covers the UNIT3D ids; the handlers built from it are then looked up by ids such
    // as "BLU".
    registry.RegisterUnit3D(NewDupeSearch);
    handlers = buildHandlersFrom(registry, deps);
  }
};

TEST(Unit3DSearch, MissingKeyMakesNoRequest) {
  unit3dFixture fx(false);
  ASSERT_TRUE(fx.handlers.contains("BLU"));
  auto r = fx.handlers.at("BLU")->Search(Context::Background(), film(), "BLU");
  // A skipped search still counts as success; the note carries the reason.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->notes, std::vector<std::string>{"skip: missing api_key for tracker"});
  EXPECT_EQ(fx.srv.RequestCount(), 0u);
}

TEST(Unit3DSearch, EntriesNotesAndStatus) {
  unit3dFixture fx;
  fx.srv.Respond("GET", "/api/torrents/filter",
                 FakeResponse::JSON(R"({"data":[{"id":7,"attributes":{"name":"Movie.2020.1080p.WEB-DL-GRP",
                   "size":1000,"files":[{"name":"a.mkv","size":1000}],"details_link":"https://x/t/7"}}]})"));
  auto r = fx.handlers.at("BLU")->Search(Context::Background(), film(), "BLU");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Name, "Movie.2020.1080p.WEB-DL-GRP");
  auto req = fx.srv.Requests().back();
  EXPECT_EQ(req.Header("Authorization"), "Bearer key123");
  EXPECT_EQ(req.QueryValue("tmdbId"), "42");

  // Has a key, so this reaches the metadata check that the missing-key test stops short of.
  api::PreparedMetadata noID = film();
  noID.ExternalIDs.TMDBID = 0;
  auto missing = fx.handlers.at("BLU")->Search(Context::Background(), noID, "BLU");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->notes, std::vector<std::string>{"missing required metadata for dupe search"});

  // Replaces the earlier answer for this path. The body is valid JSON, so the expected failure has
  // to come from the status.
  fx.srv.Respond("GET", "/api/torrents/filter", FakeResponse::JSON("{}", 503));
  auto down = fx.handlers.at("BLU")->Search(Context::Background(), film(), "BLU");
  ASSERT_FALSE(down.has_value());
  // Search adds the "dupechecking:" prefix; the rest is the client's own message.
  EXPECT_EQ(down.error().Message(), "dupechecking: BLU search failed (status=503)");
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
