// The PTP adapter end to end against a loopback PTP site: group lookup, session, form post,
// success by redirect, refusals with their artifact, the dry run and the poster re-host.
#include "trackers/impl/ptp/adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "db/repository.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/image_host_policy.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/ptp/description.h"
#include "trackers/impl/ptp/env_test.h"
#include "trackers/service.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ptp {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// A fake image host that answers each upload with one fixed link. It notes every call in hosts,
// while uploaded holds just the images of the latest call.
class RecordingImages final : public api::ImageHostingService {
 public:
  Result<std::vector<api::ScreenshotImage>> ListCandidates(const Context&, api::PreparedMetadata, std::vector<api::ImageHostPlace>) override {
    return std::vector<api::ScreenshotImage>{};
  }
  Result<std::vector<api::UploadedImageLink>> Upload(const Context&, api::PreparedMetadata, std::string host,
                                                     std::string scope,
                                                     std::vector<api::ScreenshotImage> images) override {
    hosts.push_back(host + "/" + scope);
    uploaded = images;
    api::UploadedImageLink link;
    // The blanks are there on purpose: the form must carry the link without them.
    link.ImgURL = " https://ptpimg.me/new.jpg ";
    return std::vector<api::UploadedImageLink>{link};
  }
  // One "host/scope" entry for each upload; an empty list proves that no image was sent.
  std::vector<std::string> hosts;
  std::vector<api::ScreenshotImage> uploaded;
};

// Holds a fake PTP site, a separate poster server, a release on disk and a stored session. Tests
// change the metadata, the settings or the site's replies and then ask request() for an upload.
class PTPAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    tc.URL = site.BaseURL();
    tc.Username = "user";
    tc.Password = "pass";
    tc.AnnounceURL = "https://please.passthepopcorn.me/KEY/announce";
    tc.PTPAPIUser = "apiuser";
    tc.PTPAPIKey = "apikey";
    content = std::string(20000, 'f');
    // Made from the same bytes as the media file, so the two belong together.
    auto torrent = testfakes::BuildTorrent("Film.2001.1080p.mkv", content);
    meta.SourcePath = dir.WriteFile("media/Film.2001.1080p.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    meta.ReleaseName = "Film.2001.1080p.BluRay.x264-GRP";
    meta.Release.Title = "Film";
    meta.Release.Year = 2001;
    meta.Release.Resolution = "1080p";
    meta.Source = "BluRay";
    meta.ExternalIDs.IMDBID = 12345;
    meta.ExternalMetadata.TMDB.emplace();
    meta.ExternalMetadata.TMDB->Title = "The Film";
    // Served by the second server, so the poster's download doesn't show up among the requests to
    // the PTP site.
    meta.ExternalMetadata.TMDB->Poster = poster.URL("/poster.png");
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\nFormat : Matroska\n").string();
    // The first upload test looks for this cookie, as "session=live", in the form post.
    store->stored["PTP"] = {{"session", "live"}};
    testenv::tokenPage(site.Server());
    options.session.store = store;
    auto guard = std::make_shared<commonhttp::PublicAddressGuard>(commonhttp::GuardOptions{nullptr, 10, "poster"});
    // The test servers listen on loopback, which the guard would otherwise refuse, so that range
    // is let through for the tests.
    guard->AllowForTest(web::IPPrefix::MustParse("127.0.0.0/8"));
    options.posterGuard = guard;
    poster.Server().Respond("GET", "/poster.png", FakeResponse::Text("PNGDATA").Header("Content-Type", "image/png"));
  }
  // Built afresh from the fixture on each call, so a test that changes meta or tc has to ask for a
  // new one, as the dry-run test does after blanking the API key.
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "PTP";
    r.Meta = meta;
    r.TrackerConfig = tc;
    r.AppConfig = cfg;
    r.Logger = logger;
    r.Images = images;
    return r;
  }
  // The site uses one path for two things: with an imdb query it is the group lookup, without one
  // the torrent page that a redirect leads to. The status given here applies to the lookup alone;
  // the torrent page answers 200.
  void groupLookup(std::string body, int status = 200) {
    site.Server().Handle("GET", "/torrents.php", [this, body, status](const RecordedRequest& r) {
      if (r.QueryValue("imdb").empty()) return FakeResponse::Text("torrent page");
      lookups.push_back(r);
      return FakeResponse::JSON(body, status);
    });
  }
  std::string preferredHost() { return *PreferredImageUploadHost("PTP", std::nullopt, tc); }
  // Picks out the form posts, so lookups and session requests don't disturb the counts.
  std::vector<RecordedRequest> uploads() {
    std::vector<RecordedRequest> out;
    for (auto& r : site.Requests())
      if (r.method == "POST" && r.path == "/upload.php") out.push_back(r);
    return out;
  }
  // The refused reply is kept in the same folder as the upload copy of the torrent, with the
  // tracker's name in front.
  std::string failureFile() {
    return (fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).parent_path() / "[PTP]upload_failure.html")
        .string();
  }

  Context ctx = Context::Background();
  pomex::testing::TempDir dir;
  pomex::testing::FakeTracker site;
  pomex::testing::FakeTracker poster;
  config::Config cfg;
  config::TrackerConfig tc;
  std::string content;
  api::PreparedMetadata meta;
  std::shared_ptr<testenv::MemoryCookieStore> store = std::make_shared<testenv::MemoryCookieStore>();
  std::shared_ptr<testfakes::RecordingLogger> logger = std::make_shared<testfakes::RecordingLogger>();
  std::shared_ptr<RecordingImages> images = std::make_shared<RecordingImages>();
  Options options;
  // Filled by the handler that groupLookup installs; a test that installs its own handler leaves
  // it empty.
  std::vector<RecordedRequest> lookups;
};

