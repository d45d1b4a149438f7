/*
 * Drives the image hosting service against a real SQLite database in a temporary folder, and
 * checks the links it returns, the links it stores and what the hosts were sent. The fixture's
 * service() builds a new service over the one repository of the test, so several services in a
 * test share their stored links. The fake uploaders read their answer from the file name, which
 * lets a test choose success, refusal or a missing raw link by naming its pictures. Two tests
 * build the service with NewService and talk HTTP to a loopback server instead. The plain tests
 * cover the slot, scope, extension and gallery name helpers without a database.
 */
#include "imagehosting/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "api/counted_error.h"
#include "api/image_upload_tally.h"
#include "base/format.h"
#include "digest/sha256.h"
#include "db/repository.h"
#include "endpoints/endpoints.h"
#include "imagehosting/service_internal.h"
#include "imagehosting/test_pixhost.h"
#include "imagehosting/slots.h"
#include "testing/testing.h"

namespace pomex::imagehosting {
namespace {

namespace fs = std::filesystem;
using pomex::testing::TempDir;

// Answers by file name: a result, an error, or (names starting "raw") only a raw link.
class scriptedUploader : public uploader {
 public:
  // Runs on several worker threads at once, and is const in the interface, hence the mutable,
  // locked or atomic members. The call is recorded on entry, so calls() also lists uploads that
  // are still waiting or that fail later.
  Result<uploadResult> Upload(const Context& ctx, const std::string& path) const override {
    // The value after the increment counts this call too: with two others still inside, now is 3.
    int now = ++inFlight_;
    {
      std::lock_guard lock(mu_);
      maxInFlight_ = std::max(maxInFlight_, now);
      calls_.push_back(path);
    }
    std::string name = fs::path(path).filename().string();
    const bool held = hold_ && name.starts_with("held");
    if (held) {
      // Waits for the test to let it go, or for the cancellation.
      while (!release_.load() && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      // Keeps the call open long enough for other workers to overlap with it; instant answers
      // would hide a breach of the concurrency limit.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    --inFlight_;
    if (name.starts_with("bad")) return Unexpected(errors::New("refused " + name));
    // The raw link is a single blank, not an empty string, so the service has to trim before it
    // decides that the link is missing.
    if (name.starts_with("noraw")) return uploadResult{"https://img/" + name, " ", ""};
    if (name.starts_with("raw")) return uploadResult{"", "https://raw/" + name, ""};
    // Only a held upload reports the cancellation. A test that cancels and still expects the link
    // of a held picture therefore passes only when the service keeps the cancel from the context
    // it hands to the uploader.
    if (held && ctx.Done()) return Unexpected(ctx.Err());
    return uploadResult{"https://img/" + name, "https://raw/" + name, "https://web/" + name};
  }
  // Returns a copy made under the lock, so a test can poll it while uploads are still adding to
  // the list.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int maxInFlight() const {
    std::lock_guard lock(mu_);
    return maxInFlight_;
  }
  // A plain bool, so a test sets it before any upload starts; release_ is atomic because it is
  // flipped while workers poll it.
  bool hold_ = false;
  mutable std::atomic<bool> release_{false};

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> calls_;
  mutable std::atomic<int> inFlight_{0};
  mutable int maxInFlight_ = 0;
};

// Offers all three upload interfaces and lets only the batch ones succeed, so a service that fell
// back to single sends would show up as an error. Results carry just a raw link, one for each path
// in the order given.
class scriptedBatch final : public uploader, public batchUploader, public namedBatchUploader {
 public:
  struct call {
    std::vector<std::string> names;
    std::string gallery;
  };
  Result<uploadResult> Upload(const Context&, const std::string&) const override {
    return Unexpected(errors::New("single upload not expected"));
  }
  Result<std::vector<uploadResult>> UploadBatch(const Context& ctx, const std::vector<std::string>& p) const override {
    // The marker name ends up in calls, where it would tell an unnamed batch from one sent with a
    // gallery name.
    return UploadBatchWithName(ctx, p, "<unnamed>");
  }
  Result<std::vector<uploadResult>> UploadBatchWithName(const Context&, const std::vector<std::string>& paths,
                                                        const std::string& name) const override {
    call c{{}, name};
    std::vector<uploadResult> out;
    for (const auto& p : paths) {
      std::string n = fs::path(p).filename().string();
      c.names.push_back(n);
      out.push_back({"", n.starts_with("noraw") ? "" : "https://raw/" + n, ""});
    }
    // Recorded before the failure switches are looked at, so a refused batch still counts as a
    // call.
    calls.push_back(c);
    // Drops the last answer to fake a host that returns fewer results than it was sent. Needs at
    // least one path, as pop_back on an empty vector is undefined.
    if (short_) out.pop_back();
    // Checked last, so fail_ wins when both switches are on.
    if (fail_) return Unexpected(errors::New("gallery refused"));
    return out;
  }
  // Has no lock: the tests read and clear it only after Upload has returned.
  mutable std::vector<call> calls;
  bool short_ = false;
  bool fail_ = false;
};

// Creates no file, unlike shot(), so the path may name something that does not exist.
api::ScreenshotImage imageAt(std::string path) {
  api::ScreenshotImage img;
  img.Path = std::move(path);
  return img;
}

// Source path, size, time and digest keep their defaults, which is enough for slot matching, where
// no file is read.
api::UploadedImageLink linkOf(std::string path, std::string host, std::string scope, std::string img, std::string raw) {
  api::UploadedImageLink l;
  l.ImagePath = std::move(path);
  l.Host = std::move(host);
  l.UsageScope = std::move(scope);
  l.ImgURL = std::move(img);
  l.RawURL = std::move(raw);
  return l;
}

class ServiceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests may use repo without
  // checking it.
  void SetUp() override {
    auto opened = db::OpenContext(ctx, dir.Join("db.sqlite").string());
    ASSERT_TRUE(opened) << opened.error().Message();
    repo = *opened;
    ASSERT_TRUE(repo->MigrateContext(ctx));
    // The last part of this path matters: it is the gallery name expected when the metadata holds
    // no better one.
    meta.SourcePath = dir.Join("Release.2020.1080p").string();
    fs::create_directories(meta.SourcePath);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when repo can still be null.
    if (repo) (void)repo->Close();
  }
  // Every call makes a separate service object with its own registry, while the repository stays
  // the same. The limit is passed on unchecked, so tests can hand in zero or negative values.
  std::shared_ptr<Service> service(uploaderRegistry reg, int64_t limit = 2) {
    config::Config cfg;
    cfg.ScreenshotHandling.MaxConcurrentUploads = limit;
    return newServiceWithUploaders(nullptr, repo, cfg, std::move(reg));
  }
  // Writes a real file under shots/. Calling it again with the same name rewrites the same bytes
  // at the same path, so shot("a.png") twice in one test is one picture.
  api::ScreenshotImage shot(std::string_view name, std::string purpose = "") {
    api::ScreenshotImage img;
    // Each name its own bytes: a link is found by the picture's bytes.
    img.Path = dir.WriteFile(std::string("shots/") + std::string(name), "IMG " + std::string(name)).string();
    img.Purpose = std::move(purpose);
    return img;
  }
  std::vector<api::UploadedImageLink> stored() {
    auto links = repo->ListUploadedImagesByPath(ctx, meta.SourcePath);
    // EXPECT rather than ASSERT: ASSERT returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_TRUE(links) << links.error().Message();
    return links ? *links : std::vector<api::UploadedImageLink>{};
  }

