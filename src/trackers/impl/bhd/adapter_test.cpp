// The BHD adapter against a loopback BHD API, and its field and description rules.
#include "trackers/impl/bhd/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::bhd {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// Stands bare here and in path(), while SetUp stores it with spaces around it.
constexpr const char* kKey = "a1b2c3";

class BHDAdapterTest : public ::testing::Test {
 protected:
  // Builds a release that passes all the upload checks, so a test can break one thing and know
  // which check answered.
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    config::TrackerConfig& tc = cfg.Trackers.Trackers["BHD"];
    tc.URL = tracker.BaseURL();
    // The spaces prove that the key is trimmed before it goes into the path; untrimmed, the
    // request would miss the route the tests register.
    tc.APIKey = std::string(" ") + kKey + " ";
    // An announce address is what makes the adapter write the tracker's own torrent after an
    // accepted upload.
    tc.AnnounceURL = "https://bhd.example/announce/p";
    torrent = testfakes::BuildTorrent("Film.2019.mkv", std::string(20000, 'b'));
    meta.SourcePath = dir.WriteFile("media/Film.2019.mkv", "x").string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    meta.ReleaseName = "Film.2019.1080p.BluRay.DD+5.1.x264-GRP";
    meta.Release.Resolution = "1080p";
    meta.Type = "ENCODE";
    meta.Source = "BluRay";
    meta.Container = "MKV";
    meta.ExternalIDs.TMDBID = 550;
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\n").string();
  }
  // Copies the metadata and settings as they are at the call, so a test must change the fixture
  // before calling it. Assets is a pointer to the fixture's member and is shared.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "BHD";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["BHD"];
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Assets = &assets;
    return r;
  }
  std::string path() { return std::string("/api/upload/") + kKey; }
  // The link starts with the fake server's address because the adapter looks for the id only under
  // its own base. The id stands between dots, with a trailing part that must not end up in the
  // result.
  std::string accepted(std::string id) {
    return "{\"status_code\":1,\"status_message\":\"" + tracker.BaseURL() + "/torrent/download/Film." + id +
           ".abcdef\"}";
  }
  // Lists the saved refusals in the release's working folder. A folder that does not exist sets
  // the error code and gives an empty list, not an exception.
  std::vector<fs::path> artifacts() {
    std::vector<fs::path> out;
    fs::path dirOf = fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dirOf, ec))
      if (strings::HasPrefix(e.path().filename().string(), "[BHD]upload_failure-")) out.push_back(e.path());
    return out;
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  // Must stay below tracker: members are initialised in the order they are declared, and this one
  // refers into it.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  DescriptionAssets assets;
  definition bhd;
};

// A missing part reads as "<missing>", so it cannot be mistaken for one sent empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(BHDAdapterTest, PostsTheFormToTheKeyedPathAndWritesTheTrackerTorrent) {
  site.Respond("POST", path(), FakeResponse::JSON(accepted("98765")));
  auto got = bhd.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  // The key travels in the path alone and no authorization header is sent.
  EXPECT_FALSE(req->HasHeader("Authorization"));
  // The fixture sets no IMDb id, so "1" is sent for it. In the name, "DD+" has become "DDP".
  // Fields beyond these are not checked, so a new one does not fail the test.
  const std::map<std::string, std::string> want = {
      {"name", "Film.2019.1080p.BluRay.DDP5.1.x264-GRP"},
      {"category_id", "1"},
      {"type", "1080p"},
      {"source", "Blu-ray"},
      {"imdb_id", "1"},
      {"tmdb_id", "550"},
      {"anon", "0"},
      {"sd", "0"},
      {"live", "1"},
  };
  for (const auto& [k, v] : want) EXPECT_EQ(partText(*req, k), v) << k;
  // Without tags the field is left out altogether, not sent empty.
  EXPECT_EQ(req->Part("tags"), nullptr);
  const auto* dump = req->Part("darodirar");
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->file_name, "upload");
  EXPECT_EQ(dump->content, "General\n");
  const auto* file = req->Part("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "torrent.torrent");
  EXPECT_EQ(file->content_type, "application/x-bittorrent");
  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "98765");
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/details/98765");
  // Neither the "Film." before the id nor the ".abcdef" after it in the reply's link is kept.
  EXPECT_EQ(t.DownloadURL, tracker.BaseURL() + "/torrent/download/98765");
  // The written torrent is read back from disk. Its comment holds the details link, so it can only
  // have been written once the reply had given the id.
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["source"], "BHD");
  EXPECT_EQ(written["comment"], t.TorrentURL);
}

