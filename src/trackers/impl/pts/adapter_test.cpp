// The PTS adapter against a loopback PTS site that answers the upload form.
#include "trackers/impl/pts/adapter.h"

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
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::pts {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

constexpr const char* kPTSAnnounce = "https://pts.example/announce/abc";

// Gives each test its own temporary database with a stored cookie, a media file with a matching
// torrent, and a loopback site. The default release meets the Mandarin rule, so tests that need a
// block or another form change meta before calling request().
class PTSAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    cfg.Trackers.Trackers["PTS"].AnnounceURL = kPTSAnnounce;
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a half-built
    // database.
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, "PTS", {{"c_secure_uid", "9"}}));

    // The same bytes go into the torrent and the media file, so the two describe one release.
    content = std::string(20000, 'p');
    torrent = testfakes::BuildTorrent("Film.2019.mkv", content);
    // The outer spaces are there to show that the posted name is trimmed.
    meta.ReleaseName = " Film 2019 1080p WEB-DL ";
    meta.ExternalIDs.IMDBID = 1234;
    meta.AudioLanguages = {"Chinese (Mandarin)"};
    meta.SourcePath = dir.WriteFile("media/Film.2019.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\nFormat : Matroska\n").string();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when repo may still be null.
    if (repo) (void)repo->Close();
  }
  // Reads meta and cfg at the moment of the call, so a test must make its changes first.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "PTS";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["PTS"];
    r.AppConfig = cfg;
    r.Repo = repo;
    return r;
  }
  // Sets the reply to the upload form; the table test calls it again for each case before
  // uploading.
  void answer(FakeResponse r) { site.Server().Respond("POST", "/takeupload.php", std::move(r)); }
  // A refused reply is saved next to the clean upload torrent, so the path is derived from that
  // torrent's folder.
  std::string failureArtifact() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[PTS]upload_failure.html")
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
  // Must stay below site: members are initialised in the order of declaration, and this one reads
  // the site's address.
  definition pts{site.BaseURL()};
};

// The marker text keeps a field that was not sent apart from one that was sent empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(PTSAdapterTest, PostsTheFormWithTheStoredCookies) {
  // The address holds a details.php id and a download.php link with a further parameter after it,
  // so the id has to end at the ampersand to come out as "123".
  answer(FakeResponse::Redirect("/details.php?id=123&uploaded=1&x=download.php?id=123&x=1"));
  auto got = pts.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(site.Requests().size(), 1u) << "the redirect is not followed";
  auto req = site.Server().LastRequest();
  EXPECT_EQ(req->Header("Cookie"), "c_secure_uid=9");
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  EXPECT_EQ(partText(*req, "name"), "Film 2019 1080p WEB-DL");
  EXPECT_EQ(partText(*req, "url"), "https://www.imdb.com/title/tt0001234");
  EXPECT_EQ(partText(*req, "type"), "404");
  std::string descr = partText(*req, "descr");
  EXPECT_TRUE(strings::HasPrefix(descr, "General\nFormat : Matroska")) << descr;
  EXPECT_TRUE(strings::HasSuffix(descr, "[url=https://github.com/pomex-app/pomex][size=1]pomex[/size][/url]")) << descr;
  const auto* file = req->Part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "PTS.torrent");
  // Equal info hashes show that the posted file still describes the same content, whatever else in
  // the torrent may differ.
  EXPECT_EQ(testfakes::ReadWithLibtorrent(dir.WriteFile("posted.torrent", file->content).string())["hash"],
            torrent.InfoHash());
  const auto& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "123");
  EXPECT_EQ(t.TorrentURL, site.URL("/details.php?id=123"));
  EXPECT_EQ(t.DownloadURL, site.URL("/download.php?id=123"));
  // This is the copy made after the upload, which carries the user's announce address, the details
  // link as its comment and the tracker's source tag.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kPTSAnnounce);
  EXPECT_EQ(written["comment"], t.TorrentURL);
  EXPECT_EQ(written["source"], std::string(kTorrentSource));
}