  Context ctx;
  // Declared before repo, and so destroyed after it: the folder outlives the database object whose
  // file lies in it.
  TempDir dir;
  std::shared_ptr<db::SQLiteRepository> repo;
  api::PreparedMetadata meta;
  std::shared_ptr<scriptedUploader> single = std::make_shared<scriptedUploader>();
  std::shared_ptr<scriptedBatch> batch = std::make_shared<scriptedBatch>();
  // Built anew from the current pointers, so a test can replace single and have the next service
  // use the new one. Two hosts share each fake, which means single->calls() adds up imgbox and
  // pixhost.
  uploaderRegistry registry() { return {{"imgbox", single}, {"pixhost", single}, {"hdb", batch}, {"lostimg", batch}}; }
};

TEST_F(ServiceTest, OwnedHostsTakeOnlyTheirTrackersScope) {
  auto s = service(registry());
  for (const char* scope : {"global", "tracker:PTP", "", "  "}) {
    // The image list is empty on purpose: the scope refusal has to come before the complaint about
    // missing images.
    auto r = s->Upload(ctx, meta, "HDB", scope, {});
    ASSERT_FALSE(r) << scope;
    // A blank scope is reported under its default: "" and "  " both appear as "global" in the
    // message, while "tracker:PTP" appears as given.
    std::string given = std::string(scope).find_first_not_of(' ') == std::string::npos ? "global" : scope;
    EXPECT_EQ(r.error().Message(),
              Sprintf("image hosting: host \"hdb\" is scoped to tracker HDB: expected scope \"tracker:HDB\", got %q",
                      given));
  }
  // Host and scope are trimmed and matched without regard to case, yet the link keeps the scope's
  // own spelling: " tracker:hdb " is stored as "tracker:hdb", not "tracker:HDB".
  auto ok = s->Upload(ctx, meta, " hdb ", " tracker:hdb ", {shot("a.png")});
  ASSERT_TRUE(ok) << ok.error().Message();
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].UsageScope, "tracker:hdb");
  EXPECT_EQ(stored().at(0).UsageScope, "tracker:hdb");

  // A host that belongs to no tracker accepts any of these scopes, and an empty one becomes
  // "global".
  for (const char* scope : {"global", "tracker:BLU", ""}) {
    auto r = s->Upload(ctx, meta, "imgbox", scope, {shot("b.png")});
    ASSERT_TRUE(r) << scope << ": " << r.error().Message();
    EXPECT_EQ((*r)[0].UsageScope, *scope ? scope : "global");
  }
}

