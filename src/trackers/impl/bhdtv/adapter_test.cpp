// The BHDTV adapter against a loopback site standing in for its upload script.
#include "trackers/impl/bhdtv/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "db/repository.h"
#include "discparse/playlist.h"
#include "endpoints/endpoints.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhdtv {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// Gives each test a fresh database, a loopback site and metadata for a movie that uploads without
// changes. Tests alter the metadata or settings first, because request() copies both at the moment
// it is called.
class BHDTVAdapterTest : public ::testing::Test {
 public:
  // The database is created, migrated and closed before a test begins; the adapter gets only its
  // path, through the settings.
  void SetUp() override {
    db = dir.Join("db.sqlite").string();
    auto repo = db::OpenContext(ctx, db);
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx));
    ASSERT_TRUE((*repo)->Close());
    cfg.MainSettings.DBPath = db;
    // The blanks around the key are deliberate: the form must carry "key-123" without them.
    tc.APIKey = " key-123 ";
    torrent = testfakes::BuildTorrent("Movie.mkv", std::string(20000, 't'));
    meta.SourcePath = dir.WriteFile("media/Movie.mkv", "x").string();
    meta.DarodIrarTextPath = dir.WriteFile("media/Movie.txt", "General\nFormat : Matroska\n").string();
    meta.TorrentPath = dir.WriteFile("in/Movie.torrent", torrent.bytes).string();
    // One name exercises several rules: spaces turn into dots, "DD+" into "DDP", and x265 picks
    // the subcategory.
    meta.ReleaseName = "Movie 2020 1080p BluRay REMUX x265 DD+ 5.1-GRP";
    meta.Release.Resolution = "1080p";
    meta.Type = "remux";
    meta.ExternalIDs.Category = "MOVIE";
    meta.ExternalMetadata.IMDB.emplace().IMDbURL = " https://www.imdb.com/title/tt0133093/ ";
  }
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "BHDTV";
    r.Meta = meta;
    r.TrackerConfig = tc;
    r.AppConfig = cfg;
    return r;
  }
  Result<api::UploadSummary> upload() { return uploadTo(ctx, request(), site.URL("/takeupload.php")); }
  // Failure artifacts are looked for in the folder that holds the upload torrent, so it is derived
  // from that path.
  fs::path releaseDir() { return fs::path(uploadTorrentCleanPath(db, meta)).parent_path(); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::string db;
  pomex::testing::FakeTracker tracker;
  // A reference into the member above, so tracker must stay declared before it: members are
  // initialised in the order of declaration.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  config::TrackerConfig tc;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  Definition definition_;
};

