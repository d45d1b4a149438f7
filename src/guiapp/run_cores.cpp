#include "guiapp/run_cores.h"

#include <nlohmann/json.hpp>

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/internal.h"
#include "guishared/runtime.h"
#include "logging/level.h"

namespace pomex::guiapp {

using bind::answer;
using bind::arg;
using bind::answerSnapshot;
using bind::releaseArgs;
using bind::trackerRunArgs;

namespace {
const Error kErrNoRepository = errors::New("config repository not initialized");
}  // namespace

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
  o.DryRun = run.Debug;
  o.NoSeed = run.NoSeed;
  o.RunLogLevel = run.RunLogLevel;
  return o;
}

RunCoreBuilder newRunCoreBuilder(std::shared_ptr<services::db::SQLiteRepository> repo) {
  return [repo](const appRuntimeSnapshot& snap) -> Result<RunCore> {
    if (!repo) return Unexpected(kErrNoRepository);
    // The snapshot's level is already the run's (see buildRunCoreFromSnapshot).
    Result<guishared::CoreRuntime> built = guishared::BuildRunCore(repo, snap.cfg, snap.cfg.Logging.Level);
    if (!built) return Unexpected(wrapGUIError(built.error()));
    return RunCore{std::move(built->core), std::move(built->logger)};
  };
}

RuntimeBuilder newRuntimeBuilder() {
  return [](const Context& ctx, std::shared_ptr<services::db::SQLiteRepository> repo,
            const config::Config& cfg) -> Result<RunCore> {
    POMEX_ASSIGN_OR_RETURN(guishared::CoreRuntime built, guishared::BuildRuntime(ctx, std::move(repo), cfg));
    return RunCore{std::move(built.core), std::move(built.logger)};
  };
}

Result<runOptions> App::buildRunOptions(bool debug, bool noSeed, std::string_view runLogLevel) const {
  runOptions run{debug, noSeed, ""};
  if (strings::TrimSpace(runLogLevel).empty()) return run;
  Result<std::string> level = api::ParseLogLevel(runLogLevel);
  if (!level) return Unexpected(wrapGUIError(level.error()));
  run.RunLogLevel = *level;
  return run;
}

Result<RunCore> App::buildRunCoreFromSnapshot(const runOptions& run, const appRuntimeSnapshot& snap) const {
  if (!repo_) return Unexpected(kErrNoRepository);
  if (!buildRunCore_) return Unexpected(errors::New("run core unavailable"));
  // The builder takes the run's level as the settings' own, so its logger runs at it.
  appRuntimeSnapshot forRun = snap;
  forRun.cfg.Logging.Level = logging::ResolveEffectiveLevel(snap.cfg.Logging.Level, run.RunLogLevel, run.Debug);
  return buildRunCore_(forRun);
}

void App::bindJobMethods(MethodTable& t) {
  t.add("StartTrackerUpload", [](App& a, const json::Value& args, json::Value& r) -> Status {
    trackerRunArgs ta;
    POMEX_RETURN_IF_ERROR(ta.decode(args));
    return answer(a.StartTrackerUpload(ta.path, ta.overrides, ta.names, ta.trackers, ta.ignoreDupesFor, ta.answers,
                                       ta.groups, ta.debug, ta.noSeed, ta.runLogLevel),
                  r);
  });
  t.add("GetTrackerUploadSnapshot", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answerSnapshot(a.GetTrackerUploadSnapshot(id), r);
  });
  t.add("CancelTrackerUpload", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.CancelTrackerUpload(id), r);
  });
  t.add("RetryFailedTrackerUpload", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.RetryFailedTrackerUpload(id), r);
  });
  t.add("StartDVDMenuCapture", [](App& a, const json::Value& args, json::Value& r) -> Status {
    releaseArgs ra;
    POMEX_RETURN_IF_ERROR(ra.decode(args));
    return answer(a.StartDVDMenuCapture(ra.path, ra.overrides, ra.names), r);
  });
  t.add("GetDVDMenuCaptureSnapshot", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answerSnapshot(a.GetDVDMenuCaptureSnapshot(id), r);
  });
  t.add("CancelDVDMenuCapture", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.CancelDVDMenuCapture(id), r);
  });
  t.add("ListDVDMenuScreenshots", [](App& a, const json::Value& args, json::Value& r) -> Status {
    releaseArgs ra;
    POMEX_RETURN_IF_ERROR(ra.decode(args));
    return answer(a.ListDVDMenuScreenshots(ra.path, ra.overrides, ra.names), r);
  });
  t.add("DeleteDVDMenuScreenshot", [](App& a, const json::Value& args, json::Value& r) -> Status {
    releaseArgs ra;
    std::string image;
    POMEX_RETURN_IF_ERROR(ra.decode(args));
    POMEX_RETURN_IF_ERROR(arg(args, 3, image));
    return answer(a.DeleteDVDMenuScreenshot(ra.path, ra.overrides, ra.names, image), r);
  });
}

}  // namespace pomex::guiapp