TEST_F(ServiceTest, BadInputFailsBeforeAnythingIsSent) {
  auto s = service(registry());
  api::ScreenshotImage folder;
  // The folder's name ends in .png so that it passes the extension check; only a check for a
  // regular file can refuse it.
  folder.Path = (dir.Path() / "shots.png").string();
  fs::create_directories(folder.Path);
  api::ScreenshotImage blank;
  blank.Path = "  ";
  api::ScreenshotImage gif = shot("a.gif");
  api::PreparedMetadata noSource;
  struct Case {
    std::string name, host;
    api::PreparedMetadata meta;
    std::vector<api::ScreenshotImage> images;
    std::string want;  // "" for ErrInvalidInput
  };
  const std::vector<Case> cases = {
      {"blank host", " ", meta, {shot("a.png")}, ""},
      {"no images", "imgbox", meta, {}, ""},
      {"gif", "imgbox", meta, {shot("a.png"), gif}, ""},
      {"blank path", "imgbox", meta, {shot("a.png"), blank}, ""},
      {"folder", "imgbox", meta, {shot("a.png"), folder}, ""},
      {"no source", "imgbox", noSource, {shot("a.png")}, ""},
      {"unknown host", "nohost", meta, {shot("a.png")}, "image hosting: unsupported host \"nohost\""},
      {"missing file", "imgbox", meta, {imageAt(dir.Join("gone.png").string())},
       "image hosting: stat image path: "},
  };
  // Several cases put a good picture ahead of the bad one. The whole list has to be checked before
  // the first send, or a.png would already be on the host when the error comes.
  for (const Case& c : cases) {
    auto r = s->Upload(ctx, c.meta, c.host, "global", c.images);
    ASSERT_FALSE(r) << c.name;
    if (c.want.empty()) {
      EXPECT_TRUE(errors::Is(r.error(), ErrInvalidInput)) << c.name << ": " << r.error().Message();
    } else {
      EXPECT_TRUE(r.error().Message().starts_with(c.want)) << c.name << ": " << r.error().Message();
    }
  }
  EXPECT_TRUE(single->calls().empty());
  // The context is cancelled before the call, so valid input must still fail, with the
  // cancellation as the message.
  auto [done, cancel] = WithCancel(ctx);
  cancel();
  auto r = s->Upload(done, meta, "imgbox", "", {shot("a.png")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "image hosting: upload canceled: context canceled");
}

TEST_F(ServiceTest, TheSameFileIsUploadedOnce) {
  auto a = shot("a.png");
  auto relative = a;
  // Relative to the working directory of the test process; it names the same file as a.Path in a
  // different spelling.
  relative.Path = fs::relative(a.Path).string();
  // Four entries, two files: the repeats are dropped by resolved path and give no link of their
  // own. Different paths with equal bytes are treated otherwise, as each of those gets a link.
  auto r = service(registry())->Upload(ctx, meta, "imgbox", "", {a, a, relative, shot("b.png")});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(single->calls().size(), 2u);
  EXPECT_EQ(r->size(), 2u);
  // The link carries the path as first given, here the absolute one.
  EXPECT_EQ((*r)[0].ImagePath, a.Path);
  EXPECT_EQ((*r)[0].SizeBytes, static_cast<int64_t>(fs::file_size(a.Path)));
  EXPECT_EQ((*r)[0].ImageDigest, *digest::FileSHA256Hex(a.Path));
  EXPECT_FALSE((*r)[0].Reused);
  EXPECT_EQ((*r)[0].SourcePath, meta.SourcePath);
  EXPECT_EQ((*r)[0].Host, "imgbox");
  EXPECT_FALSE((*r)[0].UploadedAt.IsZero());
}

TEST_F(ServiceTest, ConcurrencyStaysWithinTheSetting) {
  std::vector<api::ScreenshotImage> images;
  for (int i = 0; i < 8; ++i) images.push_back(shot(Sprintf("s%d.png", int64_t(i))));
  // Pairs of setting and highest allowed overlap: 0 and -3 both count as 1, and 3 stays 3.
  for (auto [limit, want] : {std::pair{int64_t{0}, 1}, std::pair{int64_t{-3}, 1}, std::pair{int64_t{3}, 3}}) {
    // A new fake starts with its high-water mark at 0; otherwise a round would be judged by the
    // overlap of an earlier one.
    single = std::make_shared<scriptedUploader>();
    // Links stored by the round before are not sent again: each round has its own release.
    meta.SourcePath = dir.Join(Sprintf("Release.%d", limit)).string();
    auto r = service(registry(), limit)->Upload(ctx, meta, "pixhost", "", images);
    ASSERT_TRUE(r) << r.error().Message();
    // Only an upper bound, since reaching the full 3 at once depends on thread timing. With a
    // limit of 1 the value must be exactly 1, as at least one upload ran.
    EXPECT_LE(single->maxInFlight(), want) << limit;
    if (want == 1) {
      EXPECT_EQ(single->maxInFlight(), 1);
    }
    // Links come back in the order the images were given, whatever order they finished in.
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ((*r)[i].ImagePath, images[i].Path);
  }
}

// Two runs at once over the same pictures (two tabs' dry runs, on two service objects as after a
// settings save): each picture reaches the host once, both runs get every link, and what the two
// say they sent adds up to what the host took.
TEST_F(ServiceTest, RunsAtOnceSendEachPictureOnce) {
  // Keeps the first run's pictures in flight until the second run has started; without it the
  // first could finish and the second would merely find stored links.
  single->hold_ = true;
  std::vector<api::ScreenshotImage> images{shot("held1.png"), shot("held2.png"), shot("held3.png")};
  auto first = service(registry(), 3);
  auto second = service(registry(), 3);
  struct run {
    // Starts as an error, so a thread that stopped before setting it fails the test with "not
    // run".
    Result<std::vector<api::UploadedImageLink>> links = Unexpected(errors::New("not run"));
    std::shared_ptr<api::ImageUploadTally> tally;
  };
  run a, b;
  // Each run gets its own context and tally and writes only to its own run object, so the two
  // threads share no result.
  auto go = [&](Service& svc, run& out) {
    auto [c, tally] = api::WithImageUploadTally(ctx);
    out.tally = tally;
    out.links = svc.Upload(c, meta, "pixhost", "global", images);
  };
  {
    // The threads join at the end of this block, which makes a and b ready to read after it.
    std::jthread ta([&] { go(*first, a); });
    // Waits at most about 4 seconds (2000 times 2 ms) for the first picture to reach the host, so
    // a broken service fails the test instead of hanging it.
    for (int i = 0; i < 2000 && single->calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::jthread tb([&] { go(*second, b); });
    // The second run meets the first while its pictures are still on their way.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Must come before the block ends, because the joins there wait for the held uploads. It stays
    // true afterwards, so held pictures sent later in this test go through without waiting.
    single->release_ = true;
  }
  ASSERT_TRUE(a.links) << a.links.error().Message();
  ASSERT_TRUE(b.links) << b.links.error().Message();
  EXPECT_EQ(single->calls().size(), 3u) << "a picture was sent twice";
  ASSERT_EQ(a.links->size(), 3u);
  ASSERT_EQ(b.links->size(), 3u);
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ((*b.links)[i].ImagePath, images[i].Path);
    EXPECT_EQ((*b.links)[i].RawURL, (*a.links)[i].RawURL);
  }
  EXPECT_TRUE(a.tally->Told() && b.tally->Told());
  // Which run sends which picture is left to chance, so only the sum is fixed: 3 sent in all, not
  // 3 each.
  EXPECT_EQ(a.tally->Total() + b.tally->Total(), 3);
  EXPECT_EQ(stored().size(), 3u);

  // Pictures stored before are not sent again; the others are, and the links keep the order given.
  auto [c, tally] = api::WithImageUploadTally(ctx);
  // The stored picture sits between two new ones, so the result has to be merged by position: 2
  // sends on top of 3 give 5 calls, and 3 links come back.
  std::vector<api::ScreenshotImage> more{shot("new1.png"), images[1], shot("new2.png")};
  auto r = first->Upload(c, meta, "pixhost", "", more);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(tally->Total(), 2);
  EXPECT_EQ(single->calls().size(), 5u);
  ASSERT_EQ(r->size(), 3u);
  for (size_t i = 0; i < more.size(); ++i) EXPECT_EQ((*r)[i].ImagePath, more[i].Path);
  EXPECT_EQ((*r)[1].RawURL, (*a.links)[1].RawURL);
  // Another host, or another scope, has none of them yet.
  auto elsewhere = first->Upload(ctx, meta, "imgbox", "tracker:BLU", {images[0]});
  ASSERT_TRUE(elsewhere) << elsewhere.error().Message();
  EXPECT_EQ(single->calls().size(), 6u);
}

// A picture captured again under another name (a menu re-rendered, a frame of a playlist chosen
// again) is the picture the host holds: not sent, and its link serves the new file.
TEST_F(ServiceTest, TheSameBytesAtANewPathAreNotSentAgain) {
  auto first = shot("menu-01.png");
  auto r = service(registry())->Upload(ctx, meta, "pixhost", "", {first});
  ASSERT_TRUE(r) << r.error().Message();
  api::ScreenshotImage again;
  // Holds exactly the bytes shot() wrote for menu-01.png, under another path.
  again.Path = dir.WriteFile("shots/menu-01-again.png", "IMG menu-01.png").string();
  auto [c, tally] = api::WithImageUploadTally(ctx);
  // A different service object from the one that sent the first picture, over the same repository.
  // One of the two files is new to the host, hence a tally of 1.
  auto second = service(registry())->Upload(c, meta, "pixhost", "", {again, shot("menu-02.png")});
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(tally->Total(), 1);
  EXPECT_EQ(single->calls(), (std::vector<std::string>{first.Path, dir.Join("shots/menu-02.png").string()}));
  ASSERT_EQ(second->size(), 2u);
  EXPECT_TRUE((*second)[0].Reused);
  // The reused link is given out under the new path, while its URLs stay those of the first
  // upload.
  EXPECT_EQ((*second)[0].ImagePath, again.Path);
  EXPECT_EQ((*second)[0].RawURL, (*r)[0].RawURL);
  EXPECT_FALSE((*second)[1].Reused);

  // Two files of one batch holding the same bytes (frames of a still picture): sent once.
  api::ScreenshotImage twinA, twinB;
  twinA.Path = dir.WriteFile("shots/still-1.png", "IMG still").string();
  twinB.Path = dir.WriteFile("shots/still-2.png", "IMG still").string();
  auto [c3, tally3] = api::WithImageUploadTally(ctx);
  auto third = service(registry())->Upload(c3, meta, "pixhost", "", {twinA, twinB});
  ASSERT_TRUE(third) << third.error().Message();
  EXPECT_EQ(tally3->Total(), 1);
  EXPECT_EQ(single->calls().size(), 3u);
  ASSERT_EQ(third->size(), 2u);
  EXPECT_EQ((*third)[1].ImagePath, twinB.Path);
  EXPECT_EQ((*third)[1].RawURL, (*third)[0].RawURL);
  EXPECT_TRUE((*third)[1].Reused);
}

// Each link is stored as its host answers, before the next picture is even sent: a death in the
// middle of the batch loses none (the process-kill test shows it end to end).
TEST_F(ServiceTest, EachLinkIsStoredAsTheHostAnswers) {
  // Calls the hook at the moment a picture is sent, before it answers, which is when the test
  // counts the stored links.
  struct watching final : uploader {
    std::function<void()> before;
    Result<uploadResult> Upload(const Context&, const std::string& path) const override {
      before();
      std::string name = fs::path(path).filename().string();
      return uploadResult{"https://img/" + name, "https://raw/" + name, ""};
    }
  };
  auto host = std::make_shared<watching>();
  std::vector<size_t> storedBefore;
  host->before = [&] { storedBefore.push_back(stored().size()); };
  // A limit of 1 puts the sends strictly one after another. That makes the counts exact and lets
  // the hook fill a vector without a lock.
  auto r = service({{"pixhost", host}}, 1)->Upload(ctx, meta, "pixhost", "", {shot("a.png"), shot("b.png"), shot("c.png")});
  ASSERT_TRUE(r) << r.error().Message();
  // Nothing is stored when a.png is sent, one link when b.png is, two when c.png is. Storing at
  // the end of the batch would give 0, 0, 0.
  EXPECT_EQ(storedBefore, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(stored().size(), 3u);
}

TEST_F(ServiceTest, PartialFailuresReturnAndStoreTheLinksMade) {
  std::vector<api::ScreenshotImage> images{shot("bad1.png"), shot("ok1.png"), shot("bad2.png"), shot("ok2.png"),
                                           shot("noraw.png")};
  // Failures and successes alternate, so one bad picture must not stop those after it. The last
  // one gets an image link but a blank raw link, which counts as a failure: 3 of 5.
  auto r = service(registry(), 4)->Upload(ctx, meta, "imgbox", "", images);
  ASSERT_FALSE(r);
  const std::string msg = r.error().Message();
  EXPECT_TRUE(msg.starts_with("image hosting: 3 of 5 uploads failed: ")) << msg;
  // Looked for one by one, because the uploads run side by side and the order of the reasons is
  // not part of the check.
  for (const char* part : {"image upload bad1.png: refused bad1.png", "image upload bad2.png: refused bad2.png",
                           "image upload noraw.png: missing raw url"}) {
    EXPECT_NE(msg.find(part), std::string::npos) << part;
  }
  // The links made travel inside the error, in the order of the images, so a caller can still use
  // them after a partial failure.
  auto links = UploadedLinksOf(r.error());
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].ImagePath, images[1].Path);
  EXPECT_EQ(links[1].ImagePath, images[3].Path);
  EXPECT_EQ(api::countOf(r.error()), 2);
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(ServiceTest, NothingStoredWhenEveryUploadFails) {
  auto r = service(registry())->Upload(ctx, meta, "imgbox", "", {shot("bad1.png"), shot("bad2.png")});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("image hosting: 2 of 2 uploads failed: ")) << r.error().Message();
  // An error with no links attached gives an empty list here, not a failure.
  EXPECT_TRUE(UploadedLinksOf(r.error()).empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(ServiceTest, RawOnlyAnswersFillTheOtherLinks) {
  auto r = service(registry())->Upload(ctx, meta, "imgbox", "", {shot("raw.png")});
  ASSERT_TRUE(r) << r.error().Message();
  // The host answered with a raw link alone; it stands in for both the image link and the web
  // link.
  EXPECT_EQ((*r)[0].ImgURL, "https://raw/raw.png");
  EXPECT_EQ((*r)[0].WebURL, "https://raw/raw.png");
  EXPECT_EQ(stored().at(0).RawURL, "https://raw/raw.png");
}

TEST_F(ServiceTest, UploadsFinishedBeforeACancelAreStored) {
  // One at a time: the first finishes, the second is on its way at the cancel and answered after
  // it, the third never starts.
  single->hold_ = true;
  // The names set the pace: raw-fast.png does not start with "held" and answers at once, while
  // held.png waits for the release.
  std::vector<api::ScreenshotImage> images{shot("raw-fast.png"), shot("held.png"), shot("later.png")};
  auto [c, cancel] = WithCancel(ctx);
  std::jthread canceller([&, cancel = cancel] {
    // Two recorded calls mean that the first picture is done and the second is inside the
    // uploader, since the limit is 1.
    for (int i = 0; i < 2000 && single->calls().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Cancel first, release second: the other way round, held.png could be answered before the
    // cancel and the test would prove nothing about late answers.
    cancel();
    single->release_ = true;
  });
  auto r = service(registry(), 1)->Upload(c, meta, "imgbox", "", images);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrCanceled)) << r.error().Message();
  EXPECT_TRUE(r.error().Message().starts_with("image hosting: upload canceled: context canceled"))
      << r.error().Message();
  // A cancelled run hands over its links as a partial failure does, including the one answered
  // after the cancel.
  auto links = UploadedLinksOf(r.error());
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].ImagePath, images[0].Path);
  EXPECT_EQ(links[1].ImagePath, images[1].Path);
  auto kept = stored();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].ImagePath, images[1].Path);
  EXPECT_LT(single->calls().size(), 3u);  // the third never started
}

