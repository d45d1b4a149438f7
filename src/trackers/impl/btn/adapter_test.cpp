/*
 * Runs the adapter against a loopback site that records its requests, and tests the helpers for
 * ids, reservations, API selection and download origins directly. The fixture registers the routes
 * once and lets a test swap the answers through uploadReply, downloadReply and apiReply. Its
 * clocks and request are read when used, so a test can change them after SetUp. The adapter holds
 * its own copy of the options, however, so a changed option needs a new adapter. Many checks count
 * recorded requests, because what must not be sent matters as much as the result.
 */
#include "trackers/impl/btn/adapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "cookies/store.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"
#include "trackers/impl/btn/retrieval.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/test_site_download.h"
#include "trackers/test_fakes.h"

namespace pomex::trackers::impl::btn {
namespace {

namespace kit = commonhttp;
using testing::FakeResponse;
using testing::FakeTracker;
using testing::RecordedRequest;

// The page a signed-in session gets. One test also returns it as the answer to an upload, where
// the form shown again means a refusal.
constexpr std::string_view kFormPage =
    "<html><form action=\"/upload.php\" method=\"post\" enctype=\"multipart/form-data\">"
    "<input type=\"file\" name=\"file_input\"><input name=\"autofill\"></form></html>";
// Also served in place of a torrent file, to show that a login page with status 200 isn't taken
// for a download.
constexpr std::string_view kLoginPage =
    "<html><form action=\"login.php\" method=\"post\"><input name=\"username\">"
    "<input type=\"password\" name=\"password\"></form></html>";
// Mixes text inputs with a select, so both ways of carrying a value have to be read: artist comes
// from a value attribute and format from the selected option.
constexpr std::string_view kAutofilledPage =
    "<form><input name=\"artist\" value=\"Show\"><input name=\"title\" value=\"S01E05\">"
    "<select name=\"format\"><option value=\"MKV\" selected></select></form>";
// The login route and the OTP URIs in the tests share this value, so both sides work out the same
// code for the same time.
constexpr std::string_view kOTPSecret = "JBFHX9CSUMMI2IFV";

// Keeps cookies in memory by tracker name, so a login in one upload can be seen by the next one
// through the same store.
class adapterCookieStore final : public kit::CookieStore {
 public:
  std::map<std::string, std::vector<web::Cookie>> saved;
  // Counts writes, so a test can tell a saved login from a reused or failed one.
  int saves = 0;
  Result<std::vector<web::Cookie>> LoadCookies(const Context&, const std::string& tracker,
                                               const std::string& domain) override {
    auto it = saved.find(tracker);
    // Wrapping this sentinel lets a caller tell "no cookies yet" from a store that failed.
    if (it == saved.end()) return Unexpected(Errorf("%w: none", cookies::ErrTrackerCookiesNotFound));
    auto out = it->second;
    // Saved cookies may carry no domain, as in storeLiveCookie. They take on the one asked for, so
    // that they fit the loopback host.
    for (auto& c : out) c.domain = domain;
    return out;
  }
  Status SaveCookies(const Context&, const std::string& tracker, const std::vector<web::Cookie>& got) override {
    ++saves;
    saved[tracker] = got;
    return OkStatus();
  }
};

// One loopback BTN: the upload page behind cookie session=live, a login that wants the code of
// a fixed time, the autofill answer, the upload POST (set per test), torrent pages and downloads,
// and the JSON-RPC API at /api (set per test).
class BTNAdapterTest : public ::testing::Test {
 protected:
  // Files and routes come first, then the default replies, then the options and the adapter, and
  // last a request that uploads successfully once a session is there. A test changes just the part
  // it is about.
  void SetUp() override {
    dbPath = (dir.Path() / "pomex.db").string();
    source = dir.WriteFile("Show.S01E05.1080p.WEB-DL.H.264-GRP.mkv", "video").string();
    torrentPath = dir.WriteFile("release.torrent", testing::MinimalTorrentBytes()).string();
    site.SessionPage("/upload.php", "session", "live", std::string(kFormPage), std::string(kLoginPage));
    // A bad login is answered with status 200 and plain text, so the status alone can't tell the
    // adapter that it failed.
    site.Server().Handle("POST", "/login.php", [this](const RecordedRequest& r) {
      if (r.FormValue("username") != "tester" || r.FormValue("password") != "hunter2")
        return FakeResponse::Text("Invalid login");
      // The code is worked out for at when the request arrives, so moving at later changes which
      // code is right.
      if (r.FormValue("codenumber") != testing::FakeTOTPCode(kOTPSecret, at)) return FakeResponse::Text("Invalid code");
      return FakeResponse::Redirect("/index.php").Header("Set-Cookie", "session=live; Path=/");
    });
    site.LoggedInPage("/index.php");
    // Autofill and upload post to the same path. The autofill request has no multipart parts and
    // the upload does, which is how the two are told apart here and in count().
    site.Server().Handle("POST", "/upload.php", [this](const RecordedRequest& r) {
      if (r.parts.empty()) return FakeResponse::Text(std::string(kAutofilledPage));
      return uploadReply(r);
    });
    // The path serves the torrent page, where an upload's redirect lands, and the file download,
    // which is marked by action=download.
    site.Server().Handle("GET", "/torrents.php", [this](const RecordedRequest& r) {
      if (r.QueryValue("action") == "download") return downloadReply(r);
      return FakeResponse::Text("<html>torrent page</html>");
    });
    site.Server().Handle("POST", "/api", [this](const RecordedRequest& r) {
      auto call = nlohmann::json::parse(r.body);
      // Recorded before the answer is made, so calls holds the request even when a test makes the
      // reply fail.
      calls.push_back(call);
      return apiReply(call);
    });
    // Carries both ids, so by default the torrent comes from the site and the API isn't needed.
    uploadReply = [](const RecordedRequest&) { return FakeResponse::Redirect("/torrents.php?id=12&torrentid=34"); };
    downloadReply = [](const RecordedRequest&) {
      return FakeResponse::Text(testing::MinimalTorrentBytes()).Header("Content-Type", "application/x-bittorrent");
    };
    apiReply = [](const nlohmann::json&) { return FakeResponse::JSON(R"({"result":{}})"); };

    options.session.store = store;
    // Two clocks: at drives the login code and now the reservation check, so a test can move one
    // without the other.
    options.session.clock = [this] { return at; };
    options.api.now = [this] { return now; };
    adapter = New(options);

    req.Tracker = "BTN";
    req.AppConfig.MainSettings.DBPath = dbPath;
    req.AppConfig.Metadata.BTNAPI = "tok-123";
    req.TrackerConfig.URL = site.BaseURL() + "/";
    // Points the API at the loopback server as well; otherwise just the site address would be
    // replaced.
    req.TrackerConfig.Unknown = std::make_shared<json::Value>(json::Value::object({{"api_url", site.URL("/api")}}));
    req.Meta.ExternalIDs.Category = "TV";
    req.Meta.SeasonInt = 1;
    req.Meta.EpisodeInt = 5;
    req.Meta.SourcePath = source;
    // Set outright, so the search for the release torrent ends here. DryRunWithoutTorrentFails
    // clears it.
    req.Meta.TorrentPath = torrentPath;
    req.Meta.ReleaseName = "Show.S01E05.1080p.WEB-DL.H.264-GRP";
    req.Meta.Tag = "-GRP";
    req.Meta.Release.Resolution = "1080p";
  }
  // Puts a ready session in the store, so a test can skip the login.
  void storeLiveCookie() {
    web::Cookie c;
    c.name = "session";
    c.value = "live";
    store->saved["BTN"] = {c};
  }
  // With multipart set, only requests that have parts are counted. On /upload.php that leaves out
  // the autofill POST and counts the real uploads.
  int count(std::string_view method, std::string_view path, bool multipart = false) const {
    int n = 0;
    for (const auto& r : site.Requests()) {
      if (r.method == method && r.path == path && (!multipart || !r.parts.empty())) ++n;
    }
    return n;
  }
  // Worked out from req.Meta at the time of the call, so change the metadata first. A failure
  // gives "", which no written torrent can match.
  std::string perTrackerTorrent() const {
    auto p = resolveTrackerTorrentPath(dbPath, "BTN", req.Meta);
    return p ? *p : "";
  }

