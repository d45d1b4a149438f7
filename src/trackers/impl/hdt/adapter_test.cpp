// The HDT adapter against a loopback HDT site: the token page, the form with the stored cookies
// and the reply rules.
#include "trackers/impl/hdt/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "authmaterial/authmaterial.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::hdt {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

constexpr const char* kTokenPage = R"(<form><input type="hidden" name="csrfToken" value=" tok123 "></form>)";

class HDTAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = dir.Join("db.sqlite").string();
    auto repo = db::OpenContext(ctx, db);
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx));
    ASSERT_TRUE((*repo)->Close());
    cfg.MainSettings.DBPath = db;
    torrent = testfakes::BuildTorrent("Movie.mkv", std::string(20000, 't'));
    meta.SourcePath = dir.WriteFile("media/Movie.mkv", "x").string();
    dir.WriteFile("media/Movie.nfo", "the nfo");
    meta.TorrentPath = dir.WriteFile("in/Movie.torrent", torrent.bytes).string();
    meta.ReleaseName = "Movie 2020 1080p BluRay REMUX DV HDR DTS-HD MA 5.1-GRP";
    meta.Release.Resolution = "1080p";
    meta.Type = "REMUX";
    meta.HDR = "DV HDR";
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 133093;
  }
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "HDT";
    r.Meta = meta;
    r.TrackerConfig = tc;
    r.AppConfig = cfg;
    return r;
  }
  void storeCookies() {
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "HDT", {{"uid", "7"}, {"pass", "s3cret"}}));
  }
  Result<api::UploadSummary> upload() { return uploadTo(ctx, request(), tracker.BaseURL()); }
  fs::path releaseDir() { return fs::path(uploadTorrentCleanPath(db, meta)).parent_path(); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::string db;
  pomex::testing::FakeTracker tracker;
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  config::TrackerConfig tc;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
};

std::string hdtPart(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(HDTAdapterTest, MovieUploadSendsTheTokenCookiesAndFormAndWritesTheTrackerTorrent) {
  storeCookies();
  tc.AnnounceURL = " https://tracker.example/announce/abc ";
  site.Respond("GET", "/upload.php", FakeResponse::Text(kTokenPage));
  site.Respond("POST", "/upload.php", FakeResponse::Redirect("/details.php?id=ab12&uploaded=1", 302));
  site.Respond("GET", "/details.php*", FakeResponse::Text("<h1>Movie</h1>"));
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  auto reqs = site.Requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_TRUE(strings::Contains(reqs[0].Header("Cookie"), "pass=s3cret"));
  const RecordedRequest& post = reqs[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_TRUE(strings::Contains(post.Header("Cookie"), "pass=s3cret"));
  EXPECT_EQ(post.Header("User-Agent"), "pomex");
  EXPECT_EQ(hdtPart(post, "csrfToken"), "tok123");
  EXPECT_EQ(hdtPart(post, "filename"), "Movie 2020 1080p Blu-ray Remux DoVi HDR DTS-HD MA 5.1-GRP");
  EXPECT_EQ(hdtPart(post, "category"), "2");
  EXPECT_EQ(hdtPart(post, "season"), "false");
  EXPECT_EQ(hdtPart(post, "anonymous"), "false");
  EXPECT_EQ(hdtPart(post, "HDR10"), "true");
  EXPECT_EQ(hdtPart(post, "DolbyVision"), "true");
  EXPECT_EQ(post.Part("HDR10Plus"), nullptr);
  EXPECT_EQ(post.Part("3d"), nullptr);
  EXPECT_EQ(hdtPart(post, "infosite"), "https://www.imdb.com/title/tt0133093/");
  EXPECT_TRUE(strings::Contains(hdtPart(post, "info"), "Uploaded by pomex[/size][/url][/right]"));
  ASSERT_NE(post.Part("torrent"), nullptr);
  EXPECT_EQ(post.Part("torrent")->file_name, fs::path(uploadTorrentCleanPath(db, meta)).filename().string());
  ASSERT_NE(post.Part("nfos"), nullptr);
  EXPECT_EQ(post.Part("nfos")->file_name, "Movie.nfo");
  EXPECT_EQ(post.Part("nfos")->content, "the nfo");

  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "ab12");
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/details.php?id=ab12&uploaded=1")
      << "the redirect's address, query kept";
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], "https://tracker.example/announce/abc");
  EXPECT_EQ(written["source"], std::string(kTorrentSource));
  EXPECT_EQ(written["comment"], t.TorrentURL);
}