// A cancel while pictures are on their way to the host (which takes each as it arrives and
// answers a while later): their answers are awaited and stored, so the run after the cancel sends
// only the pictures the host never got. Single sends over HTTP, and a batch.
TEST_F(ServiceTest, APictureOnItsWayAtACancelIsNotSentAgain) {
  pomex::testing::FakeServer server;
  // Atomic, as the test flips it while the server is in use.
  std::atomic<bool> slow{true};
  routeSlowPixhost(server, slow, std::chrono::milliseconds(300));
  auto file = dir.WriteFile("endpoints.json", R"({"pixhost": ")" + server.URL("/pix") + "\"}");
  ASSERT_TRUE(endpoints::LoadFile(file.string()));
  config::Config cfg;
  // Two places for three pictures: c.png has to wait for a free one, and the cancel arrives while
  // a.png and b.png hold both.
  cfg.ScreenshotHandling.MaxConcurrentUploads = 2;
  // Host addresses are taken from the endpoint table while the service is built. The override must
  // therefore be loaded before this line and can be reset right after it, with later uploads still
  // going to the fake server.
  auto s = NewService(nullptr, repo, cfg);
  endpoints::ResetOverrides();
  std::vector<api::ScreenshotImage> images{shot("a.png"), shot("b.png"), shot("c.png")};
  {
    auto [c, cancel] = WithCancel(ctx);
    std::jthread canceller([&, cancel = cancel] {
      // Both first pictures are on the host, their answers not yet sent.
      if (server.WaitForRequests(2, std::chrono::seconds(30))) cancel();
    });
    auto r = s->Upload(c, meta, "pixhost", "", images);
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(errors::Is(r.error(), ErrCanceled)) << r.error().Message();
  }
  // Lets the second run get its answers without the delay.
  slow = false;
  auto again = s->Upload(ctx, meta, "pixhost", "", images);
  ASSERT_TRUE(again) << again.error().Message();
  ASSERT_EQ(again->size(), images.size());
  std::map<std::string, int> times;
  // A request without an "img" part is counted under the empty name, so a stray request would also
  // break the comparison. a.png and b.png come from the cancelled run, c.png from the next.
  for (const auto& req : server.Requests()) ++times[req.Part("img") ? req.Part("img")->file_name : ""];
  EXPECT_EQ(times, (std::map<std::string, int>{{"a.png", 1}, {"b.png", 1}, {"c.png", 1}}));
  EXPECT_EQ(stored().size(), images.size());

  // A batch the host took whole before the cancel, answered after it.
  struct slowBatch final : uploader, batchUploader {
    Result<uploadResult> Upload(const Context&, const std::string&) const override {
      return Unexpected(errors::New("single upload not expected"));
    }
    Result<std::vector<uploadResult>> UploadBatch(const Context& c, const std::vector<std::string>& paths) const override {
      // Counts pictures rather than calls, and before the wait, which tells the test that the
      // batch has arrived.
      sent += paths.size();
      while (!answer.load() && !c.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Gives up its results if it sees the cancel, so the reuse checked below works only when the
      // service shields a batch under way from it.
      if (c.Done()) return Unexpected(c.Err());
      std::vector<uploadResult> out;
      for (const auto& p : paths) out.push_back({"", "https://raw/" + fs::path(p).filename().string(), ""});
      return out;
    }
    mutable std::atomic<size_t> sent{0};
    std::atomic<bool> answer{false};
  };
  auto host = std::make_shared<slowBatch>();
  auto batched = service({{"lostimg", host}});
  std::vector<api::ScreenshotImage> more{shot("d.png"), shot("e.png")};
  {
    auto [c, cancel] = WithCancel(ctx);
    std::jthread canceller([&, cancel = cancel] {
      for (int i = 0; i < 5000 && host->sent.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Cancelled before the answer is let go, so the results come back to a run that is already
      // cancelled. Its return value is ignored; what counts is what it stored.
      cancel();
      host->answer = true;
    });
    (void)batched->Upload(c, meta, "lostimg", "tracker:LST", more);
  }
  auto next = batched->Upload(ctx, meta, "lostimg", "tracker:LST", more);
  ASSERT_TRUE(next) << next.error().Message();
  // Still 2 after both runs: the second found both links stored and sent nothing.
  EXPECT_EQ(host->sent.load(), more.size()) << "a picture of the batch was sent again";
  ASSERT_EQ(next->size(), more.size());
  for (const auto& l : *next) EXPECT_TRUE(l.Reused) << l.ImagePath;
}

TEST_F(ServiceTest, HDBSendsNormalAndMenuGalleries) {
  // With the release name blank and the title empty, the gallery name falls back to the last part
  // of the source path.
  meta.ReleaseName = "  ";
  meta.Release.Title = "";
  // Menus and normal shots are mixed, so splitting them into galleries disturbs the order and the
  // links have to be put back in place. Only the purpose "menu" goes to the menu gallery; "final"
  // and an empty purpose count as normal.
  std::vector<api::ScreenshotImage> images{shot("n1.png"), shot("m1.png", "menu"), shot("n2.png", "final"),
                                           shot("m2.png", "menu"), shot("n3.png")};
  auto s = service(registry());
  auto r = s->Upload(ctx, meta, "hdb", "tracker:HDB", images);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(batch->calls.size(), 2u);
  // The normal gallery goes first, then the menus under the same name with " Disc Menus" added.
  EXPECT_EQ(batch->calls[0].gallery, "Release.2020.1080p");
  EXPECT_EQ(batch->calls[0].names, (std::vector<std::string>{"n1.png", "n2.png", "n3.png"}));
  EXPECT_EQ(batch->calls[1].gallery, "Release.2020.1080p Disc Menus");
  EXPECT_EQ(batch->calls[1].names, (std::vector<std::string>{"m1.png", "m2.png"}));
  ASSERT_EQ(r->size(), 5u);
  // m1.png was first in the second gallery, yet its link has to return at index 1, where the image
  // was given.
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ((*r)[i].ImagePath, images[i].Path);
    EXPECT_EQ((*r)[i].RawURL, "https://raw/" + fs::path(images[i].Path).filename().string());
    EXPECT_EQ((*r)[i].ImgURL, (*r)[i].RawURL);
  }
  EXPECT_EQ(stored().size(), 5u);

  batch->calls.clear();
  meta.ReleaseName = "Named.Release";
  // n1.png is stored for hdb already: a picture not sent yet.
  ASSERT_TRUE(s->Upload(ctx, meta, "hdb", "tracker:HDB", {shot("n4.png")}));
  ASSERT_EQ(batch->calls.size(), 1u);
  EXPECT_EQ(batch->calls[0].gallery, "Named.Release");

  // Other named-batch hosts send everything as one gallery.
  batch->calls.clear();
  // Both pictures are stored for hdb only, so they are new to this host and are sent.
  ASSERT_TRUE(s->Upload(ctx, meta, "lostimg", "tracker:LST", {shot("n1.png"), shot("m1.png", "menu")}));
  ASSERT_EQ(batch->calls.size(), 1u);
  EXPECT_EQ(batch->calls[0].names.size(), 2u);
}

