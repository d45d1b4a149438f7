// The ASC adapter against a loopback ASC site: the category forms with the stored cookies, the
// id from the final page or the one link naming it, refusals, logged-out pages, the dry run's
// questions, the follow-up requests and an accepted upload whose torrent cannot be rewritten.
#include "trackers/impl/asc/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/format.h"
#include "base/strings.h"
#include "testing/fake_tracker.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/impl/asc/test_db.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::asc {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// Sets up a film that passes ASC's payload check, a database with stored cookies and a loopback
// site. Tests change meta, tc and cfg and then take a fresh request().
class ASCAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.MainSettings.DBPath = testsupport::DatabaseWithCookies(dir, true);
    // The description builder asks the site for its banner images. This answer supplies one, so
    // that its place before the poster can be checked.
    site.Respond("POST", "/search.php", FakeResponse::JSON(R"({"ASC":{"BARRINHA_CAPA":"https://b/capa.png"}})"));
    auto torrent = testfakes::BuildTorrent("Film.2020.mkv", std::string(20000, 'f'));
    meta.SourcePath = dir.WriteFile("media/Film.2020.mkv", "x").string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    meta.Release.Title = "Film";
    meta.Release.Year = 2020;
    meta.ExternalIDs.Category = "MOVIE";
    // Six digits on purpose: the form wants at least seven, so 133093 has to arrive as
    // "tt0133093".
    meta.ExternalIDs.IMDBID = 133093;
    meta.Type = "ENCODE";
    meta.Tag = "-GRP";
    auto& tmdb = meta.ExternalMetadata.TMDB.emplace();
    tmdb.Poster = "https://image.example/t/p/original/p.jpg";
    tmdb.Genres = "Drama";
    tmdb.Overview = "Uma história.";
    tmdb.OriginalLanguage = "en";
  }
  // Built from the fixture's fields as they are at the call, so changes to them must come first.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "ASC";
    r.Meta = meta;
    r.TrackerConfig = tc;
    r.AppConfig = cfg;
    return r;
  }
  // Keeps the posts to the film form and leaves out the image search, the details page and the
  // follow-ups. The series test does its own filtering.
  std::vector<RecordedRequest> uploads() const {
    std::vector<RecordedRequest> out;
    for (const auto& r : site.Requests())
      if (r.path == "/enviar-filme.php") out.push_back(r);
    return out;
  }
  // The upload torrent and the failure page share this folder, so it is derived from the torrent's
  // path.
  fs::path releaseDir() { return fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path(); }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker tracker;
  pomex::testing::FakeServer& site = tracker.Server();
  config::Config cfg;
  config::TrackerConfig tc;
  api::PreparedMetadata meta;
  // Declared after tracker because members are built in order and the base address must exist
  // here. It has no TMDB fetcher, so these tests make no TMDB query.
  definition asc{AdapterOptions{{}, tracker.BaseURL(), {}}};
};

// An absent part gives "<missing>", which sets it apart from a part that was sent empty.
std::string partText(const RecordedRequest& req, std::string_view name) {
  const auto* p = req.Part(name);
  return p ? p->content : "<missing>";
}