// Follows a new group's upload through the lookup, the form and the poster re-host to the links
// read from the redirect.
TEST_F(PTPAdapterTest, NewGroupUploadSucceedsByRedirect) {
  groupLookup(R"({"Movies":[]})");
  // The extra parameter after the torrent id must neither stop the match nor turn up in the
  // reported link.
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=55&torrentid=%ID%&extra=1", "4242", 303);
  Definition ptp(options);
  auto got = ptp.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const auto& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.TorrentID, "4242");
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrents.php?id=55&torrentid=4242");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  EXPECT_TRUE(fs::exists(t.TorrentPath));

  ASSERT_EQ(lookups.size(), 1u);
  // The lookup pads the IMDb id 12345 to seven digits behind "tt".
  EXPECT_EQ(lookups[0].QueryValue("imdb"), "tt0012345");
  EXPECT_EQ(lookups[0].Header("ApiUser"), "apiuser");
  // Kept in a local because uploads() returns by value and the reference below points into it.
  auto posts = uploads();
  ASSERT_EQ(posts.size(), 1u);
  const RecordedRequest& up = posts[0];
  // The state keeps its fields in an ordered map, where a capital A sorts ahead of the lowercase
  // names.
  EXPECT_EQ(up.parts.front().name, "AntiCsrfToken");
  EXPECT_EQ(up.Part("AntiCsrfToken")->content, testenv::kToken);
  EXPECT_EQ(up.Part("title")->content, "The Film");
  EXPECT_EQ(up.Part("image")->content, "https://ptpimg.me/new.jpg") << "the poster was re-hosted";
  // For a new group the field is left out altogether, not sent empty.
  EXPECT_EQ(up.Part("groupid"), nullptr);
  EXPECT_EQ(up.parts.back().name, "file_input");
  EXPECT_EQ(up.parts.back().file_name, "placeholder.torrent");
  EXPECT_NE(up.Header("Cookie").find("session=live"), std::string::npos);
  EXPECT_NE(up.Part("release_desc")->content.find("[darodirar]General"), std::string::npos);
  ASSERT_EQ(images->hosts.size(), 1u);
  EXPECT_EQ(images->hosts[0], preferredHost() + "/global");
  // The image host gets the poster as a local file, its extension matching the PNG that was
  // served.
  EXPECT_TRUE(strings::HasSuffix(images->uploaded.at(0).Path, "PTP_POSTER.png"));
}

