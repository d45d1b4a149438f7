// The AvistaZ-family adapter against a loopback site of the family's web application.
#include "trackers/impl/avistaz/adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/test_site_download.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::avistaz {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The session page offers this value and every upload form is expected to send it back, so the
// tests compare against the constant itself.
constexpr const char* kToken = "csrf-tok-123";

// Builds the page a logged-in visitor gets. The session failure cases take it apart: the same body
// without the meta tag ends in "csrf token not found", and the whole page under status 500 counts
// as not logged in.
std::string sessionPage() {
  return std::string("<html><head><meta name=\"_token\" content=\"") + kToken +
         "\"></head><body>torrents</body></html>";
}

// Matches a part of a line, so callers need not know the prefix or the level the logger may put in
// front.
bool anyLineHas(testfakes::RecordingLogger& logger, std::string_view text) {
  for (const auto& l : logger.Lines())
    if (strings::Contains(l, text)) return true;
  return false;
}

// Each test gets its own database, media file, torrent and fake site, then changes meta or one
// route before calling the adapter. The handlers capture this and write to the counters and lists
// below, which the tests read once the upload returns.
class AvistaZAdapterTest : public ::testing::Test {
 protected:
  // The order matters: meta.SourcePath must be set before setImages, which stores the image
  // records under that path, and the repository must be open by then. A failed ASSERT here ends
  // SetUp and gtest skips the test body, but TearDown still runs.
  void SetUp() override {
    db = dir.Join("db.sqlite").string();
    cfg.MainSettings.DBPath = db;
    auto opened = db::OpenContext(ctx, db);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
    // Only AZ and CZ get cookies. The "no cookies stored" case uses PHD and relies on it having
    // none here.
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "AZ", {{"session", "s3cr3t"}}));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "CZ", {{"session", "s3cr3t"}}));

    content = std::string(40000, 'm');
    // The torrent is built from the same bytes that are written as the media file further down, so
    // the two describe one release.
    torrent = testfakes::BuildTorrent("Some.Film.mkv", content);
    meta.Release.Title = "Some Film";
    meta.Release.Year = 2019;
    meta.Release.Resolution = "1080p";
    meta.ExternalIDs.Category = "MOVIE";
    // Becomes the search term "tt0012345": the number is padded to seven digits behind "tt". The
    // key in mediaReplies must be spelled the same way.
    meta.ExternalIDs.IMDBID = 12345;
    meta.Type = "ENCODE";
    meta.Tag = "-GRP";
    meta.ReleaseName = "Some Film 2019 1080p BluRay x264-GRP";
    // The two spellings of English, "English" here and "en" for the subtitles, are both expected
    // as 45 in the final form, and "fre" as 52.
    meta.AudioLanguages = {"English", "fre"};
    meta.SubtitleLanguages = {"en"};
    // The spaces are deliberate: the final form must carry "abcdef" without them.
    meta.InfoHash = " abcdef ";
    meta.SourcePath = dir.WriteFile("media/Some.Film.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Some.Film.torrent", torrent.bytes).string();
    // The text ends in a newline, while the forms are expected to carry it without one.
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\nFormat : Matroska\n").string();
    meta.Trackers = {"AZ", "CZ"};
    meta.Options.KeepImages = true;
    // Four images, one more than a single movie takes, so a test can tell a limit of three from
    // sending whatever is stored.
    setImages({"/img/a.png", "/img/b.png", "/img/c.png", "/img/d.png"});

    guard = std::make_shared<commonhttp::PublicAddressGuard>();
    // The fake site listens on loopback, so that single address is allowed on the guard which
    // adapter() hands to the definition.
    guard->AllowForTest(web::IPPrefix::MustParse("127.0.0.1/32"));
    routes();
  }

  // The site as it answers a good upload; a case changes one route.
  void routes() {
    // Calling routes() again is how the table tests undo a case, so the switch, the upload counter
    // and both search lists start afresh too. The image counter matters most, as the image ids are
    // derived from it. Replies added to mediaReplies under other keys stay.
    failTwoImages = false;
    imageUploads = 0;
    searches.clear();
    requestTerms.clear();
    // Without the right cookie the answer is still status 200 and only the text says "Page Not
    // Found", so the adapter has to look at the body to notice a lost login.
    site.Handle("GET", "/torrents", [this](const RecordedRequest& r) {
      ++sessionChecks;
      if (!strings::Contains(r.Header("Cookie"), "session=s3cr3t")) return FakeResponse::Text("Page Not Found", 200);
      return FakeResponse::Text(sessionPage());
    });
    // Both media types share one handler and one reply table, keyed by search term alone. A term
    // without an entry gets a valid empty list, which means "not found" and not "failed".
    for (const char* type : {"/ajax/movies/1", "/ajax/movies/2"}) {
      site.Handle("GET", type, [this](const RecordedRequest& r) {
        searches.push_back(r.QueryValue("term"));
        auto it = mediaReplies.find(r.QueryValue("term"));
        return it == mediaReplies.end() ? FakeResponse::JSON(R"({"data":[]})") : it->second;
      });
    }
    // The first entry matches the IMDb id but has an empty id of its own, so it must be passed
    // over. The second matches in other letter case and has a numeric id, which the forms must
    // carry as the text 901.
    mediaReplies["tt0012345"] =
        FakeResponse::JSON(R"({"data":[{"id":"","imdb":"tt0012345"},{"id":901,"imdb":"TT0012345","tmdb":5}]})");
    site.Handle("GET", "/requests", [this](const RecordedRequest& r) {
      // The query is kept undecoded, so a test can check the order of the parameters and the
      // escaping as well as the values.
      requestTerms.push_back(r.raw_query);
      // Two links carry the class torrent-filename, one of them beside another class, and the
      // third does not. That gives the "matched 2 open request(s)" line in the movie test.
      return FakeResponse::Text(
          "<html><body><a class=\"x torrent-filename\">Some Film 1080p</a><a class=\"torrent-filename\"> Some "
          "Film 720p </a><a class=\"other\">no</a></body></html>");
    });
    // Knows one tag, and only by its lower-case, single-spaced name. Any other keyword gets a 404,
    // which must not stop the upload: the movie test sends "heist" and still succeeds.
    site.Handle("GET", "/ajax/tags", [](const RecordedRequest& r) {
      if (r.QueryValue("term") == "time travel")
        return FakeResponse::JSON(R"({"data":[{"tag":"Time Travel","id":77}]})");
      return FakeResponse::JSON(R"({"data":[]})", 404);
    });
    for (const char* p : {"/img/a.png", "/img/b.png", "/img/c.png", "/img/d.png", "/img/e.png"})
      site.Respond("GET", p, FakeResponse::Text(std::string("PNG:") + p));
    // The number goes up before the reply is chosen, so the ids run 1001, 1002, 1003 in upload
    // order and a refused image uses up a number as well.
    site.Handle("POST", "/ajax/image/upload", [this](const RecordedRequest& r) {
      ++imageUploads;
      const auto* file = r.Part("qqfilename");
      // With the switch on, b.png and c.png are refused. Of the four stored images only a.png and
      // d.png can then succeed, one short of the three required.
      if (file && (file->content == "b.png" || file->content == "c.png") && failTwoImages)
        return FakeResponse::JSON(R"({"success":false,"error":"bad"})");
      return FakeResponse::JSON(R"({"success":true,"imageId":)" + std::to_string(1000 + imageUploads) + "}");
    });
    // The movie route redirects to a full URL and the TV route to a bare path, so between them the
    // tests cover both forms of Location. The last path segment, 123 or 321, is the task id.
    site.Respond("POST", "/upload/movie", FakeResponse::Redirect(site.URL("/upload/movie/123")));
    site.Respond("POST", "/upload/tv", FakeResponse::Redirect("/upload/tv/321"));
    // The second step posts to the address the first one redirected to, and its own redirect names
    // the finished torrent.
    site.Respond("POST", "/upload/movie/123", FakeResponse::Redirect("/torrent/456"));
    site.Respond("POST", "/upload/tv/321", FakeResponse::Redirect("/torrent/789"));
    tracker.TorrentDownload("/download/torrent/456");
    tracker.TorrentDownload("/download/torrent/789");
  }
  void TearDown() override {
    // The pointer is still null when SetUp stopped before opening the database.
    if (repo) (void)repo->Close();
  }

  // Saves the list for AZ and CZ alike. A second call takes the place of the first: the TV test
  // stores five images after SetUp stored four and expects exactly five uploads. It returns void
  // because ASSERT_TRUE needs that.
  void setImages(const std::vector<std::string>& paths) {
    api::TrackerMetadata rec;
    rec.SourcePath = meta.SourcePath;
    rec.Tracker = "AZ";
    for (const auto& p : paths) rec.ImageURLs.push_back(site.URL(p));
    rec.UpdatedAt = Time::FromUnix(100);
    ASSERT_TRUE(repo->SaveTrackerMetadata(ctx, rec));
    rec.Tracker = "CZ";
    ASSERT_TRUE(repo->SaveTrackerMetadata(ctx, rec));
  }

  // Copies meta, the configuration and the current logger at the moment of the call, so a test
  // must change those fields first or assign them to the returned request.
  UploadRequest request(const std::string& id = "AZ") {
    UploadRequest r;
    r.Tracker = id;
    r.Meta = meta;
    // The trailing slash is there on purpose. The expected endpoints hold a single slash, so the
    // adapter has to drop this one before it appends a path.
    r.TrackerConfig.URL = site.BaseURL() + "/";
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Repo = repo;
    return r;
  }
  definition adapter(const std::string& id = "AZ") { return definition(siteFor(id), guard); }
  // Returns copies in the order the site received them. The path is compared whole and without the
  // query, so "/upload/movie" does not match "/upload/movie/123".
  std::vector<RecordedRequest> requestsTo(std::string_view method, std::string_view path) {
    std::vector<RecordedRequest> out;
    for (auto& r : site.Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the repository handle goes before
  // the temporary directory that holds its database file.
  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  // Refers into tracker and must therefore be declared after it.
  pomex::testing::FakeServer& site = tracker.Server();
  std::string db;
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  std::shared_ptr<commonhttp::PublicAddressGuard> guard;
  std::string content;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  std::map<std::string, FakeResponse> mediaReplies;
  std::vector<std::string> searches, requestTerms;
  int sessionChecks = 0, imageUploads = 0;
  bool failTwoImages = false;
};

// Follows one upload through the whole chain and checks what the site received at each step:
// session, media search, request search, task, images, final form and download. The values handed
// from step to step are the token, media code 901, task id 123 and torrent id 456.
TEST_F(AvistaZAdapterTest, UploadsAMovieStepByStep) {
  meta.ExternalMetadata.TMDB.emplace();
  // Three keywords but two distinct ones: the first two are equal once case and the double space
  // are evened out. The lookup count further down depends on this.
  meta.ExternalMetadata.TMDB->Keywords = "Time  Travel, time travel, heist";
  meta.PersonalRelease = true;
  auto got = adapter().Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();

  // Compares the whole list, so a needless title search after the hit would fail the test too.
  EXPECT_EQ(searches, (std::vector<std::string>{"tt0012345"})) << "the IMDb search found it";
  ASSERT_EQ(requestTerms.size(), 1u);
  EXPECT_EQ(requestTerms[0], "type=movie&search=Some+Film&condition=new");
  EXPECT_TRUE(anyLineHas(*logger, "trackers: AZ matched 2 open request(s)"));

  auto task = requestsTo("POST", "/upload/movie");
  ASSERT_EQ(task.size(), 1u);
  EXPECT_EQ(task[0].Header("Referer"), site.URL("/upload/movie"));
  EXPECT_EQ(task[0].Header("User-Agent"), "pomex");
  ASSERT_TRUE(task[0].Part("_token") && task[0].Part("movie_id") && task[0].Part("media_info"));
  EXPECT_EQ(task[0].Part("_token")->content, kToken);
  EXPECT_EQ(task[0].Part("type_id")->content, "1");
  EXPECT_EQ(task[0].Part("movie_id")->content, "901");
  EXPECT_EQ(task[0].Part("media_info")->content, "General\nFormat : Matroska");
  ASSERT_TRUE(task[0].Part("torrent_file"));
  EXPECT_EQ(task[0].Part("torrent_file")->file_name, "Some.Film.torrent");
  EXPECT_EQ(task[0].Part("torrent_file")->content, torrent.bytes);
  // The file has to be the last part of the multipart body, after all plain fields.
  EXPECT_EQ(task[0].parts.back().name, "torrent_file");

  EXPECT_EQ(imageUploads, 3) << "three screenshots are wanted for a release that is not a pack";
  // The images sit on the same host as the site here, yet fetching them must not send the session
  // cookie along.
  for (const auto& img : requestsTo("GET", "/img/a.png")) EXPECT_FALSE(img.HasHeader("Cookie"));

  auto final = requestsTo("POST", "/upload/movie/123");
  ASSERT_EQ(final.size(), 1u);
  const RecordedRequest& f = final[0];
  EXPECT_EQ(f.Header("Referer"), site.URL("/upload/movie/123"));
  // FormValues gives every value sent under a name, in order. That separates a field sent empty,
  // such as torrent_id with one empty string, from a field not sent at all. Of the two tags, 77
  // comes from the lookup, while the fake site never hands out 3773.
  const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
      {"_token", {kToken}},
      {"torrent_id", {""}},
      {"type_id", {"1"}},
      {"file_name", {"Some Film 2019 1080p BluRay x264-GRP"}},
      {"qqfile", {""}},
      {"rip_type_id", {"2"}},
      {"video_quality_id", {"3"}},
      {"video_resolution", {"1080p"}},
      {"movie_id", {"901"}},
      {"media_info", {"General\nFormat : Matroska"}},
      {"info_hash", {"abcdef"}},
      {"task_id", {"123"}},
      {"languages[]", {"45", "52"}},
      {"subtitles[]", {"45"}},
      {"tags[]", {"3773", "77"}},
      {"screenshots[]", {"1001", "1002", "1003"}},
  };
  for (const auto& [name, values] : want) EXPECT_EQ(f.FormValues(name), values) << name;
  // The request is not anonymous, so the field has to be absent and not sent as 0 or empty.
  EXPECT_FALSE(f.FormValues("anon_upload").size());
  EXPECT_TRUE(f.FormValues("tv_collection").empty());
  // Collects one name per value. A repeated name such as languages[] stands next to itself, which
  // is_sorted accepts.
  std::vector<std::string> names;
  for (const auto& [k, v] : f.form) names.push_back(k);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "fields go in byte order";
  EXPECT_EQ(requestsTo("GET", "/ajax/tags").size(), 2u) << "one lookup per distinct keyword";

  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const auto& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.Tracker, "AZ");
  EXPECT_EQ(t.TorrentID, "456");
  EXPECT_EQ(t.TorrentURL, site.URL("/torrent/456"));
  EXPECT_EQ(t.DownloadURL, site.URL("/download/torrent/456"));
  // The saved file is named after the directory it lies in, with the tracker in brackets in front.
  EXPECT_EQ(fs::path(t.TorrentPath).filename().string(),
            "[AZ] " + fs::path(t.TorrentPath).parent_path().filename().string() + ".torrent");
  // Reads at most 1 MiB, far more than the minimal torrent needs.
  auto saved = files::ReadFile(t.TorrentPath, size_t{1} << 20);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, pomex::testing::MinimalTorrentBytes());
  // One step after the other, each told as it starts.
  const auto lines = logger->Lines();
  // The iterator is carried over from step to step, so each search starts where the previous one
  // matched. A message logged too early is therefore not found, and the assertion names the step.
  auto at = lines.begin();
  for (const char* step : {"checking session", "looking up media", "creating upload task", "uploading screenshots",
                           "posting upload form", "downloading personalized torrent"}) {
    at = std::find_if(at, lines.end(),
                      [&](const std::string& l) { return strings::Contains(l, std::string("trackers: AZ ") + step); });
    ASSERT_NE(at, lines.end()) << step << " missing or out of order";
  }
}

