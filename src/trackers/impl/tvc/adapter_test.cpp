// The TVC adapter against a loopback TVC site that parses the posted form.
#include "trackers/impl/tvc/adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "api/progress.h"
#include "base/files.h"
#include "base/strings.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/tvc/test_records.h"
#include "trackers/service.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::tvc {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// Holds a "+" and a "&" on purpose: sent unescaped in a query, "+" would read back as a space and
// "&" would end the parameter, leaving "tvc key".
constexpr const char* kKey = "tvc+key&0123";
constexpr const char* kEscapedKey = "tvc%2Bkey%260123";
constexpr const char* kAnnounce = "https://tvc.example/announce/abc";
// The last path element, 12345, is what torrentIDFromURL turns into the torrent's ID.
constexpr const char* kDownload = "https://tvchaosuk.com/torrents/download/12345";

// Gives each test its own database, media file, torrent and loopback site. A test changes cfg,
// meta or the site's answer first and then calls request(), which picks up those changes.
class TVCAdapterTest : public ::testing::Test {
 protected:
  // Order matters here: the database path is set before the repository is opened, and the
  // repository is migrated before the tracker record is saved. The tracker's URL points at the
  // loopback site, so baseURL takes it in place of the site's own address.
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    config::TrackerConfig& tc = cfg.Trackers.Trackers["TVC"];
    tc.URL = site.BaseURL();
    // The blanks around the key show that it is trimmed before it is escaped into the query.
    tc.APIKey = std::string("  ") + kKey + " ";
    tc.AnnounceURL = kAnnounce;
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
    repo = *opened;

    // The torrent is built from the same bytes that go into the media file, so the two agree with
    // each other.
    content = std::string(40000, 'v');
    torrent = testfakes::BuildTorrent("Borgen.S02E03.mkv", content);
    meta = testrecords::episode();
    meta.SourcePath = dir.WriteFile("media/Borgen.S02E03.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Borgen.torrent", torrent.bytes).string();
    meta.ExternalIDs.TMDBID = 1234;
    meta.ExternalIDs.IMDBID = 98765;
    meta.ExternalIDs.TVDBID = 555;
    testrecords::tmdbOf(meta).Genres = "Drama";
    testrecords::tmdbOf(meta).OriginCountry = {"DK"};
    testrecords::tmdbOf(meta).Keywords = "politics";
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\n").string();
    meta.Trackers = {"TVC"};
    // Two screenshots on approved hosts, kept from the tracker's own record.
    meta.Options.KeepImages = true;
    // The record carries the same source path and tracker as the request, which ties its two image
    // addresses to this release. They come back as the screenshots in the description.
    api::TrackerMetadata rec;
    rec.SourcePath = meta.SourcePath;
    rec.Tracker = "TVC";
    rec.ImageURLs = {"https://img1.pixhost.to/images/1/a.png", "https://img1.pixhost.to/images/1/b.png"};
    rec.UpdatedAt = Time::FromUnix(100);
    ASSERT_TRUE(repo->SaveTrackerMetadata(ctx, rec));
  }
  // This also runs when SetUp stopped at a failed check, and repo is still null if the open or the
  // migration was what failed.
  void TearDown() override {
    if (repo) (void)repo->Close();
  }

  // Takes cfg and meta as they stand at the call, so a change made afterwards does not reach a
  // request already built.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "TVC";
    r.Meta = meta;
    r.TrackerConfig = cfg.Trackers.Trackers["TVC"];
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Repo = repo;
    return r;
  }
  // The folder of the release's own torrent copy. Failure diagnostics are expected in it too.
  std::string releaseDir() { return fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path(); }
  // Where the tracker's own torrent belongs, whether or not it has been written. Tests use it both
  // to find the file and to show that there is none.
  std::string artifactPath() { return *ResolveTrackerTorrentArtifactPath(cfg.MainSettings.DBPath, "TVC", meta); }
  // Sets what the upload path replies from now on. Calling it again within a test replaces the
  // earlier reply, which the case loops rely on.
  void answer(std::string body, int status = 200) {
    site.Respond("POST", "/api/torrents/upload", FakeResponse::Text(std::move(body), status));
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  // A reference into tracker, so tracker has to be declared before it. The members below are built
  // after both and destroyed before them.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  std::string content;
  testfakes::builtTorrent torrent;
  api::PreparedMetadata meta;
  definition tvc;
};

