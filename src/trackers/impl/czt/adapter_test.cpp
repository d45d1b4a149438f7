// The CZT adapter against a loopback site standing in for its upload API.
#include "trackers/impl/czt/adapter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::czt {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

std::string cztB64(std::string_view bytes) { return authmaterial::Base64Encode(bytes); }

// True when a recorded line contains the fragment anywhere, so a test can name the stable part of
// a warning and leave out the cause that follows it.
bool cztLogged(testfakes::RecordingLogger& logger, std::string_view fragment) {
  for (const std::string& line : logger.Lines())
    if (strings::Contains(line, fragment)) return true;
  return false;
}

std::string cztLines(testfakes::RecordingLogger& logger) { return strings::Join(logger.Lines(), "\n"); }

// Holds one movie release that is ready to upload, and each test changes the members it cares
// about before calling send(). Nothing is frozen in SetUp: request() and send() read the members
// at call time, so a new logger, grace or maxReply takes effect on the next send().
class CZTAdapterTest : public ::testing::Test {
 public:
  void SetUp() override {
    db = dir.Join("db.sqlite").string();
    // The repository is opened just to create the schema and closed again, because the upload is
    // given the database by its path in the configuration.
    auto repo = db::OpenContext(ctx, db);
    ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx));
    ASSERT_TRUE((*repo)->Close());
    cfg.MainSettings.DBPath = db;
    // The spaces are there so that the form's "pk-1" shows the passkey is trimmed.
    tc.Passkey = " pk-1 ";
    // The sent and the returned torrent share a file name and length and differ in content, 't'
    // against 'r', so comparing bytes tells which of the two was stored.
    torrent = testfakes::BuildTorrent("Movie.mkv", std::string(20000, 't'));
    returned = testfakes::BuildTorrent("Movie.mkv", std::string(20000, 'r'));
    meta.SourcePath = dir.WriteFile("media/Movie.mkv", "x").string();
    meta.DarodIrarTextPath = dir.WriteFile("media/Movie.txt", " General report ").string();
    meta.TorrentPath = dir.WriteFile("in/Movie.torrent", torrent.bytes).string();
    meta.ReleaseName = "Movie.2020.1080p.WEB-DL-GRP";
    meta.Release.Resolution = "1080p";
    // The blank first entry checks that the codec field takes the first entry with text, here
    // "H.264".
    meta.Release.Codec = {" ", "H.264"};
    meta.Container = "MKV";
    meta.Source = "WEB";
    meta.Type = "WEBDL";
    meta.ExternalIDs.Category = "MOVIE";
    // Stored as a bare number; the form has to carry it as "tt0133093", padded to seven digits.
    meta.ExternalIDs.IMDBID = 133093;
    assets.Description = " About it ";
  }
  // Builds the request from the members as they stand now. Assets is a pointer to the fixture's
  // own member, so the request must not outlive the fixture.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "CZT";
    r.Meta = meta;
    r.TrackerConfig = tc;
    r.AppConfig = cfg;
    r.Assets = &assets;
    r.Logger = logger;
    return r;
  }
  // Calls upload() directly with the loopback site's address, so the tests cover the real request
  // path without a definition object.
  Result<api::UploadSummary> send(const Context& c = Context::Background()) {
    return upload(c, request(), uploadOptions{tracker.BaseURL(), std::chrono::milliseconds(grace), maxReply});
  }
  // A complete reply whose download_url is relative to the site. The extra text is spliced in just
  // before the closing brace, so it has to start with a comma for the JSON to stay valid.
  std::string okReply(std::string_view extra = "") {
    return R"({"id":12,"download_url":"/download.php?id=12&key=k","torrent_b64":")" + cztB64(returned.bytes) + "\"" +
           std::string(extra) + "}";
  }
  // The directory of the release's clean torrent, which is where the tests look for the saved
  // refusal.
  fs::path releaseDir() { return fs::path(uploadTorrentCleanPath(db, meta)).parent_path(); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  std::string db;
  pomex::testing::FakeTracker tracker;
  // Bound to a part of tracker, so it has to be declared after it: members are initialised in
  // declaration order.
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  config::TrackerConfig tc;
  testfakes::builtTorrent torrent, returned;
  api::PreparedMetadata meta;
  DescriptionAssets assets;
  // A shared pointer so that a table test can swap in a fresh logger for each case and not see the
  // lines of earlier ones.
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  // Milliseconds; 5000 equals the adapter's default grace period of 5 s.
  int grace = 5000;
  int64_t maxReply = kMaxReplyBytes;
};