// Covers what differs for a season pack: the TV paths, type 2, the season fields, the higher image
// limit, and an anonymous upload to a second site of the family.
TEST_F(AvistaZAdapterTest, UploadsATVSeasonPackOnCZ) {
  // Starts from the fixture's metadata and clears all external ids, so the TVDB id is the only one
  // left to search by. Release.Year stays 2019, and that is where the year in the expected file
  // name comes from.
  meta = [this] {
    api::PreparedMetadata m = meta;
    m.ExternalIDs = {};
    m.ExternalIDs.Category = "TV";
    m.ExternalIDs.TVDBID = 4242;
    m.Release.Title = "Show";
    m.SeasonInt = 2;
    m.EpisodeInt = 0;
    m.TVPack = true;
    m.ReleaseName = "Show S02 1080p WEB-DL x264-GRP";
    return m;
  }();
  // The id is a string here and a number in the movie reply. Both forms have to end up as plain
  // text in the form.
  mediaReplies["4242"] = FakeResponse::JSON(R"({"data":[{"id":"555","tvdb":4242}]})");
  setImages({"/img/a.png", "/img/b.png", "/img/c.png", "/img/d.png", "/img/e.png"});
  auto req = request("CZ");
  req.TrackerConfig.Anon = true;
  meta.Type = "WEBDL";
  // request() copied meta before Type was changed, so the new value has to be handed over again.
  req.Meta = meta;
  auto got = adapter("CZ").Upload(ctx, req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(searches, (std::vector<std::string>{"4242"}));
  EXPECT_EQ(requestTerms.at(0), "type=tv&search=Show&condition=new") << "a pack without an episode searches by title";
  auto task = requestsTo("POST", "/upload/tv");
  ASSERT_EQ(task.size(), 1u);
  EXPECT_EQ(task[0].Part("type_id")->content, "2");
  EXPECT_EQ(task[0].Part("movie_id")->content, "555");
  auto final = requestsTo("POST", "/upload/tv/321");
  ASSERT_EQ(final.size(), 1u);
  // Groups the fields by name so that the whole form is compared at once. Unlike the movie test,
  // this also fails on a field nobody expected.
  std::map<std::string, std::vector<std::string>> sent;
  for (const auto& [k, v] : final[0].form) sent[k].push_back(v);
  ASSERT_EQ(sent.count("description"), 1u);
  // Only the presence of the description is checked here. Its text would break the exact
  // comparison below.
  sent.erase("description");
  // The release name has no year, but the name sent reads "Show 2019 S02", so the year is inserted
  // after the title. No tags[] is expected, as this release sets no keywords.
  const std::map<std::string, std::vector<std::string>> want = {
      {"_token", {kToken}},
      {"torrent_id", {""}},
      {"type_id", {"2"}},
      {"file_name", {"Show 2019 S02 1080p WEB-DL x264-GRP"}},
      {"qqfile", {""}},
      {"rip_type_id", {"12"}},
      {"video_quality_id", {"3"}},
      {"video_resolution", {"1080p"}},
      {"movie_id", {"555"}},
      {"media_info", {"General\nFormat : Matroska"}},
      {"info_hash", {"abcdef"}},
      {"task_id", {"321"}},
      {"anon_upload", {"1"}},
      {"languages[]", {"45", "52"}},
      {"subtitles[]", {"45"}},
      {"screenshots[]", {"1001", "1002", "1003", "1004", "1005"}},  // a pack takes up to fifteen
      {"tv_collection", {"2"}},
      {"tv_season", {"2"}},
  };
  EXPECT_EQ(sent, want);
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "789");
  EXPECT_TRUE(strings::Contains(got->UploadedTorrents[0].TorrentPath, "[CZ] "));
}

