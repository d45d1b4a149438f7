// The HDB adapter against a loopback HDB site with the stored cookies, and its id tables.
#include "trackers/impl/hdb/adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/test_site_download.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"
#include "web/url.h"

namespace pomex::trackers::impl::hdb {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The leak checks below search log lines and headers for this exact text, so it must not turn up
// in either by another way.
constexpr const char* kPasskey = "pass0123key";

// Gives each test its own directory, database, stored cookies and fake site, with metadata the
// adapter maps to category 2, codec 1 and medium 6. A test changes these members before it calls
// request(), or changes the request it got back.
class HDBAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = dir.Join("db.sqlite").string();
    auto repo = db::OpenContext(ctx, db);
    // The && keeps a failed open from being dereferenced; the assertion then stops the setup
    // there.
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx));
    ASSERT_TRUE((*repo)->Close());
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "HDB", {{"uid", "7"}, {"pass", "cookiepass"}}));
    cfg.MainSettings.DBPath = db;
    config::TrackerConfig& tc = cfg.Trackers.Trackers["HDB"];
    // The two extra slashes must be dropped by the adapter: the tests expect addresses such as
    // BaseURL() + "/upload/upload" with single slashes.
    tc.URL = tracker.BaseURL() + "//";
    tc.Username = "alice";
    // The padding has to be trimmed, since the download's query is compared with the bare
    // kPasskey.
    tc.Passkey = std::string(" ") + kPasskey + " ";
    torrent = testfakes::BuildTorrent("Show.S01E02.mkv", std::string(20000, 'h'));
    // The file's name matters more than its content: the personalised download is requested under
    // it, as /download.php/Show.S01E02.mkv.
    meta.SourcePath = dir.WriteFile("media/Show.S01E02.mkv", "x").string();
    meta.TorrentPath = dir.WriteFile("in/Show.torrent", torrent.bytes).string();
    meta.ReleaseName = "Show.S01E02.1080p.WEB-DL.H.264-GRP";
    meta.ExternalIDs.Category = "TV";
    meta.ExternalIDs.TVDBID = 81189;
    meta.ExternalIDs.IMDBID = 903747;
    // Just the season is set here, yet the form is expected to carry 1 for tvdb_episode as well.
    meta.SeasonInt = 1;
    meta.VideoCodec = "H.264";
    meta.Type = "WEBDL";
    // The space and line break around the word are there to be trimmed: the form's techinfo must
    // be plain "General".
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", " General \n").string();
    assets.Description = "Notes";
  }
  // Copies the members as they are at the call, so a test that changes meta between two uploads
  // gets the new values in the second. Assets is a pointer into the fixture, so the request must
  // not outlive the test.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "HDB";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["HDB"];
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Assets = &assets;
    return r;
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::string db;
  pomex::testing::FakeTracker tracker;
  // Bound to the server inside tracker, so it must stay declared after it: members are initialised
  // in declaration order.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  // Shared with each request, so a test can read the lines after the upload has returned.
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  DescriptionAssets assets;
  definition hdb;
};

