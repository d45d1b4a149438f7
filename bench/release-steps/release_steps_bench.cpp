// The step-state call of a release with 50 screenshots in the final choice, their links, 10
// trackers and every step done: what every open page asks after each change. Also on a release of
// 5,000 files and on a Blu-ray folder of 1,000 playlists, whose files are kept between calls, on a
// release whose final choice is 30 screenshots of 10 MB each, their links kept by their digests
// (the pictures are read only when they change), and the application info the About box reads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/format.h"
#include "db/repository.h"
#include "digest/sha256.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"
#include "guiapp/fake_core_for_test.h"
#include "guiapp/release_steps_internal.h"
#include "guishared/wiring.h"
#include "api/logger.h"
#include "platform/fake/fake_shell.h"
#include "testing/bluray_disc.h"

namespace {

using namespace pomex;
namespace fs = std::filesystem;

constexpr int kScreenshots = 50;
constexpr int kManyFiles = 5000;
constexpr int kManyFilesFolders = 50;
constexpr int kManyPlaylists = 1000;
constexpr int kLargeScreenshots = 30;
constexpr size_t kLargeScreenshotBytes = 10 * 1000 * 1000;

enum class Source { kOneFile, kManyFiles, kManyPlaylists, kLargeScreenshots };
const std::vector<std::string> kTrackers = {"AITHER", "BHD", "BLU", "HDB", "LDU", "LST", "OE", "PTP", "RF", "ULCX"};

class HoldingCore : public guiapp::testing::FakeCore, public api::cachedMetadataPreviewReader {
 public:
  Result<std::optional<api::CachedMetadataPreview>> CachedMetadataPreviewOf(const Context&, std::string) override {
    return std::optional<api::CachedMetadataPreview>(api::CachedMetadataPreview{});
  }
};

json::Value trackerList() {
  json::Value v = json::Value::array();
  for (const auto& t : kTrackers) v.push_back(t);
  return v;
}

struct Fixture {
  fs::path dir;
  std::string release;
  std::shared_ptr<guiapp::App> app;