// Whatever is wrong with the login, the upload has to end before a task exists on the site, and
// the dry run has to fail as well.
TEST_F(AvistaZAdapterTest, SessionFailuresStopBeforeAnyUpload) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string id;
    std::string want;
  };
  // The routes are not restored between cases. That works because each case after the first
  // replaces the same /torrents route. The last one puts 5000 spaces before a good page, which
  // pushes the token beyond the part that is read.
  const std::vector<Case> cases = {
      {"no cookies stored", [] {}, "PHD", "trackers: PHD cookies unavailable"},
      {"logged out", [this] { site.Respond("GET", "/torrents", FakeResponse::Text("<h1>Page not found</h1>")); }, "AZ",
       "trackers: AZ missing valid cookies"},
      {"server error", [this] { site.Respond("GET", "/torrents", FakeResponse::Text(sessionPage(), 500)); }, "AZ",
       "trackers: AZ missing valid cookies"},
      {"no token", [this] { site.Respond("GET", "/torrents", FakeResponse::Text("<html>torrents</html>")); }, "AZ",
       "trackers: AZ csrf token not found"},
      {"token past the session page cap",
       [this] { site.Respond("GET", "/torrents", FakeResponse::Text(std::string(5000, ' ') + sessionPage())); }, "AZ",
       "trackers: AZ csrf token not found"},
  };
  for (const auto& c : cases) {
    c.arrange();
    // Forgets earlier requests, so that the check for an empty list speaks about this case alone.
    site.ClearRequests();
    auto got = adapter(c.id).Upload(ctx, request(c.id));
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.want)) << c.name << ": " << got.error().Message();
    EXPECT_TRUE(requestsTo("POST", "/upload/movie").empty()) << c.name;
    auto dry = adapter(c.id).BuildUploadDryRun(ctx, request(c.id));
    EXPECT_FALSE(dry) << c.name;
  }
}