// Follows one upload through to the end: the form that was sent, the links that were returned, the
// torrent copy on disk and both follow-up requests.
TEST_F(ASCAdapterTest, SuccessByFinalURLWritesTheTorrentAndRunsTheFollowUps) {
  // The blanks around the address must not keep the tracker's torrent from being written.
  tc.AnnounceURL = " https://tracker.example/announce/key ";
  tc.UploaderStatus = true;
  tc.Internal = true;
  // Has to match the tag "-GRP": the dash is dropped from the tag, and letter case and outer
  // blanks do not count.
  tc.InternalGroups = {" grp "};
  // The page also links other torrents: the final address decides.
  tracker.RedirectToTorrent("POST", "/enviar-filme.php", "/torrents-details.php?id=%ID%", "4242", 302);
  site.Respond("GET", "/torrents-details.php", FakeResponse::Text("<a href=\"torrents-details.php?id=1\">old</a>"));
  auto got = asc.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto sent = uploads();
  ASSERT_EQ(sent.size(), 1u);
  const RecordedRequest& req = sent[0];
  EXPECT_TRUE(strings::Contains(req.Header("Cookie"), "session=s3cr3t"));
  EXPECT_EQ(req.Header("User-Agent"), "pomex");
  EXPECT_EQ(partText(req, "takeupload"), "yes");
  EXPECT_EQ(partText(req, "name"), "Film");
  EXPECT_EQ(partText(req, "imdb"), "tt0133093");
  EXPECT_EQ(partText(req, "ano"), "2020");
  EXPECT_EQ(partText(req, "qualidade"), "9");
  EXPECT_EQ(partText(req, "layout"), "2");
  // Asserted, not just expected, because the next check uses the pointer.
  ASSERT_NE(req.Part("torrent"), nullptr);
  EXPECT_EQ(req.Part("torrent")->file_name,
            fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).filename().string());
  std::string descr = partText(req, "descr");
  // The banner comes first, then the poster, whose size in the path has changed from "original" to
  // "w500".
  EXPECT_TRUE(strings::Contains(descr, "[img]https://b/capa.png[/img]\n\n[img]https://image.example/t/p/w500/p.jpg"))
      << descr;
  EXPECT_TRUE(strings::Contains(descr, "Upload realizado via pomex"));

  const api::UploadedTorrent& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.Tracker, "ASC");
  EXPECT_EQ(t.TorrentID, "4242");
  EXPECT_EQ(t.TorrentURL, tracker.BaseURL() + "/torrents-details.php?id=4242");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  ASSERT_FALSE(t.TorrentPath.empty());
  EXPECT_TRUE(fs::exists(t.TorrentPath));

  // Both flags start as false, so a follow-up that was never sent fails the test just as one with
  // a wrong id does.
  bool approved = false, internal = false;
  for (const auto& r : site.Requests()) {
    if (r.path == "/uploader_app.php") approved = r.QueryValue("id") == "4242";
    // The form is compared as a whole, so an extra field would fail too. The cookie check shows
    // that the follow-up runs in the stored session.
    if (r.path == "/torrents-edit.php")
      internal = r.form == pomex::testing::Pairs{{"id", "4242"}, {"internal", "yes"}} &&
                 strings::Contains(r.Header("Cookie"), "session=s3cr3t");
  }
  EXPECT_TRUE(approved);
  EXPECT_TRUE(internal);
}

// The follow-ups' replies are never read: an endless one is cut at the page cap. What the site
// manages to write counts the socket buffers too, so the bound sits far above the cap and far
// below the client's own default of 256 MiB.
TEST_F(ASCAdapterTest, FollowUpRepliesAreCapped) {
  tc.UploaderStatus = true;
  tracker.RedirectToTorrent("POST", "/enviar-filme.php", "/torrents-details.php?id=%ID%", "4242", 302);
  site.Respond("GET", "/torrents-details.php", FakeResponse::Text("ok"));
  // Shared and atomic because the server side goes on counting while the test reads the value, and
  // the response object that holds the callback is copied.
  auto written = std::make_shared<std::atomic<int64_t>>(0);
  FakeResponse endless;
  endless.stream = [written](pomex::testing::StreamWriter& w) {
    // Chunks of 65536 bytes, stopped at 320 MiB at the latest, so the test ends even if the client
    // never hangs up. That is above the client's default limit, so a request left on the default
    // would break the bound below.
    const std::string chunk(64 << 10, 'a');
    while (*written < (int64_t{320} << 20) && w.Write(chunk)) *written += static_cast<int64_t>(chunk.size());
  };
  site.Respond("GET", "/uploader_app.php", endless);
  auto got = asc.Upload(ctx, request());
  // Cutting the reply short must not count against the upload, which was accepted earlier.
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_LT(written->load(), int64_t{128} << 20) << "the reply was read on past its cap";
}

// Without a redirect the id has to come from the page. Two links that name the same torrent count
// as one answer, 77.
TEST_F(ASCAdapterTest, IdFromTheOneLinkOfThePageAndNoFollowUpsByDefault) {
  site.Respond(
      "POST", "/enviar-filme.php",
      FakeResponse::Text("<a href=\"torrents-details.php?id=77\">a</a><a href=\"torrents-details.php?id=77\">b</a>"));
  auto got = asc.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "77");
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentPath, "") << "no announce address: no tracker torrent";
  for (const auto& r : site.Requests()) {
    EXPECT_NE(r.path, "/uploader_app.php");
    EXPECT_NE(r.path, "/torrents-edit.php");
  }
}