  explicit Fixture(Source source) {
    char tmpl[] = "/tmp/pomex-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    release = (dir / "Film.2019.1080p.BluRay").string();
    fs::create_directories(release);
    if (source == Source::kOneFile || source == Source::kLargeScreenshots) {
      std::ofstream(release + "/film.mkv") << "frames";
    } else if (source == Source::kManyFiles) {
      for (int i = 0; i < kManyFiles; ++i) {
        fs::path sub = fs::path(release) / Sprintf("Disc.%02d", static_cast<int64_t>(i % kManyFilesFolders));
        fs::create_directories(sub);
        std::ofstream(sub / Sprintf("part.%04d.mkv", static_cast<int64_t>(i))) << "frames";
      }
    } else {
      // A real disc, and its feature playlist copied until the disc has a thousand.
      testing::WriteTestBlurayFolder(release);
      fs::path lists = fs::path(release) / "BDMV" / "PLAYLIST";
      for (int i = 2; i < kManyPlaylists; ++i) {
        fs::copy_file(lists / "00000.mpls", lists / Sprintf("%05d.mpls", static_cast<int64_t>(i)),
                      fs::copy_options::overwrite_existing);
      }
    }
    auto repo = *db::OpenContext(Context(), (dir / "db.sqlite").string());
    (void)repo->MigrateContext(Context());
    std::vector<api::ScreenshotFinalSelection> finals;
    std::vector<api::UploadedImageLink> links;
    const bool large = source == Source::kLargeScreenshots;
    for (int i = 0; i < (large ? kLargeScreenshots : kScreenshots); ++i) {
      api::Screenshot s;
      s.SourcePath = release;
      s.ImagePath = Sprintf("%s/shot-%d.png", release, static_cast<int64_t>(i));
      s.Purpose = "final";
      std::string digest;
      if (large) {
        // Pictures of their own bytes, each with the link made for them.
        std::string bytes(kLargeScreenshotBytes, static_cast<char>('a' + i));
        std::ofstream(s.ImagePath, std::ios::binary) << bytes;
        digest = pomex::digest::SHA256Hex(bytes);
      }
      (void)repo->SaveScreenshot(Context(), s);
      finals.push_back({release, s.ImagePath, i, "final", Time::Now()});
      api::UploadedImageLink l;
      l.SourcePath = release;
      l.ImagePath = s.ImagePath;
      l.ImageDigest = digest;
      l.Host = "imgbox";
      l.UsageScope = "global";
      l.ImgURL = Sprintf("https://images.example/%d.png", static_cast<int64_t>(i));
      links.push_back(l);
    }
    (void)repo->ReplaceNormalFinalSelections(Context(), release, finals);
    (void)repo->SaveUploadedImages(Context(), release, "imgbox", links);
    guiapp::AppParts parts;
    parts.core = std::make_shared<HoldingCore>();
    parts.repo = repo;
    // FFmpeg as the program finds it, for the application info.
    parts.dvdMenuCapability = guishared::NewDVDMenuCapabilityProvider(std::make_shared<api::NopLogger>());
    app = guiapp::App::FromParts(std::move(parts));
    auto& steps = app->releaseSteps();
    auto ran = [&](const std::string& method, const json::Value& args, const json::Value& result = nullptr) {
      steps.callEnded(steps.callStarting(method, args), OkStatus(), result);
    };
    json::Value results = json::Value::array();
    for (const auto& t : kTrackers) results.push_back(json::Value{{"Tracker", t}});
    if (source == Source::kManyPlaylists) {
      const std::string bdmv = release + "/BDMV";
      (void)repo->SavePlaylistSelection(Context(), bdmv, {"00000.mpls"}, false);
      ran("SavePlaylistSelection", json::Value::array({bdmv, json::Value::array({"00000.mpls"}), false}));
    }
    ran("FetchMetadata", json::Value::array({release, "", nullptr, nullptr, trackerList()}));
    ran("SaveFinalScreenshotSelections", json::Value::array({release, nullptr, nullptr, json::Value::array()}));
    ran("UploadImages", json::Value::array({release, nullptr, nullptr, trackerList(), "imgbox", json::Value::array()}));
    ran("FetchDescriptionBuilder", json::Value::array({release, nullptr, nullptr, trackerList()}));
    ran("CheckDupes", json::Value::array({release, nullptr, nullptr, trackerList()}), json::Value{{"Results", results}});
    ran("FetchTrackerDryRun", json::Value::array({release, nullptr, nullptr, trackerList()}));
  }
  ~Fixture() {
    app->shutdown(Context());
    app.reset();
    fs::remove_all(dir);
  }
};

void BM_ReleaseSteps(benchmark::State& state, Source source) {
  Fixture f(source);
  auto& steps = f.app->releaseSteps();
  auto first = steps.GetReleaseSteps(f.release, {}, {}, kTrackers);
  if (!first) {
    state.SkipWithError(first.error().Message().c_str());
    return;
  }
  // Every result stands on the inputs of now: the call reads and compares every key. (Whether the
  // next step would take each result is another matter, read the same way.)
  for (const auto& s : first->Steps) {
    if (s.State == "stale" || s.State == "running") {
      state.SkipWithError(("step " + s.Step + " reads " + s.State + ": " + s.Note).c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto answer = steps.GetReleaseSteps(f.release, {}, {}, kTrackers);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK_CAPTURE(BM_ReleaseSteps, one_file, Source::kOneFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReleaseSteps, files_5000, Source::kManyFiles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReleaseSteps, playlists_1000, Source::kManyPlaylists)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReleaseSteps, screenshots_30x10MB, Source::kLargeScreenshots)->Unit(benchmark::kMillisecond);

// The About box's call, warm: FFmpeg's capability was read by the first call (timed apart, as
// "first_call_ms").
void BM_ApplicationInfo(benchmark::State& state) {
  Fixture f(Source::kOneFile);
  auto shell = std::make_shared<platform::fake::FakeShell>();
  f.app->Attach(shell);
  std::string out;
  auto t0 = std::chrono::steady_clock::now();
  if (Status st = shell->Call("GetApplicationInfo", "[]", out); !st) {
    state.SkipWithError(st.error().Message().c_str());
    return;
  }
  state.counters["first_call_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (auto _ : state) {
    (void)shell->Call("GetApplicationInfo", "[]", out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ApplicationInfo)->Unit(benchmark::kMillisecond);

}  // namespace