// Calls the lookup directly and checks three things per case: which terms were searched and in
// what order, the code found, and the error. The terms show when the lookup moves on to the title
// and when it gives up.
TEST_F(AvistaZAdapterTest, MediaLookupHitsAndMisses) {
  struct Case {
    std::string name;
    std::function<void(api::PreparedMetadata&)> arrange;
    std::vector<std::string> wantSearches;
    std::string wantCode;  // "" for missing
    std::string wantError;
  };
  // In the TMDB case the search for "5" finds nothing, and the title search returns two entries.
  // The one with tmdb "6" is passed over and the one with the number 5 gives code 2, so entries
  // found by title are still checked against the known id.
  const std::vector<Case> cases = {
      {"imdb hit, empty id passed over", [](auto&) {}, {"tt0012345"}, "901", ""},
      {"tmdb only, found by the title search",
       [this](api::PreparedMetadata& m) {
         m.ExternalIDs.IMDBID = 0;
         m.ExternalIDs.TMDBID = 5;
         mediaReplies["Some Film"] = FakeResponse::JSON(R"({"data":[{"id":"1","tmdb":"6"},{"id":"2","tmdb":5}]})");
       },
       {"5", "Some Film"},
       "2",
       ""},
      {"no ids: missing even with title entries",
       [](api::PreparedMetadata& m) { m.ExternalIDs.IMDBID = 0; },
       {"Some Film"},
       "",
       ""},
      {"imdb search fails",
       [this](api::PreparedMetadata& m) {
         // A second id is set to show that a failed search ends the lookup. Moving on to it would
         // add "5" to the recorded terms.
         m.ExternalIDs.TMDBID = 5;
         mediaReplies["tt0012345"] = FakeResponse::Text("oops", 500);
       },
       {"tt0012345"},
       "",
       "trackers: AZ media search by imdb failed: status 500"},
      {"reply past the cap",
       [this](api::PreparedMetadata&) {
         // Read whole, this would be a valid empty list. The padding alone is as long as the
         // limit, so the reply is 11 bytes over it and has to be reported as an error, not as
         // missing media.
         mediaReplies["tt0012345"] = FakeResponse::JSON("{\"data\":[" + std::string(kSearchReplyBytes, ' ') + "]}");
       },
       {"tt0012345"},
       "",
       "trackers: AZ media search by imdb failed: trackers: AZ decode media search response"},
      {"unsupported category",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "GAME"; },
       {},
       "",
       "trackers: AZ unsupported category"},
  };
  // One session serves all cases, as they differ only in metadata and search replies.
  auto s = newSession(ctx, db, nullptr, applyTrackerConfig(siteFor("AZ"), request().TrackerConfig));
  ASSERT_TRUE(s) << s.error().Message();
  for (const auto& c : cases) {
    api::PreparedMetadata m = meta;
    // A case may add or replace replies, so the table is put back right after the lookup and the
    // next case starts from the default.
    auto saved = mediaReplies;
    c.arrange(m);
    searches.clear();
    auto got = lookupMediaCode(ctx, *s, applyTrackerConfig(siteFor("AZ"), request().TrackerConfig), m);
    mediaReplies = saved;
    EXPECT_EQ(searches, c.wantSearches) << c.name;
    if (!c.wantError.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.wantError)) << c.name << ": " << got.error().Message();
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->first, c.wantCode) << c.name;
    // The second half of the result is the "missing" flag. It must be true exactly when no code
    // was found, and finding nothing is a result here, not an error.
    EXPECT_EQ(got->second, c.wantCode.empty()) << c.name;
  }
}