// Gives a visible text for an absent part, so that a field that was not sent is not taken for one
// sent empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(HDBAdapterTest, PostsTheFormWithCookiesAndDownloadsThePersonalisedTorrent) {
  // The id 4242 is found in this redirect's address; it must come back as TorrentID and in the
  // download's query.
  site.Respond("POST", "/upload/upload", FakeResponse::Redirect("/details.php?id=4242&uploaded=1"));
  site.Respond("GET", "/details.php", FakeResponse::Text("<html>uploaded</html>"));
  tracker.TorrentDownload("/download.php/Show.S01E02.mkv");
  auto got = hdb.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const RecordedRequest& up = requests[0];
  EXPECT_EQ(up.path, "/upload/upload");
  EXPECT_TRUE(strings::Contains(up.Header("Cookie"), "pass=cookiepass"));
  EXPECT_EQ(up.Header("User-Agent"), "pomex");
  // The fields derived from the metadata: TV gives category 2, H.264 codec 1, WEBDL medium 6, and
  // the IMDb number 903747 is padded to seven digits, tt0903747.
  const std::map<std::string, std::string> want = {
      {"origin", "0"},         {"techinfo", "General"},
      {"name", "Show.S01E02.1080p.WEB-DL.H.264-GRP"},
      {"category", "2"},       {"codec", "1"},
      {"medium", "6"},         {"descr", "Notes"},
      {"tvdb", "81189"},       {"imdb", "https://www.imdb.com/title/tt0903747/"},
      {"tvdb_season", "1"},    {"tvdb_episode", "1"},
  };
  for (const auto& [k, v] : want) EXPECT_EQ(partText(up, k), v) << k;
  ASSERT_NE(up.Part("file"), nullptr);
  EXPECT_EQ(up.Part("file")->file_name, "Show.torrent");
  // Index 1 is the details page, fetched by following the upload's redirect, so the download is
  // the third request.
  const RecordedRequest& download = requests[2];
  EXPECT_EQ(download.path, "/download.php/Show.S01E02.mkv");
  EXPECT_EQ(download.QueryValue("id"), "4242");
  EXPECT_EQ(download.QueryValue("passkey"), kPasskey);
  EXPECT_TRUE(strings::Contains(download.Header("Cookie"), "uid=7"));
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "4242");
  EXPECT_EQ(t.TorrentURL, "");
  EXPECT_EQ(t.DownloadURL,
            tracker.BaseURL() + "/download.php/Show.S01E02.mkv?id=4242&passkey=" + std::string(kPasskey));
  // The saved file must hold the bytes the site served and not those of the torrent that was
  // uploaded.
  EXPECT_EQ(*files::ReadFile(t.TorrentPath, 1 << 20), pomex::testing::MinimalTorrentBytes());
}

// A cookie file kept from an older installation holds the browser's cookies of other sites beside
// the tracker's: the site receives its own cookies, on the upload and on the download, and nothing
// of the others.
TEST_F(HDBAdapterTest, AnOlderCookieFileGivesTheSiteItsOwnCookiesOnly) {
  // SetUp stored uid and pass for HDB. They have to go first, so that the text file is the source
  // of the cookies; a uid in the headers below would show they had stayed.
  ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "HDB", {}));
  const std::string host = web::ParseURL(tracker.BaseURL())->host;
  // Tab-separated cookie rows: domain, subdomain flag, path, secure flag, expiry, name, value. The
  // mail row is also named "pass", so choosing by name alone would pick up mailsecret.
  dir.WriteFile("cookies/HDB.txt", host +
                                       "\tFALSE\t/\tFALSE\t0\tpass\town\n"
                                       ".bank.example\tTRUE\t/\tTRUE\t0\tbank\tbanksecret\n"
                                       "mail.example\tFALSE\t/\tFALSE\t0\tpass\tmailsecret\n");
  site.Respond("POST", "/upload/upload", FakeResponse::Redirect("/details.php?id=4242&uploaded=1"));
  site.Respond("GET", "/details.php", FakeResponse::Text("<html>uploaded</html>"));
  tracker.TorrentDownload("/download.php/Show.S01E02.mkv");
  auto got = hdb.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto requests = site.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Compared as a whole and not searched, so one more cookie from another site fails the test.
  EXPECT_EQ(requests[0].Header("Cookie"), "pass=own");
  EXPECT_EQ(requests[2].Header("Cookie"), "pass=own");
}

