// The RTF adapter and its token against a loopback RTF API.
#include "trackers/impl/rtf/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "authmaterial/authmaterial.h"
#include "base/strings.h"
#include "configstore/configstore.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/rtf/token.h"
#include "trackers/settings_writer.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::rtf {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// Gives each test a migrated database with an auth file and stored settings, a torrent on disk and
// a loopback site that accepts the token. Tests adjust cfg, meta or assets and then call
// request(). Changes made to cfg after SetUp reach the request but not the stored settings, which
// is why storedKey() reads the database.
class RTFAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = dir.Join("db.sqlite").string();
    auto repo = db::OpenContext(ctx, db);
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx));
    // The handle is closed before the settings are stored in the same database by path.
    ASSERT_TRUE((*repo)->Close());
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
    cfg.MainSettings.DBPath = db;
    config::TrackerConfig& tc = cfg.Trackers.Trackers["RTF"];
    // The extra slashes, like the spaces around the key and the release name below, are there to
    // be stripped; the upload test expects clean values.
    tc.URL = tracker.BaseURL() + "//";
    tc.APIKey = " old-token ";
    tc.AnnounceURL = "https://rtf.example/announce/k";
    tc.Anon = true;
    ASSERT_TRUE(configstore::SaveToDBPath(ctx, cfg, db));
    torrent = testfakes::BuildTorrent("Old.Film.1980.mkv", std::string(20000, 'r'));
    meta.SourcePath = dir.WriteFile("media/Old.Film.1980.mkv", "x").string();
    meta.TorrentPath = dir.WriteFile("in/Old.torrent", torrent.bytes).string();
    meta.ReleaseName = " Old.Film.1980.1080p.BluRay-GRP ";
    meta.Release.Year = 1980;
    meta.ExternalIDs.IMDBID = 80684;
    // A 200 means the token works, so by default no login takes place.
    site.Respond("GET", "/api/test", FakeResponse::Text("", 200));
  }
  // Built from copies on each call, so a change to cfg or meta counts from the next call on.
  // assets is lent by pointer and must outlive the request.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "RTF";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["RTF"];
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Assets = &assets;
    return r;
  }
  void answer(std::string body, int status = 201) {
    site.Respond("POST", "/api/upload", FakeResponse::JSON(std::move(body), status));
  }
  std::string storedKey() {
    auto stored = configstore::LoadFromDBPath(ctx, db);
    EXPECT_TRUE(stored);
    return stored->Trackers.Trackers["RTF"].APIKey;
  }
  // Requests in the order they arrived, so a test can pin both the sequence and the absence of a
  // token test or login.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : site.Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::string db;
  pomex::testing::FakeTracker tracker;
  // Refers into tracker and so must be declared after it.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  DescriptionAssets assets;
  definition rtf;
};

// The plain success path: the stored token is tested, found good and used for one upload, and
// nothing is written back to the settings.
TEST_F(RTFAdapterTest, UploadsJSONWithAWorkingTokenAndWritesTheTrackerTorrent) {
  assets.Description = "  The description  ";
  // Only the first image gets an address, so the body must list one screenshot, not two.
  assets.Screenshots.resize(2);
  assets.Screenshots[0].ImgURL = "https://i/1.png";
  answer("{\"error\":false,\"torrent\":{\"id\":1234567}}");
  auto got = rtf.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/test", "POST /api/upload"}));
  auto up = site.Requests().back();
  EXPECT_EQ(up.Header("Authorization"), "old-token");
  EXPECT_EQ(up.Header("Accept"), "application/json");
  auto body = nlohmann::json::parse(up.body);
  // Pins the number of members, so adding or dropping one in prepareUploadState shows up here.
  EXPECT_EQ(body.size(), 11u);
  EXPECT_EQ(body["name"], "Old.Film.1980.1080p.BluRay-GRP");
  EXPECT_EQ(body["description"], "The description");
  EXPECT_EQ(body["descr"], "The description");
  // IMDb ids are padded to seven digits: 80684 becomes tt0080684.
  EXPECT_EQ(body["url"], "https://www.imdb.com/title/tt0080684/");
  EXPECT_EQ(body["type"], "401");
  EXPECT_EQ(body["screenshots"], nlohmann::json::array({"https://i/1.png"}));
  EXPECT_EQ(body["isAnonymous"], true);
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  // A numeric id must come back as plain digits, because both addresses below are built from it.
  EXPECT_EQ(t.TorrentID, "1234567");
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/browse/t/1234567");
  EXPECT_EQ(t.DownloadURL, tracker.BaseURL() + "/api/torrent/1234567/download");
  // The file is read back with libtorrent to check what was written to disk, not just what was
  // reported.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["source"], "sunshine");
  EXPECT_EQ(written["announce"], "https://rtf.example/announce/k");
  EXPECT_EQ(storedKey(), "old-token") << "a working token is never rewritten";
}

