/*
 * Drives the DVD menu service end to end with a scripted FFmpeg runner and a scripted capture
 * engine, while the SQLite repository and the files on disk are real. The fixture owns the
 * temporary folder, the database and the canned engine result, and hands the service callbacks
 * that read the fixture's fields at call time. A test can therefore change the FFmpeg answer or
 * the engine error and see the effect on its next call. Later tests exercise the free functions
 * for path resolution and probe error parsing directly.
 */
#include "services/dvdmenus/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "api/progress.h"
#include "db/repository.h"
#include "paths/release.h"
#include "testing/temp_dir.h"

namespace pomex::services::dvdmenus {
namespace {

namespace fs = std::filesystem;
namespace engine = dvdvideo::engine;
namespace render = dvdvideo::render;

// Answers probes from a script; counts the runs.
class probeRunner : public render::Runner {
 public:
  // Selects which option listing Run returns; set it before the first probe, since the service
  // caches a probe per executable.
  bool dvdvideo = true;
  int runs = 0;
  std::pair<render::Output, Error> Run(const Context&, const std::string&, const std::vector<std::string>& args,
                                       int64_t, const std::string*) override {
    // Counts processes rather than probes: one full probe costs two runs, one for the version and
    // one for the options.
    ++runs;
    if (args.size() > 1 && args[1] == "-version") return {render::Output{"ffmpeg version 7.1\n", ""}, Error()};
    if (dvdvideo) return {render::Output{"dvdvideo -menu -menu_lu -menu_vts -pgc -pg", ""}, Error()};
    // Leaves out -menu_lu and -pg. The listing still contains -pgc, so a plain substring search
    // would wrongly find -pg; options have to be matched as whole words.
    return {render::Output{"dvdvideo -menu -menu_vts -pgc", ""}, Error()};
  }
};

// Four bytes per pixel, all 128, alpha included; a 16 by 8 image holds 512 bytes.
imaging::RGBAImage grey(int64_t w, int64_t h) { return imaging::RGBAImage{w, h, std::vector<uint8_t>(w * h * 4, 128)}; }

// The member order matters: dir comes first because the path initializers below use it, and it is
// destroyed last, after the repository. The service's callbacks point into this object, so it must
// outlive the service and stay where it is.
struct fixture {
  pomex::testing::TempDir dir;
  std::string tmpRoot = (dir.Path() / "tmp").string();
  std::string release = (dir.Path() / "Disc.2020").string();
  std::string exe = (dir.Path() / "ffmpeg").string();
  std::shared_ptr<db::SQLiteRepository> repo;
  std::shared_ptr<probeRunner> runner = std::make_shared<probeRunner>();
  std::vector<engine::Options> engineCalls;
  engine::Result engineResult;
  Error engineErr;

