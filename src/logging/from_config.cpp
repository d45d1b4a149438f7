/*
 * Creates a logger from the program's configuration.
 */
#include "config/config.h"
#include "logging/logger.h"

namespace pomex::logging {

Result<std::shared_ptr<Logger>> New(const config::Config& cfg) {
  const config::LoggingConfig& l = cfg.Logging;
  // The empty last argument means no override, so the configured level word decides.
  return NewWithLevel(l.Level, l.FileEnabled, l.MaxTotalSizeMB, l.MaxFiles, cfg.MainSettings.DBPath, "");
}

}  // namespace pomex::logging
