// The TL adapter against a loopback TL site: the announce-key API and the web form with the
// stored cookies.
#include "trackers/impl/tl/adapter.h"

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

namespace pomex::trackers::impl::tl {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

constexpr const char* kPasskey = "0123456789abcdef";

// Each test gets its own temporary directory, database and loopback site. Tests adjust cfg and
// meta first and then call request(), which copies both.
class TLAdapterTest : public ::testing::Test {
 protected:
  // The schema is migrated and the connection closed again, because the adapter is given just the
  // database path.
  void SetUp() override {
    db = dir.Join("db.sqlite").string();
    auto repo = db::OpenContext(ctx, db);
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx));
    ASSERT_TRUE((*repo)->Close());
    cfg.MainSettings.DBPath = db;
    config::TrackerConfig& tc = cfg.Trackers.Trackers["TL"];
    tc.URL = tracker.BaseURL();
    // The padding is deliberate: the tests expect the bare key in the form field and in the
    // announce address, which proves the trimming.
    tc.Passkey = std::string(" ") + kPasskey + " ";
    torrent = testfakes::BuildTorrent("Show.S01.mkv", std::string(20000, 't'));
    meta.SourcePath = dir.WriteFile("media/Show.S01.mkv", "x").string();
    meta.TorrentPath = dir.WriteFile("in/Show.torrent", torrent.bytes).string();
    meta.ReleaseName = "Show.S01.1080p.WEB-DL-GRP";
    meta.Release.Resolution = "1080p";
    meta.Type = "WEBDL";
    // A pack with both TVmaze and IMDb ids, so the tests can tell which reference is chosen; its
    // category is 27.
    meta.TVPack = true;
    meta.SeasonInt = 1;
    meta.ExternalIDs.TVmazeID = 82;
    meta.ExternalIDs.IMDBID = 944947;
  }
  // Copies the current settings and metadata, so a change made after this call doesn't reach the
  // request already built.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "TL";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["TL"];
    r.AppConfig = cfg;
    return r;
  }
  // A failed assertion in here ends this helper and not the calling test, which would go on
  // without cookies.
  void storeCookies() {
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, db, "TL", {{"tluid", "42"}, {"tlpass", "s3cret"}}));
  }
  // The folder of the release's cleaned torrent, where the failure artifact is expected as well.
  fs::path releaseDir() { return fs::path(uploadTorrentCleanPath(db, meta)).parent_path(); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::string db;
  pomex::testing::FakeTracker tracker;
  // A reference into tracker, so it must be declared after it: members are initialized in
  // declaration order.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  definition tl;
};

// A missing part gives a marker text, so a comparison fails with a readable message and no null
// pointer is followed.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// Follows one accepted and one refused API upload from the form fields to the files left on disk.
TEST_F(TLAdapterTest, APIUploadSendsThePasskeyAndWritesTheTrackerTorrent) {
  cfg.Trackers.Trackers["TL"].APIUpload = true;
  // The trailing newline checks that the body is trimmed before it is tested as a number.
  site.Respond("POST", std::string(kAPIUploadPath), FakeResponse::Text("240101\n"));
  auto got = tl.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  // The API identifies the uploader by passkey, so no cookie may be sent.
  EXPECT_FALSE(req->HasHeader("Cookie"));
  EXPECT_EQ(partText(*req, "announcekey"), kPasskey);
  EXPECT_EQ(partText(*req, "category"), "27");
  EXPECT_EQ(partText(*req, "nonscene"), "on");
  EXPECT_EQ(partText(*req, "tvmazeid"), "82");
  EXPECT_EQ(partText(*req, "tvmazetype"), "true");
  EXPECT_EQ(req->Part("imdb"), nullptr) << "a series sends its TVmaze id";
  // Anonymity is off by default here, and the API mode then omits the field altogether.
  EXPECT_EQ(req->Part("is_anonymous_upload"), nullptr);
  ASSERT_NE(req->Part("torrent"), nullptr);
  EXPECT_EQ(req->Part("torrent")->file_name, "Show.S01.1080p.WEB-DL-GRP.torrent");
  EXPECT_TRUE(strings::Contains(partText(*req, "description"), "Uploaded by pomex</a></div>"));

  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "240101");
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/torrent/240101");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  // Read back with libtorrent to check the file itself: the announce address holds the trimmed
  // passkey, and the comment is the new torrent's page.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], std::string(kAnnounceHost) + "/a/" + kPasskey + "/announce");
  EXPECT_EQ(written["source"], "TorrentLeech.org");
  EXPECT_EQ(written["comment"], t.TorrentURL);

  // A refusal arrives with status 200, so only the non-numeric body marks it. The upload must then
  // fail, quote the body and leave an artifact.
  site.Respond("POST", std::string(kAPIUploadPath), FakeResponse::Text("Invalid announce key"));
  auto refused = tl.Upload(ctx, request());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "trackers: TL upload failed status=200: Invalid announce key");
  EXPECT_TRUE(fs::exists(releaseDir() / "[TL]upload_failure.html"));
  // The message may be shown or logged, so the passkey must not be in it.
  EXPECT_FALSE(strings::Contains(refused.error().Message(), kPasskey));
}