TEST_F(PTSAdapterTest, EpisodeFormWithoutAnIMDbId) {
  // A blank release name has to give way to the title. The file name is set as well, to show that
  // the title comes before it.
  meta.ReleaseName = " ";
  meta.Release.Title = "Show";
  meta.Filename = "Show.S01E02.mkv";
  meta.SeasonInt = 1;
  meta.EpisodeInt = 2;
  meta.ExternalIDs.IMDBID = 0;
  answer(FakeResponse::Redirect("/details.php?id=9&uploaded=1&x=download.php?id=9"));
  auto got = pts.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = site.Server().LastRequest();
  ASSERT_TRUE(req);
  std::map<std::string, std::string> fields;
  // File parts are left out, so the count of four covers name, url, descr and type but not the
  // torrent.
  for (const auto& p : req->parts)
    if (!p.IsFile()) fields[p.name] = p.content;
  EXPECT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields["name"], "Show");
  EXPECT_EQ(fields["type"], "405");
  // Presence is checked before the value, because reading fields["url"] from a map would itself
  // insert an empty entry.
  EXPECT_EQ(fields.count("url"), 1u) << "sent empty";
  EXPECT_EQ(fields["url"], "");
  EXPECT_TRUE(strings::HasPrefix(fields["descr"], "General\nFormat : Matroska")) << fields["descr"];
}

// Runs accepted and refused replies through a full upload: only a 302 or 303 that yields an id may
// succeed, and a refusal must leave a saved page of limited size.
TEST_F(PTSAdapterTest, TheRedirectNamesTheTorrent) {
  struct Case {
    std::string name;
    FakeResponse reply;
    std::string id;  // "" : refused
    std::string message;
  };
  // The Location here has no id, so "77" can only come from the body.
  FakeResponse pageLink = FakeResponse::Redirect("/upload.php", 303);
  pageLink.body = "<a href=\"download.php?id=77\">get</a>";
  FakeResponse okPage = FakeResponse::Text("<a href=\"download.php?id=88\">get</a>");
  FakeResponse escaped = FakeResponse::Redirect("/download.php?id=x;y");
  // The phrase has 14 characters, so 5000 repeats give exactly 70000 bytes, more than the 65536 of
  // kReplyLimit.
  std::string big;
  while (big.size() < 70000) big += "upload failed ";
  const Case cases[] = {
      {"link in the page of a 303", pageLink, "77", ""},
      {"id that needs escaping", escaped, "x;y", ""},
      {"200 with a link", okPage, "", "trackers: PTS upload failed status=200"},
      {"302 without an id", FakeResponse::Redirect("/upload.php"), "", "trackers: PTS upload failed status=302"},
      {"HTML error page", FakeResponse::Text("<html>Internal error</html>", 500), "",
       "trackers: PTS upload failed status=500: Internal error"},
      {"page past the cap", FakeResponse::Text(big, 400), "", "trackers: PTS upload failed status=400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier case saved, so the file found below must come from this case.
    fs::remove(failureArtifact());
    answer(c.reply);
    auto got = pts.Upload(ctx, request());
    if (c.id.empty()) {
      ASSERT_FALSE(got);
      // Only the start of the message is compared, as details taken from the page may follow the
      // status.
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.message)) << got.error().Message();
      // The read limit of 1048576 bytes lies far above kReplyLimit, so the size check below tests
      // the saved file and not this read.
      auto artifact = files::ReadFile(failureArtifact(), 1 << 20);
      ASSERT_TRUE(artifact);
      EXPECT_LE(artifact->size(), static_cast<size_t>(kReplyLimit));
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, c.id);
    // For "x;y" the expected link holds the escaped form, while TorrentID above keeps the raw one.
    EXPECT_EQ(got->UploadedTorrents.at(0).DownloadURL, site.URL("/download.php?id=" + web::QueryEscape(c.id)));
  }
}