// The token test answers 401, so the adapter logs in, uses the new token for this same upload and
// stores it for later ones.
TEST_F(RTFAdapterTest, ARefusedTokenIsReplacedByALoginAndStored) {
  site.Respond("GET", "/api/test", FakeResponse::Text("", 401));
  site.Respond("POST", "/api/login", FakeResponse::JSON("{\"token\":\" new-token \"}", 201));
  // Here the id is text with spaces around it, the other form the reply rules accept.
  answer("{\"error\":false,\"torrent\":{\"id\":\" 9 \"}}");
  cfg.Trackers.Trackers["RTF"].Username = "alice";
  cfg.Trackers.Trackers["RTF"].Password = "pw";
  auto got = rtf.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "9");
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/test", "POST /api/login", "POST /api/upload"}));
  auto login = nlohmann::json::parse(site.Requests()[1].body);
  EXPECT_EQ(login, (nlohmann::json{{"username", "alice"}, {"password", "pw"}}));
  // The refused token must not travel with the login.
  EXPECT_FALSE(site.Requests()[1].HasHeader("Authorization"));
  EXPECT_EQ(site.Requests()[2].Header("Authorization"), "new-token");
  // Read from the database: the new token is stored without the spaces it arrived with.
  EXPECT_EQ(storedKey(), "new-token");
}

