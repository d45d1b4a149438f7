// Run cores: every background job and every tracker dry run works on a core of its own, with a
// logger of its own, over the shared repository. These are the builders the application object
// is given.
#pragma once

#include <functional>
#include <memory>

#include "api/prepared_metadata.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "db/repository.h"
#include "logging/logger.h"

namespace pomex::guiapp {

namespace internal {
struct appRuntimeSnapshot;
}  // namespace internal

using PreparedMetaExporter = api::PreparedMetaExporter;
using PreparedMetaImporter = api::PreparedMetaImporter;

// A core of its own for one background run, with its logger; both belong to the run.
struct RunCore {
  std::shared_ptr<api::Core> core;
  std::shared_ptr<logging::Logger> logger;
};

// Builds the core of one background run from a runtime snapshot whose logging level is already
// the run's.
using RunCoreBuilder = std::function<Result<RunCore>(const internal::appRuntimeSnapshot&)>;
// Hands one torrent to the torrent clients of the given settings (the hand-over of an upload the
// site already took, made again).
using TorrentHandOver =
    std::function<Result<api::InjectResult>(const Context&, const config::Config&, std::shared_ptr<api::Logger>,
                                            const api::PreparedMetadata&, const api::TorrentResult&)>;
// Builds a whole new runtime (core and logger) over the shared repository from settings.
using RuntimeBuilder =
    std::function<Result<RunCore>(const Context&, std::shared_ptr<db::SQLiteRepository>, const config::Config&)>;

}  // namespace pomex::guiapp
