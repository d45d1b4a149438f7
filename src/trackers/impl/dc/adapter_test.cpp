// The DC adapter against a loopback DC API that parses the posted form.
#include "trackers/impl/dc/adapter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/files.h"
#include "base/strings.h"
#include "testing/fake_server.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::dc {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;
namespace testhostile = commonhttp::testhostile;

constexpr const char* kKey = "dc-key-0123456789";
constexpr const char* kAnnounce = "https://tracker.dc.example/announce/pass";

// GoogleTest builds a fresh fixture for each test, so a test may change cfg and meta freely
// without touching its neighbours.
class DCAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    config::TrackerConfig& tc = cfg.Trackers.Trackers["DC"];
    tc.URL = site.BaseURL();
    // The blanks around the key are deliberate: the upload test expects the bare key in the
    // header, which proves the trimming.
    tc.APIKey = std::string("  ") + kKey + "\n";
    tc.AnnounceURL = kAnnounce;
    cfg.Description.CustomDescriptionHeader = "  [b]Header[/b] ";

    content = std::string(40000, 'd');
    // The torrent is built from the same 40000 bytes that the next line writes as the media file,
    // so torrent and source agree.
    torrent = testfakes::BuildTorrent("Some.Movie.2019.mkv", content);
    meta.SourcePath = dir.WriteFile("media/Some.Movie.2019.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Some.Movie.torrent", torrent.bytes).string();
    meta.ReleaseName = "Some.Movie.2019.1080p.WEB-DL.DD+5.1.H.264-GRP";
    meta.Release.Resolution = "1080p";
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalIDs.IMDBID = 816;
    // The newlines at both ends have to disappear from the posted "darodirar" field.
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "\nGeneral\nFormat : Matroska\n").string();
  }

  // Built from cfg and meta as they stand at the call, so a test changes those first and calls
  // this afterwards. The DC entry goes in twice, by itself and inside AppConfig.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "DC";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["DC"];
    r.AppConfig = cfg;
    r.Logger = logger;
    return r;
  }
  // Sets the reply for the upload route. The table test below calls it once per case and relies on
  // the latest reply replacing the one before.
  void answer(std::string body, int status = 200) {
    site.Respond("POST", std::string(kUploadPath), FakeResponse::Text(std::move(body), status));
  }
  // Derives the directory from uploadTorrentCleanPath rather than spelling it out, so the expected
  // place follows DBPath and meta.
  std::string failureArtifact() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[DC]upload_failure.json")
        .string();
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  // Bound to the server inside tracker, so tracker must stay declared above it: members are
  // initialised in declaration order.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  std::string content;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  definition dc;
};

// An absent part reads as "<missing>", so it cannot pass for a part that was sent empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(DCAdapterTest, PostsTheFormWithTheKeyInAHeaderAndWritesTheTrackerTorrent) {
  // The id is a JSON number with seven digits because a default six-digit float format would turn
  // it into 1.23457e+06, which the TorrentID check below would catch.
  answer("{\"id\":1234567,\"message\":\"ok\"}");
  auto got = dc.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();

  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/api/v1/torrents/upload");
  EXPECT_EQ(req->raw_query, "");
  EXPECT_EQ(req->Header("X-Api-Key"), kKey) << "trimmed";
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  EXPECT_FALSE(req->HasHeader("Cookie"));
  // The derived values come from SetUp: a MOVIE at 1080p without a disc type gives category 6, and
  // the IMDb number 816 gives "tt816" with no zero padding.
  const std::map<std::string, std::string> want = {
      {"reqid", "0"},          {"section", "new"},  {"frileech", "1"},
      {"p2p", "0"},            {"unrar", "1"},      {"category", "6"},
      {"imdbId", "tt816"},     {"anonymousUpload", "0"},
      {"darodirar", "General\nFormat : Matroska"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(partText(*req, name), value) << name;
  // Only the two ends are compared: the custom header, trimmed, then the report, and at the close
  // the signature. The link address between them is left open.
  std::string nfo = partText(*req, "nfo");
  EXPECT_TRUE(strings::HasPrefix(nfo, "[b]Header[/b]\n\nGeneral\nFormat : Matroska\n\n[center][url=")) << nfo;
  EXPECT_TRUE(strings::HasSuffix(nfo, "Uploaded by pomex[/url][/center]")) << nfo;
  const auto* file = req->Part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "Some.Movie.2019.1080p.WEB-DL.DDP5.1.H.264-GRP.torrent");
  // ReadWithLibtorrent takes a path, so the posted bytes go to disk first. The info hash covers
  // only the info dictionary, so a difference in announce or comment would not show here.
  std::string posted = dir.WriteFile("posted.torrent", file->content).string();
  EXPECT_EQ(testfakes::ReadWithLibtorrent(posted)["hash"], torrent.InfoHash()) << "the release's clean torrent";

  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const api::UploadedTorrent& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.TorrentID, "1234567") << "a number in plain digits, never an exponent";
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrent/1234567/");
  EXPECT_EQ(t.DownloadURL, site.BaseURL() + "/api/v1/torrents/download/1234567");
  EXPECT_EQ(fs::path(t.TorrentPath).filename(), "[dc].Some.Movie.2019.mkv.torrent");
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kAnnounce);
  EXPECT_EQ(written["comment"], t.TorrentURL);
  // Written out instead of using kTorrentSource, so that a change to the constant fails the test.
  EXPECT_EQ(written["source"], "digitalcore.club");
  for (const std::string& line : logger->Lines()) EXPECT_FALSE(strings::Contains(line, kKey)) << line;
}