// Resolves the token directly, without an upload. The rows stop at successive points: no
// credentials to fall back on, a login status that is not accepted, a blank token, a body that
// cannot be decoded, and settings too incomplete to try.
TEST_F(RTFAdapterTest, TokenFailures) {
  struct Case {
    int testStatus;
    std::string key, user, password;
    int loginStatus;
    std::string loginBody;
    std::string error;
  };
  // The second row's login carries a token but answers 200, and it still fails.
  const Case cases[] = {
      {401, "k", "", "", 0, "", "trackers: RTF API key invalid and username/password not configured"},
      {401, "k", "u", "p", 200, "{\"token\":\"t\"}", "trackers: RTF API login failed status=200"},
      {401, "k", "u", "p", 201, "{\"token\":\"   \"}", "trackers: RTF API login response missing token"},
      {401, "k", "u", "p", 201, "<html>", "trackers: RTF decode API login response: "},
      {0, "", "u", "", 0, "", "trackers: RTF missing api_key or username/password"},
  };
  for (const Case& c : cases) {
    config::TrackerConfig tc = cfg.Trackers.Trackers["RTF"];
    tc.APIKey = c.key;
    tc.Username = c.user;
    tc.Password = c.password;
    // A status of 0 means the row sets no reply for that route.
    if (c.testStatus) site.Respond("GET", "/api/test", FakeResponse::Text("", c.testStatus));
    if (c.loginStatus) site.Respond("POST", "/api/login", FakeResponse::Text(c.loginBody, c.loginStatus));
    auto st = ResolveSessionForTrackerAuthLogin(ctx, tc, db, {});
    ASSERT_FALSE(st) << c.error;
    // Only the start is compared, because a decoding failure adds the parser's own words.
    EXPECT_TRUE(strings::HasPrefix(st.error().Message(), c.error)) << st.error().Message();
  }
  // A hostile login answer is read for its token alone, and never past its cap.
  {
    config::TrackerConfig tc = cfg.Trackers.Trackers["RTF"];
    tc.Username = "u";
    tc.Password = "p";
    // The token is refused so that each call goes on to the login, whose replies are under test.
    site.Respond("GET", "/api/test", FakeResponse::Text("", 401));
    commonhttp::testhostile::ExpectHostileRepliesRefused(
        site, "POST", "/api/login", kTokenReplyLimit, 201,
        {"trackers: RTF decode API login response: ",
         "trackers: RTF decode API login response: line 1, column 80001: exceeded max depth",
         "trackers: RTF API login response missing token"},
        [&] { return ResolveSessionForTrackerAuthLogin(ctx, tc, db, {}); });
  }
  // A blank key with credentials logs in straight away; a blank database path fails the account
  // check but only warns in an upload.
  size_t before = site.Requests().size();
  site.Respond("POST", "/api/login", FakeResponse::JSON("{\"token\":\"fresh\"}", 201));
  config::TrackerConfig tc = cfg.Trackers.Trackers["RTF"];
  tc.APIKey = "";
  tc.Username = "u";
  tc.Password = "p";
  // The login succeeds and only the storing fails, so the account check reports an error although
  // one request was made and answered.
  auto blankDB = ResolveSessionForTrackerAuthLogin(ctx, tc, " ", {});
  ASSERT_FALSE(blankDB);
  EXPECT_EQ(blankDB.error().Message(), "trackers: RTF persist refreshed API key: db path not configured");
  EXPECT_EQ(site.Requests().size() - before, 1u) << "no token test for a blank key";
  UploadRequest r = request();
  r.TrackerConfig = tc;
  r.AppConfig.MainSettings.DBPath = "";
  auto token = resolveAPIKey(ctx, r);
  // The upload path gets the new token although it could not be stored, and the logger carries the
  // reason as a warning.
  ASSERT_TRUE(token);
  EXPECT_EQ(*token, "fresh");
  EXPECT_TRUE(logger->Has(
      "WARN trackers: RTF failed to persist refreshed API key: trackers: RTF persist refreshed API key: db path not "
      "configured"));
}

// Each row draws the error text from a different place: the status when the body is empty, the
// body itself, its "message", or the wording for a missing id.
TEST_F(RTFAdapterTest, RefusalsAndMissingIDs) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // A 200 is refused by its status even with "error" false. A 201 that is not JSON has nothing in
  // it that refuses, so it is reported as a success without an id.
  const Case cases[] = {
      {200, "", "trackers: RTF upload failed with status 200"},
      {200, "{\"error\":false}", "trackers: RTF {\"error\":false}"},
      {201, "{\"error\":true,\"message\":\"Dupe\"}", "trackers: RTF Dupe"},
      {422, "{\"errors\":{\"name\":[\"taken\"]}}", "trackers: RTF "},
      {201, "{\"error\":false,\"torrent\":{\"id\":null}}", "trackers: RTF upload succeeded but torrent id missing"},
      {201, "not json", "trackers: RTF upload succeeded but torrent id missing"},
  };
  for (const Case& c : cases) {
    answer(c.body, c.status);
    auto got = rtf.Upload(ctx, request());
    ASSERT_FALSE(got) << c.body;
    // A prefix is enough: the 422 row does not pin how the nested error is worded.
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.error)) << got.error().Message();
    // The token was sent with each of these uploads and must not turn up in the message.
    EXPECT_FALSE(strings::Contains(got.error().Message(), "old-token"));
  }
  fs::path dirOf = fs::path(uploadTorrentCleanPath(db, meta)).parent_path();
  // Left by the refused rows, beside the release's own upload torrent; a reply that lacks only the
  // id writes no such file.
  EXPECT_TRUE(fs::exists(dirOf / "[RTF]upload_failure.json"));
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(RTFAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  // The status is 201 throughout, so a failure here comes from the body and not from the status.
  commonhttp::testhostile::ExpectHostileRepliesRefused(
      site, "POST", "/api/upload", commonhttp::kMaxJSONReplyBytes, 201,
      {"trackers: RTF read upload response: ", "trackers: RTF upload succeeded but torrent id missing",
       "trackers: RTF "},
      [&] { return rtf.Upload(ctx, request()); });
}