TEST_F(HDTAdapterTest, EpisodeSuccessTextWithoutIDAndIDInThePage) {
  storeCookies();
  meta.ExternalIDs.Category = "TV";
  meta.TVPack = true;
  meta.Type = "WEBDL";
  meta.HDR = "HDR10+";
  meta.Audio = "DD+ 5.1";
  meta.ReleaseName = "Show S01 1080p WEB-DL DD+ 5.1 H.264-GRP";
  meta.ExternalMetadata.IMDB.emplace().IMDbURL = "";
  tc.Anon = true;
  site.Respond("GET", "/upload.php", FakeResponse::Text(kTokenPage));
  site.Respond("POST", "/upload.php", FakeResponse::Text("<p>Upload successful!</p>"));
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  auto post = site.LastRequest();
  ASSERT_TRUE(post);
  EXPECT_EQ(hdtPart(*post, "filename"), "Show S01 1080p WEB-DL DD+5.1 H.264-GRP");
  EXPECT_EQ(hdtPart(*post, "category"), "30");
  EXPECT_EQ(hdtPart(*post, "season"), "true");
  EXPECT_EQ(hdtPart(*post, "anonymous"), "true");
  EXPECT_EQ(hdtPart(*post, "HDR10Plus"), "true");
  EXPECT_EQ(hdtPart(*post, "HDR10"), "true");
  EXPECT_EQ(post->Part("DolbyVision"), nullptr);
  EXPECT_EQ(post->Part("infosite"), nullptr) << "an IMDb record without address gives none";
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "");
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/upload.php");
  EXPECT_EQ(t.TorrentPath, "") << "no announce setting, no tracker torrent";

  site.Respond("POST", "/upload.php", FakeResponse::Text(R"(<a href="details.php?id=99">new</a>)"));
  auto linked = upload();
  ASSERT_TRUE(linked) << linked.error().Message();
  EXPECT_EQ(linked->UploadedTorrents.at(0).TorrentID, "99");
  EXPECT_EQ(linked->UploadedTorrents.at(0).TorrentURL, tracker.BaseURL() + "/details.php?id=99");
}

TEST_F(HDTAdapterTest, RefusalsFailWithTheirArtifactAndNothingIsRecorded) {
  storeCookies();
  site.Respond("GET", "/upload.php", FakeResponse::Text(kTokenPage));
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {
      {200, "<html><body>Error: torrent already uploaded</body></html>"},
      {500, "<html>Internal error " + std::string(100000, 'x') + "</html>"},
      {403, "details.php?id=5 but forbidden"},
  };
  for (const Case& c : cases) {
    fs::remove(releaseDir() / "[HDT]upload_failure.html");
    site.Respond("POST", "/upload.php", FakeResponse::Text(c.body, c.status));
    auto got = upload();
    ASSERT_FALSE(got) << c.status;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), Sprintf("trackers: HDT upload failed status=%d", c.status)))
        << got.error().Message();
    ASSERT_TRUE(fs::exists(releaseDir() / "[HDT]upload_failure.html")) << c.status;
    EXPECT_LE(fs::file_size(releaseDir() / "[HDT]upload_failure.html"), size_t(kFailureBodyLimit));
  }
}

TEST_F(HDTAdapterTest, TokenPageProblemsStopBeforeThePost) {
  storeCookies();
  struct Case {
    FakeResponse page;
    std::string error;
  };
  const Case cases[] = {
      {FakeResponse::Text("<form>no token here</form>"), "trackers: HDT csrf token not found"},
      {FakeResponse::Text(kTokenPage, 500), ""},
      {FakeResponse::Text(std::string(kTokenPageLimit, ' ') + kTokenPage), "trackers: HDT csrf token not found"},
  };
  for (const Case& c : cases) {
    site.ClearRequests();
    site.Respond("GET", "/upload.php", c.page);
    site.Respond("POST", "/upload.php", FakeResponse::Text("Upload successful!"));
    auto got = upload();
    if (c.error.empty()) {
      EXPECT_TRUE(got) << "the page's status plays no part";
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
    for (const RecordedRequest& r : site.Requests()) EXPECT_NE(r.method, "POST");
  }
}

TEST_F(HDTAdapterTest, WithoutCookiesNothingIsSentAndDryRunShowsThePlaceholder) {
  EXPECT_FALSE(upload());
  EXPECT_FALSE(dryRunTo(ctx, request(), tracker.BaseURL()));
  EXPECT_TRUE(site.Requests().empty());
  storeCookies();
  auto entry = dryRunTo(ctx, request(), tracker.BaseURL());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_TRUE(site.Requests().empty()) << "a dry run fetches no token";
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->Message, "dry-run payload generated");
  EXPECT_EQ(entry->Payload["csrfToken"], "dry-run-token");
  EXPECT_EQ(entry->Endpoint, tracker.BaseURL() + "/upload.php");
  EXPECT_EQ(entry->DescriptionGroup, "hdt");
  ASSERT_EQ(entry->Files.size(), 1u);
  EXPECT_EQ(entry->Files[0].Field, "torrent");

  meta.Release.Resolution = " ";
  auto blocked = dryRunTo(ctx, request(), tracker.BaseURL());
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->Status, "blocked");
  EXPECT_EQ(blocked->Message, "missing resolution");
  site.Respond("GET", "/upload.php", FakeResponse::Text(kTokenPage));
  auto refused = upload();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "trackers: HDT missing resolution");
  for (const RecordedRequest& r : site.Requests()) EXPECT_NE(r.method, "POST");
}