TEST_F(DCAdapterTest, RepliesThatAreNotAnAcceptance) {
  struct Case {
    int status;
    std::string body;
    std::string error;
    bool artifact;
  };
  // The error is a prefix, since a decode failure goes on with further detail. A null id counts as
  // no id, and several errors are joined with "; ". The last column says whether the reply is kept
  // on disk: the JSON refusals and the empty body are, the two HTML pages are not.
  const Case cases[] = {
      {200, "", "trackers: DC upload failed", true},
      {200, "{\"message\":\"Duplicate upload\"}", "trackers: DC Duplicate upload", true},
      {200, "{\"id\":null,\"message\":\"no id\"}", "trackers: DC no id", true},
      {422, "{\"errors\":[\"imdb invalid\",\"category\"]}", "trackers: DC imdb invalid; category", true},
      {500, "<html><body>Server Error</body></html>", "trackers: DC upload failed status=500: Server Error", false},
      {200, "<html>maintenance</html>", "trackers: DC decode response: ", false},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // The cases share one artifact path, so a file left by the previous case would make the check
    // below pass or fail wrongly. The error_code form keeps a failed removal from throwing.
    fs::remove(failureArtifact(), ec);
    answer(c.body, c.status);
    auto got = dc.Upload(ctx, request());
    ASSERT_FALSE(got) << c.body;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.error)) << got.error().Message();
    EXPECT_EQ(fs::exists(failureArtifact()), c.artifact) << c.body;
    if (c.artifact) {
      EXPECT_EQ(*files::ReadFile(failureArtifact(), 1 << 20), c.body);
    }
  }
}

// A reply past the cap is cut unread; one under it is read for its two members alone, and a
// shape it does not expect ends in the words of an answer without an id.
TEST_F(DCAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  // The first text belongs to the size cap and the second to the nesting limit; the third is just
  // the adapter's prefix. The lambda builds a new request per call.
  testhostile::ExpectHostileRepliesRefused(
      site, "POST", std::string(kUploadPath), commonhttp::kMaxJSONReplyBytes, 200,
      {"trackers: DC read upload response: read upload response body: reply longer than",
       "trackers: DC decode response: exceeded max depth", "trackers: DC "},
      [&] { return dc.Upload(ctx, request()); });
}

// The child of the peak test below: one upload to the site its parent names.
TEST_F(DCAdapterTest, DISABLED_ReplyPeakChild) {
  // The DISABLED_ prefix keeps this out of ordinary runs. The test name, the variable and the
  // REPLY-OUTCOME marker are repeated as strings in the parent, so they must be changed together.
  const char* url = std::getenv("POMEX_DC_PEAK_URL");
  ASSERT_NE(url, nullptr);
  cfg.Trackers.Trackers["DC"].URL = url;
  auto got = dc.Upload(ctx, request());
  // The leading newline puts the marker on a line of its own amid the test runner's output.
  std::printf("\nREPLY-OUTCOME %s\n", got ? "uploaded" : got.error().Message().c_str());
  testhostile::PrintOwnPeak();
}