TEST_F(RTFAdapterTest, IneligibleReleasesAreBlockedBeforeTheTokenIsTested) {
  // The current year is past the cut-off year on whatever day the test runs, and without TMDB data
  // the year alone decides.
  meta.Release.Year = Time::Now().UTC().Year();
  auto got = rtf.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: RTF content must be at least 10 years old");
  // The same block that is an error for an upload is a normal dry-run entry with a status, and its
  // message lacks the tracker prefix.
  auto entry = rtf.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Status, "blocked");
  EXPECT_EQ(entry->Message, "content must be at least 10 years old");
  // These come from the shown copy of the body, where a boolean is a word and an empty list is a
  // pair of brackets.
  EXPECT_EQ(entry->Payload["isAnonymous"], "true");
  EXPECT_EQ(entry->Payload["screenshots"], "[]");
  EXPECT_EQ(entry->Endpoint, tracker.BaseURL() + "/api/upload");
  // Neither call may have reached the site, not even to test the token.
  EXPECT_TRUE(site.Requests().empty());
}

// Passing the time in lets the ten-year edge be checked to the day.
TEST(RTFValuesTest, EligibilityAtAFixedTime) {
  const Time now = Time::Date(2026, 2, 27, 12);  // cut-off 2016-03-01 12:00 (2016 is a leap year)
  struct Case {
    std::string genres, keywords, release, last, first;
    int64_t year;
    std::string reason;
  };
  // In turn: an adult genre, an adult word inside a longer keyword, the last day allowed and the
  // day after it, the last air date beating an older first one, an impossible date giving way to
  // the next, and the year alone. The final row has no date and no year, and passes.
  const Case cases[] = {
      {"Drama, Adult", "", "", "", "", 1990, std::string(kAdultContent)},
      {"Drama", "pornography", "", "", "", 1990, std::string(kAdultContent)},
      {"", "", "2016-03-01", "", "", 0, ""},
      {"", "", "2016-03-02", "", "", 0, std::string(kTooRecent)},
      {"", "", "", "2020-01-01", "1990-01-01", 0, std::string(kTooRecent)},
      {"", "", "2016-02-30", "", "1999-05-05", 0, ""},
      {"", "", "", "", "", 2016, ""},
      {"", "", "", "", "", 2017, std::string(kTooRecent)},
      {"", "", "", "", "", 0, ""},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    // TMDB data is present in each row, so an empty column tests a blank field and not missing
    // data.
    auto& tmdb = m.ExternalMetadata.TMDB.emplace();
    tmdb.Genres = c.genres;
    tmdb.Keywords = c.keywords;
    tmdb.ReleaseDate = c.release;
    tmdb.LastAirDate = c.last;
    tmdb.FirstAirDate = c.first;
    m.Release.Year = c.year;
    EXPECT_EQ(validateEligibility(m, now), c.reason) << c.genres << c.keywords << c.release << c.last << c.year;
  }
  api::PreparedMetadata tv;
  // Lower case on purpose: the category has to match without regard to case.
  tv.ExternalIDs.Category = "tv";
  EXPECT_EQ(resolveType(tv), "402");
  EXPECT_EQ(resolveType(api::PreparedMetadata{}), "401");
}