TEST_F(HDTAdapterTest, AStalledSiteEndsWithTheCaller) {
  storeCookies();
  auto [caller, cancel] = WithCancel(ctx);
  auto stalled = [cancel = cancel](const RecordedRequest&) {
    cancel();
    FakeResponse r = FakeResponse::Text(kTokenPage);
    r.delay = std::chrono::seconds(30);
    return r;
  };
  site.Handle("GET", "/upload.php", stalled);
  auto got = uploadTo(caller, request(), tracker.BaseURL());
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: HDT token request: ")) << got.error().Message();
  for (const RecordedRequest& r : site.Requests()) EXPECT_NE(r.method, "POST");
}

TEST(HDTValuesTest, BaseURLs) {
  const std::pair<std::string, std::string> cases[] = {
      {"", std::string(kDefaultBaseURL)},
      {" http://hd.example/some/path/ ", "https://hd.example"},
      {"https://hd.example:8443/x?y=1", "https://hd.example:8443"},
      {"hd.example//", "hd.example"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(resolveBaseURL(in), want) << in;
}

TEST(HDTValuesTest, Names) {
  struct Case {
    std::string name, type, audio, want;
  };
  const Case cases[] = {
      {"Movie DD+ 5.1-GRP", "WEBDL", "DD+ 5.1", "Movie DD+5.1-GRP"},
      {"Movie DD+ 5.1-GRP", "REMUX", "DD+ 5.1", "Movie DD+ 5.1-GRP"},
      {"Movie 2160p DV HDR-GRP", "", "", "Movie 2160p DoVi HDR-GRP"},
      {"Movie 2160p DV", "", "", "Movie 2160p DV"},
      {"Movie 2160p HDR.DV HDR", "", "", "Movie 2160p HDR.DV HDR"},
      {" Title:  Part  Two ", "", "", "Title Part Two"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.ReleaseName = c.name;
    m.Type = c.type;
    m.Audio = c.audio;
    EXPECT_EQ(resolveName(m), c.want) << c.name;
  }
}

TEST(HDTValuesTest, Categories) {
  struct Case {
    std::string category, disc, type, uhd, resolution;
    int want;
  };
  const Case cases[] = {
      {"MOVIE", "", "REMUX", "UHD", "2160p", 71}, {"MOVIE", "", "REMUX", "", "2160p", 2},
      {"TV", "BDMV", "", "", "2160P", 59},        {"TV", "", "DISC", "", "2160p", 72},
      {"TV", "", "REMUX", "uhd", "2160p", 73},    {"tv", "", "ENCODE", "", "1080i", 30},
      {"TV", "", "WEBDL", "", "720p", 38},        {"TV", "", "WEBDL", "", "2160p", 65},
      {"", "BDMV", "", "", "1080p", 1},           {"MOVIE", "BDMV", "", "", "2160p", 70},
      {"MOVIE", "", "ENCODE", "", "2160p", 64},   {"MOVIE", "", "ENCODE", "", "1080p", 5},
      {"MOVIE", "", "ENCODE", "", "720p", 3},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.ExternalIDs.Category = c.category;
    m.DiscType = c.disc;
    m.Type = c.type;
    m.UHD = c.uhd;
    m.Release.Resolution = c.resolution;
    EXPECT_EQ(resolveCategoryID(m), c.want) << c.category << "/" << c.type << "/" << c.resolution;
  }
  api::PreparedMetadata fromReport;
  fromReport.DarodIrarCategory = " tv ";
  fromReport.Release.Resolution = "1080p";
  EXPECT_EQ(resolveCategoryID(fromReport), 30);
}

TEST(HDTValuesTest, ScreenshotsAndFinalDescriptions) {
  std::vector<api::ScreenshotImage> images(3);
  images[0].RawURL = " https://i/1.png ";
  images[0].ImgURL = "https://i/1t.png";
  images[1].ImgURL = "https://i/2t.png";
  images[2].RawURL = "https://i/3.png";
  EXPECT_EQ(screenshotBlock(images),
            "[center]<a href='https://i/1.png'><img src='https://i/1t.png' height=137></a>  "
            "<a href='https://i/3.png'><img src='' height=137></a> [/center]");
  images.erase(images.begin() + 2);
  images.erase(images.begin());
  EXPECT_EQ(screenshotBlock(images), "");

  config::Config cfg;
  api::PreparedMetadata m;
  DescriptionAssets final;
  final.Final = true;
  final.Description = "  the group's text  ";
  EXPECT_EQ(buildDescription(m, cfg, nullptr, final), "the group's text");
  m.EpisodeTitle = "Pilot";
  m.EpisodeOverview = " It begins. ";
  cfg.Description.ScreenshotHeader = " [b]Screens[/b] ";
  std::string text = buildDescription(m, cfg, nullptr, {});
  EXPECT_TRUE(strings::Contains(text, "[center]Pilot[/center]\n\n[center]It begins.[/center]")) << text;
  EXPECT_TRUE(strings::Contains(text, "[b]Screens[/b]"));
}

}  // namespace
}  // namespace pomex::trackers::impl::hdt