TEST_F(TLAdapterTest, WebFormUsesTheStoredCookiesAndReadsTheRedirect) {
  storeCookies();
  cfg.Trackers.Trackers["TL"].ImgRehost = true;
  DescriptionAssets assets;
  // The blank link in the middle shows that the form's indexes close up: the third image must
  // become screenshots[1].
  for (std::string raw : {"https://i/1.png", "", "https://i/3.png"}) {
    api::ScreenshotImage s;
    s.RawURL = raw;
    assets.Screenshots.push_back(s);
  }
  // Stores a pointer to the local assets, which therefore have to outlive each upload made through
  // this lambda.
  auto withAssets = [&] {
    UploadRequest r = request();
    r.Assets = &assets;
    return r;
  };
  // The space after 987 checks that the Location header is trimmed before the id is cut from it.
  site.Respond("POST", std::string(kFormUploadPath),
               FakeResponse::Redirect(std::string(kSuccessPrefix) + "987 ", 302));
  auto got = tl.Upload(ctx, withAssets());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "987");
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_TRUE(strings::Contains(req->Header("Cookie"), "tlpass=s3cret"));
  EXPECT_EQ(partText(*req, "is_anonymous_upload"), "off");
  // The six-digit id 944947 is padded to seven digits in the link.
  EXPECT_EQ(partText(*req, "imdbURL"), "https://www.imdb.com/title/tt0944947");
  EXPECT_EQ(partText(*req, "tvMazeURL"), "https://www.tvmaze.com/shows/82");
  EXPECT_EQ(partText(*req, "screenshots[0]"), "https://i/1.png");
  EXPECT_EQ(partText(*req, "screenshots[1]"), "https://i/3.png");
  EXPECT_EQ(req->Part("screenshots[2]"), nullptr);
  EXPECT_EQ(req->Part("description"), nullptr) << "the description travels as the nfo file";
  ASSERT_NE(req->Part("nfo"), nullptr);
  EXPECT_EQ(req->Part("nfo")->file_name, "description.txt");
  EXPECT_EQ(req->Part("torrent")->file_name, "torrent.torrent");
  // A second recorded request would mean that the client went after the redirect and lost the id.
  EXPECT_EQ(site.Requests().size(), 1u) << "the redirect is not followed";

  // Two refusals that take different routes: the 302 has an accepted status but points to the
  // login page, so no id is found, while the 200 is not a success status for the form.
  for (auto [status, body, location] : {std::tuple{302, "", "/login.php"}, std::tuple{200, "<form>again</form>", ""}}) {
    // An empty location string starts with its terminator, which is zero, and so selects the plain
    // text reply.
    FakeResponse r = location[0] ? FakeResponse::Redirect(location, status) : FakeResponse::Text(body, status);
    site.Respond("POST", std::string(kFormUploadPath), r);
    auto refused = tl.Upload(ctx, withAssets());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(strings::HasPrefix(refused.error().Message(), Sprintf("trackers: TL upload failed status=%d", status)))
        << refused.error().Message();
  }
}

// Missing cookies stop the preparation, so the real upload and the dry run both fail and the site
// sees no request. In API mode the same setup passes.
TEST_F(TLAdapterTest, WebFormWithoutCookiesFailsBeforeAnyRequestWhileTheAPIDryRunNeedsNone) {
  EXPECT_FALSE(tl.Upload(ctx, request()));
  EXPECT_FALSE(tl.BuildUploadDryRun(ctx, request()));
  EXPECT_TRUE(site.Requests().empty());
  cfg.Trackers.Trackers["TL"].APIUpload = true;
  auto entry = tl.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->DescriptionGroup, "tl");
  EXPECT_EQ(entry->Endpoint, tracker.BaseURL() + "/torrents/upload/apiupload");
  // The API request has a single file; the description is among its fields.
  ASSERT_EQ(entry->Files.size(), 1u);
  EXPECT_EQ(entry->Files[0].Field, "torrent");
  EXPECT_TRUE(site.Requests().empty());
}

