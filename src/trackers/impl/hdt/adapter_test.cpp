// The HDT adapter against a loopback HDT site: the upload page's token, then the upload.
#include "trackers/impl/hdt/adapter.h"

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
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::hdt {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

constexpr const char* kHDTAnnounce = "https://hdt.example/announce/abc";
constexpr const char* kUploadPage = "<form><input type=\"hidden\" name=\"csrfToken\" value=\"tok42\"></form>";

// Sets up a loopback site, a migrated database, one stored cookie and a movie release that uploads
// cleanly. A test changes meta, cfg or the site's replies first and then calls request(), which
// copies them.
class HDTAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    // The extra path is there to be dropped by resolveBaseURL; otherwise requests would miss the
    // routes set below.
    cfg.Trackers.Trackers["HDT"].URL = site.BaseURL() + "/some/path/";
    cfg.Trackers.Trackers["HDT"].AnnounceURL = kHDTAnnounce;
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;
    ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, "HDT", {{"uid", "5"}}));

    content = std::string(20000, 't');
    torrent = testfakes::BuildTorrent("Film.2019.mkv", content);
    // One name with a colon, a double blank, a split audio tag and a DV tag, so a single upload
    // goes through most of resolveName.
    meta.ReleaseName = "Film: Part  2019 1080p WEB-DL DD 5.1 DV H.264-GRP";
    meta.Type = "WEBDL";
    meta.Audio = "DD 5.1";
    // Lower case on purpose: the flags have to be found whatever the case.
    meta.HDR = "hdr10+ dv";
    meta.Release.Resolution = "1080p";
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 7;
    meta.SourcePath = dir.WriteFile("media/Film.2019.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    // Default pages for the token and the redirect target; a test can replace either by responding
    // on the same path again.
    site.Server().Respond("GET", "/upload.php", FakeResponse::Text(kUploadPage));
    site.Server().Respond("GET", "/details.php", FakeResponse::Text("<html>details</html>"));
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion in SetUp fails, and repo is still null
    // then.
    if (repo) (void)repo->Close();
  }
  // A snapshot of meta and cfg: edits made after this call do not reach the request.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "HDT";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["HDT"];
    r.AppConfig = cfg;
    r.Repo = repo;
    return r;
  }
  void answer(FakeResponse r) { site.Server().Respond("POST", "/upload.php", std::move(r)); }
  // The first POST since the record was last cleared; nullopt shows that nothing was uploaded.
  std::optional<RecordedRequest> posted() {
    for (const auto& r : site.Requests())
      if (r.method == "POST") return r;
    return std::nullopt;
  }
  // The path is worked out from meta on each call, so it follows a test's changes to the release.
  std::string failureArtifact() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[HDT]upload_failure.html")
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
  // The flag keeps the fake's own scheme; without it the base would be turned into https, which
  // the fake's address does not use.
  definition hdt{true};
};

// The marker tells a part that was not sent from one sent empty, and shows up in the failure text.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(HDTAdapterTest, ReadsTheTokenAndPostsTheForm) {
  answer(FakeResponse::Redirect("/details.php?id=AB1&new=1"));
  auto got = hdt.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  // The token page has to be the first request, and it already carries the stored cookie.
  auto token = site.Requests().at(0);
  EXPECT_EQ(token.method, "GET");
  EXPECT_EQ(token.Header("Cookie"), "uid=5");
  auto req = posted();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/upload.php") << "the setting's path is dropped";
  EXPECT_EQ(req->Header("Cookie"), "uid=5");
  // Category 5 is a movie at 1080p that is neither disc nor remux. The three flags come from
  // "hdr10+ dv", and the link from IMDb number 7 with a slash added.
  const std::map<std::string, std::string> want = {
      {"filename", "Film Part 2019 1080p WEB-DL DD5.1 DoVi H.264-GRP"},
      {"category", "5"},
      {"csrfToken", "tok42"},
      {"season", "false"},
      {"anonymous", "false"},
      {"HDR10", "true"},
      {"HDR10Plus", "true"},
      {"DolbyVision", "true"},
      {"infosite", "https://www.imdb.com/title/tt0000007/"},
  };
  for (const auto& [k, v] : want) EXPECT_EQ(partText(*req, k), v) << k;
  // An empty Is3D leaves the part out altogether.
  EXPECT_EQ(req->Part("3d"), nullptr);
  const auto& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "AB1");
  EXPECT_EQ(t.TorrentURL, site.URL("/details.php?id=AB1&new=1")) << "the final address already is the page";
  // Reads back the copy made after the upload, to see that the announce address and source tag
  // were written into it.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kHDTAnnounce);
  EXPECT_EQ(written["source"], std::string(kTorrentSource));
}