  testing::TempDir dir;
  FakeTracker site;
  std::string dbPath, source, torrentPath;
  std::chrono::system_clock::time_point at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  // Initialised from at, so at must stay declared above it.
  std::chrono::system_clock::time_point now = at;
  std::shared_ptr<adapterCookieStore> store = std::make_shared<adapterCookieStore>();
  std::function<FakeResponse(const RecordedRequest&)> uploadReply, downloadReply;
  std::function<FakeResponse(const nlohmann::json&)> apiReply;
  std::vector<nlohmann::json> calls;
  AdapterOptions options;
  std::shared_ptr<Definition> adapter;
  UploadRequest req;
};

// The plain path: a stored cookie, a redirect with both ids and a download from the site. The
// final address gives group 12 and torrent 34.
TEST_F(BTNAdapterTest, RedirectToTorrentPageWithStoredSession) {
  storeLiveCookie();
  auto got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->UploadedTorrents.size(), 1u);
  const auto& t = got->UploadedTorrents[0];
  EXPECT_EQ(t.Tracker, "BTN");
  EXPECT_EQ(t.TorrentID, "34");
  EXPECT_EQ(t.TorrentURL, site.BaseURL() + "/torrents.php?id=12&torrentid=34");
  EXPECT_EQ(t.DownloadURL, t.TorrentURL);
  EXPECT_EQ(t.TorrentPath, perTrackerTorrent());
  // The tracker id is passed as "BTN" but stands in lower case in the file name.
  EXPECT_TRUE(strings::HasSuffix(t.TorrentPath, ".btn.torrent"));
  EXPECT_EQ(dir.ReadFile(std::filesystem::relative(t.TorrentPath, dir.Path()).string()),
            testing::MinimalTorrentBytes());
  EXPECT_EQ(count("POST", "/login.php"), 0);

  const RecordedRequest* upload = nullptr;
  // The pointer refers into this copy, so the copy must live as long as upload is used.
  std::vector<RecordedRequest> all = site.Requests();
  for (const auto& r : all) {
    if (r.method == "POST" && r.path == "/upload.php" && !r.parts.empty()) upload = &r;
  }
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(upload->Header("User-Agent"), "pomex");
  EXPECT_EQ(upload->Header("Cookie"), "session=live");
  const auto* file = upload->Part("file_input");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_name, "torrent.torrent");
  EXPECT_EQ(file->content, testing::MinimalTorrentBytes());
  ASSERT_NE(upload->Part("type"), nullptr);
  // SeasonInt 1 with EpisodeInt 5 and no TVPack flag makes this an episode.
  EXPECT_EQ(upload->Part("type")->content, "Episode");
  // This value and the format below come from the autofilled page, which shows that the site's
  // answer reaches the final form.
  EXPECT_EQ(upload->Part("artist")->content, "Show");
  EXPECT_EQ(upload->Part("format")->content, "MKV");
  EXPECT_TRUE(calls.empty());
}

// TVPack with EpisodeInt 0 must pass the metadata check that an ordinary episode without a number
// fails. The autofill request and the upload both say "Season".
TEST_F(BTNAdapterTest, SeasonPackForm) {
  storeLiveCookie();
  req.Meta.TVPack = true;
  req.Meta.EpisodeInt = 0;
  req.Meta.ReleaseName = "Show.S01.1080p.WEB-DL.H.264-GRP";
  auto got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  std::vector<RecordedRequest> all = site.Requests();
  const RecordedRequest* autofill = nullptr;
  const RecordedRequest* upload = nullptr;
  for (const auto& r : all) {
    // Skips the page requests, so that what is left on this path is either the autofill or the
    // upload.
    if (r.method != "POST" || r.path != "/upload.php") continue;
    (r.parts.empty() ? autofill : upload) = &r;
  }
  ASSERT_NE(autofill, nullptr);
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(autofill->FormValue("type"), "Season");
  // The autofill request sends the release name as it is, while the scene name in the final form
  // is rewritten.
  EXPECT_EQ(autofill->FormValue("autofill"), "Show.S01.1080p.WEB-DL.H.264-GRP");
  EXPECT_EQ(upload->Part("type")->content, "Season");
  // The source word follows the site's media dropdown, which this release leaves open.
  EXPECT_EQ(upload->Part("scenename")->content, "Show.S01.1080p.Unknown.H.264-GRP");
  EXPECT_EQ(upload->Part("origin")->content, "P2P");
  EXPECT_TRUE(calls.empty());  // not an internal group: no reservation search
}