  fixture() {
    fs::create_directories(fs::path(release) / "VIDEO_TS");
    dir.WriteFile("ffmpeg", "#!/bin/sh\n", 0755);
    auto opened = db::OpenContext(Context::Background(), (dir.Path() / "db.sqlite").string());
    EXPECT_TRUE(opened) << opened.error().Message();
    repo = *opened;
    EXPECT_TRUE(repo->MigrateContext(Context::Background()));
    engineResult.Inventoried = 3;
    engineResult.Complete = true;
    for (int i = 0; i < 3; ++i) {
      engine::Capture c;
      // Two reachable menus and one structural one, so a capture has exactly one image that calls
      // for a discovery warning.
      c.Discovery = i == 2 ? "structural" : "reachable";
      c.Image = grey(16, 8);
      engineResult.Captures.push_back(c);
    }
  }
  // Closes the database before the members go, while the folder that holds its file still exists.
  ~fixture() {
    if (repo) (void)repo->Close();
  }
  std::shared_ptr<Service> service() {
    Dependencies d;
    d.tmpRoot = tmpRoot;
    d.repo = repo;
    // The same repository object plays both roles, so screenshot records and lifecycle changes
    // land in one database.
    d.lifecycle = repo;
    d.runner = runner;
    d.resolveExecutable = [this]() -> Result<std::string> { return exe; };
    d.captureDirectory = [this](const Context&, const std::string&, render::Runner*, const std::string&,
                                engine::Options o) {
      // Records the options before answering, so tests can check what the service asked of the
      // engine, even for a call that returns an error.
      engineCalls.push_back(o);
      return std::pair<engine::Result, Error>{engineResult, engineErr};
    };
    return std::make_shared<Service>(std::move(d));
  }
  api::PreparedMetadata meta() const {
    api::PreparedMetadata m;
    m.SourcePath = release;
    // Padded and in lower case on purpose: captures with this value must still be accepted as DVD.
    m.DiscType = " dvd ";
    return m;
  }
};

TEST(DVDMenuServiceTest, CaptureWritesFilesAndRecords) {
  fixture f;
  auto svc = f.service();
  std::vector<api::DVDMenuProgressUpdate> progress;
  Context ctx = api::WithDVDMenuProgressReporter(
      Context::Background(), [&progress](const api::DVDMenuProgressUpdate& u) { progress.push_back(u); });
  auto r = svc->Capture(ctx, f.meta(), 6);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Images.size(), 3u);
  std::string stamp;
  for (size_t i = 0; i < 3; ++i) {
    const std::string& p = r->Images[i].ScreenshotImage.Path;
    std::string name = fs::path(p).filename().string();
    // File names count from 01 while the stored Index counts from 0, so the first image is
    // "Disc.2020-dvd-menu-01-" with Index 0.
    EXPECT_TRUE(name.starts_with(Sprintf("Disc.2020-dvd-menu-%02d-", int64_t(i + 1)))) << name;
    // Takes what follows the last dash, which is the time stamp plus the extension.
    std::string s = name.substr(name.rfind('-') + 1);
    if (i == 0) stamp = s;
    EXPECT_EQ(s, stamp);  // one time for the batch
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask keeps only the permission bits; the files must be readable and writable by their
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(r->Images[i].ScreenshotImage.Index, int64_t(i));
  }
  ASSERT_EQ(r->Warnings.size(), 1u);
  EXPECT_EQ(r->Warnings[0].Code, "structural_discovery");
  EXPECT_TRUE(r->Engine.FFmpegDVDVideo);
  EXPECT_EQ(r->Engine.EngineVersion, "phase0a-1");
  ASSERT_EQ(f.engineCalls.size(), 1u);
  EXPECT_EQ(f.engineCalls[0].Traversal.MaxItems, 6);
  EXPECT_TRUE(f.engineCalls[0].Deinterlace);
  EXPECT_FALSE(f.engineCalls[0].SectorFallback);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().Phase, "preflight");
  EXPECT_EQ(progress.back().Phase, "complete");
  EXPECT_EQ(progress.back().CapturedCount, 3);

  auto shots = f.repo->ListScreenshotsByPath(Context::Background(), f.release);
  ASSERT_TRUE(shots);
  ASSERT_EQ(shots->size(), 3u);
  auto list = svc->List(Context::Background(), f.meta());
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_EQ(list->size(), 3u);

  // The next capture replaces them; the old files go.
  auto again = svc->Capture(Context::Background(), f.meta(), 6);
  ASSERT_TRUE(again);
  // This also needs the second batch to use new names: a reused name would still exist here.
  for (const auto& old : r->Images) EXPECT_FALSE(fs::exists(old.ScreenshotImage.Path));
  // One probe for both captures: the executable did not change.
  EXPECT_EQ(f.runner->runs, 2);
}