TEST_F(HDTAdapterTest, EpisodeFormIsSentFieldByField) {
  meta.ReleaseName = "Show S01E02 720p HDTV x264-GRP";
  meta.Type = "HDTV";
  meta.HDR = "";
  meta.Is3D = "3D";
  meta.Release.Resolution = "720p";
  // With the main category blank, the "tv" on the next line decides; together with 720p that gives
  // 38.
  meta.ExternalIDs.Category = "";
  meta.DarodIrarCategory = "tv";
  meta.ExternalIDs.IMDBID = 0;
  // Season and episode numbers do not make a pack: TVPack is unset, so the form still says season
  // "false".
  meta.SeasonInt = 1;
  meta.EpisodeInt = 2;
  meta.EpisodeTitle = "Pilot";
  meta.EpisodeOverview = "It starts.";
  cfg.Trackers.Trackers["HDT"].Anon = true;
  answer(FakeResponse::Redirect("/details.php?id=9"));
  auto got = hdt.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = posted();
  ASSERT_TRUE(req);
  std::map<std::string, std::string> fields;
  // Collects every text part, so the comparison below also fails on a field that should not have
  // been sent.
  for (const auto& p : req->parts)
    if (!p.IsFile()) fields[p.name] = p.content;
  const std::string info = fields["info"];
  // Taken out because its full text includes the shared signature; its opening is checked
  // separately.
  fields.erase("info");
  const std::map<std::string, std::string> want = {
      {"filename", "Show S01E02 720p HDTV x264-GRP"},
      {"category", "38"},
      {"csrfToken", "tok42"},
      {"season", "false"},
      {"anonymous", "true"},
      {"3d", "true"},
  };
  EXPECT_EQ(fields, want) << "no HDR flags, no IMDb link";
  EXPECT_TRUE(strings::HasPrefix(info, "[center]Pilot[/center]\n\n[center]It starts.[/center]")) << info;
  ASSERT_NE(req->Part("torrent"), nullptr);
  EXPECT_EQ(req->Part("torrent")->file_name,
            fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).filename().string());
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "9");
}

// Checks both sides of the reply rules: success by text without an id, and refusals that must
// leave a saved page behind.
TEST_F(HDTAdapterTest, SuccessTextAndRefusals) {
  struct Case {
    std::string name;
    FakeResponse reply;
    bool ok;
    std::string message;
  };
  // Grows to 70000 bytes, 5000 repeats of 14, which is past the 65536 of kReplyLimit, so the saved
  // page has to be cut.
  std::string big;
  while (big.size() < 70000) big += "upload failed ";
  const Case cases[] = {
      {"success text", FakeResponse::Text("<p>Upload successful!</p>"), true, ""},
      {"form again", FakeResponse::Text("<html>Missing category</html>"), false,
       "trackers: HDT upload failed status=200: Missing category"},
      {"404 with a link", FakeResponse::Text("<a href=\"details.php?id=1\">x</a>", 404), false,
       "trackers: HDT upload failed status=404"},
      {"page past the cap", FakeResponse::Text(big, 500), false, "trackers: HDT upload failed status=500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one path, so a page left by an earlier case would hide a missing one.
    fs::remove(failureArtifact());
    answer(c.reply);
    auto got = hdt.Upload(ctx, request());
    if (c.ok) {
      ASSERT_TRUE(got) << got.error().Message();
      // The success text brings no id, so the summary has an empty one and points at the address
      // that answered.
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "");
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentURL, site.URL("/upload.php"));
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.message)) << got.error().Message();
    // This read allows 1 MiB, well over kReplyLimit, so the size check below measures the file and
    // not the read.
    auto artifact = files::ReadFile(failureArtifact(), 1 << 20);
    ASSERT_TRUE(artifact);
    EXPECT_LE(artifact->size(), static_cast<size_t>(kReplyLimit));
  }
}