// A part that was not sent gives "<missing>", which keeps it apart from a part sent empty and
// avoids dereferencing null.
std::string cztPart(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

TEST_F(CZTAdapterTest, MovieUploadSendsTheFormAndStoresTheReturnedTorrent) {
  site.Respond("POST", std::string(kUploadPath), FakeResponse::JSON(okReply(), 201));
  auto got = send();
  ASSERT_TRUE(got) << got.error().Message();
  auto post = site.LastRequest();
  ASSERT_TRUE(post);
  EXPECT_EQ(cztPart(*post, "passkey"), "pk-1");
  EXPECT_EQ(cztPart(*post, "name"), "Movie.2020.1080p.WEB-DL-GRP");
  // The "MOVIE" hint counts as video and settles nothing, so the release decides: 1080p without
  // Romanian subtitles gives 29.
  EXPECT_EQ(cztPart(*post, "category"), "29");
  // The report file's text goes into descr while the user's own description goes into user_descr,
  // both trimmed.
  EXPECT_EQ(cztPart(*post, "descr"), "General report");
  EXPECT_EQ(cztPart(*post, "user_descr"), "About it");
  EXPECT_EQ(cztPart(*post, "imdb_id"), "tt0133093");
  EXPECT_EQ(cztPart(*post, "resolution"), "1080p");
  EXPECT_EQ(cztPart(*post, "codec"), "H.264");
  EXPECT_EQ(cztPart(*post, "container"), "MKV");
  EXPECT_EQ(cztPart(*post, "source"), "WEB");
  ASSERT_NE(post->Part("file"), nullptr);
  // The file part is named after the release, not after Movie.torrent on disk.
  EXPECT_EQ(post->Part("file")->file_name, "Movie.2020.1080p.WEB-DL-GRP.torrent");

  ASSERT_EQ(got->Uploaded, 1);
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const api::UploadedTorrent& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.TorrentID, "12");
  // The reply holds no details address; this one is built from the id and the site's base.
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/details.php?id=12");
  EXPECT_EQ(t.DownloadURL, tracker.BaseURL() + "/download.php?id=12&key=k");
  ASSERT_FALSE(t.TorrentPath.empty());
  auto stored = files::ReadFile(t.TorrentPath, 1 << 20);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, returned.bytes) << "the site's copy, unchanged";
  // Masking with perms::all and comparing for equality means that a group or other permission bit
  // would fail the test as well.
  EXPECT_EQ(fs::status(t.TorrentPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CZTAdapterTest, EpisodeFormLeavesOutWhatIsNotKnown) {
  // With a scene name present, the form uses it in place of the release name, trimmed.
  meta.SceneName = " Show.S01E02.720p.HDTV.x264-GRP ";
  meta.ExternalIDs.Category = "TV";
  meta.ExternalIDs.IMDBID = 0;
  meta.EpisodeInt = 2;
  meta.SeasonInt = 1;
  meta.Release.Resolution = "720p";
  meta.Release.Codec = {};
  meta.Container = " ";
  meta.Source = "";
  // Source is empty, so the field has to fall back to the release's own source.
  meta.Release.Source = " HDTV ";
  // Romanian subtitles with an episode in 720p lead to category 34; without them it would be 5.
  meta.SubtitleLanguages = {"Romanian"};
  meta.DarodIrarTextPath = "";
  site.Respond("POST", std::string(kUploadPath), FakeResponse::JSON(okReply(), 201));
  ASSERT_TRUE(send());
  auto post = site.LastRequest();
  ASSERT_TRUE(post);
  std::map<std::string, std::string> fields;
  for (const auto& p : post->parts)
    if (!p.IsFile()) fields[p.name] = p.content;
  const std::map<std::string, std::string> want = {
      {"name", "Show.S01E02.720p.HDTV.x264-GRP"},
      {"category", "34"},
      {"user_descr", "About it"},
      {"resolution", "720p"},
      {"source", "HDTV"},
      {"passkey", "pk-1"},
  };
  // Comparing the whole map, not single fields, proves that descr, imdb_id, codec and container
  // are absent and not sent empty.
  EXPECT_EQ(fields, want);
  ASSERT_NE(post->Part("file"), nullptr);
  EXPECT_EQ(post->Part("file")->file_name, "Show.S01E02.720p.HDTV.x264-GRP.torrent");
}

// Acceptance takes both status 201 and a positive id. A 201 with id 0 or null counts as a refusal
// and leaves the failure file, while an id of the wrong type or a body that is not JSON is a parse
// error and leaves none.
TEST_F(CZTAdapterTest, RepliesThatAreNotAnUpload) {
  struct Case {
    int status;
    std::string body;
    std::string prefix;
    bool artifact;
  };
  const Case cases[] = {
      {200, R"({"id":12})", "trackers: CZT upload failed status=200", true},
      {500, "<html>oops</html>", "trackers: CZT upload failed status=500", true},
      {201, R"({"id":0})", "trackers: CZT upload failed status=201", true},
      {201, R"({"id":null})", "trackers: CZT upload failed status=201", true},
      {201, R"({"id":"12"})", "trackers: CZT parse upload response id: decode CZT upload response id", false},
      {201, "<html>not json</html>", "trackers: CZT parse upload response id: decode CZT upload response fields",
       false},
  };
  for (const Case& c : cases) {
    // Removed before each case, or the file from an earlier refusal would satisfy the check for a
    // later one.
    fs::remove(releaseDir() / "[CZT]upload_failure.json");
    site.Respond("POST", std::string(kUploadPath), FakeResponse::Text(c.body, c.status));
    auto got = send();
    ASSERT_FALSE(got) << c.body;
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.prefix)) << got.error().Message();
    EXPECT_EQ(fs::exists(releaseDir() / "[CZT]upload_failure.json"), c.artifact) << c.body;
  }
}