// The scene name goes out in the site's own source and codec words; the dry run and the name
// shown before the upload say the same.
TEST_F(BTNAdapterTest, SceneNameShownIsTheOneSent) {
  storeLiveCookie();
  req.Meta.ReleaseName = "Show.S01E05.1080p.BluRay.x264-GRP";
  req.Meta.Type = "ENCODE";
  req.Meta.Source = "BluRay";
  req.Meta.VideoEncode = "x264";
  const std::string shown = AsUploadNamer(adapter)->UploadName(req.Meta, req.TrackerConfig);
  // "BluRay" turns into "Bluray" and "x264" into "H.264"; the rest of the name stays.
  EXPECT_EQ(shown, "Show.S01E05.1080p.Bluray.H.264-GRP");
  // The dry run is called on the concrete class, since the adapter is held as a Definition
  // pointer.
  auto dry = static_cast<definition*>(adapter.get())->BuildUploadDryRun(Context(), req);
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Payload.at("scenename"), shown);
  EXPECT_EQ(dry->ReleaseName, shown);
  // Sent last, so the shown and dry-run names were made before any autofill answer existed and
  // still have to match the form.
  ASSERT_TRUE(adapter->Upload(Context(), req));
  const RecordedRequest* upload = nullptr;
  std::vector<RecordedRequest> all = site.Requests();
  for (const auto& r : all)
    if (r.method == "POST" && r.path == "/upload.php" && !r.parts.empty()) upload = &r;
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(upload->Part("scenename")->content, shown);
}

// No cookie is stored at first, so the first upload has to sign in. The second finds the saved
// session, leaving one login for two uploads.
TEST_F(BTNAdapterTest, LoginWithOneTimeCodeSavesCookiesAndTheNextUploadReusesThem) {
  req.TrackerConfig.Username = "tester";
  req.TrackerConfig.Password = "hunter2";
  req.TrackerConfig.OTPURI = "otpauth://totp/BTN:tester?secret=" + std::string(kOTPSecret) + "&issuer=BTN";
  auto first = adapter->Upload(Context(), req);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(count("POST", "/login.php"), 1);
  ASSERT_EQ(store->saves, 1);
  ASSERT_EQ(store->saved["BTN"].size(), 1u);
  // The value comes from the login's Set-Cookie header, so the cookie was taken from the reply and
  // then stored.
  EXPECT_EQ(store->saved["BTN"][0].value, "live");

  auto second = adapter->Upload(Context(), req);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(count("POST", "/login.php"), 1);  // the stored session was taken
  EXPECT_EQ(count("POST", "/upload.php", true), 2);
}

// Two ways to have no session: a rejected code and missing credentials. Neither may post the form,
// and a failed login must not save cookies.
TEST_F(BTNAdapterTest, WrongCodeAndLoggedOutNeverPost) {
  req.TrackerConfig.Username = "tester";
  req.TrackerConfig.Password = "hunter2";
  req.TrackerConfig.OTPURI = "otpauth://totp/BTN:tester?secret=" + std::string(kOTPSecret);
  // Moves the site's time on by 300 seconds, which is ten of the usual 30-second code steps, while
  // the clock below stays at the old time.
  at += std::chrono::minutes(5);  // the adapter's code is not the site's any more
  options.session.clock = [this] { return at - std::chrono::minutes(5); };
  // A new adapter is needed because the one from SetUp keeps the clock it was given.
  auto wrong = New(options)->Upload(Context(), req);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "trackers: BTN login failed");
  EXPECT_EQ(store->saves, 0);

  // An empty name with the password still set counts as not configured. The store is still empty,
  // so no cookie can help.
  req.TrackerConfig.Username = "";
  auto none = adapter->Upload(Context(), req);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "trackers: BTN cookie invalid/missing and username/password not configured");
  EXPECT_EQ(count("POST", "/upload.php", true), 0);
}

// Category and API key can be judged locally. Both refusals must come before the session is
// opened, which the empty request list at the end proves.
TEST_F(BTNAdapterTest, RequestChecksComeBeforeAnyRequest) {
  auto movie = req;
  movie.Meta.ExternalIDs.Category = "MOVIE";
  auto got = adapter->Upload(Context(), movie);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: BTN only supports TV uploads");
  // kBlocked says that the release itself was refused, as opposed to a failed setting or a failed
  // send.
  EXPECT_EQ(kit::KindOf(got.error()), kit::UploadErrorKind::kBlocked);
  auto noKey = req;
  noKey.AppConfig.Metadata.BTNAPI = "";
  got = adapter->Upload(Context(), noKey);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: BTN requires trackers.BTN.api_key");
  EXPECT_TRUE(site.Requests().empty());
}

// The reply has no ids and status 500, so accept fails it and keeps the start of the page as a
// file.
TEST_F(BTNAdapterTest, RefusalLeavesAnArtifactOfTheFirstBytes) {
  storeLiveCookie();
  // With 5000 filler bytes the page is well past the 2048 that are kept, so a missing cut would
  // show in the file size.
  const std::string page = "<html><body><h1>Upload error</h1>" + std::string(5000, 'x') + "</body></html>";
  uploadReply = [page](const RecordedRequest&) { return FakeResponse::Text(page, 500); };
  auto got = adapter->Upload(Context(), req);
  ASSERT_FALSE(got);
  const std::string msg = got.error().Message();
  EXPECT_TRUE(strings::HasPrefix(msg, "trackers: BTN upload failed status=500 url=")) << msg;
  const size_t at = msg.find(" failure=");
  ASSERT_NE(at, std::string::npos) << msg;
  // " failure=" is 9 characters long, so the path starts 9 places after the match and runs to the
  // end of the message.
  const std::string artifact = msg.substr(at + 9);
  EXPECT_EQ(std::filesystem::path(artifact).filename(), "[BTN]upload-failure.html");
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(artifact, ec), 2048u);
  EXPECT_EQ(kit::KindOf(got.error()), kit::UploadErrorKind::kRejected);
}

// A status of 200 proves nothing by itself: with no ids in the address or the body, the upload
// counts as rejected.
TEST_F(BTNAdapterTest, SuccessStatusWithoutIDsIsNoSuccess) {
  storeLiveCookie();
  uploadReply = [](const RecordedRequest&) { return FakeResponse::Text("<html>The form again</html>"); };
  auto got = adapter->Upload(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::Contains(got.error().Message(), "upload failed status=200")) << got.error().Message();
}

