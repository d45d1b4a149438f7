/*
 * Drives the previews controller the way the front end does and checks its path helpers on real
 * folders. Most tests build an App around a scripted core, send JSON arguments through Call, and
 * compare the returned status, error and result. Side effects are read afterwards from the
 * requests the core recorded, the events the shell kept, the log, the repository and the disk. The
 * reset tests have to store rows and create files before the call, because the reset works from
 * what is recorded for the release path. The last two tests call the helpers directly, without an
 * App.
 */
#include "guiapp/previews_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "guiapp/app_fixture_for_test.h"
#include "paths/release.h"
#include "testing/temp_dir.h"

namespace pomex::guiapp {
namespace {

using internal::blurayCandidateSelector;
using internal::removeIfWithinRoot;
using internal::resolveContentTmpRoot;
using testing::AppFixture;
using testing::FakeCore;
namespace fs = std::filesystem;

using testing::Args;

// Both failures become marker texts instead of assertions, so a comparison with the expected path
// fails and shows which step broke.
std::string PreviewPath(const json::Value& v) {
  // Read back as the bridge reads JSON (the test fixture's parser types numbers differently).
  Result<json::Value> parsed = json::Parse(json::Marshal(v));
  if (!parsed) return "<unparsable>";
  Result<api::MetadataPreview> p = api::MetadataPreview::FromJSON(*parsed);
  return p ? p->SourcePath : "<undecodable>";
}

// A core whose preview is scripted and which can pick Blu-ray candidates.
class PreviewCore : public FakeCore {
 public:
  // Replaces the default answer when set. It runs on the thread of the call and outside mu, so a
  // script may block for long without holding the lock.
  std::function<Result<api::MetadataPreview>(const Context&, const api::Request&)> preview;
  // Guards the recording in FetchMetadataPreview; the tests read requests without it, once Call
  // has returned.
  std::mutex mu;
  std::vector<api::Request> requests;