TEST_F(CZTAdapterTest, RepliesAtAndPastTheirCaps) {
  // The cap leaves 4096 bytes beyond the plain reply. The padding fills them exactly: 8 bytes for
  // the comma, key and opening quote, 1 for the closing quote and 4087 letters.
  maxReply = static_cast<int64_t>(okReply().size()) + 4096;
  const std::string atCap = okReply(R"(,"pad":")" + std::string(4096 - 9, 'p') + "\"");
  ASSERT_EQ(static_cast<int64_t>(atCap.size()), maxReply);
  site.Respond("POST", std::string(kUploadPath), FakeResponse::JSON(atCap, 201));
  auto at = send();
  ASSERT_TRUE(at) << at.error().Message();
  EXPECT_FALSE(at->UploadedTorrents.at(0).TorrentPath.empty());

  // A trailing space is still valid JSON, so the one extra byte over the cap is the sole reason
  // for this reply to fail.
  site.Respond("POST", std::string(kUploadPath), FakeResponse::JSON(atCap + " ", 201));
  auto past = send();
  ASSERT_FALSE(past);
  EXPECT_TRUE(strings::HasPrefix(past.error().Message(), "trackers: CZT read upload response: "))
      << past.error().Message();

  // A refusal is kept only up to its preview, however long the page.
  maxReply = kMaxReplyBytes;
  site.Respond("POST", std::string(kUploadPath), FakeResponse::Text(std::string(70000, 'x'), 500));
  auto refused = send();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(strings::HasPrefix(refused.error().Message(), "trackers: CZT upload failed status=500"));
  auto artifact = files::ReadFile(releaseDir() / "[CZT]upload_failure.json", 1 << 20);
  ASSERT_TRUE(artifact);
  // The page has 70000 bytes and the kept preview stops at 65536, which is 64 KiB.
  EXPECT_EQ(artifact->size(), 65536u);
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(CZTAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  // The replies are sent with status 201 so that they reach the parser; with another status they
  // would end as a failed upload before being read as an answer.
  commonhttp::testhostile::ExpectHostileRepliesRefused(site, "POST", std::string(kUploadPath), kMaxReplyBytes, 201,
                                                       {"",
                                                        "trackers: CZT parse upload response id: decode CZT upload "
                                                        "response fields: line 1, column 80001: exceeded max depth",
                                                        "trackers: CZT "},
                                                       [&] { return send(); });
}