// The marker separates a part that was not sent from one sent empty, which matters for fields such
// as "screen" that may be blank.
std::string bhdtvPart(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// A full movie upload, followed by the tracker's own torrent read back from disk.
TEST_F(BHDTVAdapterTest, MovieUploadSendsTheFormAndWritesTheTrackerTorrentWithMyAnnounce) {
  tc.MyAnnounceURL = " https://announce.example/my ";
  tc.AnnounceURL = "https://announce.example/other";
  // Status 500 and "success": false both speak against the upload, yet the view address makes it
  // succeed. The blanks around the address must be trimmed.
  site.Respond("POST", "/takeupload.php",
               FakeResponse::JSON(R"({"success":false,"data":{"view":" https://site/details.php?id=5 "}})", 500));
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  auto post = site.LastRequest();
  ASSERT_TRUE(post);
  EXPECT_FALSE(post->HasHeader("Cookie"));
  EXPECT_EQ(post->Header("User-Agent"), "pomex");
  EXPECT_EQ(bhdtvPart(*post, "api_key"), "key-123");
  EXPECT_EQ(bhdtvPart(*post, "format"), "json");
  EXPECT_EQ(bhdtvPart(*post, "sdescr"), " ");
  EXPECT_EQ(bhdtvPart(*post, "name"), "Movie.2020.1080p.BluRay.REMUX.x265.DDP.5.1-GRP");
  EXPECT_EQ(bhdtvPart(*post, "cat"), "7");
  // The type "remux" is raised to upper case, and x265 in the name then gives "48" rather than the
  // plain "2".
  EXPECT_EQ(bhdtvPart(*post, "subcat"), "48");
  EXPECT_EQ(bhdtvPart(*post, "resolution"), "3");
  // The line break at the end shows that the report file is sent as read, without trimming.
  EXPECT_EQ(bhdtvPart(*post, "darodirar"), "General\nFormat : Matroska\n");
  EXPECT_EQ(bhdtvPart(*post, "descr"), "General\nFormat : Matroska\n");
  EXPECT_EQ(bhdtvPart(*post, "url"), "https://www.imdb.com/title/tt0133093/");
  ASSERT_NE(post->Part("file"), nullptr);
  EXPECT_TRUE(strings::HasSuffix(post->Part("file")->file_name, ".torrent"));
  EXPECT_FALSE(post->Part("file")->content.empty());

  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "");
  EXPECT_EQ(t.TorrentURL, "https://site/details.php?id=5");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  // The announce comes from my_announce_url without its blanks, not from announce_url, and the
  // comment holds the new page's address.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], "https://announce.example/my");
  EXPECT_EQ(written["source"], "BIT-HDTV");
  EXPECT_EQ(written["comment"], t.TorrentURL);

  // The same upload again with announce_url alone, which must leave the torrent path empty.
  tc.MyAnnounceURL = "";
  auto plain = upload();
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->UploadedTorrents.at(0).TorrentPath, "") << "announce_url is not read";
}

// A season pack whose external category says movie: the report's category makes it TV, which
// changes the category, the subcategory and the reference address together.
TEST_F(BHDTVAdapterTest, EpisodeFormFields) {
  meta.ExternalIDs.Category = "MOVIE";
  meta.DarodIrarCategory = "tv";
  meta.ExternalIDs.TVmazeID = 82;
  meta.Type = "WEBDL";
  meta.TVPack = true;
  // With the resolution blank, the name decides. It holds both 2160p and 1080p, and the higher one
  // wins because it is looked for first, giving "4".
  meta.Release.Resolution = "";
  meta.ReleaseName = "Show: Part 2 S01 2160p 1080p WEB-DL.";
  site.Respond("POST", "/takeupload.php", FakeResponse::JSON(R"({"data":{"view":"https://site/t/1"}})"));
  auto got = upload();
  ASSERT_TRUE(got) << got.error().Message();
  auto post = site.LastRequest();
  ASSERT_TRUE(post);
  EXPECT_EQ(bhdtvPart(*post, "cat"), "12");
  EXPECT_EQ(bhdtvPart(*post, "subcat"), "14");
  EXPECT_EQ(bhdtvPart(*post, "resolution"), "4");
  EXPECT_EQ(bhdtvPart(*post, "url"), "https://www.tvmaze.com/shows/82");
  // The colon and the space after it become two dots that shrink to one, and the dot at the end is
  // dropped.
  EXPECT_EQ(bhdtvPart(*post, "name"), "Show.Part.2.S01.2160p.1080p.WEB-DL");
}

// Complements the pack test with one episode and checks the complete set of fields, so an added or
// lost field fails too.
TEST_F(BHDTVAdapterTest, SingleEpisodeFormFields) {
  meta.ExternalIDs.Category = "TV";
  meta.ExternalIDs.TVmazeID = 0;
  meta.Type = "HDTV";
  meta.TVPack = false;
  meta.EpisodeInt = 2;
  meta.Release.Resolution = "720p";
  meta.ReleaseName = "Show S01E02 720p HDTV x264-GRP";
  site.Respond("POST", "/takeupload.php", FakeResponse::JSON(R"({"data":{"view":"https://site/t/2"}})"));
  ASSERT_TRUE(upload());
  auto post = site.LastRequest();
  ASSERT_TRUE(post);
  std::map<std::string, std::string> fields;
  for (const auto& p : post->parts)
    if (!p.IsFile()) fields[p.name] = p.content;
  // "screen" is expected empty because the metadata brings neither a description nor screenshots,
  // but the part must still be sent.
  const std::map<std::string, std::string> want = {
      {"sdescr", " "},
      {"format", "json"},
      {"api_key", "key-123"},
      {"name", "Show.S01E02.720p.HDTV.x264-GRP"},
      {"darodirar", "General\nFormat : Matroska\n"},
      {"cat", "10"},
      {"subcat", "7"},
      {"resolution", "1"},
      {"descr", "General\nFormat : Matroska\n"},
      {"screen", ""},
      {"url", "https://www.imdb.com/title/tt0133093/"},
  };
  EXPECT_EQ(fields, want) << "without a TVmaze id the IMDb page stands";
}

// Each reply lacks a view address and must fail, with the best reason it offers. Replies that
// decode leave an artifact named in the error; one that is not JSON leaves none.
TEST_F(BHDTVAdapterTest, RepliesWithoutViewFailWithTheirDetailAndArtifact) {
  struct Case {
    std::string body;
    std::string detail;  // before the artifact path
    std::string ext;     // "" : no artifact
  };
  // The first case claims "success": true and is still refused. The empty body is treated like {},
  // not like broken JSON.
  const Case cases[] = {
      {R"({"success":true,"message":"Torrent already exists"})", "trackers: BHDTV Torrent already exists", ".txt"},
      {"{}", "trackers: BHDTV upload response did not include a view URL", ".txt"},
      {"", "trackers: BHDTV upload response did not include a view URL", ".txt"},
      {"<html><body>Internal error</body></html>", "trackers: BHDTV decode response: ", ""},
  };
  for (const Case& c : cases) {
    // Earlier artifacts are removed, so a file left by one case cannot satisfy or spoil the next.
    for (const char* ext : {".txt", ".html"}) fs::remove(releaseDir() / (std::string("[BHDTV]upload_failure") + ext));
    site.Respond("POST", "/takeupload.php", FakeResponse::Text(c.body));
    auto got = upload();
    ASSERT_FALSE(got) << c.body;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.detail)) << got.error().Message();
    fs::path artifact = releaseDir() / ("[BHDTV]upload_failure" + c.ext);
    if (c.ext.empty()) {
      EXPECT_FALSE(fs::exists(releaseDir() / "[BHDTV]upload_failure.html"));
      EXPECT_FALSE(fs::exists(releaseDir() / "[BHDTV]upload_failure.txt"));
      continue;
    }
    ASSERT_TRUE(fs::exists(artifact)) << c.body;
    // The reply is stored whole, so the empty body leaves a file of zero bytes.
    EXPECT_EQ(fs::file_size(artifact), c.body.size());
    EXPECT_TRUE(strings::HasSuffix(got.error().Message(), " (" + artifact.string() + ")")) << got.error().Message();
  }
}

// Checks that a key echoed by the site reaches neither the error text nor the stored reply, while
// the readable reason survives in both.
TEST_F(BHDTVAdapterTest, DebugRunsKeepNoDescriptionCopyAndNoKeyInTheArtifact) {
  meta.Options.Debug = true;
  ASSERT_TRUE(definition_.BuildUploadDryRun(ctx, request()));
  // The key comes back under two names and at two depths, so masking just one spot would not pass.
  site.Respond("POST", "/takeupload.php",
               FakeResponse::JSON(R"({"message":"Invalid key","echo":{"api_key":"key-123"},"passkey":"key-123"})"));
  auto got = upload();
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: BHDTV Invalid key (")) << got.error().Message();
  EXPECT_FALSE(strings::Contains(got.error().Message(), "key-123"));
  auto artifact = files::ReadFile(releaseDir() / "[BHDTV]upload_failure.txt", 1 << 20);
  ASSERT_TRUE(artifact);
  EXPECT_FALSE(strings::Contains(*artifact, "key-123")) << *artifact;
  EXPECT_TRUE(strings::Contains(*artifact, "Invalid key"));
  EXPECT_FALSE(fs::exists(releaseDir() / "[BHDTV]DESCRIPTION.txt")) << "this site keeps no debug copy";
}

// Measures the reply limit at its exact edge: a body of kMaxReplyBytes is accepted, and one byte
// more is refused.
TEST_F(BHDTVAdapterTest, RepliesAtAndPastTheCap) {
  std::string answer = R"({"data":{"view":"https://site/t/1"},"pad":")";
  // The 2 taken off makes room for the closing quote and brace, so the total lands exactly on the
  // limit.
  std::string atCap = answer + std::string(kMaxReplyBytes - answer.size() - 2, 'p') + "\"}";
  ASSERT_EQ(atCap.size(), size_t(kMaxReplyBytes));
  site.Respond("POST", "/takeupload.php", FakeResponse::JSON(atCap));
  auto at = upload();
  EXPECT_TRUE(at) << at.error().Message();
  // The added space leaves the JSON valid, so only its length can cause the refusal.
  site.Respond("POST", "/takeupload.php", FakeResponse::JSON(atCap + " "));
  EXPECT_FALSE(upload()) << "a reply past the cap is no answer";
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(BHDTVAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  commonhttp::testhostile::ExpectHostileRepliesRefused(
      site, "POST", "/takeupload.php", kMaxReplyBytes, 200,
      {"trackers: BHDTV read response: ", "trackers: BHDTV decode response: line 1, column 80001: exceeded max depth",
       "trackers: BHDTV "},
      [&] { return upload(); });
}

// Each case breaks one precondition and expects its error from the upload and the dry run alike,
// with no request reaching the site.
TEST_F(BHDTVAdapterTest, PreparationFailuresSendNothing) {
  struct Case {
    std::function<void(BHDTVAdapterTest&)> change;
    std::string error;
  };
  // The last case sets the disc type in lower case, which must still count as BDMV. The report
  // path is set, but with no playlist selected there is no summary file to look for.
  const Case cases[] = {
      {[](BHDTVAdapterTest& t) { t.tc.APIKey = "   "; }, "trackers: BHDTV missing api_key"},
      {[](BHDTVAdapterTest& t) { t.meta.DarodIrarTextPath = ""; }, "trackers: BHDTV missing darodirar text"},
      {[](BHDTVAdapterTest& t) { t.meta.DarodIrarTextPath = t.dir.Join("media/none.txt").string(); },
       "trackers: BHDTV read darodirar: "},
      {[](BHDTVAdapterTest& t) { t.meta.DiscType = "bdmv"; }, "trackers: BHDTV missing BD summary"},
  };
  for (const Case& c : cases) {
    // The change acts on the fixture itself, so both values are saved here and put back before the
    // next case.
    api::PreparedMetadata saved = meta;
    config::TrackerConfig savedTC = tc;
    c.change(*this);
    auto got = upload();
    ASSERT_FALSE(got) << c.error;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.error)) << got.error().Message();
    // The dry run goes through the same preparation, so it has to fail for the same inputs.
    auto dry = definition_.BuildUploadDryRun(ctx, request());
    EXPECT_FALSE(dry) << c.error;
    meta = saved;
    tc = savedTC;
  }
  // Checked once after the loop, which covers the uploads and dry runs of every case above.
  EXPECT_TRUE(site.Requests().empty());
  // The request itself is valid here, so the error can only come from the cancelled context, which
  // is checked before anything else.
  auto [cancelled, cancel] = WithCancel(ctx);
  cancel();
  auto got = uploadTo(cancelled, request(), site.URL("/takeupload.php"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "context canceled: "));
}

// The caller gives up while the site is still holding its answer back.
TEST_F(BHDTVAdapterTest, AStalledSiteEndsWithTheCaller) {
  auto [caller, cancel] = WithCancel(ctx);
  // Cancelling inside the handler makes sure the request has already arrived, so this tests a wait
  // cut short and not a call refused at the start.
  site.Handle("POST", "/takeupload.php", [cancel = cancel](const RecordedRequest&) {
    cancel();
    FakeResponse r = FakeResponse::JSON(R"({"data":{"view":"https://site/t/1"}})");
    // The delayed answer would count as a success if it were waited for, so the failure proves
    // that the cancellation ended the call.
    r.delay = std::chrono::seconds(30);
    return r;
  });
  auto got = uploadTo(caller, request(), site.URL("/takeupload.php"));
  ASSERT_FALSE(got) << "an answer that never came is no upload";
}

// Uses the fixture's definition, built without an endpoint, so the address shown is the endpoint
// table's and not the loopback site's.
TEST_F(BHDTVAdapterTest, DryRunShowsTheFormAsSent) {
  auto entry = definition_.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_TRUE(site.Requests().empty());
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->Message, "dry-run payload generated");
  EXPECT_EQ(entry->Endpoint, "https://www.bit-hdtv.com/takeupload.php");
  EXPECT_EQ(entry->DescriptionGroup, "bhdtv");
  EXPECT_EQ(entry->Payload["api_key"], "key-123");
  // Matches the number of fields prepareUploadState fills; a field added there must be counted
  // here as well.
  EXPECT_EQ(entry->Payload.size(), 11u);
  ASSERT_EQ(entry->Files.size(), 1u);
  EXPECT_EQ(entry->Files[0].Field, "file");
}

// The upload address is the endpoint table's: an override sends the real adapter (no test seam)
// to a loopback site, and the dry run names the same address.
TEST_F(BHDTVAdapterTest, TheUploadAddressFollowsTheEndpointTable) {
  site.Respond("POST", "/takeupload.php", FakeResponse::JSON(R"({"data":{"view":"https://site/details.php?id=9"}})"));
  ASSERT_TRUE(endpoints::LoadFile(
      dir.WriteFile("endpoints.json", R"({"bhdtv_upload": ")" + site.URL("/takeupload.php") + R"("})").string()));
  auto entry = definition_.BuildUploadDryRun(ctx, request());
  auto got = definition_.Upload(ctx, request());
  // Reset before the first assertion: a failed ASSERT leaves the test at once and would otherwise
  // leave the override in place for later tests.
  endpoints::ResetOverrides();
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Endpoint, site.URL("/takeupload.php"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentURL, "https://site/details.php?id=9");
  // The dry run and the upload both ran, so a single request shows that the dry run sent nothing.
  ASSERT_EQ(site.RequestCount(), 1u);
  EXPECT_EQ(bhdtvPart(*site.LastRequest(), "api_key"), "key-123");
}

// Walks the TV table and the movie rules, with the type in either letter case.
TEST(BHDTVValuesTest, Subcategories) {
  struct Case {
    std::string category, type, name, is3D;
    bool pack;
    std::string want;
  };
  // The telling rows are those where two rules meet. "Movie H265" with 3D set gives "43" because
  // 265 is tested first, a WEBRIP pack keeps the episode's "8", and the unknown "OTHER" gives "0".
  const Case cases[] = {
      {"TV", "WEBRIP", "", "", false, "8"},
      {"TV", "WEBRIP", "", "", true, "8"},
      {"TV", "WEBDL", "", "", true, "14"},
      {"TV", "DISC", "", "", false, "12"},
      {"TV", "OTHER", "", "", true, "0"},
      {"MOVIE", "REMUX", "Movie x265", "", false, "48"},
      {"MOVIE", "REMUX", "Movie", "3D", false, "45"},
      {"MOVIE", "REMUX", "Movie", "", false, "2"},
      {"MOVIE", "webdl", "Movie", "", false, "5"},
      {"MOVIE", "DISC", "Movie", "3D", false, "46"},
      {"MOVIE", "ENCODE", "Movie H265", "3D", false, "43"},
      {"MOVIE", "HDTV", "", "", false, "6"},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.ExternalIDs.Category = c.category;
    m.Type = c.type;
    m.ReleaseName = c.name;
    m.Is3D = c.is3D;
    m.TVPack = c.pack;
    EXPECT_EQ(resolveSubcategoryID(m), c.want) << c.category << "/" << c.type << "/" << c.name;
  }
}

TEST(BHDTVValuesTest, ResolutionsNamesAndDescriptions) {
  // "576p" is a resolution without an id of its own and gives "10", the same as no resolution at
  // all.
  const std::pair<std::string, std::string> resolutions[] = {{"576p", "10"}, {"720p", "1"}, {"1080i", "2"}, {"", "10"}};
  for (const auto& [r, want] : resolutions) {
    api::PreparedMetadata m;
    m.Release.Resolution = r;
    EXPECT_EQ(resolveResolutionID(m), want) << r;
  }
  api::PreparedMetadata named;
  // Dots at both ends, a colon before a space and "DD+" in one name. The outer dots vanish, ": "
  // becomes a single dot, and "DD+" becomes "DDP".
  named.ReleaseName = "..Show Name: Part 2 DD+ 5.1..";
  EXPECT_EQ(resolveUploadName(named), "Show.Name.Part.2.DDP.5.1");
  // No resolution is set and the name holds none either, so the default stands.
  EXPECT_EQ(resolveResolutionID(named), "10");
  named.ReleaseName = "";
  // With the names blank, the last part of the path is used and keeps its extension.
  named.SourcePath = "/media/Some Movie.mkv";
  EXPECT_EQ(resolveUploadName(named), "Some.Movie.mkv");

  DescriptionAssets assets;
  // The short [img=250] tag must come out as [img=250x250], with the outer blanks trimmed.
  assets.Description = " [img=250]https://i/p.png[/img] ";
  // The three screenshots cover the fallbacks: a page with a separate image, one raw address
  // serving as both link and image, and an image without a link.
  assets.Screenshots.resize(3);
  assets.Screenshots[0].WebURL = "https://w/1";
  assets.Screenshots[0].ImgURL = "https://i/1.png";
  assets.Screenshots[1].RawURL = "https://r/2.png";
  assets.Screenshots[2].ImgURL = "https://i/3.png";  // no link: left out
  EXPECT_EQ(buildDescription(assets),
            "[img=250x250]https://i/p.png[/img] [url=https://w/1][img]https://i/1.png[/img][/url] "
            "[url=https://r/2.png][img]https://r/2.png[/img][/url]");
}

// Follows the report through its sources, from the VOB text to the summary file and then the
// prepared record, by changing one metadata object step by step.
TEST(BHDTVValuesTest, MediaDumps) {
  pomex::testing::TempDir dir;
  api::PreparedMetadata m;
  // No report path is set yet, so the VOB text is used, trimmed.
  m.DiscType = "DVD";
  m.DVDVOBDarodIrarText = "  vob report  ";
  EXPECT_EQ(resolveMediaDump(m).value_or("<error>"), "vob report");
  // From here the release is a BDMV disc, so the VOB text still present in the metadata must no
  // longer be used.
  m.DiscType = "BDMV";
  m.DarodIrarTextPath = dir.WriteFile("rel/report.txt", "r").string();
  m.SelectedBDMVPlaylists.emplace_back().File = "00800.mpls";
  std::string name = discparse::NormalizePlaylistName(discparse::NormalizePlaylistName("00800.mpls"));
  // The summary lies in the report's folder, and its name is built with the same two normalizing
  // passes the adapter uses.
  dir.WriteFile("rel/BD_SUMMARY_" + name + ".txt", " disc summary ");
  EXPECT_EQ(resolveMediaDump(m).value_or("<error>"), "disc summary");
  m.BDInfo = api::AnyMap::FromValue(json::Value{{"summary", 5}});
  EXPECT_EQ(resolveMediaDump(m).value_or("<error>"), "disc summary") << "a summary that is not text is passed over";
  // A text summary in the record now wins over the file, which is still on disk.
  m.BDInfo = api::AnyMap::FromValue(json::Value{{"summary", " from the record "}});
  EXPECT_EQ(resolveMediaDump(m).value_or("<error>"), "from the record");
  m.BDInfo = api::AnyMap::FromValue(json::Value{{"summary", " "}});
  EXPECT_FALSE(resolveMediaDump(m)) << "a blank record summary does not fall back";
}

}  // namespace
}  // namespace pomex::trackers::impl::bhdtv