// The personalised torrent the site returned survives the upload copy that the framework writes
// before every dry run or upload, and a retry the site turns away with a page linking another
// torrent.
TEST_F(HDBAdapterTest, TheSitesTorrentSurvivesADryRunAndARefusedRetry) {
  site.Respond("POST", "/upload/upload", FakeResponse::Redirect("/details.php?id=4242&uploaded=1"));
  site.Respond("GET", "/details.php", FakeResponse::Text("<html>uploaded</html>"));
  tracker.TorrentDownload("/download.php/Show.S01E02.mkv");
  auto first = hdb.Upload(ctx, request());
  ASSERT_TRUE(first) << first.error().Message();
  const std::string kept = first->UploadedTorrents.at(0).TorrentPath;
  // The site's torrent is named after the upload copy's stem plus ".hdb.torrent", which gives it a
  // path of its own beside the copy the framework rewrites.
  EXPECT_EQ(fs::path(kept).filename().string(),
            fs::path(uploadTorrentCleanPath(db, meta)).stem().string() + ".hdb.torrent");
  ASSERT_EQ(*files::ReadFile(kept, 1 << 20), pomex::testing::MinimalTorrentBytes());

  // Does the framework's step before an upload: it writes the upload copy and returns metadata
  // pointing to it. Taking that metadata over makes the dry run and the retry work from the copy.
  auto prepared = PrepareTrackerUploadTorrent(db, "HDB", meta, cfg.Trackers.Trackers["HDB"]);
  ASSERT_TRUE(prepared) << prepared.error().Message();
  EXPECT_NE(prepared->TorrentPath, kept);
  meta = *prepared;
  ASSERT_TRUE(hdb.BuildUploadDryRun(ctx, request()));
  // Takes the place of the redirect set above. The page has an id and uploaded=1, but in a link
  // within a 200 answer; reading 77 from it would turn a refusal into a success and could
  // overwrite the kept file.
  site.Respond("POST", "/upload/upload",
               FakeResponse::Text("<p>Dupe of <a href=\"/details.php?id=77&amp;uploaded=1\">this torrent</a></p>"));
  auto again = hdb.Upload(ctx, request());
  ASSERT_FALSE(again);
  EXPECT_TRUE(strings::Contains(again.error().Message(), "Dupe of")) << again.error().Message();
  EXPECT_EQ(*files::ReadFile(kept, 1 << 20), pomex::testing::MinimalTorrentBytes());
}

// The site has already accepted the upload when the download starts, so a failed download must
// leave the result a success and show up in the log.
TEST_F(HDBAdapterTest, ADownloadThatIsNotATorrentIsOnlyAWarning) {
  site.Respond("POST", "/upload/upload", FakeResponse::Redirect("/details.php?id=5&uploaded=1"));
  site.Respond("GET", "/details.php", FakeResponse::Text("ok"));
  struct Case {
    std::function<void()> arrange;
    std::string warning;  // the start of the line
  };
  // Three ways to fail, each at another step: an empty body at the payload check, a body that is
  // no torrent at the write, and a 404 at the status check.
  const Case cases[] = {
      {[this] { site.Respond("GET", "/download.php/Show.S01E02.mkv", FakeResponse::Text("")); },
       "WARN trackers: HDB torrent redownload failed: empty torrent response"},
      {[this] { tracker.TorrentDownload("/download.php/Show.S01E02.mkv", false); },
       "WARN trackers: HDB torrent redownload failed: trackers: HDB write torrent output: invalid torrent: "},
      {[this] { site.Respond("GET", "/download.php/Show.S01E02.mkv", FakeResponse::Text("gone", 404)); },
       "WARN trackers: HDB torrent redownload failed: status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    c.arrange();
    auto got = hdb.Upload(ctx, request());
    ASSERT_TRUE(got) << got.error().Message();
    // The result still names a path, but the refused bytes must not be left there.
    EXPECT_FALSE(fs::exists(got->UploadedTorrents.at(0).TorrentPath));
    // The logger keeps the lines of earlier cases too. That does no harm, as the three warnings
    // differ after "failed: " and one cannot stand in for another.
    const auto lines = logger->Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return strings::HasPrefix(line, c.warning); }));
  }
  // Looks through the lines of all three uploads, since the failing request's address has the
  // passkey in its query.
  for (const std::string& line : logger->Lines()) EXPECT_FALSE(strings::Contains(line, kPasskey)) << line;
}

// Each step of the personalised download fails in the site's words.
TEST(HDBDownloadTest, DownloadWords) {
  // The texts are those of kDownloadTexts without the "%w" and with the number filled in. An HTML
  // page passes the kNonEmpty check, so it is refused one step later and reported in the words of
  // the write.
  commonhttp::testdownload::ExpectSiteWords(
      kDownloadTexts,
      {
          .request_build = "trackers: HDB create personalized torrent request: ",
          .request = "trackers: HDB download personalized torrent: ",
          .status = "status 404",
          .other_success = "",
          .oversize = "trackers: HDB read personalized torrent response: torrent response exceeds 200 bytes",
          .empty = "empty torrent response",
          .html = "trackers: HDB write torrent output: invalid torrent: ",
          .output_dir = "trackers: HDB create torrent output dir: ",
          .write = "trackers: HDB write torrent output: ",
      });
}