// Through the upload road, a hostile reply raises the process's peak by under four times its
// size over what a small refusal costs.
TEST(DCReplyPeakTest, AHostileReplyIsHeldUnderFourTimesItsSize) {
  pomex::testing::TempDir dir;
  // Guards body, which the handler reads while the test replaces it between runs. Both are
  // declared before site and so outlive it, as the handler holds references to them.
  std::mutex mu;
  std::string body = R"({"message":"zqsmall"})";
  pomex::testing::FakeServer site;
  site.Handle("POST", std::string(kUploadPath), [&](const RecordedRequest&) {
    std::lock_guard lock(mu);
    return testhostile::Reply(body);
  });
  const std::string out = dir.Join("peak.txt").string();
  auto peak = [&] {
    return testhostile::PeakInChild("DCAdapterTest.DISABLED_ReplyPeakChild", "POMEX_DC_PEAK_URL", site.BaseURL(), out);
  };
  // The baseline is what a child costs with a tiny reply. Its outcome is checked first, because
  // without a real upload behind it the differences below would mean nothing.
  const testhostile::ChildPeak base = peak();
  ASSERT_TRUE(strings::Contains(base.output, "REPLY-OUTCOME trackers: DC zqsmall")) << base.output;
  for (const testhostile::Shape& s : testhostile::HostileShapesAround(commonhttp::kMaxJSONReplyBytes)) {
    {
      // The lock must be released before peak() runs: the handler needs the same mutex to answer
      // the child, and would otherwise wait forever.
      std::lock_guard lock(mu);
      body = s.body;
    }
    const testhostile::ChildPeak got = peak();
    EXPECT_TRUE(strings::Contains(got.output, "REPLY-OUTCOME trackers: DC ")) << s.name << got.output;
    // Growth over the baseline per byte of reply: a 10 MB body that adds 30 MB gives 3.0 and
    // passes, while 40 MB gives 4.0 and fails.
    const double times = static_cast<double>(got.bytes - base.bytes) / static_cast<double>(s.body.size());
    EXPECT_LT(times, 4.0) << s.name << ": " << got.bytes << " bytes at peak beside " << base.bytes;
    std::printf("%s: %zu bytes, %.2fx\n", s.name, s.body.size(), times);
  }
}

TEST_F(DCAdapterTest, BlocksBeforeSendingAndTheDryRunShowsWhy) {
  meta.ExternalIDs.IMDBID = 0;
  auto got = dc.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: DC missing IMDb ID");
  // A missing IMDb id makes Upload fail, but the dry run still succeeds, with status "blocked" and
  // the bare reason without the "trackers: DC " prefix.
  auto entry = dc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Status, "blocked");
  EXPECT_EQ(entry->Message, "missing IMDb ID");
  // The nine fields listed in the upload test plus "nfo"; the torrent is reported under Files
  // instead.
  EXPECT_EQ(entry->Payload.size(), 10u);
  EXPECT_EQ(entry->Payload["imdbId"], "");
  EXPECT_EQ(entry->DescriptionGroup, "dc");
  EXPECT_EQ(entry->Endpoint, site.BaseURL() + "/api/v1/torrents/upload");
  ASSERT_EQ(entry->Files.size(), 1u);
  EXPECT_EQ(entry->Files[0].Field, "file");
  EXPECT_TRUE(entry->Files[0].Present);

  meta.ExternalIDs.IMDBID = 816;
  meta.DarodIrarTextPath = dir.Join("missing.txt").string();
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type. Unlike the missing id, an unreadable report is an error on both roads, so both may read
  // error() directly.
  for (auto* run : {+[](definition& d, const Context& c, const UploadRequest& r) { return d.Upload(c, r).error(); },
                    +[](definition& d, const Context& c, const UploadRequest& r) {
                      return d.BuildUploadDryRun(c, r).error();
                    }})
    EXPECT_EQ(run(dc, ctx, request()).Message(), "trackers: DC missing darodirar");
  // The path still names a missing file, so this text alone lifts the block.
  meta.DVDVOBDarodIrarText = " VOB report ";
  auto ready = dc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->Status, "ready");
  EXPECT_EQ(ready->Message, "dry-run payload generated");
  EXPECT_EQ(ready->Payload["darodirar"], "VOB report");
  cfg.Trackers.Trackers["DC"].APIKey = " ";
  EXPECT_EQ(dc.Upload(ctx, request()).error().Message(), "trackers: DC missing api_key");
  EXPECT_TRUE(site.Requests().empty()) << "nothing was sent";
}

