// The SPD adapter against a loopback SPD API: the JSON upload, the channel lookup and the
// download of the site's own torrent.
#include "trackers/impl/spd/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/strings.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/commonhttp/test_site_download.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::spd {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;

// Expected unchanged in the Authorization headers, and expected to be absent from error messages.
constexpr const char* kKey = "spd-secret-key";

// Gives each test a fresh temporary directory, a loopback tracker and a release that is ready to
// upload. Tests change cfg and meta directly and then call request().
class SPDAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    config::TrackerConfig& tc = cfg.Trackers.Trackers["SPD"];
    tc.URL = tracker.BaseURL();
    // The blanks around the key, like those around the poster link below, check that the adapter
    // trims before it sends.
    tc.APIKey = std::string(" ") + kKey + " ";
    torrent = testfakes::BuildTorrent("Film.2020.mkv", std::string(20000, 's'));
    meta.SourcePath = dir.WriteFile("media/Film.2020.mkv", "x").string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    // Chosen to hit each naming step: a two-byte letter, a colon, and characters that are dropped.
    meta.ReleaseName = "Amélie: Part / Two?";
    meta.Release.Resolution = "1080p";
    meta.ExternalIDs.IMDBID = 211915;
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\n").string();
    auto& tmdb = meta.ExternalMetadata.TMDB.emplace();
    tmdb.Poster = " https://img/poster.jpg ";
    tmdb.Overview = "A film.";
    tmdb.Genres = "Comedy, Romance";
  }
  // Copies cfg and meta as they stand at the call, so a change made between two calls shows up in
  // the second request only.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "SPD";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["SPD"];
    r.AppConfig = cfg;
    return r;
  }
  // Calling it again replaces the earlier reply, which the tests that loop over cases depend on.
  void answer(std::string body, int status = 200) {
    site.Respond("POST", "/api/upload", FakeResponse::Text(std::move(body), status));
  }
  // The directory that holds the release's clean upload torrent; failure artifacts are looked for
  // here.
  fs::path releaseDir() { return fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path(); }
  // Resolved by the same function the adapter's after rule uses, so the test does not spell out
  // the file name itself.
  std::string artifactPath() { return *ResolveReturnedTorrentPath(cfg.MainSettings.DBPath, "SPD", meta); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  // Refers to the server inside tracker, so it must be declared after it: members are initialized
  // in declaration order.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  definition spd;
};

// Walks the whole successful path: what is posted, what is downloaded, and what the summary and
// the stored file hold afterwards.
TEST_F(SPDAdapterTest, UploadsJSONAndDownloadsTheSitesTorrent) {
  answer("{\"status\":true,\"error\":false,\"torrent\":{\"id\":1234567}}");
  tracker.TorrentDownload("/api/torrent/1234567/download");
  auto got = spd.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();

  auto requests = site.Requests();
  // No channel is configured, so "1" is used without a lookup and only these two requests may
  // appear.
  ASSERT_EQ(requests.size(), 2u) << "upload, then download; no channel lookup";
  const auto& up = requests[0];
  EXPECT_EQ(up.path, "/api/upload");
  EXPECT_EQ(up.Header("Authorization"), kKey) << "the trimmed key, no scheme word";
  EXPECT_EQ(up.Header("Accept"), "application/json");
  EXPECT_TRUE(strings::HasPrefix(up.Header("Content-Type"), "application/json"));
  auto body = nlohmann::json::parse(up.body);
  // Pins the number of members in the body, so adding or dropping one has to be reflected here.
  EXPECT_EQ(body.size(), 14u);
  // "Amélie: Part / Two?" loses both bytes of the accented letter, the slash and the question
  // mark; the colon becomes " -" and the gap left by the slash closes.
  EXPECT_EQ(body["name"], "Amlie - Part Two");
  EXPECT_EQ(body["channel"], "1");
  // Comedy and Romance are no documentary, nothing marks a series, disc or Romanian release, and
  // 1080p is not 2160p, so the last pair applies with its second id.
  EXPECT_EQ(body["type"], "8");
  // The number 211915 is padded to seven digits.
  EXPECT_EQ(body["url"], "https://www.imdb.com/title/tt0211915");
  EXPECT_EQ(body["poster"], "https://img/poster.jpg");
  // The fixture sets no backdrop, so the cover falls back to the poster.
  EXPECT_EQ(body["coverPhotoUrl"], "https://img/poster.jpg");
  EXPECT_EQ(body["plot"], "A film.");
  EXPECT_EQ(body["description"], "Comedy, Romance");
  EXPECT_EQ(body["media_info"], "General\n");
  EXPECT_EQ(body["nfo"], "");
  EXPECT_TRUE(body["screenshots"].is_null());
  auto file = authmaterial::Base64Decode(body["file"].get<std::string>());
  ASSERT_TRUE(file);
  std::string posted = dir.WriteFile("posted.torrent", std::string(file->begin(), file->end())).string();
  // Compares info hashes rather than file bytes, so the check covers the torrent's info dictionary
  // and leaves other fields free to differ.
  EXPECT_EQ(testfakes::ReadWithLibtorrent(posted)["hash"], torrent.InfoHash());
  EXPECT_EQ(requests[1].path, "/api/torrent/1234567/download");
  EXPECT_EQ(requests[1].Header("Authorization"), kKey);

  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "1234567");
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/browse/1234567");
  EXPECT_EQ(t.DownloadURL, tracker.BaseURL() + "/api/torrent/1234567/download");
  EXPECT_EQ(t.TorrentPath, artifactPath());
  // The stored file must hold the fake site's bytes, not those of the torrent that was uploaded.
  EXPECT_EQ(*files::ReadFile(t.TorrentPath, 1 << 20), pomex::testing::MinimalTorrentBytes());
  // What every later dry run or upload of SPD writes first leaves the site's torrent alone.
  ASSERT_TRUE(PrepareTrackerUploadTorrent(cfg.MainSettings.DBPath, "SPD", meta, cfg.Trackers.Trackers["SPD"]));
  EXPECT_EQ(*files::ReadFile(t.TorrentPath, 1 << 20), pomex::testing::MinimalTorrentBytes());
}

