// Saving and loading settings that hold 30 secrets, and sealing them for the settings screen. A
// value's key costs an Argon2id derivation (19 MiB, 2 passes) the first time the process meets its
// salt and nothing after; an unchanged value keeps its envelope. The "Cold" runs forget that work
// on every iteration, as a fresh process would.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "authmaterial/authmaterial.h"
#include "config/persistence.h"
#include "config/secrets.h"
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
    // Sites that log in otherwise drop an API key when stored: the secrets go to 30 that keep it.
    for (auto& [id, entry] : cfg.Trackers.Trackers) entry.APIKey = "secret-key-" + id;
    (void)pomex::config::SaveToDatabase(pomex::Context(), &cfg, repo.get());
    auto back = pomex::config::LoadFromDatabase(pomex::Context(), repo.get());
    int n = 0;
    for (auto& [id, entry] : cfg.Trackers.Trackers) {
      const bool kept = back && !back->Trackers.Trackers[id].APIKey.empty();
      if (!kept || n == kSecrets) entry.APIKey.clear();
      n += kept && !entry.APIKey.empty() ? 1 : 0;
    }
    (void)pomex::config::SaveToDatabase(pomex::Context(), &cfg, repo.get());
    pomex::config::ForgetSealingWork();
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

// The first save of 30 new secrets: every value gets its salt and its key.
void BM_SaveSettingsCold(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    pomex::config::ForgetSealingWork();
    state.ResumeTiming();
    auto st = pomex::config::SaveToDatabase(pomex::Context(), &f.cfg, f.repo.get());
    if (!st) state.SkipWithError(st.error().Message().c_str());
  }
}
BENCHMARK(BM_SaveSettingsCold)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_LoadSettingsCold(benchmark::State& state) {
  Fixture f;
  (void)pomex::config::SaveToDatabase(pomex::Context(), &f.cfg, f.repo.get());
  for (auto _ : state) {
    pomex::config::ForgetSealingWork();
    auto r = pomex::config::LoadFromDatabase(pomex::Context(), f.repo.get());
    if (!r) state.SkipWithError(r.error().Message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_LoadSettingsCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the settings screen's read costs once the settings are loaded: every value sealed again.
void BM_SealForTheSettingsScreen(benchmark::State& state) {
  Fixture f;
  (void)pomex::config::SaveToDatabase(pomex::Context(), &f.cfg, f.repo.get());
  auto loaded = pomex::config::LoadFromDatabase(pomex::Context(), f.repo.get());
  if (!loaded) return state.SkipWithError(loaded.error().Message().c_str());
  for (auto _ : state) {
    auto sealed = pomex::config::EncryptConfigSecrets(&*loaded);
    if (!sealed) state.SkipWithError(sealed.error().Message().c_str());
    benchmark::DoNotOptimize(sealed);
  }
}
BENCHMARK(BM_SealForTheSettingsScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