// Three kinds of refusal must end alike, with the status in the error and the site's page saved.
TEST_F(ASCAdapterTest, RefusalsFailWithTheFailurePage) {
  struct Case {
    int status;
    std::string body;
  };
  // The first page has a usable link, but its status of 500 decides. The second is a 200 without
  // an id. The third names two different ids, so neither is taken.
  for (const auto& c : std::vector<Case>{
           {500, "<html>erro <a href=\"torrents-details.php?id=9\">x</a></html>"},
           {200, std::string(pomex::testing::kLoggedOutPage)},
           {200, "<a href=\"torrents-details.php?id=1\"></a><a href=\"torrents-details.php?id=2\"></a>"}}) {
    site.Respond("POST", "/enviar-filme.php", FakeResponse::Text(c.body, c.status));
    auto got = asc.Upload(ctx, request());
    ASSERT_FALSE(got) << c.body;
    const std::string msg = got.error().Message();
    EXPECT_TRUE(strings::HasPrefix(msg, Sprintf("trackers: ASC upload failed status=%d url=", c.status))) << msg;
    EXPECT_TRUE(strings::Contains(msg, "failure=")) << msg;
    fs::path artifact = releaseDir() / "[ASC]upload_failure.html";
    ASSERT_TRUE(fs::exists(artifact)) << msg;
    // The saved page may be read and written by its owner and by nobody else.
    EXPECT_EQ(fs::status(artifact).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Removed so that the next round's existence check cannot pass on this round's file.
    fs::remove(artifact);
  }
}

// The body of 200000 bytes is cut to the preview limit, so the saved file holds at most 65536.
TEST_F(ASCAdapterTest, RefusalPreviewIsCapped) {
  site.Respond("POST", "/enviar-filme.php", FakeResponse::Text(std::string(200000, 'e'), 502));
  ASSERT_FALSE(asc.Upload(ctx, request()));
  fs::path artifact = releaseDir() / "[ASC]upload_failure.html";
  ASSERT_TRUE(fs::exists(artifact));
  EXPECT_LE(fs::file_size(artifact), static_cast<uintmax_t>(kFailurePreviewBytes));
}

// The same lack of cookies shows in two ways: the dry run succeeds with the status "blocked",
// while the upload fails on loading the cookies and posts nothing.
TEST_F(ASCAdapterTest, WithoutCookies) {
  pomex::testing::TempDir bare;
  cfg.MainSettings.DBPath = testsupport::DatabaseWithCookies(bare, false);
  // Even with the poster blank, the message has to name the cookies.
  meta.ExternalMetadata.TMDB->Poster = "";
  auto dry = asc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "blocked");
  EXPECT_EQ(dry->Message, "missing valid ASC cookies");
  auto up = asc.Upload(ctx, request());
  ASSERT_FALSE(up);
  EXPECT_TRUE(strings::HasPrefix(up.error().Message(), "trackers: ASC load cookies: trackers: "))
      << up.error().Message();
  EXPECT_TRUE(uploads().empty());
}

// Goes from a release with gaps to a ready one through the questionnaire answers, without a single
// post to the form.
TEST_F(ASCAdapterTest, DryRunQuestionsAndAnswers) {
  meta.ExternalMetadata.TMDB->Overview = "";
  meta.ExternalMetadata.TMDB->Genres = "";
  auto dry = asc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "blocked");
  // Overview and genre are both blank, yet the message gives one reason; the questionnaire is what
  // lists both gaps.
  EXPECT_EQ(dry->Message, "missing genre");
  EXPECT_EQ(dry->DescriptionGroup, "asc");
  EXPECT_EQ(dry->Endpoint, tracker.BaseURL() + "/enviar-filme.php");
  ASSERT_TRUE(dry->Questionnaire.has_value());
  ASSERT_EQ(dry->Questionnaire->Fields.size(), 2u);
  EXPECT_EQ(dry->Questionnaire->Fields[0].Key, "overview");

  // Answers are filed under the tracker's id and then the question's key. With both given, the
  // questionnaire disappears and the overview answer shows up in the description.
  meta.TrackerQuestionnaireAnswers["ASC"] = {{"overview", "Resposta."}, {"genre", "Drama"}};
  dry = asc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Status, "ready");
  EXPECT_EQ(dry->Message, "dry-run payload generated");
  EXPECT_FALSE(dry->Questionnaire.has_value());
  EXPECT_TRUE(strings::Contains(dry->Description, "Resposta."));
  EXPECT_TRUE(uploads().empty()) << "a dry run sends nothing";
  EXPECT_FALSE(fs::exists(releaseDir() / "[ASC]upload_failure.html"));

  // The category says series, but the anime flag is looked at first and picks the form.
  meta.Anime = true;
  meta.ExternalIDs.Category = "TV";
  dry = asc.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(dry);
  EXPECT_EQ(dry->Endpoint, tracker.BaseURL() + "/enviar-anime.php");
}