TEST_F(PTPAdapterTest, ExistingGroupForAnotherEdition) {
  // A second edition of a title the site already holds joins the title's group.
  meta.Edition = "Director's Cut";
  // With no poster from the release there is nothing to re-host, and the form must then have no
  // image part.
  meta.ExternalMetadata.TMDB->Poster = "";
  // Here the group stands inside the Movies list as a number; the dry-run test gives it at the top
  // level as a string, and both forms are understood.
  groupLookup(R"({"Movies":[{"GroupId":9876}]})");
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=9876&torrentid=%ID%", "5");
  Definition ptp(options);
  auto got = ptp.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  const RecordedRequest up = uploads().at(0);
  EXPECT_EQ(up.Part("groupid")->content, "9876");
  // The edition travels in the remaster fields, while the title is left out because the group
  // exists already.
  EXPECT_EQ(up.Part("remaster")->content, "on");
  EXPECT_EQ(up.Part("remaster_title")->content, "Director's Cut");
  EXPECT_EQ(up.Part("title"), nullptr);
  EXPECT_EQ(up.Part("image"), nullptr);
}

TEST_F(PTPAdapterTest, NoRedirectIsAFailureWithTheAlertText) {
  // A lookup reply that isn't JSON doesn't stop the upload; the form is posted all the same.
  groupLookup("not json");
  site.Server().Respond("POST", "/upload.php",
                        FakeResponse::Text("<div class=\"alert alert--error\" id=x><b>Dupe</b>   of <i>1</i></div>"));
  Definition ptp(options);
  auto got = ptp.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(commonhttp::KindOf(got.error()), commonhttp::UploadErrorKind::kRejected);
  EXPECT_EQ(got.error().Message(), "trackers: PTP upload failed status=200 url=" + site.BaseURL() +
                                       "/upload.php error=Dupe of 1 failure=" + failureFile());
  struct stat st {};
  ASSERT_EQ(::stat(failureFile().c_str(), &st), 0);
  // Only the owner may read or write the kept reply.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The site took the upload once it sends the browser to the torrent's page, whatever that page
// then answers: a page that fails to load leaves the upload done, with a warning, and its links.
TEST_F(PTPAdapterTest, ATorrentPageThatFailsToLoadIsAnUploadWithAWarning) {
  // Takes the place of groupLookup, whose torrent page would answer 200: the lookup still works,
  // but the page after the redirect is a 404.
  site.Server().Handle("GET", "/torrents.php", [](const RecordedRequest& r) {
    if (!r.QueryValue("imdb").empty()) return FakeResponse::JSON(R"({"Movies":[]})");
    return FakeResponse::Text("<h1>Not Found</h1>", 404);
  });
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=55&torrentid=%ID%", "4242", 303);
  Definition ptp(options);
  auto got = ptp.Upload(ctx, request());
  // The result holds an error although the site has the torrent. The outcome and the warning type
  // tell this apart from a refusal, and the summary with the links travels inside the warning.
  ASSERT_FALSE(got);
  EXPECT_EQ(commonhttp::OutcomeOf(got), commonhttp::UploadOutcome::kUploadedWithWarnings) << got.error().Message();
  const auto* warned = errors::As<commonhttp::UploadedWithWarnings>(got.error());
  ASSERT_NE(warned, nullptr);
  EXPECT_EQ(warned->warning().Message(), "trackers: PTP took the upload, but its torrent page answered 404");
  const api::UploadedTorrent& t = warned->summary().UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "4242");
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrents.php?id=55&torrentid=4242");
  EXPECT_TRUE(fs::exists(t.TorrentPath)) << "the tracker's torrent is written all the same";
  EXPECT_FALSE(fs::exists(failureFile())) << "no refusal was read";
}

TEST_F(PTPAdapterTest, RefusedStatusAndBlankBody) {
  // A lookup that answers 500 doesn't end the upload either, so the error checked below comes from
  // the form post.
  groupLookup("{}", 500);
  site.Server().Respond("POST", "/upload.php", FakeResponse::Text("", 500));
  Definition ptp(options);
  auto got = ptp.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Message().find("status=500"), std::string::npos);
  // An empty body has neither an alert nor other error text, which leaves the fixed wording.
  EXPECT_NE(got.error().Message().find("error=upload failed failure="), std::string::npos) << got.error().Message();

  site.Server().Respond(
      "POST", "/upload.php",
      FakeResponse::Text("<div class=\"alert alert--error\">" + strings::Repeat("dupe ", 60) + "</div>", 400));
  got = ptp.Upload(ctx, request());
  ASSERT_FALSE(got);
  // Sixty repeats make about 300 bytes, and the cut at 220 falls exactly after the 44th five-byte
  // "dupe ". The text therefore ends in a blank, and two blanks stand before "failure=".
  EXPECT_NE(got.error().Message().find("error=" + strings::Repeat("dupe ", 44).substr(0, 220) + " failure="),
            std::string::npos)
      << got.error().Message();
}