// A first upload the site took, then a second try that the site turns away with a page linking
// the first torrent: the second is a failure and the first upload's torrent stays as it was.
TEST_F(BTNAdapterTest, RetryRefusedAsADuplicateKeepsTheSiteTorrent) {
  storeLiveCookie();
  // The two torrents differ in their announce URL, so a second download written over the first
  // file would show in its bytes.
  const std::string siteTorrent = testing::MinimalTorrentBytes("https://btn.invalid/first/announce");
  downloadReply = [siteTorrent](const RecordedRequest&) {
    return FakeResponse::Text(siteTorrent).Header("Content-Type", "application/x-bittorrent");
  };
  auto first = adapter->Upload(Context(), req);
  ASSERT_TRUE(first) << first.error().Message();
  const std::string kept = first->UploadedTorrents[0].TorrentPath;
  ASSERT_EQ(kept, perTrackerTorrent());
  downloadReply = [](const RecordedRequest&) {
    return FakeResponse::Text(testing::MinimalTorrentBytes("https://btn.invalid/other/announce"));
  };
  // Holds valid ids in the form accept looks for, so without the refusal test these pages would
  // pass as successes for torrent 34.
  const std::string link = "<a href=\"torrents.php?id=12&amp;torrentid=34\">the torrent</a>";
  struct refusal {
    std::string name, page;
  };
  // Each page shows a different sign of refusal: plain wording, the upload form shown again, and a
  // short dupe notice.
  const refusal pages[] = {
      {"duplicate words",
       "<html><p style=\"color: red\">The exact same torrent file already exists on the site!</p>" + link + "</html>"},
      {"form shown again", "<html>" + link + std::string(kFormPage) + "</html>"},
      {"dupe notice", "<div class=\"box\">This release is a dupe of " + link + "</div>"},
  };
  for (const refusal& r : pages) {
    SCOPED_TRACE(r.name);
    uploadReply = [page = r.page](const RecordedRequest&) { return FakeResponse::Text(page); };
    // Taken before the retry, so the comparison below shows that neither the torrent page nor the
    // file was fetched.
    const int downloads = count("GET", "/torrents.php");
    auto again = adapter->Upload(Context(), req);
    ASSERT_FALSE(again);
    EXPECT_EQ(kit::KindOf(again.error()), kit::UploadErrorKind::kRejected);
    EXPECT_TRUE(strings::Contains(again.error().Message(), "upload failed status=200")) << again.error().Message();
    EXPECT_EQ(count("GET", "/torrents.php"), downloads);
    EXPECT_EQ(dir.ReadFile(std::filesystem::relative(kept, dir.Path()).string()), siteTorrent);
  }
  // The same link on a page that tells no refusal is the site's answer for the new torrent.
  uploadReply = [link](const RecordedRequest&) { return FakeResponse::Text("<p>Upload complete.</p>" + link); };
  auto taken = adapter->Upload(Context(), req);
  ASSERT_TRUE(taken) << taken.error().Message();
  EXPECT_EQ(taken->UploadedTorrents[0].TorrentID, "34");
}

// Three links compete. The first is a download and has no torrentid, the second is on another
// host, and the third, relative and single-quoted, is the detail page that has to win with group 7
// and torrent 9.
TEST_F(BTNAdapterTest, IntermediatePageLeadsToTheDetailPage) {
  storeLiveCookie();
  uploadReply = [](const RecordedRequest&) {
    return FakeResponse::Text(
        "<p>You need to download the torrent file to seed.</p>"
        "<a href=\"/torrents.php?action=download&amp;id=9\">dl</a>"
        "<a href=\"https://elsewhere.example/torrents.php?id=1&amp;torrentid=2\">x</a>"
        "<a href='torrents.php?id=7&amp;torrentid=9'>details</a>");
  };
  auto got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "9");
  EXPECT_EQ(got->UploadedTorrents[0].TorrentURL, site.BaseURL() + "/torrents.php?id=7&torrentid=9");
}

// The API's search and download of the uploaded torrent, answered from a table.
FakeResponse apiTable(const nlohmann::json& call, const std::string& downloadURL, const std::string& torrents) {
  // torrents is pasted in as raw JSON text, so a case decides the exact types of keys and values.
  // Any method other than the search gets the download address.
  if (call["method"] == "getTorrentsSearch") return FakeResponse::JSON(R"({"result":{"torrents":)" + torrents + "}}");
  return FakeResponse::JSON(nlohmann::json{{"result", {{"DownloadURL", downloadURL}}}}.dump());
}

// The redirect names group 12 but no torrent, so the after rule searches the API at once. The
// torrent id 100 can come only from that search.
TEST_F(BTNAdapterTest, GroupOnlyTurnsToTheAPI) {
  storeLiveCookie();
  uploadReply = [](const RecordedRequest&) { return FakeResponse::Redirect("/torrents.php?id=12"); };
  const std::string dl = site.URL("/dl/100");
  site.Server().Handle("GET", "/dl/100",
                       [](const RecordedRequest&) { return FakeResponse::Text(testing::MinimalTorrentBytes()); });
  // GroupID is a number here while the adapter holds the text "12"; the two must still compare as
  // equal.
  apiReply = [dl](const nlohmann::json& call) { return apiTable(call, dl, R"({"100":{"GroupID":12}})"); };
  auto got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "100");
  // One search for the id and one call for the download address, in that order.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["id"], "zq-btn-upload");
  EXPECT_EQ(calls[0]["jsonrpc"], "2.0");
  EXPECT_EQ(calls[0]["params"][0], "tok-123");
  // The known group is sent as text and narrows the search.
  EXPECT_EQ(calls[0]["params"][1]["group"], "12");
  EXPECT_EQ(calls[0]["params"][2], 50);
  EXPECT_EQ(calls[1]["method"], "getTorrentById");
  EXPECT_EQ(calls[1]["id"], "zq-btn-download");
}

// The ids are complete, so the site download is tried first. Its body is a login page with status
// 200, which must be recognised as no torrent before the API is used.
TEST_F(BTNAdapterTest, SiteDownloadOfALoginPageFallsBackToTheAPI) {
  storeLiveCookie();
  auto logger = std::make_shared<testfakes::RecordingLogger>();
  req.Logger = logger;
  downloadReply = [](const RecordedRequest&) { return FakeResponse::Text(std::string(kLoginPage)); };
  const std::string dl = site.URL("/dl/34");
  site.Server().Handle("GET", "/dl/34",
                       [](const RecordedRequest&) { return FakeResponse::Text(testing::MinimalTorrentBytes()); });
  apiReply = [dl](const nlohmann::json& call) { return apiTable(call, dl, R"({"34":{"GroupID":"12"}})"); };
  auto got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->UploadedTorrents[0].TorrentID, "34");
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_FALSE(got->UploadedTorrents[0].TorrentPath.empty());
  // Besides the fallback itself, the reason for it has to reach the log.
  EXPECT_TRUE(logger->Has("WARN trackers: BTN torrent download fallback to API search: not a torrent payload"));
}