// Id 999 has no entry in the reply table and neither has the title, so the searches come back
// empty. The upload treats that as an error, while the dry run succeeds with status "blocked" and
// still lists the torrent file.
TEST_F(AvistaZAdapterTest, MissingMediaFailsTheUploadAndBlocksTheDryRun) {
  meta.ExternalIDs.IMDBID = 999;
  auto got = adapter().Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: AZ media missing from tracker database; add it on-site at " +
                                       site.BaseURL() + "/add/movie then retry");
  EXPECT_TRUE(requestsTo("POST", "/upload/movie").empty());

  auto dry = adapter().BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "blocked");
  EXPECT_EQ(dry->Message, "media missing from tracker database; add it on-site at " + site.BaseURL() + "/add/movie");
  ASSERT_EQ(dry->Files.size(), 1u);
  EXPECT_EQ(dry->Files[0].Field, "torrent_file");
  EXPECT_TRUE(dry->Files[0].Present);
}

TEST_F(AvistaZAdapterTest, DryRunBuildsTheFinalFormWithoutCreatingAnything) {
  auto dry = adapter().BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Tracker, "AZ");
  EXPECT_EQ(dry->Status, "ready");
  EXPECT_EQ(dry->Message, "dry-run payload generated");
  EXPECT_EQ(dry->DescriptionGroup, "azfamily");
  EXPECT_EQ(dry->ReleaseName, "Some Film 2019 1080p BluRay x264-GRP");
  EXPECT_EQ(dry->Endpoint, site.BaseURL() + "/upload/movie");
  EXPECT_EQ(dry->Payload["task_id"], "dry-run-task");
  EXPECT_EQ(dry->Payload["info_hash"], "dry-run-info-hash");
  EXPECT_EQ(dry->Payload["screenshots[]"], "dry-run-image-1,dry-run-image-2,dry-run-image-3");
  EXPECT_EQ(dry->Payload["movie_id"], "901");
  // The preview masks the token, so only its presence can be checked.
  EXPECT_NE(dry->Payload["_token"], "") << "present (masked by the preview)";
  ASSERT_EQ(dry->Files.size(), 1u);
  EXPECT_EQ(dry->Files[0].Path, meta.TorrentPath);
  EXPECT_TRUE(requestsTo("POST", "/upload/movie").empty());
  EXPECT_EQ(imageUploads, 0);
  EXPECT_TRUE(requestTerms.empty()) << "the dry run searches no requests";
}

