// Run cores: the options of one run, the upload options built from the settings, and the
// builders that give every background job and dry run a core of its own over the shared
// repository.
#include "guiapp/run_cores_internal.h"

#include <set>

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"
#include "guishared/runtime.h"
#include "logging/level.h"

namespace pomex::guiapp::internal {

api::UploadOptions buildBaseUploadOptions(const config::Config& cfg) {
  api::UploadOptions o;
  o.Screens = cfg.ScreenshotHandling.Screens;
  o.SkipAutoTorrent = cfg.Metadata.SkipAutoTorrent;
  o.OnlyID = cfg.Metadata.OnlyID;
  o.KeepImages = cfg.Metadata.KeepImages;
  return o;
}

api::UploadOptions buildRunUploadOptions(const config::Config& cfg, const runOptions& run) {
  api::UploadOptions o = buildBaseUploadOptions(cfg);
  o.Debug = run.Debug;
  // A request carries no dry-run flag of its own: debug sets both fields, so a debug run is always
  // a dry run and a normal run never is.
  o.DryRun = run.Debug;
  o.NoSeed = run.NoSeed;
  o.RunLogLevel = run.RunLogLevel;
  return o;
}

// The returned builder shares ownership of repo, so it can be kept and called for as long as its
// holder likes. A null repo is accepted here and only answered as an error when a run asks for its
// core.
RunCoreBuilder newRunCoreBuilder(std::shared_ptr<db::SQLiteRepository> repo) {
  return [repo](const appRuntimeSnapshot& snap) -> Result<RunCore> {
    if (!repo) return Unexpected(errConfigRepoNotInitialized());
    // The snapshot's level is already the run's (see buildRunCoreFromSnapshot).
    Result<guishared::CoreRuntime> built = guishared::BuildRunCore(repo, snap.cfg, snap.cfg.Logging.Level);
    if (!built) return Unexpected(wrapGUIError(built.error()));
    return RunCore{std::move(built->core), std::move(built->logger)};
  };
}

RuntimeBuilder newRuntimeBuilder() {
  return
      [](const Context& ctx, std::shared_ptr<db::SQLiteRepository> repo, const config::Config& cfg) -> Result<RunCore> {
        // An error from the runtime build goes back as it is, where the run-core builder above
        // passes its own through wrapGUIError.
        POMEX_ASSIGN_OR_RETURN(guishared::CoreRuntime built, guishared::BuildRuntime(ctx, std::move(repo), cfg));
        return RunCore{std::move(built.core), std::move(built.logger)};
      };
}

std::vector<std::string> normalizeTrackerList(const std::vector<std::string>& trackers) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& t : trackers) {
    std::string trimmed(strings::TrimSpace(t));
    // The upper-case form is only the key for spotting repeats; the trimmed spelling is what goes
    // out. For example {" ptp ", "", "PTP", "BLU"} gives {"ptp", "BLU"}, in the order sent.
    if (trimmed.empty() || !seen.insert(strings::ToUpper(trimmed)).second) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

}  // namespace pomex::guiapp::internal

namespace pomex::guiapp {

// A blank level is no error: it leaves RunLogLevel empty, which lets the debug flag or the
// settings decide later. A level that does not parse refuses the run.
Result<internal::runOptions> internal::AppRuntime::buildRunOptions(bool debug, bool noSeed,
                                                                   std::string_view runLogLevel) const {
  internal::runOptions run{debug, noSeed, ""};
  if (strings::TrimSpace(runLogLevel).empty()) return run;
  Result<std::string> level = api::ParseLogLevel(runLogLevel);
  if (!level) return Unexpected(internal::wrapGUIError(level.error()));
  run.RunLogLevel = *level;
  return run;
}

// Uses the snapshot's configured level untouched, for jobs whose request carries no run options.
Result<RunCore> internal::AppRuntime::buildRunCore(const internal::appRuntimeSnapshot& snap) const {
  if (!buildRunCore_) return Unexpected(errors::New("run core unavailable"));
  Result<RunCore> built = buildRunCore_(snap);
  if (built) sessionLog_->attach(built->logger);
  return built;
}

Result<RunCore> internal::AppRuntime::buildRunCoreFromSnapshot(const internal::runOptions& run,
                                                               const internal::appRuntimeSnapshot& snap) const {
  if (!repo_) return Unexpected(internal::errConfigRepoNotInitialized());
  if (!buildRunCore_) return Unexpected(errors::New("run core unavailable"));
  // The builder takes the run's level as the settings' own, so its logger runs at it.
  internal::appRuntimeSnapshot forRun = snap;
  // The run's level wins, then debug, then the settings: with "info" configured, a debug run with
  // no level gets "debug", and one asking for "error" gets "error". Only the copy is changed, so
  // the caller's snapshot keeps the configured level.
  forRun.cfg.Logging.Level = logging::ResolveEffectiveLevel(snap.cfg.Logging.Level, run.RunLogLevel, run.Debug);
  Result<RunCore> built = buildRunCore_(forRun);
  if (built) sessionLog_->attach(built->logger);
  return built;
}

}  // namespace pomex::guiapp