// Once the site has answered 201 with an id, the upload counts, whatever goes wrong locally. The
// summary lists a torrent when there is a usable download address or a stored copy: HTML in
// torrent_b64 still leaves the address, so one entry, while an address on another host without
// torrent_b64 leaves none. A name of the wrong type costs a warning and the other fields are still
// used.
TEST_F(CZTAdapterTest, LocalProblemsAfterAcceptanceAreWarningsOnly) {
  struct Case {
    std::string body;
    std::string warning;
    size_t torrents;
  };
  const Case cases[] = {
      {R"({"id":12})", "local persist returned torrent failed: empty torrent_b64", 0},
      {R"({"id":12,"torrent_b64":"!!!"})", "local persist returned torrent failed: decode torrent_b64", 0},
      {R"({"id":12,"download_url":"/d?id=12","torrent_b64":")" + cztB64("<html>error</html>") + "\"}",
       "local persist returned torrent failed: load returned torrent", 1},
      {R"({"id":12,"download_url":"https://elsewhere.example/d.php?id=12"})",
       "resolved URL must stay on configured CZT host", 0},
      {R"({"id":12,"name":5,"torrent_b64":")" + cztB64(returned.bytes) + "\"}",
       "local parse upload response failed: name: ", 1},
  };
  for (const Case& c : cases) {
    logger = std::make_shared<testfakes::RecordingLogger>();
    site.Respond("POST", std::string(kUploadPath), FakeResponse::JSON(c.body, 201));
    auto got = send();
    ASSERT_TRUE(got) << c.body << ": " << got.error().Message();
    EXPECT_EQ(got->Uploaded, 1);
    EXPECT_EQ(got->UploadedTorrents.size(), c.torrents) << c.body;
    EXPECT_TRUE(cztLogged(*logger, c.warning)) << c.body << "\n" << cztLines(*logger);
  }
}

// Fails one step of the store per case. A failed "backup" or "rename" must leave the earlier
// torrent at the target, and a failed "remove-backup" comes after the new one is in place, so that
// one is still reported as stored.
TEST_F(CZTAdapterTest, TheClientGetsTheStoredTorrentOnlyWhenItIsInPlace) {
  struct Case {
    std::string step;
    bool stored;  // the site's copy is at the target and named in the summary
  };
  const Case cases[] = {{"", true}, {"rename", false}, {"backup", false}, {"remove-backup", true}};
  auto target = ResolveReturnedTorrentPath(db, kTrackerID, meta);
  ASSERT_TRUE(target);
  const std::string earlier = testfakes::BuildTorrent("Movie.mkv", std::string(100, 'e')).bytes;
  site.Respond("POST", std::string(kUploadPath), FakeResponse::JSON(okReply(), 201));
  for (const Case& c : cases) {
    logger = std::make_shared<testfakes::RecordingLogger>();
    // Written again for each case, since a case that succeeds replaces it.
    ASSERT_TRUE(files::WriteFile(*target, earlier, files::kPrivateFileMode));
    // The empty step matches no step name, so the first case runs without a fault.
    testing::setReturnedTorrentFault([step = c.step](std::string_view s) { return s == step ? EIO : 0; });
    auto got = send();
    // Cleared before the assertions, since a failing ASSERT leaves the test at once and the hook
    // would stay set for whatever runs next.
    testing::setReturnedTorrentFault(nullptr);
    ASSERT_TRUE(got) << c.step << ": " << got.error().Message();
    ASSERT_EQ(got->UploadedTorrents.size(), 1u) << c.step;
    const api::UploadedTorrent& t = got->UploadedTorrents[0];
    EXPECT_EQ(t.DownloadURL, tracker.BaseURL() + "/download.php?id=12&key=k") << c.step;
    // When the store fails, the path stays empty but the entry and its download address remain, so
    // the upload is not lost from the summary.
    EXPECT_EQ(t.TorrentPath, c.stored ? *target : "") << c.step;
    EXPECT_EQ(files::ReadFile(*target, 1 << 20).value_or(""), c.stored ? returned.bytes : earlier) << c.step;
    // A warning is expected for "remove-backup" too, although its torrent is in place.
    EXPECT_EQ(cztLogged(*logger, "local persist returned torrent failed"), !c.step.empty()) << c.step << "\n"
                                                                                            << cztLines(*logger);
  }
}