// Every case fails before the site has confirmed a torrent, so each must give a plain error and
// not the "uploaded with warnings" kind, which would tell the caller that a torrent exists.
TEST_F(AvistaZAdapterTest, RefusalsAndRepliesWithoutIDsFail) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string want;
  };
  // Two redirects look almost right. "/upload/movie/123?step=2" does not count as a task address,
  // and going back to "/upload/movie/123" after the final form ends in a number but names no
  // torrent.
  const std::vector<Case> cases = {
      {"task refused with an HTML page",
       [this] { tracker.HTMLErrorPage("POST", "/upload/movie", 200, "Torrent already exists"); },
       "trackers: AZ task creation failed: trackers: AZ upload failed status=200"},
      {"task redirect without an id",
       [this] { site.Respond("POST", "/upload/movie", FakeResponse::Redirect("/upload/movie/123?step=2")); },
       "trackers: AZ task creation missing task id"},
      {"final form answered 200",
       [this] { tracker.HTMLErrorPage("POST", "/upload/movie/123", 200, "Invalid screenshots"); },
       "trackers: AZ upload failed status=200"},
      {"final redirect without a torrent id",
       [this] { site.Respond("POST", "/upload/movie/123", FakeResponse::Redirect("/upload/movie/123")); },
       "trackers: AZ upload failed: missing torrent id"},
      {"two screenshots only", [this] { failTwoImages = true; },
       "trackers: AZ image host returned fewer than 3 screenshots"},
  };
  for (const auto& c : cases) {
    c.arrange();
    site.ClearRequests();
    auto got = adapter().Upload(ctx, request());
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.want)) << c.name << ": " << got.error().Message();
    EXPECT_EQ(errors::As<commonhttp::UploadedWithWarnings>(got.error()), nullptr) << c.name;
    // Exactly one task per case: the flow got as far as creating it, and a later failure does not
    // start over.
    EXPECT_EQ(requestsTo("POST", "/upload/movie").size(), 1u) << c.name;
    // Restores the replaced route and switches the image refusals off again for the next case.
    routes();
  }
}