// Both routes to the file fail after the site has accepted the upload. The result is an error that
// still carries the summary, so the caller can tell it from a refused upload.
TEST_F(BTNAdapterTest, AcceptedUploadWhoseTorrentCannotBeHadKeepsItsLinks) {
  storeLiveCookie();
  downloadReply = [](const RecordedRequest&) { return FakeResponse::Text("<html>login</html>"); };
  // The search names torrent 101 twice: refused before decoding.
  apiReply = [](const nlohmann::json&) {
    return FakeResponse::JSON(R"({"result":{"torrents":{"101":{"GroupID":"12"},"101":{"GroupID":"13"}}}})");
  };
  auto got = adapter->Upload(Context(), req);
  ASSERT_FALSE(got);
  const auto* warned = errors::As<kit::UploadedWithWarnings>(got.error());
  ASSERT_NE(warned, nullptr) << got.error().Message();
  // The id comes from the redirect and survives the failed search, because the after rule stores
  // ids and links before it returns the error.
  EXPECT_EQ(warned->summary().UploadedTorrents[0].TorrentID, "34");
  EXPECT_EQ(warned->summary().UploadedTorrents[0].TorrentPath, "");
  EXPECT_TRUE(strings::Contains(got.error().Message(),
                                "trackers: BTN API decode getTorrentsSearch response: duplicate JSON object key "
                                "\"101\" at \"result.torrents\""))
      << got.error().Message();
  EXPECT_FALSE(std::filesystem::exists(perTrackerTorrent()));
}

// With both an announce URL and a torrent id, the per-tracker torrent is made from the release's
// own file, so nothing has to be downloaded.
TEST_F(BTNAdapterTest, AnnounceURLWritesTheTorrentLocally) {
  storeLiveCookie();
  req.TrackerConfig.AnnounceURL = "https://tracker.example/announce/secret";
  auto got = adapter->Upload(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(count("GET", "/torrents.php"), 1);  // the redirect target only, no download
  const std::string written = dir.ReadFile(std::filesystem::relative(perTrackerTorrent(), dir.Path()).string());
  EXPECT_TRUE(strings::Contains(written, "tracker.example/announce/secret"));
  // The torrent's page is written into the copy too, which is why this route needs the torrent id.
  EXPECT_TRUE(strings::Contains(written, "torrents.php?id=12&torrentid=34"));
}

// Name and password are set but no cookie is stored. The dry run must be content with that and not
// try to sign in.
TEST_F(BTNAdapterTest, DryRunWithoutDebugSendsNothing) {
  req.TrackerConfig.Username = "tester";
  req.TrackerConfig.Password = "hunter2";
  auto got = static_cast<definition*>(adapter.get())->BuildUploadDryRun(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Status, "ready");
  EXPECT_EQ(got->Message, "dry-run payload generated");
  EXPECT_EQ(got->Payload.at("type"), "Episode");
  EXPECT_EQ(got->Payload.at("tvdb"), "autofilled");
  // The fast-torrent field is left out when it is off, rather than sent with an empty value.
  EXPECT_EQ(got->Payload.count("fasttorrent"), 0u);
  EXPECT_EQ(got->Endpoint, site.BaseURL() + "/upload.php");
  ASSERT_EQ(got->Files.size(), 1u);
  EXPECT_EQ(got->Files[0].Field, "file_input");
  EXPECT_TRUE(got->DebugSections.empty());
  for (const auto& r : site.Requests()) EXPECT_NE(r.method, "POST") << r.path;

  auto blocked = req;
  // EpisodeInt 0 without TVPack fails the metadata check, which blocks the dry run but doesn't
  // make it an error.
  blocked.Meta.EpisodeInt = 0;
  blocked.Meta.Options.Debug = true;
  got = static_cast<definition*>(adapter.get())->BuildUploadDryRun(Context(), blocked);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Status, "blocked");
  EXPECT_TRUE(strings::HasPrefix(got->Message, "dry-run payload generated; canonical TV episode missing"));
  // Just the autofill request section: debug is on, but blocked metadata stops the run before the
  // site is asked, so there is no second section.
  EXPECT_EQ(got->DebugSections.size(), 1u);
  for (const auto& r : site.Requests()) EXPECT_NE(r.method, "POST") << r.path;
}

// In a debug run the autofill request really goes to the site, so a live session is needed. The
// placeholder fields give way to the site's values.
TEST_F(BTNAdapterTest, DebugDryRunShowsTheAutofilledForm) {
  storeLiveCookie();
  req.Meta.Options.Debug = true;
  auto got = static_cast<definition*>(adapter.get())->BuildUploadDryRun(Context(), req);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Message, "dry-run payload generated; BTN autofill debug completed");
  ASSERT_EQ(got->DebugSections.size(), 2u);
  EXPECT_EQ(got->DebugSections[1].Title, "BTN final upload payload after autofill");
  EXPECT_EQ(got->Payload.at("artist"), "Show");
  // Counts multipart posts alone: the autofill POST is expected, but the finished form must stay
  // unsent.
  EXPECT_EQ(count("POST", "/upload.php", true), 0);
}

// The source is an .mkv file and can't stand in for the torrent. The credentials are there so that
// the run gets past the login check and fails on the torrent.
TEST_F(BTNAdapterTest, DryRunWithoutTorrentFails) {
  req.Meta.TorrentPath = "";
  req.TrackerConfig.Username = "tester";
  req.TrackerConfig.Password = "hunter2";
  auto got = static_cast<definition*>(adapter.get())->BuildUploadDryRun(Context(), req);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: BTN torrent file not found");
}

// ---- the reservation of internal season packs ----