// Covers a 404 and a successful reply that is no torrent. In both the upload succeeds with its id,
// the path stays empty and no file is left on disk. The id is a string here, where the previous
// test uses a number.
TEST_F(SPDAdapterTest, ADownloadThatIsNotATorrentLeavesNoPathButTheUploadStands) {
  for (bool notFound : {true, false}) {
    answer("{\"status\":true,\"error\":false,\"torrent\":{\"id\":\"77\"}}");
    if (notFound) {
      site.Respond("GET", "/api/torrent/77/download", FakeResponse::Text("gone", 404));
    } else {
      tracker.TorrentDownload("/api/torrent/77/download", false);
    }
    auto got = spd.Upload(ctx, request());
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "77");
    EXPECT_EQ(got->UploadedTorrents.at(0).TorrentPath, "");
    EXPECT_FALSE(fs::exists(artifactPath()));
  }
  // With no id in the reply the upload is still accepted, and the links are built around an empty
  // id.
  answer("{\"status\":true,\"error\":false}");
  auto noID = spd.Upload(ctx, request());
  ASSERT_TRUE(noID);
  EXPECT_EQ(noID->UploadedTorrents.at(0).TorrentURL, tracker.BaseURL() + "/browse/");
  EXPECT_EQ(noID->UploadedTorrents.at(0).DownloadURL, tracker.BaseURL() + "/api/torrent//download");
}

// Each step of the site torrent download fails in the site's words; a status outside 2xx
// writes nothing.
TEST(SPDDownloadTest, DownloadWords) {
  commonhttp::testdownload::ExpectSiteWords(
      kDownloadTexts, {
                          .request_build = "trackers: SPD build torrent download request: ",
                          .request = "trackers: SPD torrent download request: ",
                          .status = "trackers: SPD torrent download failed status=404",
                          .other_success = "",
                          .oversize = "trackers: SPD read torrent response: torrent response exceeds 200 bytes",
                          .empty = "trackers: SPD write torrent output: invalid torrent: ",
                          .html = "trackers: SPD write torrent output: invalid torrent: ",
                          .output_dir = "trackers: SPD create torrent output dir: ",
                          .write = "trackers: SPD write torrent output: ",
                      });
}