TEST_F(BHDAdapterTest, AnIMDbRefusalIsRepeatedOnceWithImdbIDOne) {
  meta.ExternalIDs.IMDBID = 137523;
  int calls = 0;
  // Each request is checked as it arrives, since the two differ only in what they send for the
  // IMDb id. The first refusal is in capitals to show that letter case does not matter.
  site.Handle("POST", path(), [&](const RecordedRequest& r) {
    ++calls;
    if (calls == 1) {
      EXPECT_EQ(partText(r, "imdb_id"), "137523");
      return FakeResponse::JSON("{\"status_code\":0,\"status_message\":\"INVALID IMDB_ID given\"}");
    }
    // The second refusal begins with the same words and would ask for another repeat if this were
    // not the last attempt. It must end as an ordinary API error instead.
    EXPECT_EQ(partText(r, "imdb_id"), "1");
    return FakeResponse::JSON("{\"status_code\":0,\"status_message\":\"invalid imdb_id again\"}");
  });
  auto got = bhd.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(got.error().Message(), "trackers: BHD api error: invalid imdb_id again");
  EXPECT_EQ(artifacts().size(), 1u) << "one artifact, of the second reply";
}

TEST_F(BHDAdapterTest, RepliesThatAreNotAnAcceptance) {
  struct Case {
    int status;
    std::string body;
    std::string error;
    std::string artifactExt;  // "" for none
  };
  // An empty body counts as a refusal without a message. Artifacts belong to refusals read from a
  // status 200 reply: the 500, the unreadable body, the accepted reply without a link and the body
  // one byte over the limit leave none. The quoted <HTML> alone turns the extension into .html.
  const Case cases[] = {
      {200, "", "trackers: BHD api error: upload failed", ".txt"},
      {200, "{\"status_code\":0,\"status_message\":\"Dupe of <HTML> x\"}", "trackers: BHD api error: Dupe of",
       ".html"},
      {200, "{\"status_code\":0,\"status_message\":\"bad, invalid imdb_id later\"}",
       "trackers: BHD api error: bad, invalid imdb_id later", ".txt"},
      {500, "{\"message\":\"down\"}", "trackers: BHD upload failed status=500: down", ""},
      {200, "{\"status_code\":1,\"status_message\":\"ok\"}", "trackers: BHD upload succeeded but torrent id was not returned",
       ""},
      {200, "not json", "trackers: BHD decode response: ", ""},
      {200, std::string(kReplyLimit + 1, ' '), "trackers: BHD read response: ", ""},
  };
  for (const Case& c : cases) {
    // All rows share one release folder, so the files of the row before must go or the count of
    // one below would be wrong.
    for (const fs::path& p : artifacts()) fs::remove(p);
    int calls = 0;
    site.Handle("POST", path(), [&](const RecordedRequest&) {
      ++calls;
      return FakeResponse::Text(c.body, c.status);
    });
    auto got = bhd.Upload(ctx, request());
    ASSERT_FALSE(got) << c.body.substr(0, 80);
    // Only the beginning is compared, because some rows end in the wording of a parser or of the
    // reading code.
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.error)) << got.error().Message();
    EXPECT_FALSE(strings::Contains(got.error().Message(), kKey)) << got.error().Message();
    // No row may cause a repeat, not even the one that mentions the IMDb id in mid-sentence.
    EXPECT_EQ(calls, 1);
    auto found = artifacts();
    if (c.artifactExt.empty()) {
      EXPECT_TRUE(found.empty()) << c.body.substr(0, 80);
    } else {
      ASSERT_EQ(found.size(), 1u) << c.body;
      EXPECT_EQ(found[0].extension(), c.artifactExt);
    }
  }
  // The log is checked once for all the rows, including the lines that report where an artifact
  // was saved.
  for (const std::string& line : logger->Lines()) EXPECT_FALSE(strings::Contains(line, kKey)) << line;
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(BHDAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  commonhttp::testhostile::ExpectHostileRepliesRefused(site, "POST", path(), kReplyLimit, 200,
                                                       {"trackers: BHD read response: ", "", "trackers: BHD "},
                                                       [&] { return bhd.Upload(ctx, request()); });
}

TEST_F(BHDAdapterTest, ChecksComeBeforeAnyRequestAndTheDryRunMasksTheKey) {
  struct Case {
    std::function<void(api::PreparedMetadata&, config::TrackerConfig&)> change;
    std::string error;
  };
  const Case cases[] = {
      {[](api::PreparedMetadata& m, config::TrackerConfig& tc) {
         // Key and TMDB id are both missing here, and the key's message is expected, which fixes
         // the order of the two checks.
         tc.APIKey = " ";
         m.ExternalIDs.TMDBID = 0;
       },
       "trackers: BHD missing api_key; configure the BHD api_key in tracker settings before uploading"},
      {[](api::PreparedMetadata& m, config::TrackerConfig&) { m.ExternalIDs.TMDBID = 0; },
       "trackers: BHD missing tmdb id; refresh metadata or set a TMDB id before uploading"},
      {[](api::PreparedMetadata& m, config::TrackerConfig&) {
         // The container is judged together with the type, so both are set.
         m.Type = "REMUX";
         m.Container = "M2TS";
       },
       "trackers: BHD container \"M2TS\" is not allowed for REMUX: only MKV and MP4 are permitted"},
      {[](api::PreparedMetadata& m, config::TrackerConfig&) { m.DarodIrarTextPath = ""; },
       "trackers: BHD missing darodirar text; generate or attach DarodIrar before uploading"},
      {[](api::PreparedMetadata& m, config::TrackerConfig&) { m.DiscType = "BDMV"; },
       "trackers: BHD missing BDInfo text; generate or attach BDInfo before uploading"},
      {[](api::PreparedMetadata& m, config::TrackerConfig&) { m.Source = "VHS"; },
       "trackers: BHD unsupported source \"VHS\""},
  };
  for (const Case& c : cases) {
    // A fresh request for each row keeps one row's change out of the next.
    UploadRequest r = request();
    c.change(r.Meta, r.TrackerConfig);
    auto got = bhd.Upload(ctx, r);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().Message(), c.error);
  }
  // None of the refused uploads may have reached the server.
  EXPECT_TRUE(site.Requests().empty());
  auto entry = bhd.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Endpoint, tracker.BaseURL() + "/api/upload/[REDACTED]");
  EXPECT_EQ(entry->ReleaseName, "Film.2019.1080p.BluRay.DDP5.1.x264-GRP");
  ASSERT_EQ(entry->Files.size(), 2u);
  EXPECT_EQ(entry->Files[0].Field, "darodirar");
  // The dry run names the report file on disk, although the upload itself sends the dump from
  // memory. The dump is expected ahead of the torrent.
  EXPECT_EQ(entry->Files[0].Path, meta.DarodIrarTextPath);
  EXPECT_TRUE(entry->Files[0].Present);
  EXPECT_EQ(entry->Files[1].Field, "file");
  // Checked again, because the dry run must not send anything either.
  EXPECT_TRUE(site.Requests().empty());
}

TEST(BHDFieldsTest, TagsEditionsRegionsAndNames) {
  api::PreparedMetadata m;
  // "HDR10+" has to give its own tag and not "HDR10" as well, although it contains that text.
  m.HDR = "DV HDR10+";
  m.Type = "web-dl";
  m.Edition = "Hybrid Remastered";
  EXPECT_EQ(resolveTags(m), (std::vector<std::string>{"WEBDL", "Hybrid", "DV", "HDR10+"}));
  // "Hybrid" is already a tag, so it is taken out of the edition. "Remastered" is what remains,
  // and true marks it as custom text.
  auto edition = resolveEdition(resolveTags(m), m);
  ASSERT_TRUE(edition);
  EXPECT_EQ(*edition, std::make_pair(std::string("Remastered"), true));
  // Once the tag word is removed nothing is left, which means no edition at all.
  m.Edition = "Hybrid";
  EXPECT_FALSE(resolveEdition(resolveTags(m), m));
  m.Edition = "HYBRID Cut";
  EXPECT_EQ(resolveEdition({"Hybrid"}, m)->first, "HYBRID Cut") << "only the exact word goes";
  // Two known editions in one text: Collector wins although Director stands first, and false marks
  // it as a listed value.
  m.Edition = "Director's Cut Collector's Edition";
  EXPECT_EQ(*resolveEdition({}, m), std::make_pair(std::string("Collector"), false));
  m.HDR = "HDR10";
  EXPECT_EQ(resolveTags(m).back(), "HDR10");
  // A region is trimmed and put in upper case, then must be one the code accepts; "BRA" is not and
  // becomes empty.
  EXPECT_EQ(resolveRegion(" usa "), "USA");
  EXPECT_EQ(resolveRegion("BRA"), "");

  api::PreparedMetadata dvd;
  // The audio text appears twice in the name. The codec goes before the first one only, and the
  // extra spaces in the audio field must not prevent the match.
  dvd.ReleaseName = "Film 1999 NTSC DVD5 DD 2.0-GRP DD 2.0";
  dvd.Source = "ntsc";
  dvd.Audio = " DD   2.0 ";
  dvd.VideoCodec = "MPEG-2";
  EXPECT_EQ(resolveUploadName(dvd), "Film 1999 NTSC DVD5 MPEG-2 DD 2.0-GRP DD 2.0");
  api::PreparedMetadata tv;
  tv.ExternalIDs.Category = "tv";
  EXPECT_EQ(resolveCategoryID(tv), "2");
  EXPECT_EQ(resolveCategoryID(api::PreparedMetadata{}), "1");
  EXPECT_EQ(extractTorrentID("https://bhd.example", "https://bhd.example/torrent/download/x.y.123.key"), "123");
  // The X stands where the base has a dot. If the base were used as a pattern without quoting,
  // this foreign host would match and yield 123.
  EXPECT_EQ(extractTorrentID("https://bhd.example", "https://bhdXexample/torrent/download/x.123.key"), "");
}

TEST(BHDDescriptionTest, PartsScreenshotsAndSignatures) {
  config::Config cfg;
  api::PreparedMetadata m;
  DescriptionAssets assets;
  const std::string signature = "[align=right][url=https://github.com/pomex-app/pomex]Uploaded by pomex[/url][/align]";
  EXPECT_EQ(buildDescription(m, cfg, assets), signature) << "empty assets: the signature alone";
  // An older signature in the notes is removed before the current one is added, so a description
  // that is reused does not collect several.
  assets.Description = "Notes [img]https://i/x.png[/img]\n[right]Created by pomex[/right]";
  std::string text = buildDescription(m, cfg, assets);
  EXPECT_FALSE(strings::Contains(text, "Created by pomex")) << text;
  EXPECT_TRUE(strings::HasSuffix(text, signature)) << text;
  // A final description is only trimmed. It gets no signature, even though one was added to the
  // same assets a moment ago.
  assets.Final = true;
  assets.Description = "  final text  ";
  EXPECT_EQ(buildDescription(m, cfg, assets), "final text");

  // The third shot has no address and is skipped. With only a raw address, that serves as both
  // image and link; the second shot shows its own image and links to its web page.
  std::vector<api::ScreenshotImage> shots(4);
  shots[0].RawURL = "https://i/1";
  shots[1].ImgURL = "https://i/2";
  shots[1].WebURL = "https://w/2";
  shots[3].RawURL = "https://i/3";
  // Two images share a row, with a space between them, and a blank line starts the next row.
  EXPECT_EQ(buildScreenshotSection(shots, 6),
            "[align=center][url=https://i/1][img width=350]https://i/1[/img][/url] "
            "[url=https://w/2][img width=350]https://i/2[/img][/url]\n\n"
            "[url=https://i/3][img width=350]https://i/3[/img][/url][/align]");
  EXPECT_EQ(buildScreenshotSection(shots, 1), "[align=center][url=https://i/1][img width=350]https://i/1[/img][/url][/align]");
  // With a limit of zero even the align tags are left out.
  EXPECT_EQ(buildScreenshotSection(shots, 0), "");
}

}  // namespace
}  // namespace pomex::trackers::impl::bhd