TEST(DVDMenuServiceTest, Refusals) {
  fixture f;
  auto svc = f.service();
  api::PreparedMetadata bd = f.meta();
  bd.DiscType = "BDMV";
  // The path is empty and the limit is 0 as well, yet the error names the disc type, so that check
  // has to come before the other two.
  bd.SourcePath = "";
  auto r = svc->Capture(Context::Background(), bd, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "DVD menus: source is not a DVD");
  // The values just outside the accepted range of 1 to 32.
  for (int64_t bad : {int64_t(0), int64_t(33)}) {
    auto b = svc->Capture(Context::Background(), f.meta(), bad);
    ASSERT_FALSE(b);
    EXPECT_TRUE(errors::Is(b.error(), ErrInvalidInput));
    const auto* carried = errors::As<Service::CaptureError>(b.error());
    ASSERT_NE(carried, nullptr);
    // The refused limit is reported back as given, not clamped. The pointer refers into the error,
    // so b has to stay alive while it is used.
    EXPECT_EQ(carried->result().MaxItems, bad);
    EXPECT_EQ(carried->result().SourcePath, f.release);
  }
  EXPECT_TRUE(svc->Capture(Context::Background(), f.meta(), 32));
  // The service already exists; its engine callback reads this field on the next call.
  f.engineErr = errors::New("DVD menu capture failed: menu discovery");
  auto e = svc->Capture(Context::Background(), f.meta(), 1);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "DVD menus: DVD menu capture failed: menu discovery");
}

TEST(DVDMenuServiceTest, MissingDemuxerRendersFromSectors) {
  fixture f;
  f.runner->dvdvideo = false;
  auto svc = f.service();
  auto cap = svc->Capability(Context::Background());
  // Capability reports the missing demuxer as an error, while Capture below succeeds with the same
  // FFmpeg by taking the sector path.
  ASSERT_FALSE(cap);
  EXPECT_TRUE(errors::Is(cap.error(), render::ErrMissingCapability));
  EXPECT_EQ(cap.error().Message(),
            "DVD menus: FFmpeg capability: FFmpeg lacks required DVD menu capability: missing -menu_lu, -pg");
  // The FFmpeg is there and renders the menus: its version is known all the same.
  const auto* carried = errors::As<api::DVDMenuCapabilityError>(cap.error());
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->Info.FFmpegVersion, "ffmpeg version 7.1");
  EXPECT_EQ(carried->Info.Renderer, "sectors");
  auto r = svc->Capture(Context::Background(), f.meta(), 6);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->Engine.FFmpegDVDVideo);
  EXPECT_EQ(r->Engine.FFmpegVersion, "ffmpeg version 7.1");
  EXPECT_EQ(r->Engine.MissingFFmpegOptions, (std::vector<std::string>{"-menu_lu", "-pg"}));
  ASSERT_EQ(f.engineCalls.size(), 1u);
  EXPECT_TRUE(f.engineCalls[0].SectorFallback);
}

TEST(DVDMenuServiceTest, VideoTSResolution) {
  pomex::testing::TempDir dir;
  fs::create_directories(dir.Path() / "a" / "video_ts");
  EXPECT_EQ(*resolveVideoTSDirectory((dir.Path() / "a" / "video_ts").string()),
            fs::canonical(dir.Path() / "a" / "video_ts").string());
  // Given the parent folder, the lookup ignores letter case but keeps the spelling found on disk.
  // The parent is made canonical because the temporary path may itself contain links.
  EXPECT_EQ(*resolveVideoTSDirectory((dir.Path() / "a").string()),
            (fs::canonical(dir.Path() / "a") / "video_ts").string());
  fs::create_directories(dir.Path() / "b");
  fs::create_directories(dir.Path() / "real");
  // The link leads to a real directory, so a check that follows links would accept it.
  fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "b" / "VIDEO_TS");
  EXPECT_EQ(resolveVideoTSDirectory((dir.Path() / "b").string()).error().Message(),
            "DVD menus: VIDEO_TS is not a direct directory");
  fs::create_directories(dir.Path() / "c");
  EXPECT_EQ(resolveVideoTSDirectory((dir.Path() / "c").string()).error().Message(),
            "DVD menus: VIDEO_TS directory not found");
  // Compared for equality, so blank input must yield the plain error without the usual "DVD menus:
  // " prefix.
  EXPECT_EQ(resolveVideoTSDirectory("  ").error(), ErrInvalidInput);
  // A disc image is named as one, in any letter case; another file is no folder.
  for (const char* name : {"FILM.iso", "film.ISO"}) {
    // The unnamed stream closes at the end of this statement, so the file is complete before it is
    // resolved.
    std::ofstream(dir.Path() / name) << "image";
    EXPECT_EQ(resolveVideoTSDirectory((dir.Path() / name).string()).error().Message(),
              Sprintf("DVD menus: %s is a disc image, and the menu capture reads only a VIDEO_TS folder: copy the "
                      "image's VIDEO_TS folder out and choose that folder to capture its menus",
                      name));
  }
  std::ofstream(dir.Path() / "notes.txt") << "text";
  EXPECT_EQ(resolveVideoTSDirectory((dir.Path() / "notes.txt").string()).error().Message(),
            "DVD menus: DVD source is not a directory");
}

