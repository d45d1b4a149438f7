/*
 * Builds a logger from the settings' logging section, passing the database path and the level
 * override on as given.
 */
#include "guishared/logger_from_config.h"

namespace pomex::guishared {

Result<std::shared_ptr<logging::Logger>> NewLogger(const config::Config& cfg, std::string_view levelOverride) {
  const config::LoggingConfig& l = cfg.Logging;
  return logging::NewWithLevel(l.Level, l.FileEnabled, l.MaxTotalSizeMB, l.MaxFiles, cfg.MainSettings.DBPath,
                               levelOverride);
}

}  // namespace pomex::guishared