TEST_F(BTNAdapterTest, SeasonPackReservation) {
  UploadContext uc = newUploadContext(req.AppConfig, req.TrackerConfig);
  api::PreparedMetadata pack = req.Meta;
  pack.TVPack = true;
  pack.EpisodeInt = 0;
  pack.SeasonInt = 3;
  pack.Tag = "-NTb";
  pack.ExternalIDs.TVDBID = 4242;
  // The table gives ages in seconds, and each one is subtracted from this to fill the Time field.
  const int64_t t0 = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  struct Case {
    std::string torrents;
    int64_t agoSeconds;
    bool refused;
  };
  // Ages are set against 2 hours, or 7200 seconds: 5400 is refused whether Time is text or a
  // number, and 7201 passes. An episode of season 2 doesn't hold back a season 3 pack. A time that
  // can't be read, or a list that isn't an object, doesn't block either.
  const std::vector<Case> cases = {
      {R"({"1":{"ReleaseName":"Show.S03E08.720p-NTb","Time":"%d"}})", 90 * 60, true},
      {R"({"1":{"ReleaseName":"Show.S03E08.720p-NTb","Time":%d}})", 90 * 60, true},
      {R"({"1":{"ReleaseName":"Show.S03E08.720p-NTb","Time":%d}})", 7201, false},
      {R"({"1":{"ReleaseName":"Show.S02E08.720p-NTb","Time":%d}})", 60, false},
      {R"({"1":{"ReleaseName":"Show.S03E08.720p-NTb","Time":"soon"}})", 0, false},
      {R"(false)", 0, false},
      {R"([])", 0, false},
  };
  for (const auto& c : cases) {
    // For an age of 5400 the placeholder becomes t0 - 5400. The quotes around it in the first case
    // belong to the JSON, so there the time arrives as text.
    const std::string torrents = strings::ReplaceAll(c.torrents, "%d", std::to_string(t0 - c.agoSeconds));
    apiReply = [torrents](const nlohmann::json&) {
      return FakeResponse::JSON(R"({"result":{"torrents":)" + torrents + "}}");
    };
    // Cleared for each case, so the size check below means one search per reservation check.
    calls.clear();
    Status s = checkBTNSeasonPackReservation(Context(), uc, pack, options.api);
    EXPECT_EQ(!s, c.refused) << c.torrents;
    if (!s) {
      EXPECT_EQ(s.error().Message(),
                "trackers: BTN 2-hour reservation period for internal season packs has not expired");
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["id"], "zq-btn-upload-check");
    // The search asks for episodes although a pack is being uploaded, and the group is the tag
    // without its leading dash.
    EXPECT_EQ(calls[0]["params"][1], (nlohmann::json{{"tvdb", "4242"}, {"category", "Episode"}, {"group", "NTb"}}));
  }
  calls.clear();
  // This tag isn't treated as an internal group, so the check passes without asking the API.
  pack.Tag = "-GRP";
  EXPECT_TRUE(checkBTNSeasonPackReservation(Context(), uc, pack, options.api));
  EXPECT_TRUE(calls.empty());
}

// One case for each way the search or the download address can fail. The messages are compared
// whole, so they also show which of the two calls went wrong.
TEST_F(BTNAdapterTest, APIReplyFailures) {
  UploadContext uc = newUploadContext(req.AppConfig, req.TrackerConfig);
  const std::string out = (dir.Path() / "out" / "x.torrent").string();
  struct Case {
    std::function<FakeResponse(const nlohmann::json&)> reply;
    std::string want;
  };
  // The first body is 1048577 blanks, one byte over the limit of 1048576. The second repeats the
  // API token in its error text, and the token must be cut out of the message. In the last two the
  // search succeeds with torrent 5, so the failure lies in the download address.
  const std::vector<Case> cases = {
      {[](const nlohmann::json&) { return FakeResponse::JSON(std::string(1048577, ' ')); },
       "trackers: BTN API decode getTorrentsSearch response: response body exceeds 1048576 bytes"},
      {[](const nlohmann::json&) {
         return FakeResponse::JSON(R"({"error":{"code":-32001,"message":"Invalid API Key tok-123"}})");
       },
       "trackers: BTN API getTorrentsSearch error -32001: Invalid API Key [REDACTED]"},
      {[](const nlohmann::json&) { return FakeResponse::JSON(R"({"result":{"torrents":{}}})"); },
       "trackers: BTN API did not return a matching torrent id"},
      {[](const nlohmann::json&) { return FakeResponse::JSON("{}", 502); },
       "trackers: BTN API getTorrentsSearch failed status=502"},
      {[](const nlohmann::json& call) { return apiTable(call, "", R"({"5":{}})"); },
       "trackers: BTN API did not return DownloadURL"},
      {[](const nlohmann::json& call) { return apiTable(call, "ftp://x/y", R"({"5":{}})"); },
       "trackers: BTN API invalid download url: unsupported scheme \"ftp\""},
  };
  for (const auto& c : cases) {
    apiReply = c.reply;
    // The group is empty, so the search result isn't narrowed and a single torrent such as "5" is
    // taken.
    auto got = resolveAndDownloadViaAPI(Context(), uc.apiEndpoint, uc.apiToken, "", req.Meta, out, options.api);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().Message(), c.want);
  }
  // Checked once after the loop: none of the failures may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(BTNAdapterTest, APIDownloadBodiesAtAndPastTheCap) {
  UploadContext uc = newUploadContext(req.AppConfig, req.TrackerConfig);
  const std::string out = (dir.Path() / "out" / "x.torrent").string();
  const std::string dl = site.URL("/dl/5");
  apiReply = [dl](const nlohmann::json& call) { return apiTable(call, dl, R"({"5":{"GroupID":5512}})"); };
  struct Case {
    std::string body;
    std::string want;  // "" for success
  };
  std::string big = testing::MinimalTorrentBytes();
  // One byte over the limit, 8388609 in all. It starts as a real torrent, so size is the reason it
  // fails.
  big.resize(static_cast<size_t>(kTorrentLimit) + 1, 'x');
  // The good torrent must come last: the failing cases check that the output file is missing, and
  // it would already exist if the good one ran earlier. "d3:foo3:bare" is a well-formed dictionary
  // without an info entry, so it passes as a payload and fails when written.
  const std::vector<Case> cases = {
      {big, "trackers: BTN API read torrent response: torrent response exceeds 8388608 bytes"},
      {std::string(kLoginPage), "trackers: BTN API did not return torrent payload"},
      {"d3:foo3:bare", "trackers: BTN API write torrent output: invalid torrent: no info dictionary"},
      {testing::MinimalTorrentBytes(), ""},
  };
  for (const auto& c : cases) {
    // Registers the route again in each round, so the same address serves the body of the current
    // case.
    site.Server().Handle("GET", "/dl/5", [body = c.body](const RecordedRequest&) { return FakeResponse::Text(body); });
    auto got = resolveAndDownloadViaAPI(Context(), uc.apiEndpoint, uc.apiToken, "", req.Meta, out, options.api);
    if (c.want.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->torrentID, "5");
      // The API gave the number 5512, which comes back as text.
      EXPECT_EQ(got->groupID, "5512");
      EXPECT_TRUE(std::filesystem::exists(out));
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.want)) << got.error().Message();
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// Each step of the site and API downloads fails in its own words.
TEST(BTNDownloadTest, DownloadWords) {
  {
    SCOPED_TRACE("site");
    // Status and payload errors are bare here because the adapter logs them behind its own
    // "trackers: BTN torrent download fallback" words.
    kit::testdownload::ExpectSiteWords(
        kSiteDownloadTexts, {
                                .request_build = "trackers: BTN torrent download request build: ",
                                .request = "trackers: BTN torrent download request: ",
                                .status = "status 404",
                                .other_success = "",
                                .oversize = "trackers: BTN read torrent response: torrent response exceeds 200 bytes",
                                .empty = "not a torrent payload",
                                .html = "not a torrent payload",
                                .output_dir = "trackers: BTN create torrent output dir: ",
                                .write = "trackers: BTN write torrent output: ",
                            });
  }
  {
    SCOPED_TRACE("API");
    // These texts carry the tracker prefix throughout, since an API failure is returned to the
    // caller instead of being logged behind other words.
    kit::testdownload::ExpectSiteWords(
        kAPIDownloadTexts,
        {
            .request_build = "trackers: BTN API torrent fetch request build: ",
            .request = "trackers: BTN API torrent fetch request: ",
            .status = "trackers: BTN API download fetch failed status=404",
            .other_success = "",
            .oversize = "trackers: BTN API read torrent response: torrent response exceeds 200 bytes",
            .empty = "trackers: BTN API did not return torrent payload",
            .html = "trackers: BTN API did not return torrent payload",
            .output_dir = "trackers: BTN API create torrent output dir: ",
            .write = "trackers: BTN API write torrent output: ",
        });
  }
}

// Two redirect dangers: a hop to a host on a private network, and a chain that doesn't end. Both
// must fail without writing the file.
TEST_F(BTNAdapterTest, APIDownloadRedirects) {
  UploadContext uc = newUploadContext(req.AppConfig, req.TrackerConfig);
  const std::string out = (dir.Path() / "x.torrent").string();
  const std::string dl = site.URL("/hop/0");
  apiReply = [dl](const nlohmann::json& call) { return apiTable(call, dl, R"({"5":{}})"); };
  site.Server().Handle("GET", "/hop/0",
                       [](const RecordedRequest&) { return FakeResponse::Redirect("http://private.example/t"); });
  // Gives the redirect target a private address without real DNS; other names fail to resolve.
  options.api.lookup = [](const Context&, std::string_view host) -> Result<std::vector<web::IPAddress>> {
    if (host == "private.example") return std::vector<web::IPAddress>{web::IPAddress::V4(10, 0, 0, 5)};
    return Unexpected(errors::New("no such host"));
  };
  auto got = resolveAndDownloadViaAPI(Context(), uc.apiEndpoint, uc.apiToken, "", req.Meta, out, options.api);
  ASSERT_FALSE(got);
  EXPECT_TRUE(
      strings::Contains(got.error().Message(), "host \"private.example\" resolved to blocked address \"10.0.0.5\""))
      << got.error().Message();

  std::atomic<int> hops = 0;
  // Twelve hops are more than the limit of 10, so the limit ends the chain and not a missing page.
  // The route for /hop/0 from the first half is replaced.
  for (int i = 0; i < 12; ++i) {
    site.Server().Handle("GET", "/hop/" + std::to_string(i), [i, &hops](const RecordedRequest&) {
      ++hops;
      return FakeResponse::Redirect("/hop/" + std::to_string(i + 1));
    });
  }
  got = resolveAndDownloadViaAPI(Context(), uc.apiEndpoint, uc.apiToken, "", req.Meta, out, options.api);
  ASSERT_FALSE(got);
  EXPECT_TRUE(strings::Contains(got.error().Message(), "stopped after 10 redirects")) << got.error().Message();
  // /hop/0 to /hop/9 were answered. The tenth redirect points to /hop/10, which must not be
  // requested.
  EXPECT_EQ(hops.load(), 10);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// ---- download origin, ids, selection ----

TEST(BTNDownloadOrigin, WhichAddressesADownloadMayComeFrom) {
  // api.example and inner.example share one private address, so the cases show that the permission
  // belongs to the API's origin and not to the address. mixed.example has a public address beside
  // a private one.
  const std::map<std::string, std::vector<web::IPAddress>> names = {
      {"api.example", {web::IPAddress::V4(10, 0, 0, 5)}},
      {"cdn.example", {web::IPAddress::V4(8, 8, 8, 8)}},
      {"inner.example", {web::IPAddress::V4(10, 0, 0, 5)}},
      {"mixed.example", {web::IPAddress::V4(8, 8, 4, 4), web::IPAddress::V4(192, 168, 1, 1)}},
      {"dl.localhost", {web::IPAddress::V4(8, 8, 8, 8)}},
  };
  kit::LookupIPAddrFunc lookup = [&](const Context&, std::string_view host) -> Result<std::vector<web::IPAddress>> {
    // Names are looked up in lower case, so the case that spells the host "API.example" finds the
    // same entry.
    auto it = names.find(strings::ToLower(host));
    if (it == names.end()) return Unexpected(errors::New("no such host"));
    return it->second;
  };
  // The origin keeps the addresses the API host has at this moment, and later checks compare
  // against them.
  auto origin = newBTNAPIDownloadOriginWithLookup(Context(), "https://api.example/rpc", lookup);
  ASSERT_TRUE(origin) << origin.error().Message();
  struct Case {
    std::string url;
    std::string want;  // "" accepted
  };
  // A private address passes for the same scheme and host as the API, so plain http to api.example
  // is refused. One private address is enough to refuse mixed.example, and dl.localhost is refused
  // by its name although it resolves to a public address.
  const std::vector<Case> cases = {
      {"https://cdn.example/t/1", ""},
      {"https://API.example/t/1", ""},  // the origin, pinned to the address it had
      {"http://api.example/t/1", "host \"api.example\" resolved to blocked address \"10.0.0.5\""},
      {"https://inner.example/t", "host \"inner.example\" resolved to blocked address \"10.0.0.5\""},
      {"https://mixed.example/t", "host \"mixed.example\" resolved to blocked address \"192.168.1.1\""},
      {"https://dl.localhost/t", "blocked private host \"dl.localhost\""},
      {"https://127.0.0.1/t", "host \"127.0.0.1\" resolved to blocked address \"127.0.0.1\""},
      {"https://nowhere.example/t", "resolve host \"nowhere.example\": no such host"},
      {"gopher://cdn.example/t", "unsupported scheme \"gopher\""},
  };
  for (const auto& c : cases) {
    Status s = origin->validateDownloadURL(Context(), c.url);
    EXPECT_EQ(s ? "" : s.error().Message(), c.want) << c.url;
  }
  // The API host answering elsewhere later is not pinned.
  kit::LookupIPAddrFunc moved = [](const Context&, std::string_view) -> Result<std::vector<web::IPAddress>> {
    return std::vector<web::IPAddress>{web::IPAddress::V4(10, 0, 0, 6)};
  };
  origin->lookup = moved;
  Status s = origin->validateDownloadURL(Context(), "https://api.example/t");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "blocked address \"10.0.0.6\" not pinned to BTN API origin");
  // The dialler keeps to public addresses and the pinned one.
  web::AddressPolicy policy = origin->dialPolicy();
  EXPECT_TRUE(policy.Check(web::IPAddress::V4(8, 8, 8, 8)));
  EXPECT_TRUE(policy.Check(web::IPAddress::V4(10, 0, 0, 5)));
  EXPECT_FALSE(policy.Check(web::IPAddress::V4(10, 0, 0, 6)));
  EXPECT_FALSE(policy.Check(web::IPAddress::V4(127, 0, 0, 1)));
}

TEST(BTNUploadIDs, FromTextsAndURLs) {
  struct Case {
    std::string text, group, torrent;
  };
  // &amp; has to be read as &, or the torrent id in the first text would be lost. The download
  // link gives no ids even though it holds id=7, because it isn't a torrent page.
  for (const auto& c : std::vector<Case>{{"a torrents.php?id=7&amp;torrentid=9 b", "7", "9"},
                                         {"/torrents.php?id=7", "7", ""},
                                         {"/torrents.php?action=download&id=7", "", ""},
                                         {"nothing here", "", ""}}) {
    UploadIDs ids = btnUploadIDsFromText(c.text);
    EXPECT_EQ(ids.groupID, c.group) << c.text;
    EXPECT_EQ(ids.torrentID, c.torrent) << c.text;
  }
  // A slash at the end of the base isn't doubled. Blanks around an id are dropped, and an empty
  // torrent id leaves out its parameter.
  EXPECT_EQ(buildBTNTorrentURL("https://b.example/", "12", "34"), "https://b.example/torrents.php?id=12&torrentid=34");
  EXPECT_EQ(buildBTNTorrentURL("https://b.example", " 12 ", ""), "https://b.example/torrents.php?id=12");
}

// An intermediate page can be recognised and still not lead to a torrent id. handled and err are
// separate for that reason: the caller then keeps the ids and goes to the API.
TEST(BTNUploadIDs, IntermediateDetailWithoutTorrentID) {
  FakeTracker site;
  site.Server().Handle("GET", "/torrents.php", [](const RecordedRequest&) {
    return FakeResponse::Text("<html>group page, torrents.php?id=7 only</html>");
  });
  SiteClient session = newBTNClient(kit::CookieSession::Empty(nullptr, "BTN", "127.0.0.1"));
  IntermediateOutcome out =
      resolveBTNUploadIntermediatePage(Context(), session, site.BaseURL(), site.URL("/upload.php"),
                                       "Please download the torrent file. <a href=\"/torrents.php?id=7\">group</a>");
  EXPECT_TRUE(out.handled);
  // The group found on the way is returned together with the error, so the API search can use it.
  EXPECT_EQ(out.ids.groupID, "7");
  EXPECT_EQ(out.ids.torrentID, "");
  ASSERT_TRUE(out.err);
  EXPECT_EQ(out.err.Message(), "trackers: BTN intermediate detail page missing canonical torrent id");

  // The wording alone marks the page as intermediate; without a link the result is an error, not
  // "not handled".
  out = resolveBTNUploadIntermediatePage(Context(), session, site.BaseURL(), site.URL("/upload.php"),
                                         "download the torrent file, no links");
  EXPECT_TRUE(out.handled);
  EXPECT_EQ(out.err.Message(), "trackers: BTN intermediate page missing torrent detail link");
  out =
      resolveBTNUploadIntermediatePage(Context(), session, site.BaseURL(), site.URL("/upload.php"), "<html>hi</html>");
  // An ordinary page is left alone, and accept then looks for ids in its text.
  EXPECT_FALSE(out.handled);
}

TEST(BTNAPISelection, PicksTheUploadedTorrent) {
  struct Case {
    std::string torrents, group, torrent, groupOut;
  };
  // Two torrents of group 5 without a matching name are ambiguous, so nothing is picked. A release
  // name decides without regard to case, and a group decides whether it is text or a number. In
  // the last case both names match and 10 beats 9, which a comparison as text would get wrong; it
  // also uses other spellings of the group key.
  const std::vector<Case> cases = {
      {R"({"99":{"GroupID":"5"},"100":{"GroupID":"5"}})", "5", "", ""},
      {R"({"100":{"GroupID":"5"}})", "5", "100", "5"},
      {R"({"99":{"GroupID":"5","ReleaseName":"SHOW.S01E05-grp"},"100":{"GroupID":"5"}})", "5", "99", "5"},
      {R"({"99":{"GroupID":"6"},"100":{"GroupID":5}})", "5", "100", "5"},
      {R"({"9":{"groupId":"5","name":"Show.S01E05-GRP"},"10":{"group_id":"5","name":"Show.S01E05-GRP"}})", "", "10",
       "5"},
  };
  for (const auto& c : cases) {
    UploadIDs got = selectBTNAPITorrent(json::Value::parse(c.torrents), "Show.S01E05-GRP", c.group);
    EXPECT_EQ(got.torrentID, c.torrent) << c.torrents;
    EXPECT_EQ(got.groupID, c.groupOut) << c.torrents;
  }
  // Values are turned into text: the whole number 5512.0 loses its fraction, 1.5 keeps it, null
  // becomes "" and true becomes "true". Ids can then be compared however the API sends them.
  EXPECT_EQ(btnAPIStringField(json::Value::parse(R"({"a":5512.0,"b":1.5,"c":null,"d":true})"), "a"), "5512");
  EXPECT_EQ(btnAPIStringField(json::Value::parse(R"({"a":5512.0,"b":1.5,"c":null,"d":true})"), "b"), "1.5");
  EXPECT_EQ(btnAPIStringField(json::Value::parse(R"({"a":5512.0,"b":1.5,"c":null,"d":true})"), "c"), "");
  EXPECT_EQ(btnAPIStringField(json::Value::parse(R"({"a":5512.0,"b":1.5,"c":null,"d":true})"), "d"), "true");
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