// Without a token the upload has to stop before the POST.
TEST_F(HDTAdapterTest, TokenPage) {
  struct Case {
    std::string name;
    std::string page;
  };
  // The second page puts 4 MiB of blanks, the whole of kTokenPageLimit, ahead of the form. The
  // token then lies beyond what is read, and the result is the same as for a page without one.
  const Case cases[] = {
      {"no token", "<form></form>"},
      {"token past the cap", std::string(kTokenPageLimit, ' ') + kUploadPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the earlier case's requests, so posted() speaks for this case alone.
    site.Server().ClearRequests();
    site.Server().Respond("GET", "/upload.php", FakeResponse::Text(c.page));
    auto got = hdt.Upload(ctx, request());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "trackers: HDT csrf token not found");
    EXPECT_FALSE(posted());
  }
}

TEST_F(HDTAdapterTest, DryRunUsesThePlaceholder) {
  // A blank resolution blocks the upload but still lets the dry run build its payload.
  meta.Release.Resolution = "";
  auto dry = hdt.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  // Has to come before the real upload below, which does fetch the token page and so leaves a
  // request on record.
  EXPECT_TRUE(site.Requests().empty());
  EXPECT_EQ(dry->Payload["csrfToken"], "dry-run-token");
  EXPECT_EQ(dry->Status, "blocked");
  EXPECT_EQ(dry->Message, "missing resolution");
  auto up = hdt.Upload(ctx, request());
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().Message(), "trackers: HDT missing resolution");
  // The block takes effect after the token is read but before anything is posted.
  EXPECT_FALSE(posted());
}

// A copy is expected when debug is on and the assets are not final, for uploads and dry runs
// alike.
TEST_F(HDTAdapterTest, DebugCopyIsTheSentDescriptionWithoutItsSecrets) {
  struct Case {
    std::string name;
    bool debug, final, dryRun, wantCopy;
  };
  const Case cases[] = {
      {"debug upload", true, false, false, true},
      {"debug dry run", true, false, true, true},
      {"final assets", true, true, false, false},
      {"no debug", false, false, false, false},
  };
  // Placed in the path of an announce link, while a second secret sits in a passkey parameter, so
  // both forms of masking are tried.
  const std::string secret = "a1d7b711523c1ef35168";
  DescriptionAssets assets;
  assets.Description = "Grab it: https://tracker.example/" + secret + "/announce and ?passkey=pk-secret-9";
  answer(FakeResponse::Redirect("/details.php?id=7"));
  const fs::path copy =
      fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[HDT]DESCRIPTION.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path is the same for each case, so an old copy would spoil the cases that expect none.
    fs::remove(copy);
    site.Server().ClearRequests();
    meta.Options.Debug = c.debug;
    assets.Final = c.final;
    UploadRequest r = request();
    // The request holds a pointer to the local assets, which outlive both calls below.
    r.Assets = &assets;
    std::string sent;
    if (c.dryRun) {
      auto dry = hdt.BuildUploadDryRun(ctx, r);
      ASSERT_TRUE(dry) << dry.error().Message();
      sent = dry->Payload["info"];
    } else {
      auto up = hdt.Upload(ctx, r);
      ASSERT_TRUE(up) << up.error().Message();
      sent = partText(*posted(), "info");
    }
    EXPECT_TRUE(strings::Contains(sent, secret)) << "the site gets the text as written";
    ASSERT_EQ(fs::exists(copy), c.wantCopy);
    if (!c.wantCopy) continue;
    // An unreadable copy becomes an empty text, which then fails the check for the redaction mark.
    std::string saved = files::ReadFile(copy, 1 << 20).value_or("");
    EXPECT_FALSE(strings::Contains(saved, secret)) << saved;
    EXPECT_FALSE(strings::Contains(saved, "pk-secret-9")) << saved;
    EXPECT_TRUE(strings::Contains(saved, "[REDACTED]")) << saved;
    EXPECT_TRUE(strings::Contains(saved, "Uploaded by pomex")) << "the rest is the description as sent";
    // The file mode must be exactly 0600, with nothing for group or others.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(HDTAdapterTest, StalledSiteEndsWithTheContext) {
  // Stalls the POST alone; the token page still answers, so the upload gets as far as sending the
  // form.
  auto stall = site.Stall("POST", "/upload.php");
  auto [cctx, cancel] = WithCancel(ctx);
  auto up = std::async(std::launch::async, [&, c = cctx] { return hdt.Upload(c, request()); });
  // Cancelling earlier could hit the token request, which fails with a different message.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = up.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: HDT upload request: ")) << got.error().Message();
}