// A season of a series goes to the series form with every field, and its description carries
// what TMDB told about the seasons.
TEST_F(ASCAdapterTest, SeriesSeasonFormFieldByField) {
  // Drops the fixture's film completely, so that no leftover field can reach the series form.
  meta = {};
  meta.SourcePath = dir.WriteFile("media/Show.S02/Show.S02E01.mkv", "x").string();
  meta.TorrentPath = dir.WriteFile("in/Show.S02.torrent", testfakes::BuildTorrent("Show.S02", "y").bytes).string();
  meta.Release.Title = "Show";
  meta.Release.Year = 2011;
  meta.Release.Resolution = "1080p";
  meta.ExternalIDs.Category = "TV";
  meta.ExternalIDs.IMDBID = 944947;
  meta.ExternalIDs.TMDBID = 1399;
  meta.SeasonInt = 2;
  meta.SeasonStr = "S02";
  meta.TVPack = true;
  meta.Type = "WEBDL";
  meta.Container = "mkv";
  meta.VideoCodec = "AVC";
  meta.Audio = "DD+ 5.1";
  meta.AudioLanguages = {"Portuguese", "English"};
  meta.SubtitleLanguages = {" pt "};
  auto& tmdb = meta.ExternalMetadata.TMDB.emplace();
  tmdb.Title = "Show";
  tmdb.OriginalLanguage = "en";
  tmdb.Genres = "Drama";
  tmdb.Poster = "https://image.example/t/p/original/s.jpg";
  // The Brazilian Portuguese title and overview are the ones the form and the description should
  // prefer.
  auto& pt = tmdb.Localized["pt-BR"];
  pt.Title = "A Série";
  pt.Overview = "Uma série.";
  // Records the fetcher's queries in order. The lambda below holds it by reference, so it has to
  // outlive the definition that uses it.
  std::vector<std::string> asked;
  AdapterOptions options{{}, tracker.BaseURL(), [&](const Context&, std::string_view, const TMDBQuery& q) {
                           asked.push_back(q.dataType + "/" + q.language);
                           // Just the pt-BR query is answered; the others fail. The upload must
                           // get through those errors and still show the season data.
                           if (q.language == "pt-BR")
                             return Result<std::string>(R"({"seasons":[{"name":"Temporada 2","episode_count":10}]})");
                           return Result<std::string>(Unexpected(errors::New("tmdb: http 503")));
                         }};
  // The fixture's own definition has no fetcher, so this test needs a second one against the same
  // site.
  definition series{options};
  cfg.MainSettings.TMDBAPI = "k";
  site.Respond("POST", "/enviar-series.php", FakeResponse::Redirect("/torrents-details.php?id=88"));
  site.Respond("GET", "/torrents-details.php", FakeResponse::Text("ok"));
  auto got = series.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "88");
  // Entries read "type/language", and an empty language leaves the slash at the end. A season pack
  // has no single episode, so none is looked up.
  EXPECT_EQ(asked, (std::vector<std::string>{"main/", "main/", "main/pt-BR"})) << "a pack asks for no episode";

  std::vector<RecordedRequest> sent;
  for (const auto& r : site.Requests())
    if (r.path == "/enviar-series.php") sent.push_back(r);
  ASSERT_EQ(sent.size(), 1u);
  std::map<std::string, std::string> fields;
  // Gathers the text parts by name. The torrent is a file part and is checked separately at the
  // end.
  for (const auto& part : sent[0].parts)
    if (!part.IsFile()) fields[part.name] = part.content;
  const std::string descr = fields["descr"];
  // The localized title comes first, the original one in brackets, then the season.
  EXPECT_TRUE(strings::Contains(descr, "[size=3]A Série (Show) - S02[/size]")) << descr;
  // Built from the fetched answer: the season's name becomes the spoiler title and its
  // episode_count of 10 the text inside.
  EXPECT_TRUE(strings::Contains(descr, "\n[spoiler=Temporada 2]Episódios: 10[/spoiler]\n")) << descr;
  // Taken out after its own checks, so that the rest can be compared as one map, where a missing,
  // extra or changed field fails.
  fields.erase("descr");
  // Some values follow directly from the setup: 1080p gives a width of 1920 and a height of 1080,
  // and 944947 is padded to "tt0944947".
  const std::map<std::string, std::string> want = {{"takeupload", "yes"},
                                                   {"ano", "2011"},
                                                   {"audio", "2"},
                                                   {"capa", "https://image.example/t/p/original/s.jpg"},
                                                   {"codecaudio", "26"},
                                                   {"codecvideo", "30"},
                                                   {"extencao", "6"},
                                                   {"genre", "Drama"},
                                                   {"imdb", "tt0944947"},
                                                   {"layout", "2"},
                                                   {"legenda", "Embutida"},
                                                   {"name", "A Série (Show) - S02"},
                                                   {"qualidade", "23"},
                                                   {"tresd", "2"},
                                                   {"tube", ""},
                                                   {"largura", "1920"},
                                                   {"altura", "1080"},
                                                   {"lang", "1"}};
  EXPECT_EQ(fields, want);
  ASSERT_NE(sent[0].Part("torrent"), nullptr);
}

