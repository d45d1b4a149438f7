// What the release steps pay for a release's source: a read from what was kept, a walk at every
// call once a source is past its watches, and the wait of an open page for a change no watch sees.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "base/format.h"
#include "guiapp/source_facts.h"
#include "guiapp/source_facts_follower.h"

namespace {

using namespace pomex;
namespace fs = std::filesystem;
using guiapp::internal::SourceFacts;
using guiapp::internal::SourceFollower;

constexpr int kManyFiles = 5000;
constexpr int kManyFilesFolders = 50;
constexpr int kHugeTop = 30, kHugeEach = 1000;

struct Dir {
  fs::path path;
  Dir() {
    char tmpl[] = "/tmp/pomex-bench-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Dir() { fs::remove_all(path); }
};

void Write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::trunc) << text;
}

// A release of 5,000 files in 50 folders, read again and again with nothing changed.
void BM_KeptSource(benchmark::State& state) {
  Dir dir;
  const fs::path release = dir.path / "Show";
  for (int i = 0; i < kManyFiles; ++i) {
    Write(release / Sprintf("Disc.%02d", static_cast<int64_t>(i % kManyFilesFolders)) /
              Sprintf("part.%04d.mkv", static_cast<int64_t>(i)),
          "frames");
  }
  SourceFacts facts;
  (void)facts.factsOf(Context::Background(), release.string());
  for (auto _ : state) benchmark::DoNotOptimize(facts.factsOf(Context::Background(), release.string()));
  state.counters["walks"] = static_cast<double>(facts.walks());
}
BENCHMARK(BM_KeptSource)->Unit(benchmark::kMicrosecond);

// A folder link into 30,000 folders: past its watches, walked at every call.
void BM_SourcePastItsWatches(benchmark::State& state) {
  Dir dir;
  const fs::path release = dir.path / "Film";
  Write(release / "film.mkv", "frames");
  for (int t = 0; t < kHugeTop; ++t) {
    const std::string top = (dir.path / "library" / Sprintf("t%02d", static_cast<int64_t>(t))).string();
    fs::create_directories(top);
    for (int i = 0; i < kHugeEach; ++i) ::mkdir(Sprintf("%s/f%04d", top, static_cast<int64_t>(i)).c_str(), 0755);
  }
  fs::create_directory_symlink(dir.path / "library", release / "Library");
  SourceFacts facts;
  for (auto _ : state) benchmark::DoNotOptimize(facts.factsOf(Context::Background(), release.string()));
  state.counters["watches"] = static_cast<double>(facts.watchesHeld());
}
BENCHMARK(BM_SourcePastItsWatches)->Unit(benchmark::kMillisecond)->Iterations(5);

// From a rewrite through a hard link outside the release to the follower telling of it, at the
// program's own pace.
void BM_ToldOfARewriteNoWatchSees(benchmark::State& state) {
  Dir dir;
  const fs::path release = dir.path / "Film";
  const fs::path seeding = dir.path / "seeding" / "film.mkv";
  Write(release / "film.mkv", "frames");
  fs::create_directories(seeding.parent_path());
  fs::create_hard_link(release / "film.mkv", seeding);
  SourceFacts facts;
  std::mutex mu;
  std::condition_variable cv;
  int told = 0;
  SourceFollower follower(facts, [&](const std::string&) {
    std::lock_guard lock(mu);
    ++told;
    cv.notify_all();
  });
  follower.shown(release.string(), facts.factsOf(Context::Background(), release.string()).key);
  int round = 0;
  for (auto _ : state) {
    std::ofstream(seeding, std::ios::app) << "more";
    ++round;
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::minutes(1), [&] { return told >= round; });
  }
}
BENCHMARK(BM_ToldOfARewriteNoWatchSees)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