// The download link holds the passkey and the site may send it on to a file host elsewhere:
// that host gets the torrent request and nothing of the passkey or the site's cookies.
TEST_F(HDBAdapterTest, ADownloadRedirectedToAnotherOriginLeaksNothing) {
  site.Respond("POST", "/upload/upload", FakeResponse::Redirect("/details.php?id=4242&uploaded=1"));
  site.Respond("GET", "/details.php", FakeResponse::Text("ok"));
  pomex::testing::FakeServer cdn;
  cdn.Respond("GET", "/t/4242.torrent", FakeResponse::Text(pomex::testing::MinimalTorrentBytes()));
  // Both kinds of redirect must behave alike: 307 keeps the method by definition, while 302 leaves
  // clients more freedom.
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    // Without this the last request could be the one left by the previous status.
    cdn.ClearRequests();
    // Cookies are matched by host and not by port, so the second server is reached under the name
    // localhost.
    site.Respond("GET", "/download.php/Show.S01E02.mkv",
                 FakeResponse::Redirect(cdn.URLWithHost("localhost", "/t/4242.torrent"), status));
    auto got = hdb.Upload(ctx, request());
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*files::ReadFile(got->UploadedTorrents.at(0).TorrentPath, 1 << 20),
              pomex::testing::MinimalTorrentBytes());
    auto arrived = cdn.LastRequest();
    ASSERT_TRUE(arrived);
    // Goes through all headers, not just Cookie: the passkey is in the redirecting address and
    // could travel on as the Referer.
    for (const auto& [name, value] : arrived->headers) {
      EXPECT_FALSE(strings::Contains(value, kPasskey)) << name << ": " << value;
      EXPECT_FALSE(strings::Contains(value, "cookiepass")) << name << ": " << value;
    }
    EXPECT_EQ(arrived->Header("Referer"), tracker.BaseURL() + "/");
  }
}

TEST_F(HDBAdapterTest, RefusalsAndChecks) {
  // Status 200 is no success here: without the redirect to a details page the upload counts as
  // refused. The error quotes the page's text with the tags removed, "Dupe!".
  site.Respond("POST", "/upload/upload", FakeResponse::Text("<html><body>Dupe!</body></html>", 200));
  auto refused = hdb.Upload(ctx, request());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "trackers: HDB upload failed status=200 url=" + tracker.BaseURL() + "/upload/upload: Dupe!");
  // Counted after the refused upload, so that the comparisons below cover just the local checks
  // and the dry run, which must not contact the site.
  size_t before = site.Requests().size();
  struct Case {
    std::function<void(UploadRequest&)> change;
    std::string error;
  };
  // A blank passkey counts as missing. One id of 0 is enough to refuse the form: x264 has no codec
  // id, while category 2 and medium 6 are fine.
  const Case cases[] = {
      {[](UploadRequest& r) { r.TrackerConfig.Passkey = "  "; }, "trackers: HDB missing username/passkey"},
      {[](UploadRequest& r) { r.Meta.VideoCodec = "x264"; }, "trackers: HDB mapping failed category=2 codec=0 medium=6"},
      {[](UploadRequest& r) {
         // The source file made in SetUp exists, so both paths are replaced here.
         r.Meta.TorrentPath = "";
         r.Meta.SourcePath = "/nowhere/x.mkv";
       },
       "trackers: HDB torrent file not found"},
  };
  for (const Case& c : cases) {
    // A new request for each case, so that one case's change does not cause the next one's error.
    UploadRequest r = request();
    c.change(r);
    auto got = hdb.Upload(ctx, r);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().Message(), c.error);
  }
  EXPECT_EQ(site.Requests().size(), before);
  auto entry = hdb.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Endpoint, tracker.BaseURL() + "/upload/upload");
  EXPECT_EQ(entry->Payload["medium"], "6");
  EXPECT_EQ(entry->DescriptionGroup, "hdb");
  EXPECT_EQ(site.Requests().size(), before);
}