// The site took the upload, so an upload torrent that cannot be rewritten for the tracker leaves
// the links and says so, instead of reading as a failure or as a clean success.
TEST_F(ASCAdapterTest, AcceptedUploadWithAnUnusableTorrentKeepsTheLinks) {
  // The adapter sends the file without parsing it, so the broken content is first noticed when the
  // tracker's copy is written. The announce address is needed to get that far.
  meta.TorrentPath = dir.WriteFile("in/Broken.torrent", "not bencode").string();
  tc.AnnounceURL = "https://tracker.example/announce/key";
  site.Respond("POST", "/enviar-filme.php", FakeResponse::Redirect("/torrents-details.php?id=5"));
  site.Respond("GET", "/torrents-details.php", FakeResponse::Text("ok"));
  auto got = asc.Upload(ctx, request());
  // The result is an error, but one that carries the summary. A caller has to look for this type,
  // or it would take an accepted upload for a failed one.
  ASSERT_FALSE(got);
  const auto* warned = errors::As<commonhttp::UploadedWithWarnings>(got.error());
  ASSERT_NE(warned, nullptr) << got.error().Message();
  EXPECT_EQ(warned->summary().UploadedTorrents.at(0).TorrentID, "5");
  EXPECT_EQ(warned->summary().UploadedTorrents.at(0).TorrentPath, "");
  EXPECT_TRUE(strings::Contains(got.error().Message(), "load torrent artifact")) << got.error().Message();
  // A single post: the local problem must not lead to a second upload.
  EXPECT_EQ(uploads().size(), 1u);
}

// A finished description (the group text a dry run or an upload hands on) still sends up to four
// screenshot links, taken from the screenshots the service resolved for ASC.
TEST_F(ASCAdapterTest, AFinishedDescriptionStillSendsTheScreenshots) {
  DescriptionAssets assets;
  assets.Description = "Texto pronto.";
  // Marks the text as a finished override, which the form must carry unchanged.
  assets.Override = assets.Final = true;
  // One more than the form takes, so that the limit is really reached.
  std::vector<api::ScreenshotImage> shots(5);
  for (size_t i = 0; i < shots.size(); ++i)
    shots[i].RawURL = Sprintf("https://img.example/%d.png", static_cast<int64_t>(i + 1));
  applyResolvedDescriptionScreenshotsImpl(ctx, nullptr, nullptr, &assets, shots, meta);
  UploadRequest req = request();
  // The request stores a pointer, so assets must stay alive until the dry run is done.
  req.Assets = &assets;
  auto dry = asc.BuildUploadDryRun(ctx, req);
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Payload["descr"], "Texto pronto.");
  // The links keep their order: screens1 holds 1.png and screens4 holds 4.png.
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(dry->Payload[Sprintf("screens%d", int64_t{n})], Sprintf("https://img.example/%d.png", int64_t{n}));
  // The fifth link is left out altogether, not sent as an empty field.
  EXPECT_FALSE(dry->Payload.contains("screens5"));
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