// Covers each way to be refused: a 200 whose body says no, a 201 whose body says yes, an HTML
// error page, and a 200 that is not JSON. JSON replies leave a .json artifact, the others a .txt.
TEST_F(SPDAdapterTest, RefusalsLeaveTheirArtifact) {
  struct Case {
    int status;
    std::string body;
    std::string error;
    std::string artifact;
  };
  const Case cases[] = {
      {200, "{\"status\":false,\"error\":true}", "trackers: SPD upload failed status=200", ".json"},
      {201, "{\"status\":true,\"error\":false,\"torrent\":{\"id\":1}}", "trackers: SPD upload failed status=201",
       ".json"},
      {502, "<html><body>Bad gateway</body></html>", "trackers: SPD upload failed status=502: Bad gateway", ".txt"},
      {200, "<html>oops</html>", "trackers: SPD decode response: ", ".txt"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Both files are removed before each case; otherwise one left by an earlier case could satisfy
    // the check below.
    fs::remove_all(releaseDir() / "[SPD]upload_failure.json", ec);
    fs::remove_all(releaseDir() / "[SPD]upload_failure.txt", ec);
    answer(c.body, c.status);
    auto got = spd.Upload(ctx, request());
    ASSERT_FALSE(got) << c.body;
    // Only the start is compared, because the message may go on with a preview of the reply or the
    // parser's own words.
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.error)) << got.error().Message();
    EXPECT_FALSE(strings::Contains(got.error().Message(), kKey));
    EXPECT_TRUE(fs::exists(releaseDir() / ("[SPD]upload_failure" + c.artifact))) << c.body;
  }
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(SPDAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  commonhttp::testhostile::ExpectHostileRepliesRefused(
      site, "POST", "/api/upload", commonhttp::kMaxJSONReplyBytes, 200,
      {"trackers: SPD read upload response: ",
       "trackers: SPD decode response: line 1, column 80001: exceeded max depth", "trackers: SPD "},
      [&] { return spd.Upload(ctx, request()); });
}

// Each case pairs a configured channel with an optional answer and states the id or block
// expected, and whether the site is asked at all.
TEST_F(SPDAdapterTest, ChannelsByNumberTagAndQuestionnaire) {
  // The first entry must be passed over. The second has blanks and capitals, so " mychannel"
  // matches it only if both sides are trimmed and case is ignored.
  site.Respond("GET", "/api/channel",
               FakeResponse::JSON("[{\"id\":5,\"tag\":\"Other\"},{\"id\":42,\"tag\":\" MyChannel \"}]"));
  struct Case {
    std::string setting, answer, id, blocked;
    bool lookup;
  };
  const Case cases[] = {
      {"", "", "1", "", false},
      {" 12 ", "", "12", "", false},
      {"-3", "", "-3", "", false},
      {" mychannel", "", "42", "", true},
      {"unknown tag", "", "", std::string(kChannelBlocked), true},
      {"unknown tag", " 7 ", "7", "", false},
  };
  for (const Case& c : cases) {
    // The request log grows over all the cases, so only the difference from this count belongs to
    // the dry run.
    size_t before = site.Requests().size();
    cfg.Trackers.Trackers["SPD"].Channel = c.setting;
    // meta is shared by the cases, so an answer from an earlier one has to be cleared.
    meta.TrackerQuestionnaireAnswers.clear();
    if (!c.answer.empty()) meta.TrackerQuestionnaireAnswers["SPD"]["channel"] = c.answer;
    auto entry = spd.BuildUploadDryRun(ctx, request());
    ASSERT_TRUE(entry) << entry.error().Message();
    EXPECT_EQ(entry->Payload["channel"], c.id) << c.setting;
    EXPECT_EQ(site.Requests().size() - before, c.lookup ? 1u : 0u) << c.setting;
    if (c.blocked.empty()) {
      EXPECT_EQ(entry->Status, "ready");
      EXPECT_FALSE(entry->Questionnaire);
      continue;
    }
    EXPECT_EQ(entry->Status, "blocked");
    EXPECT_EQ(entry->Message, c.blocked);
    ASSERT_TRUE(entry->Questionnaire);
    ASSERT_EQ(entry->Questionnaire->Fields.size(), 1u);
    EXPECT_EQ(entry->Questionnaire->Fields[0].Key, "channel");
    EXPECT_EQ(entry->Questionnaire->Fields[0].Value, "unknown tag");
    EXPECT_TRUE(entry->Questionnaire->Fields[0].Required);
    auto lookup = site.LastRequest();
    EXPECT_EQ(lookup->raw_query, "search=unknown+tag");
    // A real upload with the same settings must fail with the block's text. The check after the
    // loop confirms that no post was sent.
    auto up = spd.Upload(ctx, request());
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().Message(), "trackers: SPD " + c.blocked);
  }
  for (const auto& r : site.Requests()) EXPECT_NE(r.path, "/api/upload") << "a blocked channel sends nothing";
  // An HTML reply is not a list of channels, so the lookup fails even for a tag that was found
  // before.
  site.Respond("GET", "/api/channel", FakeResponse::Text("<html>401</html>", 401));
  EXPECT_FALSE(lookupChannelID(ctx, tracker.BaseURL(), kKey, "MyChannel"));
}

