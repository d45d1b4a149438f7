/*
 * Applies a change to one tracker's stored settings, either through a writer the program installed
 * or through a built-in load, change and save against the database. The installed writer is state
 * shared by the whole process: it is set and copied under one mutex and called after that mutex is
 * released. Failures before the save carry a step that a caller can test for, while their text
 * stays that of the cause.
 */
#include "trackers/settings_writer.h"

#include <mutex>
#include <string>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "api/logger.h"
#include "config/persistence.h"
#include "configstore/configstore.h"
#include "db/repository.h"

namespace pomex::trackers {

const Error ErrStoredSettingsOpen = errors::New("open db");
const Error ErrStoredSettingsLoad = errors::New("load config");

namespace {

class stepError final : public ErrorNode {
 public:
  stepError(Error step, Error cause) : step_(std::move(step)), cause_(std::move(cause)) {}
  std::string Message() const override { return cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }
  // Answers for the step alone; the cause is offered through Unwrap, so both stay reachable from
  // one error.
  bool Is(const Error& target) const override { return target == step_; }

 private:
  Error step_;
  Error cause_;
};

std::mutex& writerMu() {
  static std::mutex mu;
  return mu;
}

TrackerSettingsWriter& installed() {
  static TrackerSettingsWriter writer;
  return writer;
}

// Load, change, save: the fallback when no program writer is installed.
Status builtInWriter(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                     const TrackerSettingsChange& change) {
  // Held from the load to the save: two threads that both loaded the old settings would otherwise
  // each save their own copy, and the later save would drop the earlier change.
  static std::mutex saveMu;
  std::lock_guard lock(saveMu);
  auto repo = db::OpenWithLoggerContext(ctx, dbPath, std::make_shared<api::NopLogger>());
  if (!repo) return Unexpected(StoredSettingsStepError(ErrStoredSettingsOpen, repo.error()));
  // A failed migration is marked with the same step as a failed open.
  if (auto st = (*repo)->MigrateContext(ctx); !st)
    return Unexpected(StoredSettingsStepError(ErrStoredSettingsOpen, st.error()));
  auto loaded = config::LoadFromDatabaseWithDefaultBackfill(ctx, repo->get());
  if (!loaded) return Unexpected(StoredSettingsStepError(ErrStoredSettingsLoad, loaded.error()));
  ApplyTrackerSettingsChange(loaded->first, tracker, change);
  return configstore::SaveToRepository(ctx, &loaded->first, repo->get(), dbPath);
}

}  // namespace

Error StoredSettingsStepError(const Error& step, Error cause) {
  return errors::Make<stepError>(step, std::move(cause));
}

void SetTrackerSettingsWriter(TrackerSettingsWriter writer) {
  std::lock_guard lock(writerMu());
  installed() = std::move(writer);
}

std::string ApplyTrackerSettingsChange(config::Config& cfg, std::string_view tracker,
                                       const TrackerSettingsChange& change) {
  const std::string id = NormalizeTrackerID(tracker);
  std::string key = id;
  for (const auto& [k, v] : cfg.Trackers.Trackers) {
    if (NormalizeTrackerID(k) == id) {
      // The first matching key wins and keeps its spelling; with no match, key stays the
      // normalized id and the indexing below creates the entry under it.
      key = k;
      break;
    }
  }
  change(cfg.Trackers.Trackers[key]);
  return key;
}

Status UpdateStoredTrackerSettings(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                                   const TrackerSettingsChange& change) {
  TrackerSettingsWriter writer;
  {
    // Copied out so the mutex is free during the call: a writer that itself calls
    // SetTrackerSettingsWriter would otherwise lock it twice.
    std::lock_guard lock(writerMu());
    writer = installed();
  }
  if (writer) return writer(ctx, dbPath, tracker, change);
  return builtInWriter(ctx, dbPath, tracker, change);
}

}  // namespace pomex::trackers
