// Saving and loading settings that hold 30 secrets: each sealed or opened value runs its own
// Argon2id derivation (19 MiB, 2 passes), which dominates; the derivations run side by side on
// up to 8 workers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "authmaterial/authmaterial.h"
#include "config/persistence.h"
#include "config/tracker_defaults.h"
#include "db/repository.h"

namespace {

constexpr int kSecrets = 30;

struct Fixture {
  std::filesystem::path dir;
  std::string db;
  std::shared_ptr<pomex::db::SQLiteRepository> repo;
  pomex::config::Config cfg;

  Fixture() {
    char tmpl[] = "/tmp/pomex-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    db = (dir / "db.sqlite").string();
    (void)pomex::authmaterial::BootstrapAuthFile(db, "bench", "a long enough password");
    repo = *pomex::db::OpenContext(pomex::Context(), db);
    (void)repo->MigrateContext(pomex::Context());
    cfg = *pomex::config::LoadEmbeddedDefaultConfig();
    cfg.MainSettings.DBPath = db;
    int n = 0;
    for (auto& [id, entry] : cfg.Trackers.Trackers) {
      if (n == kSecrets) break;
      entry.APIKey = "secret-key-" + std::to_string(n++);
    }
  }
  ~Fixture() {
    (void)repo->Close();
    std::filesystem::remove_all(dir);
  }
};

void BM_SaveSettings(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto st = pomex::config::SaveToDatabase(pomex::Context(), &f.cfg, f.repo.get());
    if (!st) state.SkipWithError(st.error().Message().c_str());
  }
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSettings(benchmark::State& state) {
  Fixture f;
  (void)pomex::config::SaveToDatabase(pomex::Context(), &f.cfg, f.repo.get());
  for (auto _ : state) {
    auto r = pomex::config::LoadFromDatabase(pomex::Context(), f.repo.get());
    if (!r) state.SkipWithError(r.error().Message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