TEST(HDTFormTest, CategoriesAndBase) {
  struct Case {
    std::string name;
    // Edits an otherwise empty release, so whatever a case leaves unset is part of what it tests.
    std::function<void(api::PreparedMetadata&)> set;
    int want;
  };
  // Cases without a category expect movie numbers, and the lower-case "tv", "uhd" and "remux"
  // check that case is ignored.
  const Case cases[] = {
      {"TV disc 2160p",
       [](api::PreparedMetadata& m) {
         m.ExternalIDs.Category = "tv", m.DiscType = "BDMV", m.Release.Resolution = "2160p";
       },
       72},
      {"TV UHD remux",
       [](api::PreparedMetadata& m) {
         m.ExternalIDs.Category = "TV", m.Type = "REMUX", m.UHD = "uhd", m.Release.Resolution = "2160p";
       },
       73},
      {"TV 720p", [](api::PreparedMetadata& m) { m.ExternalIDs.Category = "TV", m.Release.Resolution = "720p"; }, 38},
      {"movie disc", [](api::PreparedMetadata& m) { m.Type = "DISC", m.Release.Resolution = "1080p"; }, 1},
      {"movie remux 2160p not UHD", [](api::PreparedMetadata& m) { m.Type = "remux", m.Release.Resolution = "2160p"; },
       2},
      {"movie 2160p", [](api::PreparedMetadata& m) { m.Release.Resolution = "2160p"; }, 64},
      {"movie 720p", [](api::PreparedMetadata& m) { m.Release.Resolution = "720p"; }, 3},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    c.set(m);
    EXPECT_EQ(resolveCategoryID(m), c.want) << c.name;
  }
  EXPECT_EQ(resolveBaseURL(" http://hdt.example:8443/x/ "), "https://hdt.example:8443");
  // With no url set, the upload goes to the site whose cookies the accounts status counts and the
  // duplicate search sends, and tags the torrent as the copies made before the upload are tagged.
  EXPECT_EQ(resolveBaseURL(""), commonhttp::BaseURL(kTrackerID, ""));
  EXPECT_EQ(TorrentSources().Find(kTrackerID)->source, kTorrentSource);
  api::ScreenshotImage a;
  a.RawURL = " https://img/raw.png ";
  a.ImgURL = "https://img/t.png";
  // The second image has no raw link and must vanish. The blank before the closing tag is the one
  // that ends each item.
  EXPECT_EQ(screenshotBlock({a, api::ScreenshotImage{}}),
            "[center]<a href='https://img/raw.png'><img src='https://img/t.png' height=137></a> [/center]");
}

}  // namespace
}  // namespace pomex::trackers::impl::hdt
