// The IS adapter against a loopback IS site.
#include "trackers/impl/is/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::is {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The torrent written after a successful upload must carry this address.
constexpr const char* kISAnnounce = "https://is.example/announce/abc";

// Runs the adapter against a loopback site, with a migrated database, a stored cookie and the
// release files in a temporary directory. The starting metadata describes an English 1080p film
// with a poster; each test changes what it needs and then calls request().
class ISAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    cfg.Trackers.Trackers["IS"].AnnounceURL = kISAnnounce;
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, "IS", {{"pass", "s"}}));

    // The same bytes go into the torrent and the media file, so the two agree.
    content = std::string(20000, 'i');
    torrent = testfakes::BuildTorrent("Film.2019.mkv", content);
    meta.ReleaseName = "Film Dubbed 2019 1080p BluRay x264-GRP";
    meta.Release.Resolution = "1080p";
    meta.ExternalIDs.Category = "movie";
    meta.ExternalIDs.IMDBID = 55;
    // Still English after trimming and lower-casing, which puts this 1080p film in category 16.
    meta.AudioLanguages = {" EN "};
    auto& tmdb = meta.ExternalMetadata.TMDB.emplace();
    tmdb.Poster = "https://image.example/p.jpg";
    tmdb.Overview = "A film.";
    tmdb.YouTube = "abc";
    meta.SourcePath = dir.WriteFile("media/Film.2019.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    // Answers the page that the redirect after an upload leads to.
    site.Server().Respond("GET", "/details.php", FakeResponse::Text("<html>details</html>"));
  }
  void TearDown() override {
    if (repo) (void)repo->Close();
  }
  // Copies meta and cfg as they stand, so a test must change them before this call.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "IS";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["IS"];
    r.AppConfig = cfg;
    r.Repo = repo;
    return r;
  }
  void answer(FakeResponse r) { site.Server().Respond("POST", "/upload.php", std::move(r)); }
  // Picks the form post out of the recorded requests, which also hold the details page when a
  // redirect was followed.
  std::optional<RecordedRequest> upload() {
    for (const auto& r : site.Requests())
      if (r.path == "/upload.php") return r;
    return std::nullopt;
  }
  // Ends in .html because isReplyRules sets that as the failure artifact; the file lies in the
  // same folder as the cleaned upload torrent.
  std::string failureArtifact() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[IS]upload_failure.html")
        .string();
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker site;
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::string content;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  // Must stay below site: members are built in the order they are declared, and this one needs the
  // fake site's address.
  definition is{site.BaseURL()};
};

// An absent part gives a marker text, so it cannot be mistaken for a field that was sent empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(ISAdapterTest, PostsTheMovieFormAndFollowsToTheDetails) {
  // The NFO does not share the media file's name; lying in the same folder is enough for it to be
  // sent.
  dir.WriteFile("media/Film.nfo", "nfo bytes");
  // The details page holds no link, so the ID can come only from the address the redirect ends at.
  // The capture stops at the ampersand and gives ab12CD.
  answer(FakeResponse::Redirect("/details.php?hash=ab12CD&uploaded=1"));
  auto got = is.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = upload();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Cookie"), "pass=s");
  // t_link belongs here because the category "movie" is compared without regard to case.
  const std::map<std::string, std::string> want = {
      {"UseNFOasDescr", "no"},
      {"nothingtopost", "1"},
      {"submit", "Upload Torrent"},
      {"message", "A film.\n\n[youtube]abc[/youtube]"},
      {"category", "16"},
      {"subject", "Film.2019.1080p.BluRay.x264-GRP"},
      {"t_image_url", "https://image.example/p.jpg"},
      {"anonymous", "no"},
      {"t_link", "https://www.imdb.com/title/tt0000055"},
  };
  size_t textParts = 0;
  for (const auto& p : req->parts) textParts += p.IsFile() ? 0 : 1;
  // Catches surplus text fields, which the check of each wanted key would let through.
  EXPECT_EQ(textParts, want.size());
  for (const auto& [k, v] : want) EXPECT_EQ(partText(*req, k), v) << k;
  // The files follow the nine text fields, so the torrent is part 9 and the NFO part 10, counted
  // from zero.
  ASSERT_EQ(req->parts.size(), want.size() + 2);
  EXPECT_EQ(req->parts[want.size()].name, "torrentfile");
  EXPECT_EQ(req->parts[want.size()].file_name, "Film.2019.1080p.BluRay.x264-GRP");
  EXPECT_EQ(req->parts[want.size() + 1].name, "nfofile");
  EXPECT_EQ(req->parts[want.size() + 1].file_name, "Film.nfo");
  EXPECT_EQ(req->parts[want.size() + 1].content, "nfo bytes");
  const auto& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "ab12CD");
  EXPECT_EQ(t.TorrentURL, site.URL("/details.php?hash=ab12CD"));
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  // Reads back the torrent written after the upload, which must name the configured announce and
  // the site's address as its source.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kISAnnounce);
  EXPECT_EQ(written["source"], site.BaseURL());
}