TEST_F(PTPAdapterTest, InvalidTorrentAfterAcceptanceKeepsTheLinks) {
  groupLookup("{}");
  // The adapter posts the file's bytes without parsing them, so the bad torrent reaches the fake
  // site. The trouble shows only when the tracker's own torrent is to be written after the
  // redirect.
  meta.TorrentPath = dir.WriteFile("in/bad.torrent", "<html>not a torrent</html>").string();
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=1&torrentid=%ID%", "2");
  Definition ptp(options);
  auto got = ptp.Upload(ctx, request());
  ASSERT_FALSE(got);
  // The site holds the torrent: the upload counts as done with a warning and keeps its links.
  const auto* warned = errors::As<commonhttp::UploadedWithWarnings>(got.error());
  ASSERT_NE(warned, nullptr) << got.error().Message();
  EXPECT_EQ(warned->summary().UploadedTorrents.at(0).TorrentID, "2");
  EXPECT_TRUE(strings::Contains(got.error().Message(), "trackers: PTP write torrent artifact: "));
}

TEST_F(PTPAdapterTest, DryRunSendsNoLoginAndNoUpload) {
  // The Movies list is empty, so the group has to come from the top-level GroupId.
  groupLookup(R"({"Movies":[],"GroupId":"31"})");
  Definition ptp(options);
  auto e = ptp.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->Status, "ready");
  EXPECT_EQ(e->Message, "dry-run payload generated for existing group");
  EXPECT_EQ(e->Payload.at("AntiCsrfToken"), "dry-run-token");
  EXPECT_EQ(e->Payload.at("groupid"), "31");
  EXPECT_EQ(e->ReleaseName, "Film.2001.1080p.BluRay.x264-GRP");
  EXPECT_EQ(e->DescriptionGroup, "ptp");
  // An existing group needs no questionnaire; the second half of the test, with no group, gets
  // one.
  EXPECT_FALSE(e->Questionnaire);
  ASSERT_EQ(e->Files.size(), 1u);
  EXPECT_EQ(e->Files[0].Field, "file_input");
  for (const auto& r : site.Requests()) EXPECT_EQ(r.path, "/torrents.php") << "only the group lookup is made";
  // The release has a poster, yet a dry run sends nothing to the image host.
  EXPECT_TRUE(images->hosts.empty());

  // The site's lookup reply stays as it was; blanking the key alone turns the result into a new
  // group.
  tc.PTPAPIKey = "";
  e = ptp.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "dry-run payload generated for new group");
  ASSERT_TRUE(e->Questionnaire);
  EXPECT_EQ(e->Payload.at("image"), poster.URL("/poster.png")) << "no re-host in a dry run";
}

