// Moves the older per-tracker cookie files into the database while a core is built.
#pragma once

#include <memory>
#include <string_view>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "db/repository.h"

namespace pomex::guishared {

// Missing login material skips the steps at DEBUG; other failures return for the core to log.
// Each file's cookies are kept only for its tracker's site, as cfg reaches it.
Status migrateLegacyCookies(const Context* ctx, std::shared_ptr<db::Handle> handle, std::string_view db_path,
                            api::Logger& logger, const config::Config& cfg);

}  // namespace pomex::guishared