// Checks the id tables without a site, mostly where two fields disagree or where a word is known
// but has no id.
TEST(HDBValuesTest, CategoryCodecMediumAndTV) {
  api::PreparedMetadata m;
  m.DarodIrarCategory = "tv";
  EXPECT_EQ(hdbCategoryID(m), 2);
  // The release's own category does not count for the form's id, which stays 0, but
  // isHDBTVCategory does accept it.
  api::PreparedMetadata releaseOnly;
  releaseOnly.Release.Category = "TV";
  EXPECT_EQ(hdbCategoryID(releaseOnly), 0);
  EXPECT_TRUE(isHDBTVCategory(releaseOnly));
  // The reverse: the external category decides the id, 2, while the release's MOVIE makes
  // isHDBTVCategory false.
  api::PreparedMetadata mixed;
  mixed.ExternalIDs.Category = "TV";
  mixed.Release.Category = "MOVIE";
  EXPECT_EQ(hdbCategoryID(mixed), 2);
  EXPECT_FALSE(isHDBTVCategory(mixed));
  api::PreparedMetadata doc;
  doc.ExternalMetadata.TMDB.emplace().Genres = "Documentary";
  EXPECT_EQ(hdbCategoryID(doc), 3);
  // A music video needs both the type and the genre: with Drama in place of Music the same entry
  // falls back to 0.
  api::PreparedMetadata music;
  music.ExternalMetadata.IMDB.emplace().Type = "Music Video";
  music.ExternalMetadata.IMDB->Genres = "Music";
  EXPECT_EQ(hdbCategoryID(music), 4);
  music.ExternalMetadata.IMDB->Genres = "Drama";
  EXPECT_EQ(hdbCategoryID(music), 0);

  struct Case {
    std::string codec, encode;
    int id;
  };
  // The codec may come from either field, and letter case does not matter. x264 gives 0 and is not
  // treated as H.264, which has id 1.
  for (const Case& c : {Case{"h.265", "", 5}, Case{"", "x264", 0}, Case{"", "XviD", 4}, Case{"VC-1", "", 3}}) {
    api::PreparedMetadata v;
    v.VideoCodec = c.codec;
    v.VideoEncode = c.encode;
    EXPECT_EQ(hdbCodecID(v), c.id) << c.codec << c.encode;
  }

  // A row holds the inputs, then the word expected from resolveHDBType and the id expected from
  // hdbMediumID.
  struct Medium {
    std::string type, source, disc, path, resolution;
    bool encodeSettings;
    std::string word;
    int id;
  };
  // The word alone does not settle the id: DISC is 0 for a DVD and 1 for BDMV, and HDTV is 3 with
  // encode settings and 4 without. MOVIE is a category, so it is passed over and the resolution
  // makes it ENCODE.
  const Medium media[] = {
      {"", "WEB-DL", "", "", "", false, "WEBDL", 6},   {"", "", "DVD", "", "", false, "DISC", 0},
      {"MOVIE", "", "", "", "1080p", false, "ENCODE", 3}, {"HDTV", "", "", "", "", true, "HDTV", 3},
      {"HDTV", "", "", "", "", false, "HDTV", 4},       {"", "", "", "/x/Film.DVDRip-GRP/f.avi", "", false, "DVDRIP", 0},
      {"", "", "", "", "720p", false, "ENCODE", 3},     {"", "", "BDMV", "", "", false, "DISC", 1},
  };
  for (const Medium& c : media) {
    api::PreparedMetadata v;
    v.Type = c.type;
    v.Source = c.source;
    v.DiscType = c.disc;
    v.SourcePath = c.path;
    v.Release.Resolution = c.resolution;
    v.HasEncodeSettings = c.encodeSettings;
    EXPECT_EQ(resolveHDBType(v), c.word) << c.type << c.source << c.disc << c.path;
    EXPECT_EQ(hdbMediumID(v), c.id) << c.type << c.source << c.disc << c.path;
  }
  // "/" has no file name to offer, so "download" takes its place; the upload address is cut back
  // to the site's root.
  api::PreparedMetadata link;
  link.SourcePath = "/";
  EXPECT_EQ(buildHDBDownloadURL("https://h.example/upload/upload", "1", "k", link),
            "https://h.example/download.php/download?id=1&passkey=k");
  EXPECT_EQ(buildHDBDownloadURL("https://h.example/upload/upload", "1", " ", link), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::hdb