// An absent part gives a marker instead of empty text, because some fields, such as bdinfo, are
// expected to be present and empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// Follows one accepted upload from end to end: the query and headers, each form field, the posted
// torrent, the summary, and the tracker's torrent written afterwards.
TEST_F(TVCAdapterTest, PostsTVCsFormWithTheKeyInTheQuery) {
  // The notice line makes the body as a whole fail to parse. readAnswer then drops everything up
  // to the first line break and reads the JSON object that follows.
  answer(std::string("Notice: maintenance tonight\n{\"success\":true,\"data\":\"") + kDownload + "\"}");
  auto got = tvc.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();

  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->path, "/api/torrents/upload");
  // The raw query proves the escaping, and the decoded value on the next line proves that the site
  // gets the key back unchanged.
  EXPECT_EQ(req->raw_query, std::string("api_token=") + kEscapedKey) << "the key is trimmed and escaped";
  EXPECT_EQ(req->QueryValue("api_token"), kKey);
  EXPECT_EQ(req->Header("User-Agent"), "Mozilla/5.0");
  EXPECT_FALSE(req->HasHeader("Authorization"));
  EXPECT_FALSE(req->HasHeader("Cookie"));
  EXPECT_TRUE(strings::HasPrefix(req->Header("Content-Type"), "multipart/form-data; boundary="));

  const std::map<std::string, std::string> want = {
      {"name", "Borgen S02E03 [1080p WEB-DL EVC HEVC] [DNK]"},
      {"darodirar", "General\n"},
      {"bdinfo", ""},
      {"category_id", "11"},
      {"type", "HD1080p"},
      {"tmdb", "1234"},
      {"imdb", "98765"},
      {"mal", "0"},
      {"tvdb", "555"},
      {"season_number", "2"},
      {"episode_number", "3"},
      {"anonymous", "0"},
      {"stream", "0"},
      {"sd", "0"},
      {"keywords", "politics"},
      {"personal_release", "0"},
      {"igdb", "0"},
      {"internal", "0"},
      {"featured", "0"},
      {"free", "0"},
      {"doubleup", "0"},
      {"sticky", "0"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(partText(*req, name), value) << name;
  // Fields the form has to leave out altogether; an empty value would not do.
  for (std::string_view absent : {"type_id", "resolution_id", "mod_queue_opt_in", "exclusive", "draft_queue_opt_in"})
    EXPECT_EQ(req->Part(absent), nullptr) << absent;
  // Counting the text parts catches a field that neither list names. The table holds 22 fields, so
  // with the description the form must have 23; the torrent is a file part and is not counted.
  size_t textParts = 0;
  for (const auto& p : req->parts) textParts += p.IsFile() ? 0 : 1;
  EXPECT_EQ(textParts, want.size() + 1) << "the fields above and the description, nothing else";

  std::string description = partText(*req, "description");
  EXPECT_TRUE(strings::HasPrefix(description, "[center][url=https://www.themoviedb.org/tv/1234]TMDB[/url] | "))
      << description;
  EXPECT_TRUE(strings::Contains(description, "[b]Screenshots[/b] [url=")) << description;
  EXPECT_TRUE(strings::Contains(description, "[img=350]https://img1.pixhost.to/images/1/b.png[/img]")) << description;

  const auto* file = req->Part("torrent");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "Borgen.S02E03.mkv.torrent") << "the release's own torrent, by its file name";
  EXPECT_EQ(file->content_type, "application/octet-stream");
  // The libtorrent reader takes a path, so the posted bytes go to disk first.
  std::string posted = dir.WriteFile("posted.torrent", file->content).string();
  // The info hash covers the torrent's info dictionary, so equal hashes mean the site got the same
  // file names and pieces as the torrent built in SetUp, with no source tag added yet.
  EXPECT_EQ(testfakes::ReadWithLibtorrent(posted)["hash"], torrent.InfoHash());

  ASSERT_EQ(got->Uploaded, 1);
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const api::UploadedTorrent& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.Tracker, "TVC");
  EXPECT_EQ(t.TorrentID, "12345");
  EXPECT_EQ(t.DownloadURL, kDownload);
  EXPECT_EQ(t.TorrentURL, kDownload);
  EXPECT_EQ(t.TorrentPath, artifactPath());
  EXPECT_EQ(fs::path(t.TorrentPath).filename(), "[tvc].Borgen.S02E03.mkv.torrent");
  auto written = testfakes::ReadWithLibtorrent(t.TorrentPath);
  EXPECT_EQ(written["announce"], kAnnounce);
  EXPECT_EQ(written["comment"], kDownload);
  EXPECT_EQ(written["source"], "TVCHAOS");
  // The source tag sits inside the info dictionary and so changes the info hash. The written
  // torrent must therefore match the original with "TVCHAOS" put in, not the hash that was posted.
  EXPECT_EQ(written["hash"], testfakes::InfoHashWithSource(meta.TorrentPath, "TVCHAOS"));
}

