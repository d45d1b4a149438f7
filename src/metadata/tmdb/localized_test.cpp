/*
 * Runs the localized, episode, season and air-date lookups against a fake HTTP server and checks
 * both the results and the requests they send. Each test registers answers on server_, builds a
 * client with MakeClient and then calls it. Request counts show when a call was answered without
 * the network, either because its input was refused or because the cache had the entry. The cache
 * tests work in a temporary folder and compare the file's exact bytes, so a change to key order or
 * layout fails them. The lock count must be back at zero once the calls are done.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "base/files.h"
#include "metadata/tmdb/client.h"
#include "metadata/tmdb/internal.h"
#include "metadata/tmdb/test_fixture.h"
#include "testing/temp_dir.h"

namespace pomex::metadata::tmdb {
namespace {

// Leaves CachePath and Category empty, so a test must set them itself to use the cache or another
// category.
LocalizedDataInput Localized(std::string type, int64_t id, int64_t season = 0, int64_t episode = 0) {
  LocalizedDataInput in;
  in.DataType = std::move(type);
  in.TMDBID = id;
  in.Season = season;
  in.Episode = episode;
  in.Language = "pt-BR";
  return in;
}

// The mask drops the file type bits, leaving permissions that compare directly with 0600 or 0700.
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// An unreadable file gives "", so it shows up as a text mismatch in the comparing test.
std::string ReadAll(const std::filesystem::path& p) {
  auto bytes = files::ReadFile(p, 1 << 20);
  return bytes ? *bytes : "";
}

TEST_F(TMDBTest, LocalizedPaths) {
  // The server answers with the path it was asked for, so each case can check the path through the
  // result.
  server_.Handle("GET", "/3/*", [](const RecordedRequest& r) {
    return FakeResponse::JSON(ordered_json{{"path", r.path}}.dump());
  });
  auto client = MakeClient();
  struct Case {
    LocalizedDataInput in;
    std::string wantPath;
  } cases[] = {
      {Localized(" MAIN ", 5), "/3/movie/5"},
      {[] {
         // Localized has no category parameter, so this case sets it in a lambda that is called on
         // the spot. The padding and capitals check that it is trimmed and lower-cased.
         auto in = Localized("main", 5);
         in.Category = " TV ";
         return in;
       }(),
       "/3/tv/5"},
      {Localized("Season", 5, 2), "/3/tv/5/season/2"},
      {Localized("episode", 5, 2, 3), "/3/tv/5/season/2/episode/3"},
  };
  for (auto& c : cases) {
    auto r = client->GetLocalizedData(Context::Background(), c.in);
    ASSERT_TRUE(r) << c.wantPath;
    EXPECT_EQ((*r)["path"], c.wantPath);
    EXPECT_EQ(server_.LastRequest()->QueryValue("language"), "pt-BR");
  }
  auto appended = Localized("main", 5);
  appended.AppendToResponse = "credits,images";
  // An empty language is still sent, as "language=". The expected query is in name order, with the
  // comma escaped as %2C.
  appended.Language = "";
  ASSERT_TRUE(client->GetLocalizedData(Context::Background(), appended));
  EXPECT_EQ(server_.LastRequest()->raw_query, "api_key=secret-key&append_to_response=credits%2Cimages&language=");

  // Counted before the refused inputs, so the comparison at the end proves that neither the zero
  // ids nor the unknown type reached the server.
  size_t before = server_.RequestCount();
  for (auto in : {Localized("main", 0), Localized("season", 5, 0), Localized("episode", 5, 1, 0)}) {
    auto r = client->GetLocalizedData(Context::Background(), in);
    ASSERT_FALSE(r);
    EXPECT_TRUE(errors::Is(r.error(), ErrNotFound));
  }
  auto unknown = client->GetLocalizedData(Context::Background(), Localized(" credits", 5));
  ASSERT_FALSE(unknown);
  // Two spaces, because the message quotes the type as given and not the trimmed one.
  EXPECT_EQ(unknown.error().Message(), "tmdb: unknown localized data type:  credits");
  EXPECT_EQ(server_.RequestCount(), before);
}

TEST_F(TMDBTest, LocalizedCache) {
  pomex::testing::TempDir dir;
  // The "cache" folder is left for the write to create, so that its mode can be checked as well.
  std::filesystem::path cache = dir.Path() / "cache" / "tmdb_localized_5_movie.json";
  int served = 0;
  server_.Handle("GET", "/3/*", [&](const RecordedRequest& r) {
    ++served;
    // Keys are out of order at both levels, so the stored bytes show that sorting reaches nested
    // objects.
    return FakeResponse::JSON(ordered_json{{"zeta", 1}, {"title", r.path}, {"alpha", {{"b", 1}, {"a", 2}}}}.dump());
  });
  auto client = MakeClient();
  auto in = Localized("main", 5);
  in.CachePath = cache.string();
  auto first = client->GetLocalizedData(Context::Background(), in);
  ASSERT_TRUE(first);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(ModeOf(cache), 0600u);
  EXPECT_EQ(ModeOf(cache.parent_path()), 0700u);
  EXPECT_EQ(ReadAll(cache), R"({"pt-BR":{"main":{"alpha":{"a":2,"b":1},"title":"/3/movie/5","zeta":1}}})");

  // A hit sends nothing, even with other appended parts.
  in.AppendToResponse = "credits";
  auto second = client->GetLocalizedData(Context::Background(), in);
  ASSERT_TRUE(second);
  EXPECT_EQ(served, 1);
  EXPECT_EQ((*second)["title"], "/3/movie/5");

  // Another type joins the same file.
  auto season = Localized("season", 5, 1);
  season.CachePath = cache.string();
  ASSERT_TRUE(client->GetLocalizedData(Context::Background(), season));
  // The file already holds "main" for this language, but "season" is looked up under its own key,
  // so a second request goes out.
  EXPECT_EQ(served, 2);
  EXPECT_NE(ReadAll(cache).find(R"("season":{)"), std::string::npos);

  // A broken file is replaced by one holding only the new entry; so is an entry that is not an object.
  for (std::string broken : {std::string("{not json"), std::string(R"({"pt-BR":{"main":[1,2]}})")}) {
    // The first text fails to parse. The second parses and has the right shape down to the
    // language, but its entry is an array, so only the entry lookup rejects it.
    ASSERT_TRUE(files::WriteFile(cache, broken, 0600));
    ASSERT_TRUE(client->GetLocalizedData(Context::Background(), Localized("main", 5)));  // no cache: no change
    auto again = client->GetLocalizedData(Context::Background(), in);
    ASSERT_TRUE(again);
    EXPECT_EQ(ReadAll(cache), R"({"pt-BR":{"main":{"alpha":{"a":2,"b":1},"title":"/3/movie/5","zeta":1}}})") << broken;
  }

  // A failed request leaves the file as it was and is returned.
  server_.Respond("GET", "/3/tv/6/season/1/episode/1", FakeResponse::Text("no", 500));
  auto failing = Localized("episode", 6, 1, 1);
  failing.CachePath = cache.string();
  std::string kept = ReadAll(cache);
  ASSERT_FALSE(client->GetLocalizedData(Context::Background(), failing));
  EXPECT_EQ(ReadAll(cache), kept);
  // Also covers the failed call just above: the lock is given back on the error path too.
  EXPECT_EQ(internal::CacheLockCountForTest(), 0u);
}

// Four threads ask for the same title through one cache path, and only one request may reach the
// server.
TEST_F(TMDBTest, LocalizedCacheSerialisesOnePath) {
  pomex::testing::TempDir dir;
  // Atomic because the handler may run on a thread other than the test's.
  std::atomic<int> served = 0;
  FakeResponse slow = FakeResponse::JSON(R"({"title":"x"})");
  // The delay keeps the first request open long enough for the other callers to arrive and wait
  // for the path's lock.
  slow.delay = std::chrono::milliseconds(200);
  server_.Handle("GET", "/3/movie/5", [&](const RecordedRequest&) {
    ++served;
    return slow;
  });
  auto client = MakeClient();
  auto in = Localized("main", 5);
  in.CachePath = (dir.Path() / "c.json").string();
  {
    // The threads are joined when this vector goes out of scope, so both counts below are read
    // after all four calls have finished.
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] { EXPECT_TRUE(client->GetLocalizedData(Context::Background(), in)); });
    }
  }
  EXPECT_EQ(served.load(), 1);                       // the others found the entry stored by the first
  EXPECT_EQ(internal::CacheLockCountForTest(), 0u);  // handles are freed after use
}

// The crew list has two exact "Director" entries and one lower-case "director", to pin down which
// name is kept.
TEST_F(TMDBTest, EpisodeAndSeasonDetails) {
  RespondJSON("/3/tv/9/season/1/episode/2", ordered_json::parse(R"({
    "name": "Two", "overview": "o", "air_date": "2020-01-08", "still_path": "/s.jpg", "vote_average": 7.5,
    "episode_number": 2, "season_number": 1, "runtime": 44, "external_ids": {"imdb_id": "tt0000002"},
    "crew": [{"name": "D1", "job": "Director", "department": "Directing"}, {"name": "W1", "job": "Writer"},
             {"name": "D2", "job": "Director"}, {"name": "X", "job": "director"}],
    "guest_stars": [{"name": "G", "character": "C", "profile_path": "/g.jpg"}]
  })"));
  auto client = MakeClient();
  auto ep = client->GetEpisodeDetails(Context::Background(), 9, 1, 2);
  ASSERT_TRUE(ep);
  EXPECT_EQ(ep->Name, "Two");
  EXPECT_DOUBLE_EQ(ep->VoteAverage, 7.5);
  EXPECT_EQ(ep->Runtime, 44);
  EXPECT_EQ(ep->IMDbID, "tt0000002");
  EXPECT_EQ(ep->StillURL, std::string(kTestImages) + "/s.jpg");
  EXPECT_EQ(ep->Crew.size(), 4u);
  // D2 replaces D1 because the last exact match stays; X is in Crew but its job does not match.
  EXPECT_EQ(ep->Director, "D2");
  EXPECT_EQ(ep->Writer, "W1");
  ASSERT_EQ(ep->GuestStars.size(), 1u);
  EXPECT_EQ(ep->GuestStars[0].ProfilePath, "/g.jpg");

  RespondJSON("/3/tv/9/season/1", ordered_json::parse(R"({
    "id": 77, "air_date": "2020-01-01", "name": "Season 1", "season_number": 1, "vote_average": 8, "vote_count": 3,
    "episodes": [{"air_date": "2020-01-01", "episode_number": 1, "episode_type": "standard", "id": 5, "name": "One",
                  "runtime": 40, "season_number": 1, "vote_count": 2}],
    "images": {"posters": [{"file_path": "/p.jpg", "width": 1000, "height": 1500}]},
    "credits": {"cast": [{"name": "A", "character": "B"}]}
  })"));
  auto season = client->GetSeasonDetails(Context::Background(), 9, 1);
  ASSERT_TRUE(season);
  EXPECT_EQ(season->ID, 77);
  EXPECT_DOUBLE_EQ(season->VoteAverage, 8);
  ASSERT_EQ(season->Episodes.size(), 1u);
  EXPECT_EQ(season->Episodes[0].EpisodeType, "standard");
  EXPECT_EQ(season->Episodes[0].Runtime, 40);
  ASSERT_EQ(season->Images.size(), 1u);
  EXPECT_EQ(season->Images[0].Height, 1500);
  ASSERT_EQ(season->Credits.size(), 1u);
  // LastRequest is the season call here, which asks for fewer parts than the episode call.
  EXPECT_EQ(server_.LastRequest()->QueryValue("append_to_response"), "images,credits");

  size_t before = server_.RequestCount();
  EXPECT_TRUE(errors::Is(client->GetSeasonDetails(Context::Background(), 9, 0).error(), ErrNotFound));
  EXPECT_TRUE(errors::Is(client->GetEpisodeDetails(Context::Background(), 0, 1, 1).error(), ErrNotFound));
  EXPECT_EQ(server_.RequestCount(), before);
}

TEST_F(TMDBTest, DailyToSeasonEpisode) {
  // For March 5th 2024, season 0 is skipped, 3 has not started and 4 has no usable date, so 2 wins
  // over 1. Season 4 has the highest number, so it would win if its bad date were let through.
  RespondJSON("/3/tv/9", {{"seasons",
                           {{{"season_number", 0}, {"air_date", "2010-01-01"}},
                            {{"season_number", 1}, {"air_date", "2023-01-10"}},
                            {{"season_number", 2}, {"air_date", "2024-03-01"}},
                            {{"season_number", 3}, {"air_date", "2024-09-01"}},
                            {{"season_number", 4}, {"air_date", "bad"}}}}});
  RespondJSON(
      "/3/tv/9/season/2",
      {{"episodes",
        {{{"air_date", "2024-03-01"}, {"episode_number", 1}}, {{"air_date", "2024-03-05"}, {"episode_number", 2}}}}});
  auto client = MakeClient();
  // The date in the zone it is given: late on March 5th far west of UTC is still March 5th.
  for (int offset : {0, -11 * 3600, 13 * 3600}) {
    // 20:00 at eleven hours behind UTC is already 07:00 on March 6th in UTC, so searching by the
    // UTC day would find no episode there.
    auto r = client->DailyToSeasonEpisode(Context::Background(), 9, Time::Date(2024, 3, 5, 20, 0, 0, 0, offset));
    ASSERT_TRUE(r) << offset << ": " << r.error().Message();
    EXPECT_EQ(*r, (std::pair<int64_t, int64_t>{2, 2})) << offset;
  }
  EXPECT_TRUE(server_.LastRequest()->raw_query == "api_key=secret-key");

  server_.ClearRequests();
  // Before season 1 starts, so the lookup ends after the show request.
  auto early = client->DailyToSeasonEpisode(Context::Background(), 9, Time::Date(2022, 5, 5));
  ASSERT_FALSE(early);
  EXPECT_TRUE(errors::Is(early.error(), ErrNotFound));
  EXPECT_EQ(server_.RequestCount(), 1u);  // no season request

  // March 6th falls in season 2, but no episode aired that day.
  auto noEpisode = client->DailyToSeasonEpisode(Context::Background(), 9, Time::Date(2024, 3, 6));
  ASSERT_FALSE(noEpisode);
  EXPECT_TRUE(errors::Is(noEpisode.error(), ErrNotFound));
}

}  // namespace
}  // namespace pomex::metadata::tmdb