// Checks the dry run for each mix of languages and answer, then for blocked cases also that a real
// upload stops with the same reason and sends no request.
TEST_F(PTSAdapterTest, MandarinRequirement) {
  struct Case {
    std::string name;
    std::vector<std::string> audio, subs;
    std::string answer;
    bool blocked;
    std::string value;  // "" : no questionnaire
  };
  // The last two cases mark the limit of the override: " YES " is trimmed and matched without
  // regard to case, but "y" is shown back and still blocks.
  const Case cases[] = {
      {"mandarin audio", {"Chinese (Mandarin)"}, {}, "", false, ""},
      {"chinese subtitles", {"English"}, {"CHINESE"}, "", false, ""},
      {"cantonese only", {"Cantonese"}, {}, "", true, "no"},
      {"answered YES", {"English"}, {}, " YES ", false, "yes"},
      {"answered y", {"English"}, {}, "y", true, "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meta.AudioLanguages = c.audio;
    meta.SubtitleLanguages = c.subs;
    meta.TrackerQuestionnaireAnswers["PTS"]["mandarin_override"] = c.answer;
    auto dry = pts.BuildUploadDryRun(ctx, request());
    ASSERT_TRUE(dry) << dry.error().Message();
    EXPECT_EQ(dry->Status, c.blocked ? "blocked" : "ready");
    EXPECT_EQ(dry->Message, c.blocked ? std::string(kReasonNoMandarin) : "dry-run payload generated");
    // The question appears whenever the languages fall short, even after a "yes" has lifted the
    // block.
    ASSERT_EQ(dry->Questionnaire.has_value(), !c.value.empty());
    if (dry->Questionnaire) {
      const auto& f = dry->Questionnaire->Fields.at(0);
      EXPECT_EQ(f.Key, "mandarin_override");
      EXPECT_EQ(f.Kind, "select");
      EXPECT_EQ(f.Options, (std::vector<std::string>{"no", "yes"}));
      EXPECT_EQ(f.Value, c.value);
    }
    if (c.blocked) {
      // Forgets earlier requests, so the check for an empty list below speaks of this upload
      // alone.
      site.Server().ClearRequests();
      auto up = pts.Upload(ctx, request());
      ASSERT_FALSE(up);
      EXPECT_EQ(up.error().Message(), std::string("trackers: PTS ") + std::string(kReasonNoMandarin));
      EXPECT_TRUE(site.Requests().empty());
    }
  }
  EXPECT_TRUE(site.Requests().empty()) << "the dry run sends nothing";
}

// Both problems are present at once: no cookies and no languages. The dry run must fail with the
// cookie error and not return a blocked result, because preparation ends before the block can be
// reported.
TEST_F(PTSAdapterTest, MissingCookiesFailBeforeTheBlock) {
  ASSERT_TRUE(cookies::DeleteTrackerCookies(&ctx, cfg.MainSettings.DBPath, "PTS"));
  meta.AudioLanguages = {};
  auto got = pts.BuildUploadDryRun(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: PTS load cookies: trackers: "))
      << got.error().Message();
}

TEST_F(PTSAdapterTest, StalledSiteEndsWithTheContext) {
  auto stall = site.Stall("POST", "/takeupload.php");
  auto [cctx, cancel] = WithCancel(ctx);
  // The upload blocks while the site stalls, so it runs on its own thread and leaves this one free
  // to cancel.
  auto up = std::async(std::launch::async, [&, c = cctx] { return pts.Upload(c, request()); });
  // Waiting for the stall makes sure that the cancel meets a request already under way, not one
  // that has yet to start.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = up.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: PTS upload request: ")) << got.error().Message();
}

// An announce address of only spaces counts as none: the upload itself succeeds, and just the path
// of the tracker's torrent copy stays empty.
TEST_F(PTSAdapterTest, NoAnnounceNoTrackerTorrent) {
  cfg.Trackers.Trackers["PTS"].AnnounceURL = " ";
  answer(FakeResponse::Redirect("/download.php?id=5"));
  auto got = pts.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentPath, "");
}

TEST(PTSFormTest, TypesAndScreenshots) {
  api::PreparedMetadata anime;
  anime.Anime = true;
  // The season number would give 405 by itself, so 407 shows that the anime test comes first.
  anime.SeasonInt = 1;
  EXPECT_EQ(resolveType(anime), "407");
  api::PreparedMetadata tv;
  tv.ExternalIDs.Category = "tv";
  EXPECT_EQ(resolveType(tv), "405");
  EXPECT_EQ(resolveType(api::PreparedMetadata{}), "404");

  // With only a raw address the image also links to itself, trimmed; the third, empty image in the
  // list must leave no line.
  api::ScreenshotImage raw;
  raw.RawURL = " https://img.example/raw.png ";
  api::ScreenshotImage linked;
  linked.ImgURL = "https://img.example/i.png";
  linked.WebURL = "https://img.example/page";
  EXPECT_EQ(
      screenshotBlock({raw, linked, api::ScreenshotImage{}}),
      "[center][b]Screenshots[/b]\n[url=https://img.example/raw.png][img]https://img.example/raw.png[/img][/url]\n"
      "[url=https://img.example/page][img]https://img.example/i.png[/img][/url]\n[/center]");
  // A list of one unusable image still prints the frame, whereas an empty list prints nothing.
  EXPECT_EQ(screenshotBlock({api::ScreenshotImage{}}), "[center][b]Screenshots[/b]\n[/center]");
  EXPECT_EQ(screenshotBlock({}), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::pts