TEST_F(PTPAdapterTest, PosterRehostFailuresKeepTheGivenURL) {
  auto req = request();
  // One byte over the limit is refused here, while the poster of exactly kMaxPosterBytes further
  // down is accepted, so the limit itself is allowed.
  poster.Server().Respond("GET", "/big.jpg", FakeResponse::Text(std::string(kMaxPosterBytes + 1, 'x')));
  EXPECT_EQ(rehostPosterToSelectedHost(ctx, poster.URL("/big.jpg"), req, options.posterGuard), poster.URL("/big.jpg"));
  // A poster that can't be re-hosted costs a warning and not the upload: the given address is used
  // instead.
  EXPECT_TRUE(
      logger->Has("WARN trackers: PTP poster rehost to " + preferredHost() + " failed: poster exceeds maximum size"));
  poster.Server().Respond("GET", "/exact.jpg", FakeResponse::Text(std::string(kMaxPosterBytes, 'x')));
  EXPECT_EQ(rehostPosterToSelectedHost(ctx, poster.URL("/exact.jpg"), req, options.posterGuard),
            "https://ptpimg.me/new.jpg");
  // Any scheme but http and https is turned down, again with the address handed back unchanged.
  EXPECT_EQ(rehostPosterToSelectedHost(ctx, "ftp://x.example/p.jpg", req, options.posterGuard),
            "ftp://x.example/p.jpg");
  EXPECT_TRUE(logger->Has("WARN trackers: PTP poster rehost to " + preferredHost() +
                          " failed: poster URL must use http or https"));
  // The program's own guard refuses loopback outright.
  EXPECT_EQ(rehostPosterToSelectedHost(ctx, poster.URL("/poster.png"), req), poster.URL("/poster.png"));
  // Of the four posters tried, only the one of exactly the allowed size got as far as the image
  // host.
  EXPECT_EQ(images->hosts.size(), 1u);
  // The address's own extension comes first, in lowercase; then the content type without its
  // parameters; and ".jpg" is the fallback, which image/gif gets too.
  EXPECT_EQ(posterExtension("https://x/a.PNG", ""), ".png");
  EXPECT_EQ(posterExtension("https://x/a", "image/webp; q=1"), ".webp");
  EXPECT_EQ(posterExtension("https://x/a", "image/gif"), ".jpg");
}

TEST_F(PTPAdapterTest, DescriptionForPreviews) {
  DescriptionAssets assets;
  // Marked final, so the text below must come back trimmed but otherwise untouched, with nothing
  // built around it.
  assets.Final = true;
  assets.Description = "  final text ";
  DescriptionRequest req;
  req.Tracker = "PTP";
  req.Meta = meta;
  req.AppConfig = cfg;
  // The request holds a pointer only, so assets has to stay alive through both calls.
  req.Assets = &assets;
  Definition ptp(options);
  auto d = ptp.BuildDescription(ctx, req);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Group, "ptp");
  EXPECT_EQ(d->Description, "final text");
  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  // The cancelled context is refused although the final text is at hand, because the check comes
  // before the assets are looked at.
  EXPECT_FALSE(ptp.BuildDescription(cancelled, req));
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp

namespace pomex::trackers::impl::ptp {
namespace {

// The torrent written for an accepted upload carries the site's page; the upload copy that the
// framework writes before every dry run or upload, and a retry the site turns away with a page
// linking another torrent, leave it as it was.
TEST_F(PTPAdapterTest, TheAcceptedUploadsTorrentSurvivesADryRunAndARefusedRetry) {
  groupLookup("{}");
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=55&torrentid=%ID%", "4242", 303);
  Definition ptp(options);
  auto first = ptp.Upload(ctx, request());
  ASSERT_TRUE(first) << first.error().Message();
  const std::string kept = first->UploadedTorrents.at(0).TorrentPath;
  // The kept torrent shares the upload copy's stem but ends in ".ptp.torrent", and this separate
  // name is what lets a rewritten upload copy leave it alone.
  EXPECT_EQ(fs::path(kept).filename().string(),
            fs::path(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta)).stem().string() + ".ptp.torrent");
  auto siteTorrent = files::ReadFile(kept, 1 << 20);
  ASSERT_TRUE(siteTorrent);
  // The page's torrent id inside the file shows that it was written after the reply and isn't the
  // torrent that was sent.
  ASSERT_TRUE(strings::Contains(*siteTorrent, "torrentid=4242"));

