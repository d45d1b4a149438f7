// The NBL adapter against a loopback NBL API.
#include "trackers/impl/nbl/adapter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/test_adapter_fixture.h"

namespace pomex::trackers::impl::nbl {
namespace {

namespace fs = std::filesystem;
using pomex::testing::FakeResponse;
using testfixture::PartText;

// A distinctive value, so that a search through errors and log lines finds it if it leaks.
constexpr const char* kKey = "nbl-key-0123456789";

// Gives each test a valid single-episode release, a key and a fake site to post to. A test then
// changes only the part it is about, and request() builds the upload from the current members.
class NBLAdapterTest : public testfixture::AdapterFixture {
 protected:
  void SetUp() override {
    Prepare("NBL");
    // The blank and the tab around the key put trimming to work in every test that uploads, not
    // only in the one that checks it.
    settings().APIKey = std::string(" ") + kKey + "\t";
    meta.ReleaseName = "Some.Show.S01E02.1080p.WEB-DL-GRP";
    meta.ExternalIDs.TVmazeID = 321;
    meta.DarodIrarTextPath = dir.WriteFile("media/report.txt", "General\nFormat : Matroska\n").string();
  }
  // Sets the canned reply for the upload address. Calling it again within a test replaces the
  // reply, which the table and size tests below depend on.
  void answer(std::string body, int status = 200) {
    site.Respond("POST", "/api.php", FakeResponse::JSON(body, status));
  }
  Definition nbl;
};

TEST_F(NBLAdapterTest, PostsTheSixFieldsAndTheTorrent) {
  answer(R"({"link":"https://nebulance.example/torrents.php?id=4321"})");
  // A pack, so the category expected below is 3; the fixture's plain episode would give 1.
  meta.TVPack = true;
  auto got = nbl.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/api.php");
  EXPECT_EQ(req->Header("User-Agent"), "pomex");
  EXPECT_FALSE(req->HasHeader("Cookie"));
  EXPECT_EQ(PartText(*req, "action"), "upload");
  EXPECT_EQ(PartText(*req, "ignoredupes"), "1");
  EXPECT_EQ(PartText(*req, "api_key"), kKey) << "the key is trimmed";
  EXPECT_EQ(PartText(*req, "tvmazeid"), "321");
  // The report must arrive byte for byte, with its final newline, unlike the key, which is
  // trimmed.
  EXPECT_EQ(PartText(*req, "darodirar"), "General\nFormat : Matroska\n");
  EXPECT_EQ(PartText(*req, "category"), "3");
  const auto* file = req->Part("file_input");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file_name, "torrent.torrent");
  // A bencoded dictionary starts with "d", so this shows that the file's content was sent and not
  // its path.
  EXPECT_TRUE(strings::HasPrefix(file->content, "d")) << "a bencoded torrent";
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const api::UploadedTorrent& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.TorrentID, "4321");
  EXPECT_EQ(t.TorrentURL, "https://nebulance.example/torrents.php?id=4321");
  // The reply holds a single address, so it serves both as the torrent's page and as its download
  // link.
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  EXPECT_EQ(t.TorrentPath, "") << "no announce setting, no tracker torrent";
}

TEST_F(NBLAdapterTest, SingleEpisodeWithoutTVmazeID) {
  answer(R"({"link":"https://n.example/torrents.php?id=1"})");
  // Zero stands for an id that was not found. The upload must still go through, with the field
  // present as "0".
  meta.ExternalIDs.TVmazeID = 0;
  ASSERT_TRUE(nbl.Upload(ctx, request()));
  auto req = site.LastRequest();
  EXPECT_EQ(PartText(*req, "category"), "1");
  EXPECT_EQ(PartText(*req, "tvmazeid"), "0");
}

// One reply and its expected outcome. Either id or error is filled: an empty id sends the case
// down the failure branch, where error is searched for as a fragment of the message.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string id;     // "" for a failure
  std::string error;  // a fragment of the failure
};

// Covers both layers that can refuse. With a 2xx status the body decides, so an error beside a
// valid link still fails. With 403 or 502 the status decides, and the message carries "upload
// failed status=" followed by the detail found in the JSON or HTML.
TEST_F(NBLAdapterTest, RepliesAreReadAsSuccessOnlyWithAnIDAndNoError) {
  const ReplyCase cases[] = {
      {"top-level link", 200, R"({"link":"https://n.example/torrents.php?id=4321"})", "4321", ""},
      {"link in result", 201, R"({"result":{"link":"https://n.example/t.php?id=77&hash=x"}})", "77", ""},
      {"empty object", 200, "{}", "", "no torrent id"},
      {"empty body", 200, "", "", "reply was empty"},
      {"link without id", 200, R"({"link":"https://n.example/torrents.php?hash=x"})", "", "no torrent id"},
      {"error member", 200, R"({"error":"Torrent already exists"})", "",
       "trackers: NBL api error: Torrent already exists"},
      {"error beside a link", 200, R"({"error":"bad category","link":"https://n.example/?id=5"})", "",
       "api error: bad category"},
      {"error object", 200, R"({"error":{"message":"Bad category","code":3}})", "",
       "trackers: NBL api error: Bad category"},
      {"error number", 200, R"({"error":3})", "", "trackers: NBL api error: 3"},
      {"HTML page", 200, "<html><body>Maintenance</body></html>", "", "json decode error, the API is probably down"},
      {"JSON list", 200, "[1,2]", "", "json decode error, the API is probably down"},
      {"refusal", 403, R"({"error":"Invalid API key"})", "", "trackers: NBL upload failed status=403: Invalid API key"},
      {"HTML error", 502, "<html><h1>Bad gateway</h1></html>", "",
       "trackers: NBL upload failed status=502: Bad gateway"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.body, c.status);
    auto got = nbl.Upload(ctx, request());
    if (c.id.empty()) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().Message().find(c.error), std::string::npos) << got.error().Message();
      // Each failure in the table has to be classed as a rejection, including pages that are not
      // JSON at all, because by then the site has already received the request.
      EXPECT_EQ(commonhttp::KindOf(got.error()), commonhttp::UploadErrorKind::kRejected);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->UploadedTorrents.at(0).TorrentID, c.id);
    }
  }
}

// The reply repeats the key in a member of its own, next to the error text. Neither the returned
// message nor a line in the log may contain it.
TEST_F(NBLAdapterTest, AKeyTheSiteEchoesNeverReachesTheError) {
  answer(std::string(R"({"error":"denied","api_key":")") + kKey + "\"}", 401);
  auto got = nbl.Upload(ctx, request());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message().find(kKey), std::string::npos) << got.error().Message();
  for (const std::string& line : logger->Lines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

// Tests both sides of the limit. A reply of exactly 1048576 bytes, which is 1 << 20, is read in
// full and gives its id; one byte more fails.
TEST_F(NBLAdapterTest, RepliesAtTheCapAreReadAndPastItFail) {
  const std::string members = R"("link":"https://n.example/torrents.php?id=9")";
  answer(testfixture::PaddedJSON(members, kMaxReplyBytes));
  auto at = nbl.Upload(ctx, request());
  ASSERT_TRUE(at) << at.error().Message();
  EXPECT_EQ(at->UploadedTorrents.at(0).TorrentID, "9");

  answer(testfixture::PaddedJSON(members, kMaxReplyBytes + 1));
  auto past = nbl.Upload(ctx, request());
  ASSERT_FALSE(past);
  // The prefix comes from the read step's name set in Prepare, which shows that the size limit
  // stopped the reply before the JSON was parsed.
  EXPECT_TRUE(strings::HasPrefix(past.error().Message(), "trackers: NBL read response: ")) << past.error().Message();
}

// Hostile replies: cut past the cap, refused past the parser's depth, otherwise read for the
// adapter's members alone and refused in its words.
TEST_F(NBLAdapterTest, HostileRepliesEndInTheAdaptersWords) {
  // Each reply goes through a complete Upload, so the size limit, the parser and the adapter's
  // checks meet it in the same order as a real answer. The lambda borrows the fixture's members by
  // reference, which holds because they outlive this call.
  commonhttp::testhostile::ExpectHostileRepliesRefused(
      site, "POST", "/api.php", kMaxReplyBytes, 200,
      {"trackers: NBL ", "trackers: NBL json decode error, the API is probably down", "trackers: NBL "},
      [&] { return nbl.Upload(ctx, request()); });
}

TEST_F(NBLAdapterTest, WritesTheTrackerTorrentWithTheAnnounceAndLink) {
  // The blanks around the address check that it is trimmed before it goes into the torrent.
  // Setting it at all is what makes the upload write a tracker torrent; without it the path stays
  // empty.
  settings().AnnounceURL = "  https://nebulance.example/announce/abcdef  ";
  answer(R"({"link":"https://n.example/torrents.php?id=8"})");
  auto got = nbl.Upload(ctx, request());
  ASSERT_TRUE(got) << got.error().Message();
  const std::string path = got->UploadedTorrents.at(0).TorrentPath;
  EXPECT_EQ(path, artifactPath());
  auto written = files::ReadFile(path, 1 << 20);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("https://nebulance.example/announce/abcdef"), std::string::npos);
  EXPECT_NE(written->find("https://n.example/torrents.php?id=8"), std::string::npos);
  // In bencoding each string is preceded by its length, so this is the key "source" with the value
  // "NBL". Searching for the whole sequence avoids a chance match on the tracker's name elsewhere
  // in the file.
  EXPECT_NE(written->find("6:source3:NBL"), std::string::npos);
}

// Each way preparation can fail is tried through both the upload and the dry run. They share the
// same checks and so must report the same error.
TEST_F(NBLAdapterTest, PreparationFailures) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string error;
  };
  // Only the start of each message is compared, because the part after it comes from the file
  // system or the torrent lookup and may vary.
  const Case cases[] = {
      {"no key", [&] { settings().APIKey = "   "; }, "trackers: NBL missing api_key"},
      {"no report", [&] { meta.DarodIrarTextPath = " "; }, "trackers: NBL missing darodirar text"},
      {"report unreadable", [&] { meta.DarodIrarTextPath = dir.Join("media/none.txt").string(); },
       "trackers: NBL read darodirar: "},
      {"no torrent",
       [&] {
         // Clearing the path alone is not enough, since the lookup can also go by the source path.
         // Pointing that at the media folder leaves it no torrent to find.
         meta.TorrentPath = "";
         meta.SourcePath = dir.Join("media").string();
       },
       "trackers: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework runs SetUp once per test, not per case. Running it again restores the
    // key, report and torrent that the previous case spoiled; otherwise the first case's blank key
    // would hide the later errors.
    SetUp();
    c.change();
    auto up = nbl.Upload(ctx, request());
    ASSERT_FALSE(up);
    EXPECT_TRUE(strings::HasPrefix(up.error().Message(), c.error)) << up.error().Message();
    auto dry = nbl.BuildUploadDryRun(ctx, request());
    ASSERT_FALSE(dry);
    EXPECT_TRUE(strings::HasPrefix(dry.error().Message(), c.error)) << dry.error().Message();
  }
  // Checked after the loop, so it covers all the cases: a failed preparation must not reach the
  // site.
  EXPECT_EQ(site.RequestCount(), 0u);
}

TEST_F(NBLAdapterTest, DryRunShowsThePayloadAsSentAndSendsNothing) {
  // With the three names blank, the release name has to come from the last part of the source
  // path, hence "media" below.
  meta.ReleaseName = meta.ReleaseNameNoTag = meta.Filename = " ";
  meta.SourcePath = dir.Join("media").string();
  // The source path now points at a plain folder, so the torrent has to be named explicitly for
  // the payload to be ready.
  meta.TorrentPath = dir.WriteFile("in/x.torrent", torrent.bytes).string();
  auto entry = nbl.BuildUploadDryRun(ctx, request());
  ASSERT_TRUE(entry) << entry.error().Message();
  EXPECT_EQ(entry->Tracker, "NBL");
  EXPECT_EQ(entry->Status, "ready");
  EXPECT_EQ(entry->Message, "dry-run payload generated");
  EXPECT_EQ(entry->DescriptionGroup, "nbl");
  EXPECT_EQ(entry->Endpoint, site.URL("/api.php"));
  EXPECT_EQ(entry->ReleaseName, "media");
  // The payload shows the key after trimming, the same value the upload would post.
  EXPECT_EQ(entry->Payload.at("api_key"), kKey);
  EXPECT_EQ(entry->Payload.size(), 6u);
  ASSERT_EQ(entry->Files.size(), 1u);
  EXPECT_EQ(entry->Files[0].Field, "file_input");
  EXPECT_TRUE(entry->Files[0].Present);
  // The submission sets no description, so this stays empty although the description group is
  // filled.
  EXPECT_EQ(entry->Description, "");
  EXPECT_FALSE(entry->Questionnaire);
  EXPECT_EQ(site.RequestCount(), 0u);
}

TEST_F(NBLAdapterTest, DescriptionIsTheAssetsTextTrimmed) {
  assets.emplace();
  // Blank lines and spaces at both ends must go, while the words between them stay as they are.
  assets->Description = "\n  Notes on the release  \n";
  auto got = nbl.BuildDescription(ctx, descriptionRequest());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Group, "nbl");
  EXPECT_EQ(got->Description, "Notes on the release");

  // The assets are still in place, so the failure can only come from the cancelled context, which
  // is checked before they are loaded.
  auto [cancelled, cancel] = WithCancel(ctx);
  cancel();
  auto none = nbl.BuildDescription(cancelled, descriptionRequest());
  ASSERT_FALSE(none);
  EXPECT_TRUE(strings::HasPrefix(none.error().Message(), "context canceled: ")) << none.error().Message();
}

}  // namespace
}  // namespace pomex::trackers::impl::nbl