// By the time of the download the torrent already exists on the site. A failed download must
// therefore come back as a warning that still carries the torrent id, with no path and no file
// left on disk.
TEST_F(AvistaZAdapterTest, PersonalizedTorrentIsSavedOnlyWhenItIsATorrent) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;  // "" when saved
  };
  // Status 203 comes with real torrent bytes, so the status alone has to reject it. The login page
  // is the opposite case, where only the check of the content can tell.
  const std::vector<Case> cases = {
      {"redirect to the torrent is followed",
       [this] {
         site.Respond("GET", "/download/torrent/456", FakeResponse::Redirect("/files/456.torrent"));
         tracker.TorrentDownload("/files/456.torrent");
       },
       ""},
      {"a torrent with another 2xx status",
       [this] {
         site.Respond("GET", "/download/torrent/456", FakeResponse::Text(pomex::testing::MinimalTorrentBytes(), 203));
       },
       "trackers: AZ personalized torrent download: status 203"},
      {"login page served as a torrent", [this] { tracker.TorrentDownload("/download/torrent/456", false); },
       "trackers: AZ personalized torrent download: trackers: write personalized torrent: invalid torrent: "},
      {"forbidden", [this] { site.Respond("GET", "/download/torrent/456", FakeResponse::Text("no", 403)); },
       "trackers: AZ personalized torrent download: status 403"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto got = adapter().Upload(ctx, request());
    // Asks the same helper for the expected place, so the test can look for the file even when the
    // upload reports no path.
    auto path = resolveTrackerTorrentPath(db, "AZ", meta);
    ASSERT_TRUE(path);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentPath, *path);
      EXPECT_TRUE(fs::exists(*path)) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      const auto* warned = errors::As<commonhttp::UploadedWithWarnings>(got.error());
      ASSERT_NE(warned, nullptr) << c.name << ": the site holds the torrent; the links are kept";
      EXPECT_EQ(warned->summary().UploadedTorrents.at(0).TorrentID, "456");
      EXPECT_TRUE(warned->summary().UploadedTorrents.at(0).TorrentPath.empty());
      EXPECT_TRUE(strings::HasPrefix(warned->warning().Message(), c.error))
          << c.name << ": " << warned->warning().Message();
      EXPECT_FALSE(fs::exists(*path)) << c.name << ": nothing saved";
    }
    std::error_code ec;
    // The first case leaves a file behind, which would break the "nothing saved" check of the next
    // one. The error_code form does not throw when there is no file.
    fs::remove(*path, ec);
    routes();
  }
}

