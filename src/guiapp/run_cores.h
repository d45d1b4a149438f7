// Run cores: the options of one background run, the upload options built from the settings,
// and the builders that give every background job and dry run a core of its own over the
// shared repository.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/request.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "guiapp/dupe_jobs.h"
#include "services/db/repository.h"

namespace pomex::guiapp {

struct appRuntimeSnapshot;

// The options of one run, in the order a request gives them.
struct runOptions {
  // A debug run uploads nothing; its logger defaults to "debug".
  bool Debug = false;
  // Nothing is injected into the torrent client.
  bool NoSeed = false;
  // A normalised level word, or empty when the request gives none.
  std::string RunLogLevel;
  friend bool operator==(const runOptions&, const runOptions&) = default;
};

// Screens, SkipAutoTorrent, OnlyID and KeepImages from the settings; everything else off.
api::UploadOptions buildBaseUploadOptions(const config::Config& cfg);
// The base options with Debug and DryRun from the run's debug flag, its no-seed flag and level.
api::UploadOptions buildRunUploadOptions(const config::Config& cfg, const runOptions& run);

using RunCoreBuilder = std::function<Result<RunCore>(const appRuntimeSnapshot&)>;
using RuntimeBuilder = std::function<Result<RunCore>(const Context&, std::shared_ptr<services::db::SQLiteRepository>,
                                                     const config::Config&)>;

// The program's run-core builder over repo: the logger takes the snapshot's logging settings
// (its level already resolved for the run), the core the snapshot's settings.
RunCoreBuilder newRunCoreBuilder(std::shared_ptr<services::db::SQLiteRepository> repo);
// The program's runtime builder for a settings save.
RuntimeBuilder newRuntimeBuilder();

}  // namespace pomex::guiapp