  Result<api::MetadataPreview> FetchMetadataPreview(const Context& ctx, api::Request req) override {
    {
      // The request is recorded before the script runs, so a preview that fails still leaves its
      // request behind.
      std::lock_guard lock(mu);
      requests.push_back(req);
    }
    if (preview) return preview(ctx, req);
    api::MetadataPreview p;
    p.SourcePath = req.Paths.empty() ? "" : req.Paths[0];
    // The blanks are there for the reset test, which expects the log to hold "release=Movie" with
    // no blank after the equals sign.
    p.ReleaseName = " Movie.2020.1080p ";
    return p;
  }
};

// The second base is what makes the selection available: the same call on a plain PreviewCore is
// answered with "unavailable in this build".
class SelectorCore : public PreviewCore, public blurayCandidateSelector {
 public:
  std::vector<std::pair<std::string, std::string>> selected;
  Error fail;
  Result<api::MetadataPreview> SelectBlurayCandidate(const Context& ctx, std::string path, std::string id) override {
    selected.emplace_back(path, id);
    // A context without a time limit turns into a failed call, so each test that expects success
    // also proves the deadline.
    if (!ctx.Deadline()) return Unexpected(errors::New("no deadline"));
    if (fail) return Unexpected(fail);
    api::MetadataPreview p;
    p.SourcePath = path;
    return p;
  }
};

class PreviewTest : public AppFixture {
 protected:
  // May be called again within a test; the new app then replaces the earlier one. The screen count
  // and the three flags set here are the values the request test expects to find in the request's
  // Options. previewCore keeps the core reachable after the parts have been moved into the app.
  void MakePreviewApp(std::shared_ptr<PreviewCore> c, bool withRepo = true) {
    previewCore = std::move(c);
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    parts.cfg.ScreenshotHandling.Screens = 6;
    parts.cfg.Metadata.OnlyID = true;
    parts.cfg.Metadata.KeepImages = true;
    parts.cfg.Metadata.SkipAutoTorrent = true;
    parts.core = previewCore;
    parts.logger = logger;
    // Left out, the repository stays unset, which is how the tests reach the "not initialized"
    // error of ResetMetadata.
    if (withRepo) parts.repo = repo;
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(shell->runtime());
  }
  std::vector<std::string> LogMessages() {
    std::vector<std::string> out;
    for (const auto& e : logger->Recent(0)) out.push_back(e.Message);
    return out;
  }
  // Matches a part of a message, so the texts searched for carry their key, as in "files=5", which
  // "files_removed=5" does not satisfy.
  bool Logged(std::string_view text) {
    for (const auto& m : LogMessages()) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::shared_ptr<PreviewCore> previewCore;
};

// The five arguments go by position: path, lookup address, id overrides, name overrides, trackers.
// The path and the address lose the blanks around them, while tracker names keep their case, so
// "ptp" stays lower case.
TEST_F(PreviewTest, FetchMetadataBuildsTheFrontEndRequest) {
  MakePreviewApp(std::make_shared<PreviewCore>());
  Answer a = Call(
      "FetchMetadata",
      R"(["  /media/Movie  ", " https://tracker/torrents/1 ", {"TMDBID": 42}, {"Source": "WEB"}, ["BHD", "ptp"]])");
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(PreviewPath(a.result), "/media/Movie");
  ASSERT_EQ(previewCore->requests.size(), 1u);
  const api::Request& req = previewCore->requests[0];
  EXPECT_EQ(req.Paths, std::vector<std::string>{"/media/Movie"});
  EXPECT_EQ(req.Mode, "gui");
  EXPECT_EQ(req.SourceLookupURL, "https://tracker/torrents/1");
  EXPECT_EQ(req.Trackers, (std::vector<std::string>{"BHD", "ptp"}));
  EXPECT_EQ(req.Options.Screens, 6);
  EXPECT_TRUE(req.Options.OnlyID);
  EXPECT_TRUE(req.Options.KeepImages);
  EXPECT_TRUE(req.Options.SkipAutoTorrent);
  // These two are not set in the app's settings above and must stay at their empty values for a
  // preview.
  EXPECT_FALSE(req.Options.DryRun);
  EXPECT_EQ(req.Options.InteractionMode, "");
  ASSERT_TRUE(req.ExternalIDOverrides.TMDBID.has_value());
  EXPECT_EQ(*req.ExternalIDOverrides.TMDBID, 42);
  ASSERT_TRUE(req.ReleaseNameOverrides.Source.has_value());
  EXPECT_EQ(*req.ReleaseNameOverrides.Source, "WEB");
}

TEST_F(PreviewTest, ProgressIsForwardedWithPathAndTime) {
  auto c = std::make_shared<PreviewCore>();
  c->preview = [](const Context& ctx, const api::Request&) -> Result<api::MetadataPreview> {
    if (!ctx.Deadline()) return Unexpected(errors::New("no deadline"));
    // The empty path and the blank time are the two fields to be filled in; the second update has
    // both and must arrive unchanged.
    api::EmitMetadataProgress(ctx, {"", "prepare", "", "running", "info", " "});
    api::EmitMetadataProgress(ctx, {"/other", "arr", "m", "completed", "debug", "2020-01-01T00:00:00Z"});
    return api::MetadataPreview{};
  };
  MakePreviewApp(c);
  // The arguments after the path may be left out.
  Answer a = Call("FetchMetadata", R"([" /media/Movie "])");
  ASSERT_TRUE(a.status) << a.error();
  auto events = shell->events_named("metadata:progress");
  ASSERT_EQ(events.size(), 2u);
  json::Value first = json::Value::parse(events[0].payload);
  EXPECT_EQ(first["path"], "/media/Movie");
  EXPECT_EQ(first["phase"], "prepare");
  EXPECT_EQ(first["status"], "running");
  EXPECT_EQ(first["level"], "info");
  std::string ts = first["timestamp"].get<std::string>();
  // A time to the second such as 2020-01-01T00:00:00Z has 10 + 1 + 8 + 1 = 20 characters, so
  // fractions or an offset would change the length.
  EXPECT_EQ(ts.size(), 20u) << ts;
  EXPECT_EQ(ts.back(), 'Z');
  EXPECT_EQ(
      json::Value::parse(events[1].payload),
      json::Value::parse(
          R"({"path":"/other","phase":"arr","message":"m","status":"completed","level":"debug","timestamp":"2020-01-01T00:00:00Z"})"));
}

// Each call breaks several checks at once, and the error that comes back tells which check ran
// first.
TEST_F(PreviewTest, ChecksComeBeforeTheCore) {
  // Core unavailable: the runtime error comes before the path check.
  MakeApp(errors::New("bad settings"));
  EXPECT_EQ(Call("FetchMetadata", R"(["  "])").error(), "core unavailable: bad settings");
  EXPECT_EQ(Call("ResetMetadata", R"(["  "])").error(), "core unavailable: bad settings");
  EXPECT_EQ(Call("SelectBlurayCandidate", R"(["  ", ""])").error(), "core unavailable: bad settings");

  MakePreviewApp(std::make_shared<PreviewCore>(), /*withRepo=*/false);
  EXPECT_EQ(Call("FetchMetadata", R"(["  "])").error(), "path is required");
  // The same blank path gives a different error here, as the reset asks for the repository before
  // it looks at the path.
  EXPECT_EQ(Call("ResetMetadata", R"(["  "])").error(), "config repository not initialized");
  EXPECT_EQ(Call("SelectBlurayCandidate", R"(["  ", "1"])").error(), "path is required");
  EXPECT_EQ(Call("SelectBlurayCandidate", R"(["/m", "  "])").error(), "release ID is required");
  // Both arguments pass now, so the answer comes from the core not being a candidate selector.
  EXPECT_EQ(Call("SelectBlurayCandidate", R"(["/m", "1"])").error(),
            "blu-ray candidate selection is unavailable in this build");
  // Two of the calls above would have ended in a preview; none got as far as the core.
  EXPECT_TRUE(previewCore->requests.empty());

  // With a repository in place the reset gets one step further, to the path check.
  MakePreviewApp(std::make_shared<PreviewCore>());
  EXPECT_EQ(Call("ResetMetadata", R"(["  "])").error(), "path is required");
}

TEST_F(PreviewTest, CoreFailuresAreWrappedBesideAnEmptyPreview) {
  auto c = std::make_shared<PreviewCore>();
  c->preview = [](const Context&, const api::Request&) -> Result<api::MetadataPreview> {
    return Unexpected(ErrNotImplemented);
  };
  MakePreviewApp(c);
  Answer a = Call("FetchMetadata", R"(["/media/Movie"])");
  EXPECT_EQ(a.error(), "gui: not implemented");
  // The result beside an error is the JSON of an empty preview, not null, so the front end can
  // read the same fields in both cases.
  EXPECT_EQ(a.result, api::MetadataPreview{}.ToJSON());
  // The reset ends in a preview too, so a core failure comes out with the same prefix.
  a = Call("ResetMetadata", R"(["/media/Movie"])");
  EXPECT_EQ(a.error(), "gui: not implemented");
}

// A disc read for Metadata takes long: Cancel stops the release's run at its next read, and only that one.
TEST_F(PreviewTest, CancelStopsTheReleasesRunningPreviewAndNoOther) {
  auto c = std::make_shared<PreviewCore>();
  // Tells the test that the core is inside the preview, so Cancel is not sent before there is a
  // run to reach. A promise can be fulfilled once, so this script serves a single run and is taken
  // out before the next preview.
  std::promise<void> reading;
  auto started = reading.get_future();
  c->preview = [&reading](const Context& ctx, const api::Request&) -> Result<api::MetadataPreview> {
    reading.set_value();
    // Polls for at most 2000 x 5 ms = 10 s. A Cancel that never arrives then ends in a normal
    // preview and a failed comparison instead of a hanging test.
    for (int i = 0; i < 2000 && !ctx.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ctx.Done()) return Unexpected(Errorf("core: darodirar: scan: %w", ctx.Err()));
    return api::MetadataPreview{};
  };
  MakePreviewApp(c);
  ASSERT_TRUE(Call("CancelMetadata", R"(["/media/Movie"])").status) << "nothing running is no error";
  EXPECT_EQ(Call("CancelMetadata", R"(["  "])").error(), "path is required");
  Answer ran;
  std::atomic<bool> ended{false};
  // Call returns when the preview ends, so it needs a thread of its own while the test cancels.
  // ran is read after the join.
  std::thread run([&] {
    ran = Call("FetchMetadata", R"(["/media/Movie"])");
    ended = true;
  });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_TRUE(Call("CancelMetadata", R"(["/media/Other"])").status);
  // Ten polls of the core's loop fit in this pause, enough for a run canceled by mistake to end
  // and be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended.load()) << "another release's Cancel stops nothing";
  // The blanks show that Cancel finds the run by the trimmed path.
  ASSERT_TRUE(Call("CancelMetadata", R"([" /media/Movie "])").status);
  run.join();
  // The core's own wrapped context error does not reach the front end; the fixed cancel message
  // takes its place.
  EXPECT_EQ(ran.error(), internal::errMetadataCanceled().Message());
  // The next preview runs as any other.
  c->preview = nullptr;
  EXPECT_TRUE(Call("FetchMetadata", R"(["/media/Movie"])").status);
}

// Unlike the preview calls, this one hands path and id on with their blanks, although values of
// blanks alone are refused.
TEST_F(PreviewTest, SelectBlurayCandidatePassesArgumentsAsGiven) {
  auto c = std::make_shared<SelectorCore>();
  MakePreviewApp(c);
  Answer a = Call("SelectBlurayCandidate", R"([" /media/Disc ", " 77 "])");
  ASSERT_TRUE(a.status) << a.error();
  ASSERT_EQ(c->selected.size(), 1u);
  EXPECT_EQ(c->selected[0], (std::pair<std::string, std::string>{" /media/Disc ", " 77 "}));
  EXPECT_TRUE(shell->events_named("metadata:progress").empty());
  c->fail = ErrNotFound;
  EXPECT_EQ(Call("SelectBlurayCandidate", R"(["/media/Disc", "78"])").error(), "gui: not found");
}

class ResetMetadataTest : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    MakePreviewApp(std::make_shared<PreviewCore>());
    tmpRoot = root.Subdir("tmp");
  }
  // Stores the row alone. The file is up to the test, so a row can also point outside tmp or at
  // tmp itself.
  void SaveShot(const std::string& image) {
    api::Screenshot s;
    s.SourcePath = release;
    s.ImagePath = image;
    s.Purpose = std::string(api::kScreenshotPurposePreview);
    ASSERT_TRUE(repo->SaveScreenshot(Context::Background(), s).has_value());
  }
  std::string release = "/media/Some.Movie.2020";
  fs::path tmpRoot;
};

// Five rows of one release point to its own folder, a foreign folder, another folder under tmp, a
// loose file and tmp itself. The reset must drop all the rows but delete strictly inside tmp.
TEST_F(ResetMetadataTest, RemovesStoredDataAndWorkingFilesInsideTmpOnly) {
  pomex::testing::TempDir elsewhere;
  fs::path outside = elsewhere.WriteFile("keep.png", "x");
  fs::create_directories(tmpRoot / "Some.Movie.2020" / "shots");
  fs::path inside = tmpRoot / "Some.Movie.2020" / "shots" / "1.png";
  std::ofstream(inside) << "x";
  // This folder bears another name, yet it goes as a whole, because a row of the reset release
  // points into it.
  fs::path otherRelease = tmpRoot / "other-release" / "2.png";
  fs::create_directories(otherRelease.parent_path());
  std::ofstream(otherRelease) << "x";
  std::ofstream(tmpRoot / "loose.png") << "x";
  SaveShot(inside.string());
  SaveShot(outside.string());
  SaveShot(otherRelease.string());
  SaveShot((tmpRoot / "loose.png").string());
  SaveShot(tmpRoot.string());
  api::FileMetadata meta;
  meta.Path = release;
  meta.Title = "Some Movie";
  ASSERT_TRUE(repo->Save(Context::Background(), meta).has_value());

  // The rows are stored under the path without blanks, so the reset finds them only if it trims
  // its argument. The null overrides count as none given.
  Answer a = Call("ResetMetadata", Args({" " + release + " ", "", nullptr, nullptr, json::Value::array({"BHD"})}));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_EQ(PreviewPath(a.result), release);

  EXPECT_FALSE(fs::exists(inside));
  EXPECT_FALSE(fs::exists(tmpRoot / "Some.Movie.2020"));
  EXPECT_FALSE(fs::exists(otherRelease.parent_path()));
  EXPECT_FALSE(fs::exists(tmpRoot / "loose.png"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_directory(tmpRoot));
  EXPECT_TRUE(repo->ListScreenshotsByPath(Context::Background(), release)->empty());
  EXPECT_FALSE(repo->GetByPath(Context::Background(), release).has_value());
  ASSERT_EQ(previewCore->requests.size(), 1u);
  EXPECT_EQ(previewCore->requests[0].Trackers, std::vector<std::string>{"BHD"});
  // inside, otherRelease and loose are removed; the outside file and the root itself are not.
  EXPECT_TRUE(Logged("files=5")) << ::testing::PrintToString(LogMessages());
  // The two folders are those directly under tmp, Some.Movie.2020 and other-release; shots goes
  // with its parent and is not counted by itself.
  EXPECT_TRUE(Logged("files_removed=3 dirs_removed=2")) << ::testing::PrintToString(LogMessages());
  EXPECT_TRUE(Logged("release=Movie.2020.1080p")) << ::testing::PrintToString(LogMessages());
}

// Two releases of one name from different folders: the reset empties only its own folder.
TEST_F(ResetMetadataTest, LeavesTheFolderOfAReleaseOfTheSameName) {
  Result<paths::ReleaseTempFolder> theirs = paths::ReleaseTempDir(tmpRoot.string(), "/other/Some.Movie.2020", {});
  ASSERT_TRUE(theirs) << theirs.error().Message();
  Result<paths::ReleaseTempFolder> ours = paths::ReleaseTempDir(tmpRoot.string(), release, {});
  ASSERT_TRUE(ours) << ours.error().Message();
  // Equal folder names would make the rest of the test meaningless, so it stops here if the two
  // paths match.
  ASSERT_NE(theirs->Path, ours->Path);
  std::ofstream(fs::path(theirs->Path) / "1.png") << "x";
  std::ofstream(fs::path(ours->Path) / "1.png") << "x";

  // No screenshot is stored, so the release's folder has to be found from the release path and not
  // through recorded files.
  Answer a = Call("ResetMetadata", Args({release}));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_TRUE(fs::exists(fs::path(theirs->Path) / "1.png"));
  EXPECT_FALSE(fs::exists(ours->Path));
}

TEST_F(ResetMetadataTest, NothingStoredStillPreviews) {
  Answer a = Call("ResetMetadata", R"(["/media/Unknown"])");
  ASSERT_TRUE(a.status) << a.error();
  // With no rows and no folder, both counts are zero and the preview still runs.
  EXPECT_TRUE(Logged("files_removed=0 dirs_removed=0"));
  EXPECT_TRUE(fs::is_directory(tmpRoot));
}

TEST_F(ResetMetadataTest, RepeatsNextToEachOtherCountOnce) {
  fs::create_directories(tmpRoot / "Some.Movie.2020");
  fs::path shot = tmpRoot / "Some.Movie.2020" / "1.png";
  std::ofstream(shot) << "x";
  SaveShot(shot.string());
  // The same image is now recorded twice, as a screenshot and as a final selection, and must be
  // counted as one file.
  api::ScreenshotFinalSelection sel;
  sel.SourcePath = release;
  sel.ImagePath = shot.string();
  ASSERT_TRUE(repo->SaveFinalSelections(Context::Background(), release, {sel}).has_value());
  Answer a = Call("ResetMetadata", Args({release}));
  ASSERT_TRUE(a.status) << a.error();
  EXPECT_TRUE(Logged("files=1")) << ::testing::PrintToString(LogMessages());
  EXPECT_TRUE(Logged("files_removed=1 dirs_removed=1")) << ::testing::PrintToString(LogMessages());
}

TEST(RemoveIfWithinRootTest, OnlyStrictlyInsideTheRoot) {
  pomex::testing::TempDir dir;
  pomex::testing::TempDir outside;
  fs::path root = dir.Join("tmp");
  fs::create_directories(root / "rel" / "sub");
  dir.WriteFile("tmp/rel/sub/a.png", "x");
  dir.WriteFile("tmp/file.png", "x");
  outside.WriteFile("victim/keep.png", "x");
  // The link lies inside the root by name but leads out of it, so neither it nor a file reached
  // through it may be deleted.
  fs::create_directory_symlink(outside.Join("victim"), root / "escape");
  const std::string r = root.string();

  struct Case {
    std::string target;
    bool recursive;
    bool want;
  };
  // The cases share one tree and run in order, so the deletion of rel comes last. A refused target
  // gives false, not an error. A missing target gives true for a file but false with recursive,
  // and "/../tmp" is refused because it leads back to the root itself.
  const Case cases[] = {
      {"", false, false},
      {r, true, false},
      {r + "/", true, false},
      {outside.Join("victim").string(), true, false},
      {r + "/../tmp", true, false},
      {r + "/escape", true, false},
      {r + "/escape/keep.png", false, false},
      {r + "/missing.png", false, true},
      {r + "/missing-dir", true, false},
      {r + "/file.png", false, true},
      {r + "/rel", true, true},
  };
  for (const auto& c : cases) {
    Result<bool> got = removeIfWithinRoot(r, c.target, c.recursive);
    ASSERT_TRUE(got.has_value()) << c.target << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.target;
  }
  EXPECT_TRUE(fs::exists(outside.Join("victim/keep.png")));
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_FALSE(fs::exists(root / "rel"));

  // A folder with content and no recursive flag is the one case here that ends in an error instead
  // of false.
  fs::create_directories(root / "full");
  dir.WriteFile("tmp/full/x", "x");
  Result<bool> notEmpty = removeIfWithinRoot(r, r + "/full", false);
  ASSERT_FALSE(notEmpty.has_value());
  EXPECT_TRUE(notEmpty.error().Message().starts_with("cleanup path: remove target: ")) << notEmpty.error().Message();
}

TEST(ResolveContentTmpRootTest, Table) {
  struct Case {
    std::string root, file, want;
    bool found;
  };
  // For rel/sub/a.png the answer is the first part below the root, /d/tmp/rel; a file directly
  // under the root is its own entry. /d/tmpx begins with the same text as the root but is another
  // folder, so it is not found.
  const Case cases[] = {
      {"/d/tmp", "/d/tmp/rel/sub/a.png", "/d/tmp/rel", true},
      {" /d/tmp/ ", "/d/tmp/a.png", "/d/tmp/a.png", true},
      {"/d/tmp", "/d/tmp", "", false},
      {"/d/tmp", "/d/other/a.png", "", false},
      {"/d/tmp", "/d/tmpx/a.png", "", false},
      {"/d/tmp", "  ", "", false},
  };
  for (const auto& c : cases) {
    auto [dir, found] = resolveContentTmpRoot(c.root, c.file);
    EXPECT_EQ(found, c.found) << c.file;
    EXPECT_EQ(dir, c.want) << c.file;
  }
}

}  // namespace
}  // namespace pomex::guiapp
