// The AR adapter end to end against a loopback AR site.
#include "trackers/impl/ar/adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/strings.h"
#include "trackers/impl/ar/env_test.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_fakes.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::ar {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;

// The starting point is a release that uploads without complaint: a live session cookie, a poster,
// an announce URL and a torrent on disk. A test then changes one part of it, so a refusal or a
// changed result can be put down to that part.
class ARAdapterTest : public testenv::AREnvTest {
 protected:
  // The base fixture is set up first, because the site, the temporary directory and the login
  // helpers used below are inherited from it.
  void SetUp() override {
    AREnvTest::SetUp();
    Login();
    StoreCookies({{"session", "live"}});
    CheckPage();
    cfg.MainSettings.DBPath = dbPath;
    tc.AnnounceURL = "https://tracker.alpharatio.cc/KEY/announce";
    // The same 20000 bytes go into the torrent and the media file, so the torrent's content agrees
    // with the disk although the two file names differ.
    const std::string content(20000, 'a');
    auto torrent = testfakes::BuildTorrent("Film.2001.1080p.mkv", content);
    meta.SourcePath = dir.WriteFile("media/Film.2001.1080p.WEB-DL.x264-GRP.mkv", content).string();
    meta.TorrentPath = dir.WriteFile("in/Film.torrent", torrent.bytes).string();
    meta.Tag = "-GRP";
    meta.Release.Resolution = "1080p";
    // The form's tags are expected to carry this id unpadded, as tt42, unlike the padded id in the
    // description's IMDb link.
    meta.ExternalIDs.IMDBID = 42;
    meta.ExternalMetadata.TMDB.emplace();
    meta.ExternalMetadata.TMDB->Poster = "https://image.example/p.jpg";
    meta.ExternalMetadata.TMDB->Genres = "Drama";
  }
  UploadRequest request() {
    UploadRequest r;
    r.Tracker = "AR";
    r.Meta = meta;
    r.TrackerConfig = tc;
    r.AppConfig = cfg;
    return r;
  }
  // The refused reply is looked for beside the release's clean upload torrent. The path is derived
  // from dbPath and meta, so both must be the ones the request was made with.
  std::string failureFile() {
    return (fs::path(uploadTorrentCleanPath(dbPath, meta)).parent_path() / "[AR]upload_failure.html").string();
  }
  // Gives the first form posted to the upload page, or nullopt when none was sent. After two
  // uploads in one test it still gives the first one.
  std::optional<RecordedRequest> upload() {
    for (auto& r : site.Requests())
      if (r.method == "POST" && r.path == "/upload.php") return r;
    return std::nullopt;
  }

  config::Config cfg;
  api::PreparedMetadata meta;
};

// The redirect names group 5 and torrent 9. The torrent id must win over the group id, and the
// download address must be built from it.
TEST_F(ARAdapterTest, SuccessFromTheFinalAddress) {
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=5&torrentid=%ID%", "9");
  Definition ar(keys);
  auto got = ar.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  const auto& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "9");
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrents.php?id=5&torrentid=9");
  EXPECT_EQ(t.DownloadURL, site.BaseURL() + "/torrents.php?action=download&id=9");
  EXPECT_TRUE(fs::exists(t.TorrentPath));
  auto up = upload();
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Part("auth")->content, "KEY123");
  // The title is the media file's base name without .mkv; the shorter name inside the torrent
  // plays no part.
  EXPECT_EQ(up->Part("title")->content, "Film.2001.1080p.WEB-DL.x264-GRP");
  EXPECT_EQ(up->Part("tags")->content, "tt42, Drama");
  EXPECT_EQ(up->Part("type")->content, "8");
  EXPECT_EQ(up->Part("image")->content, "https://image.example/p.jpg");
  EXPECT_EQ(up->Part("submit")->content, "true");
  // The torrent is expected as the last part of the form, after all the text fields.
  EXPECT_EQ(up->parts.back().name, "file_input");
  EXPECT_TRUE(strings::HasSuffix(up->parts.back().file_name, ".torrent"));
  EXPECT_NE(up->Header("Cookie").find("session=live"), std::string::npos);
}

// An address with a group id alone still counts as success: the group's 5 stands in for the
// torrent id, and the download address is just the page address, since there is no torrent to
// point at.
TEST_F(ARAdapterTest, GroupOnlyAndBlankAnnounce) {
  // A single space counts as no announce URL, so no personal torrent is written and TorrentPath
  // stays empty.
  tc.AnnounceURL = " ";
  site.RedirectToTorrent("POST", "/upload.php", "/torrents.php?id=%ID%", "5");
  Definition ar(keys);
  auto got = ar.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  const auto& t = got->UploadedTorrents.at(0);
  EXPECT_EQ(t.TorrentID, "5");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  EXPECT_EQ(t.TorrentPath, "");
}