// Covers the shapes "data" may take, and how the ID is cut from each of them.
TEST_F(TVCAdapterTest, TorrentIDsFromTheAnswer) {
  struct Case {
    std::string body;
    std::string id, url;
  };
  // The address is kept as sent apart from outer blanks, while the ID drops trailing slashes:
  // ".../12345/" keeps its slash as the address and gives 12345. Text without a slash, such as
  // 987, serves as both, and the number 4321 is turned into text first. In the last case "success"
  // is false, but "data" names a torrent, so readAnswer does not treat it as a refusal.
  const Case cases[] = {
      {std::string("{\"data\":\"") + kDownload + "/\"}", "12345", std::string(kDownload) + "/"},
      {"{\"data\":\" 987 \"}", "987", "987"},
      {"{\"data\":4321}", "4321", "4321"},
      // JSON as it stands is not cut at its first line break.
      {std::string("{\"data\":\"") + kDownload + "\"}\n", "12345", kDownload},
      {std::string("{\n  \"success\": true,\n  \"data\": \"") + kDownload + "\"\n}", "12345", kDownload},
      {"{\"success\":false,\"message\":\"ignored\",\"data\":\"https://tvc/t/55\"}", "55", "https://tvc/t/55"},
  };
  for (const Case& c : cases) {
    answer(c.body);
    auto got = tvc.Upload(ctx, request());
    ASSERT_TRUE(got) << c.body << ": " << got.error().Message();
    EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, c.id) << c.body;
    EXPECT_EQ(got->UploadedTorrents.at(0).DownloadURL, c.url) << c.body;
  }
}

// The blanks trim to an empty announce address, and tvcReplyRules then returns before it sets the
// step that writes the tracker's torrent. The upload itself still counts.
TEST_F(TVCAdapterTest, WithoutAnnounceNoTrackerTorrentIsWritten) {
  cfg.Trackers.Trackers["TVC"].AnnounceURL = "  ";
  answer(std::string("{\"data\":\"") + kDownload + "\"}");
  auto got = tvc.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentPath, "");
  EXPECT_FALSE(fs::exists(artifactPath()));
}

// A missing "data" is a refusal only when "success" is the JSON value false. Here it is true, so
// the upload counts as one, with an empty ID and address and a warning in the log.
TEST_F(TVCAdapterTest, AnAnswerWithoutDataCountsWithAWarning) {
  answer("{\"success\":true}");
  auto got = tvc.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Uploaded, 1);
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "");
  EXPECT_EQ(got->UploadedTorrents.at(0).DownloadURL, "");
  EXPECT_TRUE(logger->Has("WARN trackers: TVC upload answer carried no torrent address"));
  // The announce address is set, so the tracker's torrent is still written. With no address to put
  // in its comment, the comment is "pomex".
  EXPECT_EQ(testfakes::ReadWithLibtorrent(got->UploadedTorrents.at(0).TorrentPath)["comment"], "pomex");
}