// The rows mostly test which rule wins. A Romanian documentary pack is "63" rather than "66", an
// anime documentary "9" rather than "3", an anime pack "3" rather than "41", and a 2160p disc "17"
// or "24" rather than a 2160p id.
TEST(SPDValuesTest, Categories) {
  struct Case {
    std::string resolution, type, genres;
    bool romanian, pack, anime;
    int season;
    std::string id;
  };
  const Case cases[] = {
      {"1080p", "ENCODE", "", true, false, false, 0, "29"},   {"1080p", "ENCODE", "", false, false, false, 0, "8"},
      {"1080p", "", "Documentary", true, true, false, 1, "63"}, {"1080p", "", "Documentary", false, false, true, 1, "9"},
      {"720p", "", "", false, true, true, 1, "3"},            {"720p", "", "", false, true, false, 1, "41"},
      {"480i", "", "", true, false, false, 1, "46"},          {" 576p", "", "", false, false, false, 2, "45"},
      {"1080p", "", "", false, false, false, 1, "43"},        {"2160p", "DISC", "", false, false, false, 0, "17"},
      {"2160p", "disc", "", true, false, false, 0, "24"},     {"2160p", "REMUX", "", false, false, false, 0, "61"},
      {"2160p", "", "", true, false, false, 0, "57"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.Release.Resolution = c.resolution;
    m.Type = c.type;
    // No TMDB data is set, so the genre reaches resolveCategory through its fallback to the
    // release's own.
    m.Release.Genre = c.genres;
    // A subtitle language alone, with blanks around it, has to be enough to count as Romanian.
    if (c.romanian) m.SubtitleLanguages = {" Romanian "};
    m.TVPack = c.pack;
    m.Anime = c.anime;
    m.SeasonInt = c.season;
    EXPECT_EQ(resolveCategory(m), c.id) << c.resolution << "/" << c.type << "/" << c.genres;
  }
}

TEST(SPDValuesTest, NamesScreenshotsAndDescription) {
  // The dropped characters leave several blanks in a row and at both ends; collapsing them leaves
  // single blanks and none at the edges.
  EXPECT_EQ(normalizeName("  Amélie:  Part / Two?  <x>|*\"\\ "), "Amlie - Part Two x");
  auto image = [](std::string raw, std::string img) {
    api::ScreenshotImage s;
    s.RawURL = std::move(raw);
    s.ImgURL = std::move(img);
    return s;
  };
  // The menu image has only an image link, which is used as its fallback. The last screenshot's
  // raw link repeats it and is dropped, so the menu's link stays first.
  EXPECT_EQ(combineUniqueScreenshots({image("", "https://m/1")}, {image(" https://s/1 ", ""), image("https://m/1", "")}),
            (std::vector<std::string>{"https://m/1", "https://s/1"}));
  EXPECT_TRUE(digitsOnly("-3"));
  EXPECT_FALSE(digitsOnly("3a"));
  // A sign with no digit after it is not a number.
  EXPECT_FALSE(digitsOnly("+"));

  config::Config cfg;
  cfg.Description.CustomDescriptionHeader = "HEADER";
  cfg.Description.CustomSignature = " sig ";
  api::PreparedMetadata m;
  std::string bare = buildDescription(m, cfg, nullptr, {});
  EXPECT_EQ(bare, "sig\n\n[url=https://github.com/pomex-app/pomex]Uploaded by pomex[/url]")
      << "no base text, no overview: no header";
  DescriptionAssets assets;
  assets.Description = "Notes";
  m.EpisodeOverview = "Ov";
  // The overview brings in the header and the episode block. The title is unset, which leaves the
  // empty center pair; the user's text follows the episode block, then the signature.
  EXPECT_TRUE(strings::HasPrefix(buildDescription(m, cfg, nullptr, assets),
                                 "HEADER\n\n[center][/center]\n\n[center]Ov[/center]\n\nNotes\n\nsig"));
}

}  // namespace
}  // namespace pomex::trackers::impl::spd
