// The form and API-key adapters are in the registry under their tracker ids.
#include <gtest/gtest.h>

#include <filesystem>

#include "endpoints/endpoints.h"
#include "guishared/tracker_registry.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::guishared {
namespace {

TEST(TrackerRegistryFormsTest, FormAndKeyTrackersAreRegistered) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  for (const char* id : {"ANT", "ASC", "BJS", "BT", "GPW", "NBL"}) {
    auto def = (*registry)->Lookup(id);
    ASSERT_NE(def, nullptr) << id;
    EXPECT_EQ(def->Name(), id);
    EXPECT_NE(dynamic_cast<trackers::UploadDryRunBuilder*>(def.get()), nullptr) << id;
    EXPECT_NE(dynamic_cast<trackers::DescriptionBuilder*>(def.get()), nullptr) << id;
  }
}

// ASC's genres are the metadata service's Portuguese words. (The database has no ASC cookies,
// so no layout is asked for.)
TEST(TrackerRegistryFormsTest, ASCGetsTheMetadataGenreWords) {
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  auto* builder = dynamic_cast<trackers::DescriptionBuilder*>((*registry)->Lookup("ASC").get());
  ASSERT_NE(builder, nullptr);
  testing::TempDir dir;
  trackers::DescriptionRequest req;
  req.Tracker = "ASC";
  req.AppConfig.MainSettings.DBPath = dir.Join("db.sqlite").string();
  req.Meta.ExternalMetadata.TMDB.emplace().Genres = "action";
  auto got = builder->BuildDescription(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_NE(got->Description.find("Gêneros: Ação"), std::string::npos) << got->Description;
}

// ASC's description asks TMDB through the metadata service's client: the API key in the query,
// the answers kept in the data root's cache, and a failing TMDB only thins the description.
TEST(TrackerRegistryFormsTest, ASCDescriptionAsksTMDBAndCachesTheAnswers) {
  pomex::testing::FakeServer fakeTMDB;
  fakeTMDB.Handle("GET", "/3/movie/42", [](const pomex::testing::RecordedRequest& r) {
    if (r.QueryValue("append_to_response") == "credits")
      return pomex::testing::FakeResponse::JSON(
          R"({"credits":{"cast":[{"id":7,"name":"Atriz","character":"Ana","profile_path":"/a.jpg"}]}})");
    return pomex::testing::FakeResponse::JSON(R"({"vote_average":7.04,"homepage":"https://film.example/"})");
  });
  testing::TempDir dir;
  ASSERT_TRUE(endpoints::LoadFile(dir.WriteFile("endpoints.json", R"({"tmdb":")" + fakeTMDB.URL("/3") + R"("})")));
  struct Reset {
    ~Reset() { endpoints::ResetOverrides(); }
  } reset;

  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry) << registry.error().Message();
  auto* builder = dynamic_cast<trackers::DescriptionBuilder*>((*registry)->Lookup("ASC").get());
  ASSERT_NE(builder, nullptr);
  trackers::DescriptionRequest req;
  req.Tracker = "ASC";
  req.AppConfig.MainSettings.DBPath = dir.Join("db.sqlite").string();
  req.AppConfig.MainSettings.TMDBAPI = "tmdb-key";
  req.Meta.ExternalIDs.TMDBID = 42;
  req.Meta.ExternalIDs.Category = "MOVIE";
  auto got = builder->BuildDescription(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_NE(got->Description.find("Site: [url=https://film.example/]Clique aqui[/url]"), std::string::npos)
      << got->Description;
  EXPECT_NE(got->Description.find("(Atriz) como Ana"), std::string::npos);
  EXPECT_NE(got->Description.find("[b]7.0/10[/b]"), std::string::npos);
  auto asked = fakeTMDB.Requests();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& r : asked) EXPECT_EQ(r.QueryValue("api_key"), "tmdb-key");
  EXPECT_TRUE(std::filesystem::exists(dir.Join("cache/tmdb_localized_42_main.json")));
  EXPECT_TRUE(std::filesystem::exists(dir.Join("cache/tmdb_localized_42_credits.json")));

  // A second build reads the cache; with no cache and TMDB failing, the sections are left out.
  ASSERT_TRUE(builder->BuildDescription(Context::Background(), req));
  EXPECT_EQ(fakeTMDB.RequestCount(), 2u);
  req.Meta.ExternalIDs.TMDBID = 43;
  fakeTMDB.Handle("GET", "/3/movie/43", [](const pomex::testing::RecordedRequest&) {
    return pomex::testing::FakeResponse::JSON(R"({"status_message":"down"})", 500);
  });
  got = builder->BuildDescription(Context::Background(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Description.find("Site:"), std::string::npos) << got->Description;
  EXPECT_NE(got->Description.find("Upload realizado via pomex"), std::string::npos);
  EXPECT_EQ(fakeTMDB.RequestCount(), 4u);
}

}  // namespace
}  // namespace pomex::guishared