TEST_F(ISAdapterTest, TVEpisodeSendsNoLink) {
  meta.ExternalIDs.Category = "TV";
  meta.Release.Resolution = "720p";
  // No redirect here, so the final address names no torrent. The page holds both a link and a
  // success text; the link has to be tried first, or the upload would count but list no torrent.
  answer(FakeResponse::Text("<a href=\"download.php?id=777\">Download Torrent (SSL)</a>"));
  auto got = is.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = upload();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Part("t_link"), nullptr);
  EXPECT_EQ(partText(*req, "category"), "8");
  EXPECT_EQ(req->Part("nfofile"), nullptr) << "no NFO beside the release";
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "777");
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentURL, site.URL("/details.php?hash=777"));
}

TEST_F(ISAdapterTest, Judgements) {
  struct Case {
    std::string name;
    std::string finalURL, body;
    bool success;
    std::string id;
  };
  // Two links to C3 name one torrent, while links to C3 and D4 name none, and with no thank-you
  // text either that page fails. The duplicate row must fail although it holds exactly one link,
  // because the page says the upload was refused.
  const Case cases[] = {
      {"final address", "https://is/details.php?hash=ab12CD&uploaded=1", "", true, "ab12CD"},
      {"final address before the page", "https://is/details.php?hash=A1", "<a href=\"details.php?hash=B2\">x</a>", true,
       "A1"},
      {"one link", "https://is/upload.php", "<a href=\"download.php?id=777\">get</a>", true, "777"},
      {"one torrent linked twice", "https://is/upload.php",
       "<a href=\"details.php?hash=C3\">a</a><a href=\"/details.php?hash=C3&x=1\">b</a>", true, "C3"},
      {"links to different torrents", "https://is/upload.php",
       "<a href=\"details.php?hash=C3\">a</a><a href=\"details.php?hash=D4\">b</a>", false, ""},
      {"an id in the text only", "https://is/upload.php", "see details.php?hash=E5 later", false, ""},
      {"thank-you text", "https://is/upload.php", "<p>Thank you for uploading</p>", true, ""},
      {"a duplicate linking the torrent it clashed with", "https://is/upload.php",
       "<p>Torrent already uploaded: <a href=\"details.php?hash=F6\">it</a></p>", false, ""},
      {"thank-you text in lower case", "https://is/upload.php", "<p>thank you for uploading</p>", false, ""},
  };
  for (const Case& c : cases) {
    Judgement j = successfulUploadResponse(c.finalURL, c.body);
    EXPECT_EQ(j.success, c.success) << c.name;
    EXPECT_EQ(j.id, c.id) << c.name;
  }
}

// Judged a success with an empty ID: Uploaded is 1, but no torrent is listed, so the step after
// the upload returns before it writes a copy.
TEST_F(ISAdapterTest, ThanksWithoutAnIdWritesNoTorrent) {
  answer(FakeResponse::Text("<p>Thank you for uploading</p>"));
  auto got = is.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Uploaded, 1);
  EXPECT_TRUE(got->UploadedTorrents.empty());
  // The path can be worked out whether or not the file exists, so the check has to look on disk.
  EXPECT_FALSE(fs::exists(*ResolveTrackerTorrentArtifactPath(cfg.MainSettings.DBPath, "IS", meta)));
}

TEST_F(ISAdapterTest, Refusals) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string message;
  };
  // Each round adds 12 characters, so the loop stops at 70008, past the reply cap of 65536.
  std::string big;
  while (big.size() < 70000) big += "wrong field ";
  // 404 lies outside the accepted range of 200 to 399, so the link on that page must not turn it
  // into a success. The second row has a good status and fails on its content, which the message
  // then quotes.
  const Case cases[] = {
      {"404 with a link", FakeResponse::Text("<a href=\"details.php?hash=A1\">x</a>", 404),
       "trackers: IS upload failed status=404"},
      {"form again", FakeResponse::Text("<html>You must fill in all fields</html>"),
       "trackers: IS upload failed status=200: You must fill in all fields"},
      {"page past the cap", FakeResponse::Text(big, 500), "trackers: IS upload failed status=500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a page left by the row before would satisfy the read below even if nothing new
    // was written.
    fs::remove(failureArtifact());
    answer(c.reply);
    auto got = is.Upload(ctx, request());
    ASSERT_FALSE(got);
    // Compares only the beginning, as text from the page may follow.
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.message)) << got.error().Message();
    // The read limit of 1 MiB lies well above the reply cap, so a page saved beyond the cap would
    // show up in the size check.
    auto artifact = files::ReadFile(failureArtifact(), 1 << 20);
    ASSERT_TRUE(artifact);
    EXPECT_LE(artifact->size(), static_cast<size_t>(kReplyLimit));
  }
}

