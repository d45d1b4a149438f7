// The read calls a page makes while the torrent client takes connections and never answers: the
// history, a release's overview and its steps answer from what is stored, and the client reader
// waits on the client alone.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "db/repository.h"
#include "db/upload_clients.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"
#include "guiapp/fake_core_for_test.h"
#include "platform/fake/fake_shell.h"
#include "testing/fake_server.h"

namespace {

using namespace pomex;
namespace fs = std::filesystem;

// The fixture stores its rows under this path and the calls ask for it. It is pasted into the JSON
// arguments unescaped, so it must hold no quote or backslash.
constexpr const char* kRelease = "/media/Film.2019.1080p.BluRay";

// One app over a database in a fresh folder, with a fake torrent client whose handler blocks on cv
// until closing is set under mu. The destructor has to release that handler before it stops
// anything.
struct Fixture {
  fs::path dir;
  testing::FakeServer client;
  std::mutex mu;
  std::condition_variable cv;
  bool closing = false;
  std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
  std::shared_ptr<guiapp::App> app;

  Fixture() {
    char tmpl[] = "/tmp/pomex-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    // Takes the request and answers only when the bench ends.
    client.Handle("GET", "/api/v2/torrents/info", [this](const testing::RecordedRequest&) {
      std::unique_lock lock(mu);
      // The predicate is tested before the first wait, so a request that comes in after closing
      // was set gets its answer at once.
      cv.wait(lock, [this] { return closing; });
      return testing::FakeResponse::JSON("[]");
    });
    auto repo = *db::OpenContext(Context(), (dir / "db.sqlite").string());
    (void)repo->MigrateContext(Context());
    api::FileMetadata m;
    m.Path = kRelease;
    m.Title = "Film";
    (void)repo->Save(Context(), m);
    for (const char* t : {"AITHER", "BLU", "LDU"}) {
      auto id = repo->CreateUploadRecord(Context(), {t, "uploaded", Time::Now(), kRelease, false, ""});
      api::ClientInjection answer;
      answer.Client = "qb";
      answer.State = "seeding";
      answer.ClientState = "stalledUP";
      // Forty repeats of one hex digit have the length of a SHA-1 info hash. AITHER gets a, BLU
      // gets b and LDU falls through to c, so no two uploads share a torrent.
      answer.Hash = std::string(40, t[0] == 'A' ? 'a' : t[0] == 'B' ? 'b' : 'c');
      if (id) (void)db::SaveUploadRecordClients(Context(), *repo, *id, {answer});
    }
    guiapp::AppParts parts;
    parts.cfg.MainSettings.DBPath = (dir / "db.sqlite").string();
    parts.cfg.TorrentClients["qb"].Type = "qbit";
    // Points the configured client at the fake server, so that a query to it ends up in the
    // blocked handler.
    parts.cfg.TorrentClients["qb"].JynProxyURL = client.BaseURL();
    parts.core = std::make_shared<guiapp::testing::FakeCore>();
    parts.repo = repo;
    app = guiapp::App::FromParts(std::move(parts));
    app->Attach(shell);
    app->startup(Context::Background());
  }
  // The order matters: closing wakes the blocked handler first, then the app shuts down and is
  // dropped, then the server stops. The folder goes last because the app's database lies in it.
  ~Fixture() {
    {
      std::lock_guard lock(mu);
      closing = true;
      cv.notify_all();
    }
    app->shutdown(Context());
    app.reset();
    client.Stop();
    fs::remove_all(dir);
  }
};

// Sends one bridge method with its JSON argument array per iteration. A failing call skips the
// benchmark, so an error is not reported as a fast read.
void BM_ReadWhileTheClientHangs(benchmark::State& state, const char* method, std::string args) {
  Fixture f;
  std::string out;
  // The first read sets the reader on the client, which holds it from there.
  (void)f.shell->Call("GetHistoryOverview", std::string("[\"") + kRelease + "\"]", out);
  for (auto _ : state) {
    Status st = f.shell->Call(method, args, out);
    if (!st) {
      state.SkipWithError(st.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_ReadWhileTheClientHangs, list_history, "ListHistory", "[]")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWhileTheClientHangs, history_overview, "GetHistoryOverview",
                  std::string("[\"") + kRelease + "\"]")
    ->Unit(benchmark::kMillisecond);
// The tracker list names the same three trackers the fixture stored uploads for.
BENCHMARK_CAPTURE(BM_ReadWhileTheClientHangs, release_steps, "GetReleaseSteps",
                  std::string("[\"") + kRelease + "\", {}, {}, [\"AITHER\", \"BLU\", \"LDU\"]]")
    ->Unit(benchmark::kMillisecond);

}  // namespace
