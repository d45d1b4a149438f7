/*
 * Builds a logger from the settings and then a core that writes to it, and hands both back as a
 * pair. BuildRuntime and BuildRunCore follow the same steps but differ in context, level override
 * and error prefix. SeedRunCorePreparedMeta can afterwards carry one cached record from one core
 * to another.
 */
#include "guishared/runtime.h"

#include "base/format.h"
#include "core/core.h"
#include "guishared/logger_from_config.h"
#include "guishared/tracker_registry.h"
#include "guishared/wiring.h"

namespace pomex::guishared {

namespace {

// Without the shared repository the core would open a database of its own.
const Error kErrNoRepository = errors::New("config repository not initialized");

}  // namespace

Result<CoreRuntime> BuildRuntime(const std::optional<Context>& ctx, std::shared_ptr<db::SQLiteRepository> repo,
                                 const config::Config& cfg) {
  if (!ctx) return Unexpected(errors::New("guishared: context is required"));
  RegisterTrackerHomes();
  if (!repo) return Unexpected(Errorf("gui shared: %w", kErrNoRepository));
  Result<std::shared_ptr<logging::Logger>> logger = NewLogger(cfg);
  if (!logger) return Unexpected(Errorf("gui shared: %w", logger.error()));
  Result<std::shared_ptr<core::Core>> built = core::NewWithContext(*ctx, NewCoreOptions(cfg, *logger, std::move(repo), true));
  // The caller gets no CoreRuntime on failure, so the logger has to be closed here.
  if (!built) {
    (void)(*logger)->Close();
    return Unexpected(Errorf("gui shared: %w", built.error()));
  }
  return CoreRuntime{std::move(*built), std::move(*logger)};
}

Result<CoreRuntime> BuildRunCore(std::shared_ptr<db::SQLiteRepository> repo, const config::Config& cfg,
                                 std::string_view levelOverride) {
  if (!repo) return Unexpected(kErrNoRepository);
  RegisterTrackerHomes();
  // A logger error is returned as it is, without the prefix BuildRuntime adds.
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<logging::Logger> logger, NewLogger(cfg, levelOverride));
  // The logger is copied rather than moved because it is still needed below, to be closed on
  // failure or returned.
  Result<std::shared_ptr<core::Core>> built = core::New(NewCoreOptions(cfg, logger, std::move(repo), false));
  if (!built) {
    (void)logger->Close();
    return Unexpected(built.error());
  }
  return CoreRuntime{std::move(*built), std::move(logger)};
}

Status SeedRunCorePreparedMeta(const Context& ctx, api::Core* mainCore, api::Core* runCore, const api::Request& req) {
  // dynamic_cast turns a null core into a null pointer, so the check below covers null cores as
  // well as cores without the interface.
  auto* exporter = dynamic_cast<PreparedMetaExporter*>(mainCore);
  auto* importer = dynamic_cast<PreparedMetaImporter*>(runCore);
  if (!exporter || !importer) return OkStatus();
  Result<std::pair<api::PreparedMetadata, bool>> cached = exporter->ExportGUICachedPreparedMeta(ctx, req);
  if (!cached) return Unexpected(Errorf("gui shared: %w", cached.error()));
  // The flag tells a missing record from a failed export; a miss is success.
  if (!cached->second) return OkStatus();
  if (Status imported = importer->ImportPreparedMetadataForGUI(ctx, req, cached->first); !imported)
    return Unexpected(Errorf("gui shared: import prepared metadata: %w", imported.error()));
  return OkStatus();
}

}  // namespace pomex::guishared