// A blank address falls back to the built-in one. Spaces and trailing slashes are cut from a
// configured address but its path stays, so /api/upload lands below /sub and does not replace it.
TEST(RTFValuesTest, URLsJoinBelowTheBase) {
  config::TrackerConfig tc;
  EXPECT_EQ(resolveBaseURL(tc), "https://retroflix.club");
  tc.URL = " https://rtf.example/sub/// ";
  EXPECT_EQ(resolveBaseURL(tc), "https://rtf.example/sub");
  EXPECT_EQ(*joinURL(resolveBaseURL(tc), "/api/upload"), "https://rtf.example/sub/api/upload");
  // The address is quoted in the error so that the user can see which setting is wrong.
  auto bad = joinURL("not a url", "/api/upload");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "trackers: RTF invalid base URL \"not a url\"");
}

// A refreshed key that cannot be stored says at which step the store stopped.
TEST(RTFValuesTest, PersistFailuresNameTheirStep) {
  pomex::testing::TempDir dir;
  const std::string empty = dir.Join("empty.sqlite").string();
  {
    // The block releases the repository before the cases open the same file. Its tables exist but
    // no settings were saved, which is what the second case needs.
    auto repo = db::OpenContext(Context::Background(), empty);
    ASSERT_TRUE(repo) << repo.error().Message();
    ASSERT_TRUE((*repo)->MigrateContext(Context::Background()));
  }
  // A directory stands where the database file should be, so opening it fails.
  fs::create_directories(dir.Join("folder.sqlite"));
  struct Case {
    std::string name;
    std::string db;
    std::string prefix;
    Error step;
  };
  const Case cases[] = {
      {"database cannot be opened", dir.Join("folder.sqlite").string(),
       "trackers: RTF persist refreshed API key open db: ", ErrStoredSettingsOpen},
      {"no settings stored", empty, "trackers: RTF persist refreshed API key load config: ", ErrStoredSettingsLoad},
  };
  for (const Case& c : cases) {
    Status st = persistRefreshedAPIKey(Context::Background(), c.db, "tok");
    ASSERT_FALSE(st) << c.name;
    EXPECT_TRUE(st.error().Message().starts_with(c.prefix)) << c.name << ": " << st.error().Message();
    // The search starts after the prefix: the new key must not appear in what the failing step
    // adds.
    EXPECT_EQ(st.error().Message().find("tok", c.prefix.size()), std::string::npos) << c.name;
    // The step can be told from the error value as well, without reading the text.
    EXPECT_TRUE(errors::Is(st.error(), c.step)) << c.name;
  }
  // A failed save keeps the plain wrap.
  SetTrackerSettingsWriter([](const Context&, std::string_view, std::string_view,
                              const TrackerSettingsChange&) -> Status { return Unexpected(errors::New("disk full")); });
  // The path need not exist, because the installed writer answers in place of the database.
  Status saved = persistRefreshedAPIKey(Context::Background(), "/some/db", "tok");
  // The writer stays installed until it is replaced, so it is removed before the ASSERT, which
  // could leave the test early and let it reach later ones.
  SetTrackerSettingsWriter(nullptr);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "trackers: RTF persist refreshed API key: disk full");
}

// The writer receives the tracker's name and a function that makes the change, not the key itself.
// Applying that function to an empty configuration shows what would be stored, here the key
// without its spaces.
TEST(RTFValuesTest, AnInstalledSettingsWriterIsUsed) {
  std::string seenTracker;
  config::TrackerConfig changed;
  SetTrackerSettingsWriter([&](const Context&, std::string_view, std::string_view tracker,
                               const TrackerSettingsChange& change) -> Status {
    seenTracker = tracker;
    change(changed);
    return OkStatus();
  });
  EXPECT_TRUE(persistRefreshedAPIKey(Context::Background(), "/some/db", " tok "));
  // The writer holds this test's locals by reference and must be gone before they are.
  SetTrackerSettingsWriter(nullptr);
  EXPECT_EQ(seenTracker, "RTF");
  EXPECT_EQ(changed.APIKey, "tok");
}

}  // namespace
}  // namespace pomex::trackers::impl::rtf