TEST(DCValuesTest, CategoryIDs) {
  struct Case {
    std::string disc, category, darodirarCategory, resolution;
    bool pack;
    int id;
  };
  // An empty category falls back to DarodIrarCategory, as in the rows giving 3 and 9. Disc type
  // and category match in either case, but resolution does not for a movie without a disc: 2160p
  // gives 4 and 2160P gives 5. A DVD outranks the pack flag, hence 11.
  const Case cases[] = {
      {"BDMV", "TV", "", "1080p", false, 14},  {"bdmv", "MOVIE", "", "2160P", false, 38},
      {"BDMV", "", "MOVIE", "1080p", false, 3}, {"DVD", "TV", "", "480p", true, 11},
      {"DVD", "MOVIE", "", "", false, 1},       {"", "tv", "", "720p", true, 12},
      {"", "TV", "", "576p", false, 10},        {"", "MOVIE", "", "", false, 2},
      {"", "MOVIE", "", "480i", false, 5},      {"", "MOVIE", "", "1080i", false, 6},
      {"", "MOVIE", "", "2160p", false, 4},     {"", "MOVIE", "", "2160P", false, 5},
      {"", "", "TV", "1080p", false, 9},        {"", "TV", "", "2160p", false, 13},
      {"", "TV", "", "720p", false, 8},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.DiscType = c.disc;
    m.ExternalIDs.Category = c.category;
    m.DarodIrarCategory = c.darodirarCategory;
    m.Release.Resolution = c.resolution;
    m.TVPack = c.pack;
    EXPECT_EQ(resolveCategoryID(m), c.id) << c.disc << "/" << c.category << "/" << c.resolution;
  }
}

TEST(DCValuesTest, UploadNamesAndIMDbIDs) {
  api::PreparedMetadata m;
  m.Scene = true;
  m.SceneName = " Some.Movie.2019.1080p.BluRay.x264-GRP ";
  EXPECT_EQ(resolveUploadName(m), "Some.Movie.2019.1080p.BluRay.x264-GRP [UNRAR]");
  m.Scene = false;
  m.SceneName = "";
  // The "ö", underscore and brackets vanish, "HDR10+" becomes "HDR10P", "DTS:X" becomes "DTS-X"
  // and "DD+" becomes "DDP"; the leftover plus before "x" is dropped.
  m.ReleaseName = "Mövie_[2020].HDR10+.DTS:X.DD+5.1+x-GRP";
  EXPECT_EQ(resolveUploadName(m), "Mvie2020.HDR10P.DTS-X.DDP5.1x-GRP");
  EXPECT_EQ(resolveUploadName(api::PreparedMetadata{}), "release");
  m.ExternalIDs.IMDBID = 816;
  EXPECT_EQ(resolveIMDbID(m), "tt816");
  m.ExternalIDs.IMDBID = 0;
  EXPECT_EQ(resolveIMDbID(m), "");
}

TEST(DCValuesTest, DescriptionParts) {
  config::Config cfg;
  api::PreparedMetadata m;
  m.EpisodeOverview = " The overview ";
  m.DVDVOBDarodIrarText = "VOB";
  DescriptionAssets assets;
  assets.Description = "Notes";
  auto image = [](std::string raw, std::string web) {
    api::ScreenshotImage s;
    s.RawURL = std::move(raw);
    s.WebURL = std::move(web);
    return s;
  };
  assets.MenuImages = {image("https://i/menu.png", "https://host/menu")};
  // The second screenshot has no RawURL and is left out, so the expected text ends its images with
  // 1.png, after the menu image.
  assets.Screenshots = {image("https://i/1.png", "https://host/1"), image("", "https://host/2")};
  std::string text = buildDescription(m, cfg, nullptr, assets);
  EXPECT_TRUE(strings::HasPrefix(text,
                                 "[center][/center]\n\n[center]The overview[/center]\n\nVOB\n\nNotes\n\n"
                                 "[center][url=https://host/menu][img=350]https://i/menu.png[/img][/url] "
                                 "[url=https://host/1][img=350]https://i/1.png[/img][/url][/center]\n\n"))
      << text;
}

}  // namespace
}  // namespace pomex::trackers::impl::dc