// Covers the three moments a caller can cancel: before the request starts, while it runs with an
// answer inside the grace period, and while it runs with an answer that comes too late.
TEST_F(CZTAdapterTest, CancellationBeforeAndDuringTheRequest) {
  {
    auto [cancelled, cancel] = WithCancel(ctx);
    cancel();
    auto got = send(cancelled);
    ASSERT_FALSE(got);
    EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "context canceled: "));
    // The refusal has to come before anything is sent, or the site could hold an upload that the
    // caller believes cancelled.
    EXPECT_TRUE(site.Requests().empty());
  }
  // Cancelled while the site answers within the grace period: the upload stands.
  auto [caller, cancel] = WithCancel(ctx);
  // Cancelling from inside the handler guarantees that the request has already gone out. The
  // cancel function is copied into the lambda by name because a structured binding cannot be
  // captured portably by a plain reference default.
  site.Handle("POST", std::string(kUploadPath), [&, cancel = cancel](const RecordedRequest&) {
    cancel();
    FakeResponse r = FakeResponse::JSON(okReply(), 201);
    return r;
  });
  auto got = send(caller);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "12");
  EXPECT_TRUE(cztLogged(*logger, "local post-success cancellation failed")) << cztLines(*logger);
  // The id is kept, but the site's torrent is not stored for a caller who has cancelled.
  EXPECT_TRUE(got->UploadedTorrents.at(0).TorrentPath.empty());

  // Past the grace period the request is cut off.
  grace = 50;
  auto [late, cancelLate] = WithCancel(ctx);
  site.Handle("POST", std::string(kUploadPath), [&, cancel = cancelLate](const RecordedRequest&) {
    cancel();
    FakeResponse r = FakeResponse::JSON(okReply(), 201);
    // A delay of 10 s against a grace period of 50 ms leaves no doubt that the grace period runs
    // out first.
    r.delay = std::chrono::seconds(10);
    return r;
  });
  auto cut = send(late);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(strings::Contains(cut.error().Message(), "trackers: CZT")) << cut.error().Message();
}

TEST_F(CZTAdapterTest, DryRunBlocksUntilTheCategoryIsAnswered) {
  // "Other" matches no category rule, and an unmatched hint stops the detection with no id, so the
  // user has to choose.
  meta.ExternalIDs.Category = "Other";
  meta.Release.Resolution = "";
  meta.Type = "";
  meta.Source = "";
  meta.Release.Codec.clear();
  definition czt;
  auto entry = czt.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Status, "blocked");
  EXPECT_EQ(entry->Message, "answer the category questionnaire to continue");
  EXPECT_EQ(entry->Payload.count("category"), 0u);
  ASSERT_TRUE(entry->Questionnaire);
  ASSERT_EQ(entry->Questionnaire->Fields.size(), 1u);
  EXPECT_TRUE(entry->Questionnaire->Fields[0].Required);
  // One option for each row of the category table.
  EXPECT_EQ(entry->Questionnaire->Fields[0].Options.size(), 25u);
  // A real upload returns an error in the same situation where the dry run returns a blocked
  // entry.
  auto refused = send();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "trackers: CZT category requires explicit questionnaire selection for non-video content");

  // The answer is matched to the name "Software" after trimming and without regard to case, which
  // gives id 22.
  meta.TrackerQuestionnaireAnswers["CZT"]["category"] = " software ";
  auto answered = czt.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->Status, "ready");
  EXPECT_EQ(answered->Payload["category"], "22");
  // Checked after two dry runs and a refused upload, so it shows that none of them contacted the
  // site.
  EXPECT_TRUE(site.Requests().empty());

  // A passkey of spaces counts as missing, and both the dry run and the upload fail on it.
  tc.Passkey = "  ";
  EXPECT_FALSE(czt.BuildUploadDryRun(ctx, request()));
  EXPECT_FALSE(send());
}

