// The logger of one settings record: its logging section and its database path.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "logging/logger.h"

namespace pomex::guishared {

// A logger at levelOverride when that is not blank, else at the configured level; with file
// logging on it writes the log file under the settings' data root.
Result<std::shared_ptr<logging::Logger>> NewLogger(const config::Config& cfg, std::string_view levelOverride = "");

}  // namespace pomex::guishared