// Failures come from two places. A status other than 200 fails the reply rules and leaves a
// diagnostic file, while a 200 gets as far as readAnswer and fails there, on its shape or on its
// own "success": false, without leaving one.
TEST_F(TVCAdapterTest, RefusalsAndUnreadableAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string want;  // the whole error text, or its start when prefix is set
    bool prefix = false;
    bool artifact = false;
  };
  // The wanted texts show how a reply becomes an error. A page loses its tags and its runs of
  // white space, so "Server\n\n error" reads "Server error", and an empty body adds nothing after
  // the status. "notice\ntrue" does not parse whole, is cut after the line break, and is then
  // turned down as a bool. The page sent with 200 is matched by its start alone, since the rest is
  // the parser's wording.
  const Case cases[] = {
      {"403 with a JSON error", 403, "{\"message\":\"Invalid API token\",\"success\":false}",
       "trackers: TVC upload failed status=403: Invalid API token", false, true},
      {"500 with a page", 500, "<html><body>  Server\n\n error </body></html>",
       "trackers: TVC upload failed status=500: Server error", false, true},
      {"502 without body", 502, "", "trackers: TVC upload failed status=502", false, true},
      {"200 with a page", 200, "<html>login</html>", "trackers: TVC decode response: ", true, false},
      {"200 with a JSON list", 200, "[1,2]",
       "trackers: TVC decode response: json: cannot unmarshal array into Go value of type map[string]interface {}",
       false, false},
      {"200 with a JSON flag", 200, "notice\ntrue",
       "trackers: TVC decode response: json: cannot unmarshal bool into Go value of type map[string]interface {}",
       false, false},
      {"201 is a refusal too", 201, "{\"data\":\"x\"}", "trackers: TVC upload failed status=201", true, true},
      // A 200 that says it failed and names no torrent is no upload.
      {"200 saying it failed", 200, "{\"success\":false,\"message\":\"Duplicate release\"}",
       "trackers: TVC upload failed status=200: Duplicate release", false, false},
      {"200 saying it failed, with an empty address", 200, "{\"success\":false,\"data\":\"\",\"message\":\"No\"}",
       "trackers: TVC upload failed status=200: No", false, false},
  };
  // The name joins the tracker in brackets with the ".txt" ending set in the reply rules. The path
  // stays the same through the loop because meta does not change.
  std::string failure = (fs::path(releaseDir()) / "[TVC]upload_failure.txt").string();
  for (const Case& c : cases) {
    std::error_code ec;
    // Clears what the previous case left. Without this, "200 with a page" would find the file from
    // the 502 before it. Passing ec keeps a missing file from throwing.
    fs::remove(failure, ec);
    answer(c.body, c.status);
    auto got = tvc.Upload(ctx, request());
    ASSERT_FALSE(got) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.want)) << c.name << ": " << got.error().Message();
    } else {
      EXPECT_EQ(got.error().Message(), c.want) << c.name;
    }
    EXPECT_EQ(fs::exists(failure), c.artifact) << c.name;
    EXPECT_FALSE(fs::exists(artifactPath())) << c.name << ": no tracker torrent without an accepted upload";
  }
}

// Hostile replies: cut past the cap, refused past the parser's depth or when no object; the rest
// say "success": false and hold no torrent's address as "data", so each is the site's refusal.
TEST_F(TVCAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  // The shapes are built around the limit that tvcSubmission sets for a reply, so they fall on
  // both sides of the adapter's real cap.
  for (const auto& s : commonhttp::testhostile::HostileShapesAround(commonhttp::kMaxJSONReplyBytes)) {
    site.Respond("POST", "/api/torrents/upload", commonhttp::testhostile::Reply(s.body));
    auto got = tvc.Upload(ctx, request());
    const std::string name = s.name;
    // Checked ahead of the names, because a body past the cap already fails while it is being read
    // and its content is not looked at.
    if (s.over) {
      ASSERT_FALSE(got) << name;
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: TVC read upload response: ")) << name;
    } else if (strings::HasPrefix(name, "deep")) {
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(got.error().Message(), "trackers: TVC decode response: exceeded max depth");
    } else if (strings::HasPrefix(name, "bare")) {
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(
          got.error().Message(),
          "trackers: TVC decode response: json: cannot unmarshal array into Go value of type map[string]interface {}");
    } else {
      ASSERT_FALSE(got) << name;
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: TVC upload failed status=200")) << name;
    }
  }
}