TEST(TLValuesTest, Categories) {
  struct Case {
    std::string type, source, disc, resolution, language, genre;
    bool series, pack, anime;
    std::string id;
  };
  // The rows pin the order of the tests in resolveCategory. Most differ from a neighbour in one
  // respect: "2160P" against "2160p" gives 14 against 47, and 1080p against 576p for the same HDTV
  // encode gives 32 against 26.
  const Case cases[] = {
      {"REMUX", "BluRay", "", "1080p", "", "", false, false, false, "13"},
      {"WEBDL", "WEB", "", "1080p", "", "", false, false, false, "37"},
      {"ENCODE", "HDTV", "", "1080p", "", "", false, false, false, "32"},
      {"ENCODE", "HDTV", "", "576p", "", "", false, false, false, "26"},
      {"", "", "", "1080p", "ja", "", true, false, true, "34"},
      {"", "", "", "1080p", "fr", "Documentary", false, false, false, "36"},
      {"", "", "", "1080p", "en", "Documentary", false, false, false, "29"},
      {"", "", "", "1080p", "de", "", true, true, false, "44"},
      {"ENCODE", "BluRay", "", "2160P", "", "", false, false, false, "14"},
      {"ENCODE", "BluRay", "", "2160p", "", "", false, false, false, "47"},
      {"", "", "DVD", "480p", "", "", false, false, false, "12"},
      {"DVDRIP", "", "", "480p", "", "", false, false, false, "11"},
      {"HDTV", "", "", "720p", "", "", false, false, false, "43"},
      {"", "", "", "720p", "", "", true, false, false, "32"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.Type = c.type;
    m.Source = c.source;
    m.DiscType = c.disc;
    m.Release.Resolution = c.resolution;
    m.Release.Genre = c.genre;
    // The TMDB record is created just for rows with a language, so the others also cover the case
    // of no record at all.
    if (!c.language.empty()) m.ExternalMetadata.TMDB.emplace().OriginalLanguage = c.language;
    // Season 1 alone marks a series; the pack flag is set separately, so a single episode and a
    // pack can be told apart.
    m.SeasonInt = c.series ? 1 : 0;
    m.TVPack = c.pack;
    m.Anime = c.anime;
    EXPECT_EQ(resolveCategory(m), c.id) << c.type << "/" << c.source << "/" << c.resolution << "/" << c.language;
  }
}

TEST(TLValuesTest, ScreenshotBlocksAndDescriptions) {
  config::Config cfg;
  api::PreparedMetadata m;
  DescriptionAssets none;
  // With no names at all the result is empty and not a placeholder.
  EXPECT_EQ(resolveName(m), "");
  m.SceneName = " Scene.Name-GRP ";
  m.ReleaseName = "Other";
  EXPECT_EQ(resolveName(m), "Scene.Name-GRP");
  // The three images cover a missing page link, a raw link used for want of ImgURL, and an odd
  // count. The first and third link to themselves, and the break comes after the second.
  std::vector<api::ScreenshotImage> images(3);
  images[0].ImgURL = "https://i/1";
  images[1].RawURL = "https://i/2";
  images[1].WebURL = "https://w/2";
  images[2].ImgURL = "https://i/3";
  EXPECT_EQ(screenshotBlock(images),
            "<center>  <a href=\"https://i/1\"><img src=\"https://i/1\" style=\"max-width: 350px;\"></a>  "
            "<a href=\"https://w/2\"><img src=\"https://i/2\" style=\"max-width: 350px;\"></a>  <br><br>  "
            "<a href=\"https://i/3\"><img src=\"https://i/3\" style=\"max-width: 350px;\"></a>  </center>");
  // The word final is special only in certain places in C++, so it is a legal variable name here.
  DescriptionAssets final;
  final.Final = true;
  final.Description = "  the group's own text  ";
  // Neither the project link nor any header may be added to final text; just the outer spaces go.
  EXPECT_EQ(buildDescription(m, cfg, nullptr, final), "the group's own text");
  cfg.Description.ScreenshotHeader = " [b]Screens[/b] ";
  EXPECT_TRUE(strings::Contains(buildDescription(m, cfg, nullptr, none), "[b]Screens[/b]"))
      << "the screenshot header stays without screenshots";
}

// Compares the payloads of two dry runs, before and after the AniList record is added.
TEST_F(TLAdapterTest, AnimeIDFieldComesFromAniList) {
  cfg.Trackers.Trackers["TL"].APIUpload = true;
  meta.Anime = true;
  meta.ExternalIDs.MALID = 5114;
  // Builds a new request on each call, so the later change to meta is picked up.
  auto fields = [&] { return tl.BuildUploadDryRun(ctx, request())->Payload; };
  auto withoutAniList = fields();
  EXPECT_EQ(withoutAniList.count("animeid"), 0u) << "a MAL id on AniList's address names another show";
  // With no AniList id, the anime is treated like any other pack and sends its TVmaze id.
  EXPECT_EQ(withoutAniList["tvmazeid"], "82");
  meta.ExternalMetadata.AniList.emplace().AniListID = 21;
  auto withAniList = fields();
  EXPECT_EQ(withAniList["animeid"], "https://anilist.co/anime/21");
  // The AniList link replaces the other references and is not sent beside them.
  EXPECT_EQ(withAniList.count("tvmazeid"), 0u);
  EXPECT_EQ(withAniList.count("imdb"), 0u);
}

}  // namespace
}  // namespace pomex::trackers::impl::tl
