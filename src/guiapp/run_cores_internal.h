// What background jobs and dry runs share about their runs: the run options a request carries,
// the upload options built from the settings, the program's run-core and runtime builders, and
// the tracker list as the front end sends it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/request.h"
#include "config/config.h"
#include "db/repository.h"
#include "guiapp/run_cores.h"

namespace pomex::guiapp::internal {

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

// The program's run-core builder over repo: the logger takes the snapshot's logging settings
// (its level already resolved for the run), the core the snapshot's settings.
RunCoreBuilder newRunCoreBuilder(std::shared_ptr<db::SQLiteRepository> repo);
// The program's runtime builder for a settings save.
RuntimeBuilder newRuntimeBuilder();

// Trimmed, blanks dropped, repeats ignoring case dropped, first spelling kept.
std::vector<std::string> normalizeTrackerList(const std::vector<std::string>& trackers);

}  // namespace pomex::guiapp::internal