  auto prepared = PrepareTrackerUploadTorrent(cfg.MainSettings.DBPath, "PTP", meta, tc);
  ASSERT_TRUE(prepared) << prepared.error().Message();
  EXPECT_NE(prepared->TorrentPath, kept);
  // From here on the release points at the fresh upload copy, so the dry run and the retry start
  // from the state a real second run would have.
  meta = *prepared;
  ASSERT_TRUE(ptp.BuildUploadDryRun(ctx, request()));
  // The link in this page names a torrent, but the final address is still /upload.php. Success
  // judged by the body would report torrent 8 and write over the kept file.
  site.Server().Respond("POST", "/upload.php",
                        FakeResponse::Text("<div class=\"alert alert--error\">The exact same torrent file already "
                                           "exists on the site!</div><a href=\"torrents.php?id=9&amp;torrentid=8\">"
                                           "it</a>"));
  auto again = ptp.Upload(ctx, request());
  ASSERT_FALSE(again);
  EXPECT_TRUE(strings::Contains(again.error().Message(), "already exists on the site")) << again.error().Message();
  // Compared byte for byte, so even a rewrite with other links would be noticed.
  EXPECT_EQ(*files::ReadFile(kept, 1 << 20), *siteTorrent);
}

// Through the tracker service, the upload's record follows what the site did: a torrent page
// that fails to load leaves the upload done with a warning, and a refusal page's alert is the
// record's reason word for word.
TEST_F(PTPAdapterTest, TheRecordFollowsTheSite) {
  // The service writes its records here, so the tables must be in place before the first upload.
  auto repo = db::OpenContext(ctx, cfg.MainSettings.DBPath);
  ASSERT_TRUE(repo && (*repo)->MigrateContext(ctx));
  cfg.Trackers.Trackers["PTP"] = tc;
  meta.Trackers = {"PTP"};
  auto registry = NewRegistry();
  ASSERT_TRUE(registry->Register(New(options)));
  auto service = NewServiceWithRegistryAndImages(cfg, nullptr, *repo, registry, nullptr);
  // Expects the newest record first: after the refusal it must return "failed", not the earlier
  // warning. If the history can't be read or is empty, a blank record comes back and the status
  // checks fail.
  auto latest = [&] {
    auto history = (*repo)->ListUploadHistoryByPath(ctx, meta.SourcePath);
    return history && !history->empty() ? history->front() : api::UploadRecord{};
  };

  site.Server().Handle("GET", "/torrents.php", [](const RecordedRequest& r) {
    if (!r.QueryValue("imdb").empty()) return FakeResponse::JSON(R"({"Movies":[]})");
    return FakeResponse::Text("<h1>Not Found</h1>", 404);
  });
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=55&torrentid=%ID%", "4242", 303);
  auto taken = service->Upload(ctx, meta);
  // Through the service an upload with a warning is a success; the adapter alone returns it as an
  // error.
  ASSERT_TRUE(taken) << taken.error().Message();
  EXPECT_EQ(latest().Status, "uploaded-with-warnings");

  const std::string alert = "The torrent contained one or more invalid files (duplicate of torrent 4711)";
  // The page repeats the upload form below the alert, and the reason must still be the alert's
  // text alone.
  site.Server().Respond(
      "POST", "/upload.php",
      FakeResponse::Text("<html><body><div class=\"alert alert--error\">" + alert +
                         "</div><form><input type=\"file\" name=\"file_input\"></form></body></html>"));
  auto refused = service->Upload(ctx, meta);
  ASSERT_FALSE(refused);
  const api::UploadRecord record = latest();
  EXPECT_EQ(record.Status, "failed");
  EXPECT_TRUE(strings::Contains(record.Reason, "status=200 url=") &&
              strings::Contains(record.Reason, "error=" + alert + " failure="))
      << record.Reason;
  ASSERT_TRUE((*repo)->Close());
}

// A release whose torrent already is PTP's own artifact uploads that very file.
TEST_F(PTPAdapterTest, ExistingPTPArtifactIsTheUploadTorrent) {
  groupLookup("{}");
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=1&torrentid=%ID%", "2");
  auto artifact = ResolveTrackerTorrentArtifactPath(cfg.MainSettings.DBPath, "PTP", meta);
  ASSERT_TRUE(artifact);
  // The source entry sets this file apart from the fixture's torrent, so the byte comparison below
  // can tell which of the two was uploaded.
  auto own = testfakes::BuildTorrent("Film.2001.1080p.mkv", content, {{"source", bencode::Value("PTP")}});
  ASSERT_TRUE(files::WriteFile(*artifact, own.bytes, 0600));
  // The artifact's existence alone wouldn't be enough: resolveUploadTorrentPath picks it only
  // because the release now names that same path.
  meta.TorrentPath = *artifact;
  Definition ptp(options);
  ASSERT_TRUE(ptp.Upload(ctx, request()));
  EXPECT_EQ(uploads().at(0).parts.back().content, own.bytes);
  // The general path, which would have made the clean copy, is never reached.
  EXPECT_FALSE(fs::exists(uploadTorrentCleanPath(cfg.MainSettings.DBPath, meta))) << "no second copy was made";
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp
