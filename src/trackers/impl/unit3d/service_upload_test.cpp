// An upload through the tracker service with the real adapters registered: each UNIT3D site of
// the release receives its own torrent, and the upload records follow the replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "api/counted_error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "paths/release.h"
#include "redaction/held_secrets.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/impl/commonhttp/hostile_replies_for_test.h"
#include "trackers/impl/unit3d/adapter.h"
#include "trackers/service.h"
#include "trackers/test_fakes.h"

namespace pomex::trackers::impl::unit3d {
namespace {

namespace fs = std::filesystem;

// An upload of a small film to the given UNIT3D sites through the service, over a repository of
// its own; every site is on the one fake.
struct filmUpload {
  testing::TempDir dir;
  config::Config cfg;
  std::shared_ptr<db::SQLiteRepository> repo;
  api::PreparedMetadata meta;

  filmUpload(const std::string& siteURL, const std::vector<std::string>& ids) {
    cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
    for (const std::string& id : ids) {
      cfg.Trackers.Trackers[id].URL = siteURL;
      cfg.Trackers.Trackers[id].APIKey = "key-" + id + "-0123456789abcdef0123456789abcdef";
      cfg.Trackers.Trackers[id].AnnounceURL = "https://" + id + ".example/announce/passkey";
    }
    auto opened = db::OpenContext(Context(), cfg.MainSettings.DBPath);
    EXPECT_TRUE(opened && (*opened)->MigrateContext(Context()));
    if (opened) repo = *opened;
    const std::string content(40000, 'x');
    meta.SourcePath = dir.WriteFile("media/Old.Film.1960.mkv", content).string();
    meta.ReleaseName = "Old Film 1960 576i PAL BluRay REMUX MPEG-2 DD 2.0-GRP";
    meta.Tag = "-GRP";
    meta.Type = "REMUX";
    meta.Release.Resolution = "576i";
    meta.AudioLanguages = {"English"};
    meta.SubtitleLanguages = {"English"};
    meta.ValidDarodIrar = true;
    meta.ValidDarodIrarSettings = true;
    meta.DarodIrarTextPath = dir.WriteFile("reports/old.txt", "General\n").string();
    meta.Trackers = ids;
    meta.TorrentPath =
        dir.WriteFile("in/Old.Film.1960.torrent", testfakes::BuildTorrent("Old.Film.1960.mkv", content).bytes).string();
  }
  Result<api::UploadSummary> Upload(const Context& ctx) {
    auto registry = NewRegistry();
    EXPECT_TRUE(Register(registry.get(), DefaultTrackers()));
    return NewServiceWithRegistryAndImages(cfg, nullptr, repo, registry, nullptr)->Upload(ctx, meta);
  }
  api::UploadRecord Latest() {
    auto history = repo->ListUploadHistoryByPath(Context(), meta.SourcePath);
    EXPECT_TRUE(history && !history->empty());
    return history && !history->empty() ? history->front() : api::UploadRecord{};
  }
};

TEST(Unit3DServiceUploadTest, EachSiteGetsItsTorrentAndTheRecordsFollowTheReplies) {
  testing::FakeServer site;
  // ACM and BLU share one fake site; they are told apart by their torrent part.
  site.Handle("POST", "/api/torrents/upload", [](const testing::RecordedRequest& r) {
    const auto* name = r.Part("name");
    if (name && name->content.find("Remux") != std::string::npos)
      return testing::FakeResponse::JSON(R"({"success":true,"data":"501"})");
    return testing::FakeResponse::JSON(R"({"message":"The name has already been taken."})", 422);
  });
  filmUpload up(site.BaseURL(), {"ACM", "BLU"});
  const config::Config& cfg = up.cfg;
  const api::PreparedMetadata& meta = up.meta;
  auto got = up.Upload(Context());
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().Message(),
              ::testing::HasSubstr("BLU upload failed status=422: The name has already been taken."));
  const auto* partial = errors::As<api::PartialUploadError>(got.error());
  ASSERT_NE(partial, nullptr);
  ASSERT_EQ(partial->Summary.UploadedTorrents.size(), 1u);
  const api::UploadedTorrent& acm = partial->Summary.UploadedTorrents[0];
  EXPECT_EQ(acm.Tracker, "ACM");
  EXPECT_EQ(acm.TorrentID, "501");
  EXPECT_EQ(acm.DownloadURL, site.BaseURL() + "/torrent/download/501");

  ASSERT_EQ(site.RequestCount(), 2u);
  for (const auto& r : site.Requests()) {
    const auto* torrent = r.Part("torrent");
    ASSERT_NE(torrent, nullptr);
    if (r.Header("Authorization") == "Bearer " + cfg.Trackers.Trackers.at("ACM").APIKey) {
      // ACM's own copy, carrying its source tag, from the release working folder.
      EXPECT_EQ(r.Part("name")->content, "Old Film 1960 576i PAL Remux MPEG-2 DD 2.0-GRP");
      EXPECT_EQ(r.Part("type_id")->content, "7");
      EXPECT_EQ(r.Part("resolution_id")->content, "4");
      ASSERT_TRUE(strings::HasPrefix(torrent->file_name, "[acm].")) << torrent->file_name;
      fs::path artifact = fs::path(up.dir.Join("tmp")) / paths::ReleaseTempBase(meta.SourcePath, meta) / torrent->file_name;
      EXPECT_EQ(torrent->content, *files::ReadFile(artifact, 1 << 20));
      EXPECT_EQ(testfakes::ReadWithLibtorrent(artifact.string())["source"], "AsianCinema");
    } else {
      EXPECT_EQ(r.Header("Authorization"), "Bearer " + cfg.Trackers.Trackers.at("BLU").APIKey);
      EXPECT_EQ(r.Part("type_id")->content, "3");
      EXPECT_EQ(r.Part("resolution_id")->content, "7");
      EXPECT_EQ(torrent->content, *files::ReadFile(meta.TorrentPath, 1 << 20));
    }
  }

  auto history = up.repo->ListUploadHistoryByPath(Context(), meta.SourcePath);
  ASSERT_TRUE(history) << history.error().Message();
  std::map<std::string, api::UploadRecord> records;
  for (const auto& rec : *history) records[rec.Tracker] = rec;
  EXPECT_EQ(records["ACM"].Status, "uploaded");
  EXPECT_EQ(records["BLU"].Status, "failed");
  // Both sites answered: neither may hold an unknown upload. The refusal keeps its words.
  EXPECT_FALSE(records["ACM"].RequestSent);
  EXPECT_FALSE(records["BLU"].RequestSent);
  EXPECT_EQ(records["ACM"].Reason, "");
  EXPECT_THAT(records["BLU"].Reason, ::testing::HasSubstr("BLU upload failed status=422: The name has already been taken."));
}

// A refusal page that shows secrets in the forms a page writes them (JSON inside markup, an
// escaped separator, a held value in capitals, in a script escape, percent-encoded twice and in
// Base64) leaves none of them in the upload's error or in db.sqlite, while its words stay.
TEST(Unit3DServiceUploadTest, ARefusalPageLeavesNoSecretInTheErrorOrTheDatabase) {
  redaction::HoldSecretValues("service upload test", {"zqcanary7031"});
  testing::FakeServer site;
  site.Respond("POST", "/api/torrents/upload",
               testing::FakeResponse::Text(
                   R"(<p>zqrefused</p><p>"api_key":"zqJ7130"</p><p>passkey%3DzqQ7131</p><p>ZQCANARY7031</p>)"
                   R"(<script>k="zqc\x61nary7031"</script><p>u=zqcanary%2537031</p><p>WlFDQU5BUlk3MDMx</p>)",
                   500));
  filmUpload up(site.BaseURL(), {"BLU"});
  auto got = up.Upload(Context());
  ASSERT_FALSE(got);
  const std::string message = got.error().Message();
  const std::string reason = up.Latest().Reason;
  up.repo.reset();
  std::string stored;
  for (const char* suffix : {"", "-wal", "-journal"})
    stored += files::ReadFile(up.cfg.MainSettings.DBPath + suffix, size_t{64} << 20).value_or("");
  EXPECT_THAT(message, ::testing::HasSubstr("zqrefused"));
  EXPECT_THAT(reason, ::testing::HasSubstr("zqrefused"));
  EXPECT_NE(stored.find("zqrefused"), std::string::npos);
  for (const std::string canary :
       {"zqJ7130", "zqQ7131", "ZQCANARY7031", "nary7031", "%2537031", "WlFDQU5BUlk3MDMx"}) {
    EXPECT_EQ(message.find(canary), std::string::npos) << canary << " in " << message;
    EXPECT_EQ(stored.find(canary), std::string::npos) << canary << " in db.sqlite";
  }
  redaction::ForgetSecretValues("service upload test");
}

// The fact that the request went out is stored before the answer is awaited: a stop while the
// site holds the answer leaves it stored, whatever the record's final status.
TEST(Unit3DServiceUploadTest, AnUploadSentIsStoredBeforeItsAnswerAndACancelKeepsIt) {
  testing::FakeServer site;
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  site.Handle("POST", "/api/torrents/upload", [&](const testing::RecordedRequest&) {
    arrived.set_value();
    released.wait_for(std::chrono::seconds(60));
    return testing::FakeResponse::JSON(R"({"success":true,"data":"501"})");
  });
  filmUpload up(site.BaseURL(), {"BLU"});
  auto [ctx, cancel] = WithCancel(Context());
  std::optional<Result<api::UploadSummary>> got;
  std::thread running([&, ctx = ctx] { got = up.Upload(ctx); });
  ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

  // The site holds the request: the record says it went out, while still pending.
  api::UploadRecord held = up.Latest();
  EXPECT_EQ(held.Status, "pending");
  EXPECT_TRUE(held.RequestSent);

  cancel();
  running.join();
  release.set_value();
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(*got);
  api::UploadRecord ended = up.Latest();
  EXPECT_EQ(ended.Status, "canceled");
  EXPECT_TRUE(ended.RequestSent);
}

// Two attempts of one release to one site at once (two programs over one data root did this):
// the site holds the first one's answer while it refuses the second. Each attempt ends on its
// own record, the first as uploaded, the second as refused, and neither is left pending or
// marked with the other's fate.
TEST(Unit3DServiceUploadTest, TwoAttemptsAtOnceEachEndOnTheirOwnRecord) {
  testing::FakeServer site;
  std::mutex mu;
  int arrivals = 0;
  std::promise<void> firstArrived, secondAnswered;
  std::shared_future<void> answered = secondAnswered.get_future().share();
  site.Handle("POST", "/api/torrents/upload", [&](const testing::RecordedRequest&) {
    int n;
    {
      std::lock_guard lock(mu);
      n = ++arrivals;
    }
    if (n == 1) {
      firstArrived.set_value();
      answered.wait_for(std::chrono::seconds(60));
      return testing::FakeResponse::JSON(R"({"success":true,"data":"501"})");
    }
    return testing::FakeResponse::JSON(R"({"message":"The name has already been taken."})", 422);
  });
  filmUpload up(site.BaseURL(), {"BLU"});
  std::optional<Result<api::UploadSummary>> first, second;
  std::thread running([&] { first = up.Upload(Context()); });
  ASSERT_EQ(firstArrived.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  second = up.Upload(Context());
  secondAnswered.set_value();
  running.join();

  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(*first) << first->error().Message();
  ASSERT_FALSE(*second);
  ASSERT_EQ(first->value().UploadedTorrents.size(), 1u);
  auto history = up.repo->ListUploadHistoryByPath(Context(), up.meta.SourcePath);
  ASSERT_TRUE(history) << history.error().Message();
  ASSERT_EQ(history->size(), 2u);
  // Newest first: the second attempt's record, then the first's.
  const api::UploadRecord& refused = (*history)[0];
  const api::UploadRecord& taken = (*history)[1];
  EXPECT_EQ(refused.Status, "failed");
  EXPECT_FALSE(refused.RequestSent);
  EXPECT_THAT(refused.Reason, ::testing::HasSubstr("The name has already been taken."));
  EXPECT_EQ(taken.Status, "uploaded");
  EXPECT_FALSE(taken.RequestSent) << "its answer came";
  EXPECT_EQ(taken.Reason, "");
  // The torrent of the first names its own record, so the steps after the site write there.
  auto pending = up.repo->ListPendingUploads(Context());
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->empty());
  EXPECT_GT(first->value().UploadedTorrents[0].RecordID, 0);
  ASSERT_TRUE(up.repo->UpdateUploadRecordStatus(Context(), first->value().UploadedTorrents[0].RecordID,
                                                "uploaded-with-warnings"));
  history = up.repo->ListUploadHistoryByPath(Context(), up.meta.SourcePath);
  ASSERT_TRUE(history);
  EXPECT_EQ((*history)[1].Status, "uploaded-with-warnings");
  EXPECT_EQ((*history)[0].Status, "failed");
}

// A request that provably never left is not marked: no site was there to take it.
TEST(Unit3DServiceUploadTest, AnUploadThatCouldNotLeaveIsNotMarkedSent) {
  std::string closed;
  {
    testing::FakeServer gone;
    closed = gone.BaseURL();
  }
  filmUpload up(closed, {"BLU"});
  auto got = up.Upload(Context());
  ASSERT_FALSE(got);
  api::UploadRecord ended = up.Latest();
  EXPECT_EQ(ended.Status, "failed");
  EXPECT_FALSE(ended.RequestSent);
  EXPECT_THAT(ended.Reason, ::testing::HasSubstr("BLU"));
  EXPECT_EQ(ended.Reason.find("key-BLU-0123456789abcdef"), std::string::npos) << ended.Reason;
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d

namespace pomex::trackers::impl::unit3d {
namespace {

namespace testhostile = commonhttp::testhostile;

// The child of the peak test below: one upload to the site its parent names, the error's words
// on standard output. Run only by that test.
TEST(Unit3DServiceUploadTest, DISABLED_ReplyPeakChild) {
  const char* url = std::getenv("POMEX_REPLY_PEAK_URL");
  ASSERT_NE(url, nullptr);
  filmUpload up(url, {"BLU"});
  auto got = up.Upload(Context());
  std::printf("\nREPLY-OUTCOME %s\n", got ? "uploaded" : got.error().Message().c_str());
  testhostile::PrintOwnPeak();
}

using testhostile::ArrayOfEmptyTexts;
using testhostile::ChildPeak;

ChildPeak uploadPeakInChild(const std::string& siteURL, const std::string& outPath) {
  return testhostile::PeakInChild("Unit3DServiceUploadTest.DISABLED_ReplyPeakChild", "POMEX_REPLY_PEAK_URL", siteURL,
                                  outPath);
}

// A site that answers 200 with a large JSON body of a hostile shape: the upload road holds
// under four times the body beyond what the same road holds for a small reply, and each reply
// still ends as the words of its kind; a body past the reply's cap is cut unread.
TEST(Unit3DServiceUploadTest, ALargeReplyIsHeldUnderFourTimesItsSize) {
  constexpr size_t kBody = size_t{4} << 20;
  const std::string keys = testhostile::ManyKeys(400000, R"("success":false,"message":"zqunknown")");
  const std::string deep = testhostile::DeepNesting(100000);
  struct shape {
    const char* name;
    std::string body;
    std::string words;
  };
  // Under the reply's cap the body is read and parsed, past it cut where the cap stands.
  const size_t under = static_cast<size_t>(kUploadReplyCap) - 64;
  const std::string cut = Sprintf("reply longer than %d bytes", kUploadReplyCap);
  const std::vector<shape> shapes = {
      {"bare array", ArrayOfEmptyTexts(under), "BLU response json: json: cannot unmarshal array"},
      {"data array", R"({"success":false,"message":"zqrefused","data":)" + ArrayOfEmptyTexts(under) + "}", "zqrefused"},
      {"deep nesting", deep, "BLU response json: line 1, column 80001: exceeded max depth"},
      {"4 MiB array", ArrayOfEmptyTexts(kBody), cut},
      {"many keys", keys, cut},
  };
  testing::TempDir dir;
  std::string body = R"({"success":false,"message":"zqsmall"})";
  std::mutex mu;
  testing::FakeServer site;
  // Sent as bytes the fake does not compress: compressing megabytes of JSON for a client that
  // asks for it takes the fake longer than the upload's time-out on a loaded machine.
  site.Handle("POST", "/api/torrents/upload", [&](const testing::RecordedRequest&) {
    std::lock_guard lock(mu);
    return testhostile::Reply(body);
  });
  const std::string out = dir.Join("peak.txt").string();
  const ChildPeak base = uploadPeakInChild(site.BaseURL(), out);
  ASSERT_THAT(base.output, ::testing::HasSubstr("REPLY-OUTCOME trackers: BLU"));
  ASSERT_THAT(base.output, ::testing::HasSubstr("zqsmall"));
  for (const shape& s : shapes) {
    {
      std::lock_guard lock(mu);
      body = s.body;
    }
    const ChildPeak got = uploadPeakInChild(site.BaseURL(), out);
    EXPECT_THAT(got.output, ::testing::HasSubstr(s.words)) << s.name;
    const double times = static_cast<double>(got.bytes - base.bytes) / static_cast<double>(s.body.size());
    EXPECT_LT(times, 4.0) << s.name << ": " << got.bytes << " bytes at peak beside " << base.bytes;
    std::printf("%s: %zu bytes, %.2fx\n", s.name, s.body.size(), times);
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