// The site echoes the key in its refusal. The diagnostic must keep the reason but not the key, and
// its file must be open to its owner alone.
TEST_F(TVCAdapterTest, TheFailureDiagnosticIsRedactedAndPrivate) {
  answer(std::string("{\"message\":\"denied\",\"api_token\":\"") + kKey + "\"}", 403);
  auto got = tvc.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: TVC upload failed status=403: denied");
  std::string failure = (fs::path(releaseDir()) / "[TVC]upload_failure.txt").string();
  std::string kept = commonhttp::ReadOptionalFile(failure);
  EXPECT_TRUE(strings::Contains(kept, "denied")) << kept;
  EXPECT_FALSE(strings::Contains(kept, kKey)) << kept;
  struct stat st {};
  ASSERT_EQ(::stat(failure.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions, where 0600 is read
  // and write for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The key travels in the address, and transport errors tend to quote the address, so the error
// text is searched for it in each form.
TEST_F(TVCAdapterTest, TransportFailureNeverShowsTheKey) {
  // The server lives only inside the inner block. Once it is destroyed nothing listens at its
  // address, and the upload fails to connect.
  std::string gone;
  {
    pomex::testing::FakeServer closed;
    gone = closed.BaseURL();
  }
  cfg.Trackers.Trackers["TVC"].URL = gone;
  auto got = tvc.Upload(ctx, request());
  ASSERT_FALSE(got);
  std::string msg = got.error().Message();
  EXPECT_TRUE(strings::HasPrefix(msg, "trackers: TVC upload request: ")) << msg;
  EXPECT_FALSE(strings::Contains(msg, kKey)) << msg;
  EXPECT_FALSE(strings::Contains(msg, kEscapedKey)) << msg;
  // The tail of the key is looked for by itself, to catch a text that shows the key only in part,
  // for example cut at the "&".
  EXPECT_FALSE(strings::Contains(msg, "0123")) << msg;

  // Cancels before the upload starts. The URL is set back to the live site first, so that the
  // cancelled context is the one reason left to fail.
  auto cancelled = WithCancel(Context::Background());
  cancelled.second();
  cfg.Trackers.Trackers["TVC"].URL = site.BaseURL();
  got = tvc.Upload(cancelled.first, request());
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrCanceled)) << got.error().Message();
}

// The sequence carries the test: the site holds the request, the context is cancelled, the upload
// has to return, and only then does the site answer.
TEST_F(TVCAdapterTest, ACancelledUploadEndsWhileTheSiteStallsAndWritesNothing) {
  auto stall = tracker.Stall("POST", "/api/torrents/upload");
  auto [cancelCtx, cancel] = WithCancel(Context::Background());
  // Built before the task starts and captured by reference. It stays in scope until pending.get()
  // has returned.
  UploadRequest req = request();
  auto pending = std::async(std::launch::async, [&, c = cancelCtx] { return tvc.Upload(c, req); });
  // Cancelling before this point could stop the upload before it reached the site, which is a
  // different case.
  ASSERT_TRUE(stall->WaitUntilStalled());
  cancel();
  auto got = pending.get();
  // Released after the result is in. An earlier release could let the accepting answer win over
  // the cancellation.
  stall->Release(FakeResponse::JSON(std::string("{\"data\":\"") + kDownload + "\"}"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrCanceled)) << got.error().Message();
  EXPECT_FALSE(strings::Contains(got.error().Message(), kKey)) << got.error().Message();
  EXPECT_FALSE(fs::exists(artifactPath())) << "no tracker torrent without an accepted upload";
}

// Two ways to stop before the network. A missing key is an error for the upload and the dry run
// alike. A rule of the site fails the upload but still gives a dry run, marked as blocked with the
// reason.
TEST_F(TVCAdapterTest, BlockedAndKeylessUploadsSendNothing) {
  // An accepting answer is in place, so a request let through by mistake would succeed and show up
  // at once.
  answer("{\"data\":\"x\"}");
  cfg.Trackers.Trackers["TVC"].APIKey = " ";
  auto up = tvc.Upload(ctx, request());
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().Message(), "trackers: TVC missing api_key");
  auto dry = tvc.BuildUploadDryRun(ctx, request());
  ASSERT_FALSE(dry);
  EXPECT_EQ(dry.error().Message(), "trackers: TVC missing api_key");

  cfg.Trackers.Trackers["TVC"].APIKey = kKey;
  meta.Release.Resolution = "2160p";
  up = tvc.Upload(ctx, request());
  ASSERT_FALSE(up);
  // The tracker is named twice because the error puts "TVC" in front of a reason that itself
  // begins with "TVC"; the dry run below shows the reason alone.
  EXPECT_EQ(up.error().Message(), "trackers: TVC TVC disallows UHD, disc, and remux uploads");
  dry = tvc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "blocked");
  EXPECT_EQ(dry->Message, "TVC disallows UHD, disc, and remux uploads");
  // Covers all four calls above, the uploads as well as the dry runs.
  EXPECT_EQ(site.RequestCount(), 0u);
}

