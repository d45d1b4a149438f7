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
    std::string path, level;
    api::ExternalIDOverrides overrides;
    api::ReleaseNameOverrides names;
    std::vector<std::string> trackers, ignore;
    std::map<std::string, std::map<std::string, std::string>> answers;
    std::vector<api::DescriptionBuilderGroup> groups;
    bool debug = false, noSeed = false;
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    POMEX_RETURN_IF_ERROR(arg(args, 1, overrides));
    POMEX_RETURN_IF_ERROR(arg(args, 2, names));
    POMEX_RETURN_IF_ERROR(arg(args, 3, trackers));
    POMEX_RETURN_IF_ERROR(arg(args, 4, ignore));
    POMEX_RETURN_IF_ERROR(arg(args, 5, answers));
    POMEX_RETURN_IF_ERROR(arg(args, 6, groups));
    POMEX_RETURN_IF_ERROR(arg(args, 7, debug));
    POMEX_RETURN_IF_ERROR(arg(args, 8, noSeed));
    POMEX_RETURN_IF_ERROR(arg(args, 9, level));
    return answer(a.StartTrackerUpload(path, overrides, names, trackers, ignore, answers, groups, debug, noSeed, level),
                  r);
  });
  t.add("GetTrackerUploadSnapshot", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    Result<TrackerUploadSnapshot> snap = a.GetTrackerUploadSnapshot(id);
    r = snap ? snap->ToJSON() : TrackerUploadSnapshot{}.ToJSON();
    if (!snap) return Unexpected(snap.error());
    return OkStatus();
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
    std::string path;
    api::ExternalIDOverrides overrides;
    api::ReleaseNameOverrides names;
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    POMEX_RETURN_IF_ERROR(arg(args, 1, overrides));
    POMEX_RETURN_IF_ERROR(arg(args, 2, names));
    return answer(a.StartDVDMenuCapture(path, overrides, names), r);
  });
  t.add("GetDVDMenuCaptureSnapshot", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    Result<DVDMenuCaptureSnapshot> snap = a.GetDVDMenuCaptureSnapshot(id);
    r = snap ? snap->ToJSON() : DVDMenuCaptureSnapshot{}.ToJSON();
    if (!snap) return Unexpected(snap.error());
    return OkStatus();
  });
  t.add("CancelDVDMenuCapture", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.CancelDVDMenuCapture(id), r);
  });
  t.add("ListDVDMenuScreenshots", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string path;
    api::ExternalIDOverrides overrides;
    api::ReleaseNameOverrides names;
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    POMEX_RETURN_IF_ERROR(arg(args, 1, overrides));
    POMEX_RETURN_IF_ERROR(arg(args, 2, names));
    return answer(a.ListDVDMenuScreenshots(path, overrides, names), r);
  });
  t.add("DeleteDVDMenuScreenshot", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string path, image;
    api::ExternalIDOverrides overrides;
    api::ReleaseNameOverrides names;
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    POMEX_RETURN_IF_ERROR(arg(args, 1, overrides));
    POMEX_RETURN_IF_ERROR(arg(args, 2, names));
    POMEX_RETURN_IF_ERROR(arg(args, 3, image));
    return answer(a.DeleteDVDMenuScreenshot(path, overrides, names, image), r);
  });
}

}  // namespace pomex::guiapp