TEST(CZTValuesTest, Categories) {
  struct Case {
    std::string extCat, darodCat, relCat, type, source, disc, resolution, codec, subs;
    bool tv;
    std::string want;  // "" : none
  };
  // The rows follow the order of precedence. A "Software" hint wins over 1080p although "MOVIE"
  // comes before it; Romanian subtitles on an episode matter in HD (34) but not at 576p (7); a
  // BDMV disc is 36 with them and plain 29 without; at 480p xvid gives 19 and x264 gives 29.
  const Case cases[] = {
      {"", "", "Music Video", "", "", "", "1080p", "", "", false, "30"},
      {"", "", "music_video", "", "", "", "", "", "", false, "30"},
      {"MOVIE", "Software", "", "", "", "", "1080p", "", "", false, "22"},
      {"Other", "", "", "", "", "", "", "", "", false, ""},
      {"", "", "", "", "", "", "1080p", "", "Romanian", true, "34"},
      {"", "", "", "", "", "", "576p", "", "Romanian", true, "7"},
      {"", "", "", "", "", "BDMV", "1080p", "", "ron", false, "36"},
      {"", "", "", "", "", "BDMV", "1080p", "", "", false, "29"},
      {"", "", "", "REMUX", "DVD", "", "480p", "", "", false, "20"},
      {"", "", "", "REMUX", "DVD", "", "480p", "", "ro", false, "28"},
      {"", "", "", "WEBDL", "WEB", "", "480p", "xvid", "", false, "19"},
      {"", "", "", "WEBDL", "WEB", "", "480p", "x264", "", false, "29"},
      {"", "", "", "", "", "", "", "", "", false, ""},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata m;
    m.ExternalIDs.Category = c.extCat;
    m.DarodIrarCategory = c.darodCat;
    m.Release.Category = c.relCat;
    m.Type = c.type;
    m.Source = c.source;
    m.DiscType = c.disc;
    m.Release.Resolution = c.resolution;
    if (!c.codec.empty()) m.Release.Codec = {c.codec};
    if (!c.subs.empty()) m.SubtitleLanguages = {c.subs};
    // An episode number above zero is enough for the TV branch; the value 3 has no further
    // meaning.
    m.EpisodeInt = c.tv ? 3 : 0;
    EXPECT_EQ(autoCategory(m).value_or(""), c.want) << c.extCat << "/" << c.relCat << "/" << c.type << "/" << c.subs;
  }
  EXPECT_EQ(resolveQuestionnaireCategory("movies/hd").value_or(""), "29");
  EXPECT_EQ(resolveQuestionnaireCategory(" 29 ").value_or(""), "29");
  EXPECT_FALSE(resolveQuestionnaireCategory("Cooking"));
}

TEST(CZTValuesTest, DescriptionsURLsAndReplies) {
  DescriptionAssets assets;
  assets.Description = " Text ";
  assets.Screenshots.resize(10);
  // Starts at 1 so that the first screenshot has no address: it must be skipped without using up
  // one of the two places, which is why images 1 and 2 are expected.
  for (size_t i = 1; i < 10; ++i) assets.Screenshots[i].RawURL = Sprintf("https://i/%d.png", int64_t(i));
  EXPECT_EQ(buildDescription(assets), "Text\n\n[img]https://i/1.png[/img]\n[img]https://i/2.png[/img]");
  // A final description goes out alone, without the screenshots.
  assets.Final = true;
  EXPECT_EQ(buildDescription(assets), "Text");

  // The reference starts with a slash, so it replaces the base's path /x/ and is not appended to
  // it.
  EXPECT_EQ(joinCZTURL("https://czt.example/x/", "/dl.php?id=1").value_or(""), "https://czt.example/dl.php?id=1");
  for (std::string_view bad : {"", "https://other.example/dl.php", "/"})
    EXPECT_FALSE(joinCZTURL("https://czt.example", bad)) << bad;

  // The name is an array where a string is expected. The id must survive, and the error quotes the
  // offending value, which is over 2000 bytes long.
  auto [answer, err] = parseCZTUploadResponse(R"({"id":3,"name":[")" + std::string(2000, 'n') + "\"]}");
  EXPECT_EQ(answer.ID, 3);
  ASSERT_TRUE(err);
  EXPECT_TRUE(strings::HasPrefix(err.Message(), "name: value="));
  EXPECT_LT(err.Message().size(), 700u) << "a reply value is cut to 512 bytes";
}

}  // namespace
}  // namespace pomex::trackers::impl::czt