TEST_F(ServiceTest, BatchFailuresStoreNothing) {
  auto s = service(registry());
  // Two pictures sent, one answer dropped: the message has to say 1 for 2. Answers are matched to
  // pictures by position, so a short list cannot be assigned and the whole batch fails.
  batch->short_ = true;
  auto r = s->Upload(ctx, meta, "hdb", "tracker:HDB", {shot("a.png"), shot("b.png")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "image hosting: HDB batch returned 1 images for 2 uploads");
  batch->short_ = false;
  // a.png got a good raw link, but one missing link fails the batch and that link is not kept,
  // unlike with single uploads.
  r = s->Upload(ctx, meta, "hdb", "tracker:HDB", {shot("a.png"), shot("noraw.png")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "image upload noraw.png: missing raw url");
  batch->fail_ = true;
  r = s->Upload(ctx, meta, "lostimg", "tracker:LST", {shot("a.png")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "image hosting: upload named batch: gallery refused");
  // Has to be switched off again, because fail_ would hide the short answer tested next.
  batch->fail_ = false;
  batch->short_ = true;
  r = s->Upload(ctx, meta, "lostimg", "tracker:LST", {shot("a.png"), shot("b.png")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "image hosting: batch upload count mismatch for lostimg");
  EXPECT_TRUE(stored().empty());
}

TEST_F(ServiceTest, LinksBecomeSlotVariants) {
  auto a = shot("a.png");
  auto b = shot("b.png");
  std::vector<api::ScreenshotSlot> slots(3);
  for (int64_t i = 0; i < 3; ++i) {
    slots[i].SourcePath = meta.SourcePath;
    slots[i].SlotOrder = i;
    slots[i].SourceKind = "final_selection";
    slots[i].RenderInScreenshots = true;
  }
  // Three kinds of slot: the first already holds a.png, the second is shown but has no image, the
  // third is not shown at all.
  slots[0].ImagePath = a.Path;
  slots[0].OriginalKey = a.Path;
  slots[1].OriginalURL = "https://old/x.png";  // no image: the ordered fallback fills it
  slots[2].RenderInScreenshots = false;
  ASSERT_TRUE(repo->ReplaceScreenshotSlots(ctx, meta.SourcePath, slots));
  // The link of a.png matches the first slot by path. That of b.png matches none, and as one link
  // is left for one open slot, it goes there.
  auto r = service(registry())->Upload(ctx, meta, "imgbox", "", {a, b});
  ASSERT_TRUE(r) << r.error().Message();
  auto after = repo->ListScreenshotSlotsByPath(ctx, meta.SourcePath);
  ASSERT_TRUE(after) << after.error().Message();
  ASSERT_EQ(after->size(), 3u);
  ASSERT_EQ((*after)[0].Variants.size(), 1u);
  EXPECT_EQ((*after)[0].Variants[0].Host, "imgbox");
  EXPECT_EQ((*after)[0].Variants[0].UsageScope, "global");
  EXPECT_EQ((*after)[0].Variants[0].RawURL, "https://raw/a.png");
  EXPECT_EQ((*after)[1].ImagePath, b.Path);
  ASSERT_EQ((*after)[1].Variants.size(), 1u);
  EXPECT_EQ((*after)[1].Variants[0].ImagePath, b.Path);
  // A slot that is not rendered does not count as open; if it did, two open slots would face one
  // link.
  EXPECT_TRUE((*after)[2].Variants.empty());
}

TEST(SlotVariantsTest, MatchingReplacingAndFallback) {
  std::vector<api::ScreenshotSlot> slots(3);
  slots[0].ImagePath = "/a.png";
  api::ScreenshotSlotVariant old;
  // Host and scope differ in case from the new link, which must still replace this variant rather
  // than add a second.
  old.Host = "IMGBOX";
  old.UsageScope = "GLOBAL";
  old.ImagePath = "/a.png";
  old.RawURL = "old";
  slots[0].Variants.push_back(old);
  // Matched by address: the ptpimg link below has this URL as its image link, though its path fits
  // no slot.
  slots[1].OriginalURL = "https://t/orig.png";
  slots[2].RenderInScreenshots = true;
  std::vector<api::UploadedImageLink> links = {
      linkOf("/a.png", "imgbox", "global", "", "new"),
      linkOf("/a.png", "imgbox", " global ", "", "dup"),  // the same link again
      linkOf("/o.png", "ptpimg", "", "https://t/orig.png", ""),
      linkOf("/c.png", "hdb", "tracker:hdb", "", "c"),
  };
  auto counts = trackers::ApplyUploadedVariantsToSlots(slots, links);
  EXPECT_EQ(counts.applied, 3);
  // Only /c.png matches neither a path nor a URL, so it alone is placed by order, in the last
  // slot.
  EXPECT_EQ(counts.ordered, 1);
  EXPECT_EQ(counts.unmatched, 0);
  ASSERT_EQ(slots[0].Variants.size(), 1u);
  // The repeated link neither adds a variant nor overwrites the first: the value stays "new", not
  // "dup".
  EXPECT_EQ(slots[0].Variants[0].RawURL, "new");
  ASSERT_EQ(slots[1].Variants.size(), 1u);
  EXPECT_EQ(slots[1].Variants[0].UsageScope, "global");
  EXPECT_EQ(slots[2].ImagePath, "/c.png");
  EXPECT_EQ(slots[2].OriginalKey, "/c.png");
  // Variants store the normalised scope: "tracker:hdb" becomes "tracker:HDB", and the empty scope
  // above became "global".
  EXPECT_EQ(slots[2].Variants.at(0).UsageScope, "tracker:HDB");

  // Two left-over links for one open slot: no fallback.
  std::vector<api::ScreenshotSlot> one(1);
  one[0].RenderInScreenshots = true;
  // With more links than open slots the order proves nothing, so both stay unmatched and the slot
  // stays empty.
  auto c2 = trackers::ApplyUploadedVariantsToSlots(one, {linkOf("/x.png", "a", "", "", ""), linkOf("/y.png", "a", "", "", "")});
  EXPECT_EQ(c2.applied, 0);
  EXPECT_EQ(c2.unmatched, 2);
  EXPECT_TRUE(one[0].ImagePath.empty());
}

TEST(UsageScopeTest, Normalise) {
  EXPECT_EQ(trackers::normalizeUsageScope(""), "global");
  EXPECT_EQ(trackers::normalizeUsageScope(" GLOBAL "), "global");
  // The prefix is matched in any case, and the tracker name is trimmed and put in capitals.
  EXPECT_EQ(trackers::normalizeUsageScope("Tracker: hdb "), "tracker:HDB");
  // A prefix with no name behind it falls back to the global scope instead of yielding a bare
  // "tracker:".
  EXPECT_EQ(trackers::normalizeUsageScope("tracker:  "), "global");
  EXPECT_EQ(trackers::normalizeUsageScope(" other "), "other");
  EXPECT_EQ(trackers::TrackerImageUsageScope(" lst "), "tracker:LST");
  EXPECT_EQ(trackers::TrackerImageUsageScope(""), "global");
}

TEST(ImageExtTest, AllowedExtensions) {
  // Letter case does not matter, and a dot in a folder name does not disturb the check.
  for (const char* p : {"/a/b.png", "/a/b.JPG", "x.jpeg", "x.webp", "/a.b/c.PnG"}) EXPECT_TRUE(isAllowedImageExt(p)) << p;
  // Only the last extension of the file name counts: "/a.png/b" has its dot in the folder,
  // "b.png.bak" ends in .bak, and "png" has no dot.
  for (const char* p : {"/a/b.gif", "/a.png/b", "png", "/a/.png.txt", "b.png.bak", ""}) {
    EXPECT_FALSE(isAllowedImageExt(p)) << p;
  }
}

// Fields are filled from the weakest to the strongest and the earlier ones stay set, so each step
// shows that the new field wins over all those before it. The trailing slash and the blanks around
// the file name must not reach the result.
TEST(GalleryNameTest, FirstNonBlank) {
  api::PreparedMetadata m;
  EXPECT_EQ(resolveGalleryName(m), "pomex");
  m.SourcePath = "/data/Some.Folder/";
  EXPECT_EQ(resolveGalleryName(m), "Some.Folder");
  m.Filename = " file.mkv ";
  EXPECT_EQ(resolveGalleryName(m), "file.mkv");
  m.Release.Title = "Title";
  EXPECT_EQ(resolveGalleryName(m), "Title");
  m.ReleaseNameNoTag = "NoTag";
  EXPECT_EQ(resolveGalleryName(m), "NoTag");
  m.ReleaseName = "Name";
  EXPECT_EQ(resolveGalleryName(m), "Name");
}

TEST_F(ServiceTest, CandidatesListScreenshotsSelectionsAndUploadedImages) {
  // Returns nothing, as ASSERT requires of the function it is used in. The number is the capture
  // time, which later decides the order.
  auto saveShot = [&](const std::string& path, double t, std::string purpose) {
    api::Screenshot s{meta.SourcePath, path, t, 0, 1920, 1080, std::move(purpose), Time::Now()};
    ASSERT_TRUE(repo->SaveScreenshot(ctx, s));
  };
  auto menu = shot("menu.png");
  auto plain = shot("plain.png");
  auto gone = shot("gone.png");
  auto finalOnly = shot("final-only.png");
  auto uploadedOnly = shot("uploaded-only.png");
  saveShot(menu.Path, 30, "final");
  saveShot(plain.Path, 10, "");
  saveShot(gone.Path, 5, "final");
  // Deleted after its record was saved, so the database still lists it and only a look at the disk
  // can leave it out.
  fs::remove(gone.Path);
  // menu.png was saved as "final", but its selection comes from "dvd_menu", and that makes it a
  // menu below. final-only.png is known from the selections alone.
  ASSERT_TRUE(repo->SaveFinalSelections(ctx, meta.SourcePath,
                                        {{meta.SourcePath, menu.Path, 0, "dvd_menu", Time::Now()},
                                         {meta.SourcePath, finalOnly.Path, 1, "existing", Time::Now()}}));
  auto digestOf = [](const std::string& path) { return digest::FileSHA256Hex(path).value_or(""); };
  api::UploadedImageLink link{meta.SourcePath, uploadedOnly.Path, "imgbox", "global", "I", "R", "W", 3, Time::Now(),
                              digestOf(uploadedOnly.Path)};
  api::UploadedImageLink plainLink{meta.SourcePath, plain.Path, "pixhost", "global", "PI", "PR", "PW", 3, Time::Now(),
                                   digestOf(plain.Path)};
  // A link of the bytes a file held before a capture wrote over it is of another picture.
  api::UploadedImageLink staleLink{meta.SourcePath, finalOnly.Path, "pixhost", "global", "SI", "SR", "SW", 3,
                                   Time::Now(), "0ld"};
  ASSERT_TRUE(repo->SaveUploadedImages(ctx, meta.SourcePath, "imgbox", {link}));
  ASSERT_TRUE(repo->SaveUploadedImages(ctx, meta.SourcePath, "pixhost", {plainLink, staleLink}));

  auto s = service(registry());
  // With no places named, a link on any host will do.
  auto got = s->ListCandidates(ctx, meta, {});
  ASSERT_TRUE(got) << got.error().Message();
  std::map<std::string, api::ScreenshotImage> byName;
  for (const auto& img : *got) byName[fs::path(img.Path).filename().string()] = img;
  // Five pictures were made and one deleted. menu.png is both a screenshot and a selection, and
  // plain.png both a screenshot and an upload, yet each is listed once.
  EXPECT_EQ(got->size(), 4u);
  EXPECT_FALSE(byName.contains("gone.png"));
  EXPECT_EQ(byName["menu.png"].Purpose, "menu");
  // An empty purpose is read as "final".
  EXPECT_EQ(byName["plain.png"].Purpose, "final");
  EXPECT_EQ(byName["plain.png"].Host, "pixhost");
  EXPECT_EQ(byName["plain.png"].RawURL, "PR");
  EXPECT_EQ(byName["plain.png"].Width, 1920);
  EXPECT_EQ(byName["plain.png"].SizeBytes, static_cast<int64_t>(fs::file_size(plain.Path)));
  EXPECT_EQ(byName["final-only.png"].Purpose, "final");
  // The only link for this path has a digest that does not match the file, so the picture is
  // listed without a host.
  EXPECT_EQ(byName["final-only.png"].Host, "");
  EXPECT_EQ(byName["final-only.png"].RawURL, "");
  EXPECT_EQ(byName["uploaded-only.png"].Host, "imgbox");
  EXPECT_EQ(byName["uploaded-only.png"].WebURL, "W");
  // Sorted by time: the time-0 images first, then 10 s and 30 s.
  EXPECT_EQ(got->at(2).Path, plain.Path);
  EXPECT_EQ(got->at(3).Path, menu.Path);

  // Named places: a picture shows the link of the first place holding its bytes, none when only
  // another host or scope does.
  auto placed = s->ListCandidates(ctx, meta, {{"imgbb", "global"}, {"pixhost", "tracker:BLU"}});
  ASSERT_TRUE(placed) << placed.error().Message();
  for (const auto& img : *placed) EXPECT_EQ(img.Host, "") << img.Path;
  auto onPixhost = s->ListCandidates(ctx, meta, {{"imgbb", "global"}, {"pixhost", "global"}});
  ASSERT_TRUE(onPixhost) << onPixhost.error().Message();
  for (const auto& img : *onPixhost) {
    // uploaded-only.png shows no host either: its link is on imgbox, which is not among the places
    // named.
    EXPECT_EQ(img.Host, img.Path == plain.Path ? "pixhost" : "") << img.Path;
  }

  api::PreparedMetadata blank;
  auto bad = s->ListCandidates(ctx, blank, {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(errors::Is(bad.error(), ErrInvalidInput));
  // A service without a repository has to answer with an error rather than use the null pointer.
  auto noRepo = newServiceWithUploaders(nullptr, nullptr, {}, {})->ListCandidates(ctx, meta, {});
  ASSERT_FALSE(noRepo);
  EXPECT_EQ(noRepo.error().Message(), "image hosting: repository not configured");
}

// The real service, its hosts moved to a loopback fake through the endpoint table.
TEST_F(ServiceTest, NewServiceReachesHostsThroughTheEndpointTable) {
  pomex::testing::FakeServer server;
  // The answer holds a thumbnail and a page address but no raw link. The service has to derive it:
  // host part t1 becomes img1, and the folder thumbs becomes images.
  server.Respond("POST", "/pix/images",
                 pomex::testing::FakeResponse::JSON(R"({"th_url":"https://t1.pixhost.to/thumbs/1/a.png",
                                                        "show_url":"https://pixhost.to/show/1/a.png"})"));
  auto file = dir.WriteFile("endpoints.json", R"({"pixhost": ")" + server.URL("/pix") + "\"}");
  ASSERT_TRUE(endpoints::LoadFile(file.string()));
  auto s = NewService(nullptr, repo, config::Config{});
  // Reset before the upload on purpose: the request still reaches the fake server, because the
  // service took its address when it was built.
  endpoints::ResetOverrides();
  auto r = s->Upload(ctx, meta, "pixhost", "", {shot("a.png")});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ((*r)[0].RawURL, "https://img1.pixhost.to/images/1/a.png");
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(stored().size(), 1u);
}

}  // namespace
}  // namespace pomex::imagehosting
