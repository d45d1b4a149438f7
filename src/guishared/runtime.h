// Cores over the application's one shared repository: the runtime a settings save swaps in,
// and the run cores of background jobs and dry runs, seeded from the main core's cache.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "api/request.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "db/repository.h"
#include "guishared/guishared.h"
#include "guishared/wiring.h"
#include "logging/logger.h"

namespace pomex::guishared {

// A core and the logger it writes to; both belong to whoever asked for them, who closes the
// core first. Closing the core leaves the shared repository open.
struct CoreRuntime {
  std::shared_ptr<api::Core> core;
  std::shared_ptr<logging::Logger> logger;
};

// A logger at the configured level and a core over the shared repository, for a settings
// save. The caller moves the legacy cookie files itself, so the core skips that.
Result<CoreRuntime> BuildRuntime(const std::optional<Context>& ctx, std::shared_ptr<db::SQLiteRepository> repo,
                                 const config::Config& cfg);

// A background run's core: its logger at levelOverride when that is not blank (else at the
// configured level), appending to the same log file; the core is built under a background
// context and moves the legacy cookie files into the database. Failures are bare: the
// callers add their own prefix.
Result<CoreRuntime> BuildRunCore(std::shared_ptr<db::SQLiteRepository> repo, const config::Config& cfg,
                                 std::string_view levelOverride);

// Copies the main core's cached prepared record of the request into the run core under the
// same request. Nothing happens when either core lacks the hand-over or nothing is cached.
Status SeedRunCorePreparedMeta(const Context& ctx, api::Core* mainCore, api::Core* runCore, const api::Request& req);

}  // namespace pomex::guishared