// Only a 200 is a torrent; each step fails in the family's words, which the upload prefixes with
// "trackers: <site> personalized torrent download: ".
TEST(AvistaZDownloadTest, DownloadWords) {
  // The empty body and the HTML page share one text because both get past the status check and
  // fail as invalid torrents.
  commonhttp::testdownload::ExpectSiteWords(
      kDownloadTexts,
      {
          .request_build = "trackers: personalized torrent request build: ",
          .request = "trackers: personalized torrent request: ",
          .status = "status 404",
          .other_success = "status 203",
          .oversize = "trackers: read personalized torrent response: torrent response exceeds 200 bytes",
          .empty = "trackers: write personalized torrent: invalid torrent: ",
          .html = "trackers: write personalized torrent: invalid torrent: ",
          .output_dir = "trackers: create personalized torrent dir: ",
          .write = "trackers: write personalized torrent: ",
      });
}

// Builds the description without an upload request, from metadata and repository alone. It must
// not contain image tags, although images are stored for this release.
TEST_F(AvistaZAdapterTest, DescriptionPreviewUsesTheSitesText) {
  DescriptionRequest req;
  req.Tracker = "AZ";
  req.Meta = meta;
  req.Repo = repo;
  auto got = adapter().BuildDescription(ctx, req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Group, "azfamily");
  EXPECT_FALSE(strings::Contains(got->Description, "[img]"));
  // Uses a context of its own, so that cancelling it leaves the fixture's context usable. A
  // cancelled call has to fail even though the same request has just succeeded.
  auto [c, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_FALSE(adapter().BuildDescription(c, req));
}

// The request search only informs: a failing requests page changes nothing and says nothing.
TEST_F(AvistaZAdapterTest, RequestSearchFailuresLeaveTheUploadAlone) {
  for (int status : {500, 404}) {
    // The body holds a link that would count as a match, so the test fails if the adapter ignores
    // the status and reads the page anyway.
    site.Respond("GET", "/requests", FakeResponse::Text("<a class=\"torrent-filename\">Some Film</a>", status));
    // A fresh logger for each status keeps lines from the previous round out of the check. It must
    // be set before request(), which copies the pointer.
    logger = std::make_shared<testfakes::RecordingLogger>();
    auto got = adapter().Upload(ctx, request());
    ASSERT_TRUE(got) << status << ": " << got.error().Message();
    EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "456");
    EXPECT_FALSE(anyLineHas(*logger, "open request")) << status;
    routes();
  }
}

// The form's file name is the adapter's upload name, reworked for the site (CZ names a release
// without a group), so the screen shows what each site gets.
TEST_F(AvistaZAdapterTest, DryRunSendsTheUploadName) {
  // No group tag, and a release name ending in a placeholder group, is the input where the sites
  // are expected to differ.
  meta.Tag = "";
  meta.ReleaseName = "Some Film 2019 1080p BluRay x264-NOGRP";
  for (const std::string id : {"AZ", "CZ"}) {
    auto dry = adapter(id).BuildUploadDryRun(ctx, request(id));
    ASSERT_TRUE(dry) << id << ": " << dry.error().Message();
    // Takes the expected name from UploadName itself, so the loop proves that the form and the
    // preview agree with it. The fixed text after the loop pins down what CZ makes of "-NOGRP".
    const std::string name = adapter(id).UploadName(meta, request(id).TrackerConfig);
    EXPECT_EQ(dry->Payload["file_name"], name) << id;
    EXPECT_EQ(dry->ReleaseName, name) << id;
  }
  EXPECT_EQ(adapter("CZ").UploadName(meta, {}), "Some Film 2019 1080p BluRay x264-NoGroup");
}

// A preview may be asked for before a torrent file exists. The file entry is then still listed,
// with an empty path and marked as not present, and the status stays "ready".
TEST_F(AvistaZAdapterTest, DryRunWithoutATorrentStillBuildsTheForm) {
  meta.TorrentPath = "";
  auto dry = adapter().BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "ready");
  EXPECT_EQ(dry->Payload["movie_id"], "901");
  ASSERT_EQ(dry->Files.size(), 1u);
  EXPECT_EQ(dry->Files[0].Field, "torrent_file");
  EXPECT_EQ(dry->Files[0].Path, "");
  EXPECT_FALSE(dry->Files[0].Present);
}

}  // namespace
}  // namespace pomex::trackers::impl::avistaz