// The IMDb cover does not help: the TMDB record is present, so its blank poster decides.
TEST_F(ISAdapterTest, MissingPosterBlocks) {
  meta.ExternalMetadata.TMDB->Poster = "";
  meta.ExternalMetadata.IMDB.emplace().Cover = "https://image.example/cover.jpg";
  // The dry run succeeds and reports the block as its status, while the real upload below turns
  // the same reason into an error.
  auto dry = is.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "blocked");
  EXPECT_EQ(dry->Message, "missing poster URL");
  auto got = is.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: IS missing poster URL");
  // Covers both runs: neither may have contacted the site.
  EXPECT_TRUE(site.Requests().empty());
}

TEST_F(ISAdapterTest, StalledSiteEndsWithTheContext) {
  auto stall = site.Stall("POST", "/upload.php");
  auto [cctx, cancel] = WithCancel(ctx);
  // Runs on another thread because the upload stays in the stalled POST until it is cancelled. The
  // other captures are references, which up.get() keeps valid by waiting for the thread before the
  // test ends.
  auto up = std::async(std::launch::async, [&, c = cctx] { return is.Upload(c, request()); });
  // Makes sure the cancel hits a request in flight and not one that has yet to be sent.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = up.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: IS upload request: ")) << got.error().Message();
}

TEST(ISFormTest, Categories) {
  struct Case {
    std::string name;
    std::function<void(api::PreparedMetadata&)> set;
    int want;
  };
  const Case cases[] = {
      {"2160p movie English",
       [](api::PreparedMetadata& m) {
         // One English entry among several is enough for 62.
         m.Release.Resolution = "2160p", m.AudioLanguages = {"English", "French"};
       },
       62},
      {"2160p movie Japanese",
       [](api::PreparedMetadata& m) { m.Release.Resolution = "2160p", m.AudioLanguages = {"Japanese"}; }, 60},
      {"480i movie is not SD", [](api::PreparedMetadata& m) { m.Release.Resolution = "480i"; }, 18},
      {"SD movie English", [](api::PreparedMetadata& m) { m.Release.Resolution = "576p", m.AudioLanguages = {"en"}; },
       14},
      {"no resolution", [](api::PreparedMetadata&) {}, 33},
      {"TV 1440p", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.Release.Resolution = "1440p"; }, 47},
      {"TV 576p XviD",
       [](api::PreparedMetadata& m) {
         // The encoder name is lower-cased before the search for xvid; without a match this SD
         // episode would give 48.
         m.ExternalIDs.Category = "TV", m.Release.Resolution = "576p", m.VideoEncode = "XviD";
       },
       9},
      {"TV pack 1080p",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.TVPack = true, m.Release.Resolution = "1080p"; },
       4},
      {"TV pack 480p",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.TVPack = true, m.Release.Resolution = "480p"; },
       6},
      {"anime", [](api::PreparedMetadata& m) { m.Anime = true, m.ExternalIDs.Category = "TV"; }, 6},
      {"TV children",
       [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.Release.Genre = "Family, Children"; }, 5},
      {"film children",
       [](api::PreparedMetadata& m) { m.Release.Genre = "Family, Children", m.Release.Resolution = "1080p"; }, 18},
      {"documentary keyword 2160p",
       [](api::PreparedMetadata& m) {
         // A keyword alone makes it a documentary, with no genre set. Without it, this 2160p film
         // with no audio languages would give 60.
         m.ExternalMetadata.TMDB.emplace().Keywords = "Documentary", m.Release.Resolution = "2160p";
       },
       15},
  };
  for (const Case& c : cases) {
    // Each row starts from blank metadata, so unset fields count as well: no resolution means SD
    // and no languages means not English, which together give 33.
    api::PreparedMetadata m;
    c.set(m);
    EXPECT_EQ(resolveCategoryID(m), c.want) << c.name;
  }
}

TEST(ISFormTest, SubjectAndDescription) {
  api::PreparedMetadata m;
  m.ReleaseName = "Show Name Dubbed 2020 1080p";
  EXPECT_EQ(resolveSubject(m), "Show.Name.2020.1080p");
  // Cutting "Dual-Audio" leaves "Film" and a lone dot; joined they read "Film..", and trimming the
  // dots gives "Film".
  m.ReleaseName = "Dual-Audio Film .";
  EXPECT_EQ(resolveSubject(m), "Film");
  // The scene name takes over from here, although ReleaseName is still set.
  m.Scene = true;
  m.SceneName = " Scene.Name-GRP ";
  EXPECT_EQ(resolveSubject(m), "Scene.Name-GRP");

  // An empty database path and configuration will do, because a final text returns before either
  // is used. The episode overview set below must not appear in the result.
  DescriptionAssets final;
  final.Final = true;
  final.Description = "  [b]group text[/b]  ";
  m.EpisodeOverview = "ignored";
  EXPECT_EQ(buildDescription("", config::Config{}, m, final), "[b]group text[/b]");
}

}  // namespace
}  // namespace pomex::trackers::impl::is