// Two replies to the same upload are tried in turn: one with ids in ordinary links, which must be
// refused, and one with ids in the canonical link, which must succeed.
TEST_F(ARAdapterTest, IDFromTheCanonicalLinkOnlyNotAnyLinkOfThePage) {
  Definition ar(keys);
  // A page listing other torrents names their ids too: that is no success.
  site.Server().Respond("POST", "/upload.php",
                        FakeResponse::Text("<html><body>Upload failed<a href=\"torrents.php?id=7\">recent</a>"
                                           "<a href=\"torrents.php?action=download&id=8\">dl</a></body></html>"));
  auto got = ar.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(commonhttp::KindOf(got.error()), commonhttp::UploadErrorKind::kRejected);
  // The message ends with the path of the saved reply, which is how a user finds it.
  EXPECT_TRUE(strings::HasSuffix(got.error().Message(), " failure=" + failureFile())) << got.error().Message();
  EXPECT_TRUE(fs::exists(failureFile()));

  // The canonical address is HTML-escaped, so &amp; has to be decoded before torrentid=70 can be
  // read. The body's link to id=1 must not be picked up instead.
  site.Server().Respond("POST", "/upload.php",
                        FakeResponse::Text("<html><head><link rel=\"canonical\" href=\"/torrents.php?id=7&amp;"
                                           "torrentid=70\"></head><body><a href=\"torrents.php?id=1\">x</a></body>"));
  got = ar.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, "70");
}

TEST_F(ARAdapterTest, ServerErrorKeepsARedactedArtifact) {
  // The body holds a key-like value, which must be missing from both the error message and the
  // saved copy.
  site.Server().Respond("POST", "/upload.php", FakeResponse::Text("<p>boom api_key=SECRETVALUE123</p>", 500));
  Definition ar(keys);
  auto got = ar.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::HasPrefix(got.error().Message(), "trackers: AR upload failed status=500 url="))
      << got.error().Message();
  EXPECT_FALSE(strings::Contains(got.error().Message(), "SECRETVALUE123"));
  // The helper reads paths relative to the temporary directory, so the absolute path is converted
  // first.
  const std::string saved = dir.ReadFile(fs::relative(failureFile(), dir.Path()).string());
  EXPECT_FALSE(strings::Contains(saved, "SECRETVALUE123"));
  struct stat st {};
  ASSERT_EQ(::stat(failureFile().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(strings::Contains(got.error().Message(), "KEY123")) << "the auth key never shows";
}

// The poster is checked after the session is resolved but before the form is sent, so the site
// sees one page request and no upload.
TEST_F(ARAdapterTest, MissingPosterIsRefusedAfterTheSession) {
  meta.ExternalMetadata.TMDB->Poster = "";
  Definition ar(keys);
  auto got = ar.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: AR missing poster URL");
  EXPECT_FALSE(upload());
  EXPECT_EQ(Count("GET", "/torrents.php"), 1) << "the session was resolved first";

  // A dry run reports the same lack as a blocked entry, not as an error, and its message has no
  // tracker prefix.
  auto e = ar.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Status, "blocked");
  EXPECT_EQ(e->Message, "missing poster URL");
}

TEST_F(ARAdapterTest, DryRunShowsTheFormWithoutSending) {
  // Emptied first, so that the check for no requests at the end counts the dry run alone.
  site.Server().ClearRequests();
  Definition ar(keys);
  auto e = ar.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->Status, "ready");
  EXPECT_EQ(e->Message, "dry-run payload generated");
  // A fixed placeholder takes the place of the auth key, so the form can be shown without asking
  // the site for one.
  EXPECT_EQ(e->Payload.at("auth"), "dry-run-auth");
  EXPECT_EQ(e->DescriptionGroup, "ar");
  EXPECT_EQ(e->Endpoint, site.BaseURL() + "/upload.php");
  EXPECT_EQ(e->ReleaseName, "Film.2001.1080p.WEB-DL.x264-GRP");
  ASSERT_EQ(e->Files.size(), 1u);
  EXPECT_TRUE(e->Files[0].Present);
  EXPECT_TRUE(site.Requests().empty());

  // Without stored cookies the dry run still returns an entry, now blocked with the reason.
  ASSERT_TRUE(cookies::DeleteTrackerCookies(&ctx, dbPath, "AR"));
  e = ar.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Status, "blocked");
  EXPECT_EQ(e->Message, kNoAuthReason);
}

// Credentials and a working login page are in place and the stored cookies are gone, so the
// missing key store is the one thing left to stop the upload. It must do so before a form is
// posted.
TEST_F(ARAdapterTest, NoKeyStoreMeansNoLogin) {
  ASSERT_TRUE(cookies::DeleteTrackerCookies(&ctx, dbPath, "AR"));
  tc.Username = "user";
  tc.Password = "pw";
  LoginPage();
  Definition ar;  // no sealed storage given
  auto got = ar.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), cookies::ErrAuthHelperUnavailable)) << got.error().Message();
  EXPECT_FALSE(upload());
}

}  // namespace
}  // namespace pomex::trackers::impl::ar