// A dry run builds the same submission as an upload but sets no reply rules. It shows the
// endpoint, which tvcSubmission keeps apart from the full address holding the key.
TEST_F(TVCAdapterTest, DryRunShowsThePayloadWithoutTheKey) {
  auto dry = tvc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Tracker, "TVC");
  EXPECT_EQ(dry->DescriptionGroup, "tvc");
  EXPECT_EQ(dry->Status, "ready");
  EXPECT_EQ(dry->Message, "dry-run payload generated");
  EXPECT_EQ(dry->Endpoint, site.BaseURL() + "/api/torrents/upload");
  EXPECT_EQ(dry->ReleaseName, "Borgen S02E03 [1080p WEB-DL EVC HEVC] [DNK]");
  EXPECT_EQ(dry->Payload.at("keywords"), "politics");
  EXPECT_EQ(dry->Payload.at("name"), dry->ReleaseName);
  EXPECT_EQ(dry->Payload.at("description"), dry->Description);
  // The same 23 text fields as in the posted form: 22 plus the description. The torrent is listed
  // under Files.
  EXPECT_EQ(dry->Payload.size(), 23u);
  ASSERT_EQ(dry->Files.size(), 1u);
  EXPECT_EQ(dry->Files[0].Field, "torrent");
  // The file shown is the release's clean copy, not the torrent that meta.TorrentPath names.
  EXPECT_EQ(dry->Files[0].Path, uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta));
  EXPECT_TRUE(dry->Files[0].Present);
  ASSERT_TRUE(dry->Questionnaire);
  EXPECT_EQ(dry->Questionnaire->Fields.at(0).Key, "name_override");
  // Searching the whole JSON finds the key in whichever field it might turn up.
  std::string all = dry->ToJSON().dump();
  EXPECT_FALSE(strings::Contains(all, kKey));
  EXPECT_FALSE(strings::Contains(all, kEscapedKey));
  EXPECT_EQ(site.RequestCount(), 0u);
  EXPECT_FALSE(fs::exists(artifactPath()));
}

// The description is built from the metadata plus whatever assets can be loaded, so losing the
// assets costs the screenshots but not the TMDB link.
TEST_F(TVCAdapterTest, DescriptionPreview) {
  DescriptionRequest req{"TVC", meta, cfg.Trackers.Trackers["TVC"], cfg, logger, repo, nullptr};
  auto got = tvc.BuildDescription(ctx, req);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Group, "tvc");
  EXPECT_TRUE(strings::Contains(got->Description, "[b]Screenshots[/b]")) << got->Description;

  // The same request under a cancelled context makes the assets fail to load while everything else
  // stays equal.
  auto cancelled = WithCancel(Context::Background());
  cancelled.second();
  got = tvc.BuildDescription(cancelled.first, req);
  ASSERT_TRUE(got) << "asset failures leave the description without assets";
  EXPECT_FALSE(strings::Contains(got->Description, "Screenshots")) << got->Description;
  EXPECT_TRUE(strings::Contains(got->Description, "TMDB")) << got->Description;
}

// Through the upload service: the records and the tracker's torrent as the framework keeps them.
class TVCServiceTest : public TVCAdapterTest {
 protected:
  // Builds a new service on each call with TVC as the one registered tracker. The repository is
  // shared, so history adds up across calls. The check is an EXPECT because a gtest ASSERT cannot
  // be used in a function that returns a value.
  std::shared_ptr<Service> service() {
    auto registry = NewRegistry();
    EXPECT_TRUE(registry->Register(New()));
    return NewServiceWithRegistryAndImages(cfg, logger, repo, registry, nullptr);
  }
  // Flattens the release's upload history into texts such as "TVC=uploaded", so a test can compare
  // tracker and status together.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    auto recs = repo->ListUploadHistoryByPath(ctx, meta.SourcePath);
    EXPECT_TRUE(recs);
    if (recs)
      for (const auto& r : *recs) out.push_back(r.Tracker + "=" + r.Status);
    return out;
  }
};

// Uploads the same release twice, first accepted and then refused, and expects a history row for
// each attempt.
TEST_F(TVCServiceTest, AcceptedUploadIsRecordedWithItsTorrent) {
  answer(std::string("{\"data\":\"") + kDownload + "\"}");
  auto got = service()->Upload(ctx, meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(statuses(), std::vector<std::string>{"TVC=uploaded"});
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentPath, artifactPath());
  auto written = testfakes::ReadWithLibtorrent(artifactPath());
  EXPECT_EQ(written["comment"], kDownload);
  EXPECT_EQ(written["source"], "TVCHAOS");
  EXPECT_EQ(written["announce"], kAnnounce);

  // The refusal meets a release already recorded as uploaded. It must add a row of its own and
  // leave the first one in place.
  answer("{\"message\":\"Duplicate\"}", 422);
  got = service()->Upload(ctx, meta);
  ASSERT_FALSE(got);
  // Each layer names the tracker once.
  EXPECT_EQ(got.error().Message(), "trackers: TVC upload failed status=422: Duplicate");
  EXPECT_EQ(statuses().size(), 2u);
  EXPECT_NE(std::find(statuses().begin(), statuses().end(), "TVC=failed"), statuses().end());
}

// Once the site has the torrent, a failure to write the tracker's own copy must not fail the
// upload: a failed record invites uploading the same release again. It is recorded as uploaded
// with warnings, its links kept.
TEST_F(TVCServiceTest, AFailureAfterTheSiteAcceptedStillRecordsTheUpload) {
  std::string uploaded = uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta);
  // The handler runs when the request has reached the site, so the post still had its file, and
  // the step that writes the tracker's torrent is the first to miss it.
  site.Handle("POST", "/api/torrents/upload", [&](const RecordedRequest&) {
    std::error_code ec;
    fs::remove(uploaded, ec);  // the copy the tracker torrent is written from is gone
    return FakeResponse::JSON(std::string("{\"data\":\"") + kDownload + "\"}");
  });
  std::mutex endsMu;  // ends are reported from the upload workers
  std::vector<api::UploadProgressUpdate> ends;
  // Keeps just the completed ends of the tracker upload task; other tasks and in-between updates
  // would upset the count of one below.
  Context watched = api::WithUploadProgressReporter(ctx, [&](const api::UploadProgressUpdate& u) {
    std::lock_guard lock(endsMu);
    if (u.Task == api::kUploadTaskTrackerUpload && u.Status == api::kProgressCompleted) ends.push_back(u);
  });
  auto got = service()->Upload(watched, meta);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Uploaded, 1);
  // The end says so in its own field, holding the failed step alone.
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(strings::HasPrefix(ends[0].Warning, "trackers: ")) << ends[0].Warning;
  EXPECT_TRUE(strings::Contains(ends[0].Warning, "load torrent artifact")) << ends[0].Warning;
  // The phrase "uploaded with warnings" belongs to the log line checked at the end. The progress
  // field must not repeat it.
  EXPECT_FALSE(strings::Contains(ends[0].Warning, "uploaded with warnings")) << ends[0].Warning;
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "12345");
  EXPECT_EQ(got->UploadedTorrents[0].DownloadURL, kDownload);
  EXPECT_EQ(got->UploadedTorrents[0].TorrentPath, "") << "no tracker torrent was written";
  EXPECT_EQ(statuses(), std::vector<std::string>{"TVC=uploaded-with-warnings"});
  // Looks for one line that has both the service's prefix and the failed step. The second
  // "trackers: " in the prefix is the start of the step's own error text.
  bool warned = false;
  for (const std::string& line : logger->Lines())
    warned = warned || (strings::HasPrefix(line, "WARN trackers: TVC uploaded with warnings: trackers: ") &&
                        strings::Contains(line, "load torrent artifact"));
  EXPECT_TRUE(warned) << strings::Join(logger->Lines(), "\n");
}

}  // namespace
}  // namespace pomex::trackers::impl::tvc