TEST(DVDMenuServiceTest, DeleteStaysInsideTheReleaseFolder) {
  fixture f;
  auto svc = f.service();
  auto r = svc->Capture(Context::Background(), f.meta(), 6);
  ASSERT_TRUE(r);
  std::string folder = fs::path(r->Images[0].ScreenshotImage.Path).parent_path().string();
  // The text starts with the managed folder but the path leads out of it, so comparing prefixes
  // without resolving ".." would let it through.
  EXPECT_EQ(svc->Delete(Context::Background(), f.meta(), folder + "/../x.png").error().Message(),
            "DVD menus: image is outside the managed release directory");
  // The folder itself is no child of the folder and is refused too.
  EXPECT_EQ(svc->Delete(Context::Background(), f.meta(), folder).error().Message(),
            "DVD menus: image is outside the managed release directory");
  // A file already gone still loses its records.
  std::string gone = r->Images[1].ScreenshotImage.Path;
  fs::remove(gone);
  ASSERT_TRUE(svc->Delete(Context::Background(), f.meta(), gone));
  std::string kept = r->Images[0].ScreenshotImage.Path;
  ASSERT_TRUE(svc->Delete(Context::Background(), f.meta(), kept));
  EXPECT_FALSE(fs::exists(kept));
  auto list = svc->List(Context::Background(), f.meta());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  // The remaining image was captured with Index 2; with the two before it gone it is listed as 0,
  // so the indexes stay without gaps.
  EXPECT_EQ((*list)[0].Index, 0);
}

TEST(DVDMenuServiceTest, FailedRemovalRollsBack) {
  fixture f;
  // Built by hand because the fixture's service leaves removeFile empty, which selects the file
  // system's own remove.
  Dependencies d;
  d.tmpRoot = f.tmpRoot;
  d.repo = f.repo;
  d.lifecycle = f.repo;
  d.runner = f.runner;
  d.resolveExecutable = [&f]() -> Result<std::string> { return f.exe; };
  d.captureDirectory = [&f](const Context&, const std::string&, render::Runner*, const std::string&, engine::Options) {
    return std::pair<engine::Result, Error>{f.engineResult, Error()};
  };
  d.removeFile = [](const std::string&) -> Status { return Unexpected(errors::New("busy")); };
  Service svc(std::move(d));
  auto r = svc.Capture(Context::Background(), f.meta(), 6);
  ASSERT_TRUE(r);
  std::string path = r->Images[0].ScreenshotImage.Path;
  Status st = svc.Delete(Context::Background(), f.meta(), path);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "DVD menus: remove staged local image; deletion rolled back: busy");
  // A rollback has two halves: the file must be back under its original path, and all three
  // records must still be listed.
  EXPECT_TRUE(fs::exists(path));
  auto list = svc.List(Context::Background(), f.meta());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 3u);
}

TEST(DVDMenuServiceTest, MissingOptionsFromTheProbeError) {
  // The options are read from the message text after "missing", split at the commas, so this
  // parser depends on the wording of the probe error.
  EXPECT_EQ(missingFFmpegOptions(errors::New("FFmpeg lacks required DVD menu capability: missing -menu_lu, -pg")),
            (std::vector<std::string>{"-menu_lu", "-pg"}));
  EXPECT_TRUE(missingFFmpegOptions(errors::New("no list")).empty());
}

}  // namespace
}  // namespace pomex::services::dvdmenus
