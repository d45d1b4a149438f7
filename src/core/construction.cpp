// Building a core: settings, repository, and every service the caller did not give.
#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/package_functions.h"
#include "core/service_factory.h"
#include "paths/dataroot.h"

namespace pomex::core {

namespace {

inline constexpr std::string_view kTmpDirName = "tmp";

// Demangles the name for the unsupported-config error, falling back to the raw type.name() when
// demangling fails; a class ns::Foo gives "*ns::Foo".
std::string typeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  // __cxa_demangle returns a malloc'd buffer, so it goes back through free, after out has copied
  // it; free accepts the null of a failed call.
  std::free(name);
  return "*" + out;
}

// Made anew for each service that takes it, so a folder removed in between comes back.
Result<std::string> tmpRoot(const config::Config& cfg) {
  auto dir = paths::Subdir(cfg.MainSettings.DBPath, kTmpDirName);
  if (!dir) return Unexpected(Errorf("core: tmp dir: %w", dir.error()));
  return std::string(strings::TrimSpace(*dir));
}

}  // namespace

ServiceFactory::~ServiceFactory() = default;
PackageFunctions::~PackageFunctions() = default;
// Destruction does not run closeRepo_; a repository the core opened is closed through Close().
Core::~Core() = default;

Result<std::shared_ptr<Core>> NewWithContext(const Context& ctx, CoreOptions opts) {
  std::shared_ptr<api::Logger> logger = opts.Logger ? opts.Logger : std::make_shared<api::NopLogger>();
  logger->Infof("core: initializing");
  // Config presence, its type, its validity and the factory are checked before the repository is
  // opened, so these early returns have nothing to close.
  if (!opts.Config) return Unexpected(errors::New("core: config is required"));
  const auto* settings = dynamic_cast<const SettingsConfig*>(opts.Config.get());
  if (!settings) {
    // typeid on a reference to a polymorphic object gives the object's own class, so the error
    // names what the caller really passed.
    const api::Config& dyn = *opts.Config;
    return Unexpected(errors::New("core: unsupported config type " + typeName(typeid(dyn))));
  }
  config::Config cfg = settings->settings();
  if (auto st = cfg.Validate(); !st) return Unexpected(wrapCoreError(st.error()));
  if (!opts.Factory) return Unexpected(errors::New("core: service factory is required"));
  ServiceFactory& factory = *opts.Factory;
  const std::string& dbPath = cfg.MainSettings.DBPath;

  // The constructor is private and open to this function as a friend, which std::make_shared could
  // not use.
  std::shared_ptr<Core> core(new Core());
  core->cfg_ = cfg;
  core->logger_ = logger;
  if (opts.Repository) {
    core->repo_ = opts.Repository;
  } else {
    logger->Debugf("core: opening repository");
    auto opened = factory.OpenRepository(ctx, dbPath, logger);
    if (!opened) return Unexpected(wrapCoreError(opened.error()));
    // Migration comes before the core takes the repository over; since closeRepo_ is not set yet,
    // this branch has to close it directly.
    if (auto st = opened->migrate(ctx); !st) {
      (void)opened->close();
      return Unexpected(wrapCoreError(st.error()));
    }
    // From here the core owns the repository, so later failures must return through fail, or it
    // would stay open.
    core->repo_ = opened->repository;
    core->closeRepo_ = opened->close;
    core->ownsRepo_ = true;
  }
  // A failure after opening closes what the core opened.
  auto fail = [&](Error err) -> Result<std::shared_ptr<Core>> {
    if (core->ownsRepo_ && core->closeRepo_) (void)core->closeRepo_();
    return Unexpected(std::move(err));
  };

  // A failed cookie move must not stop the core.
  if (!opts.SkipCookieMigration) {
    if (auto st = factory.MigrateLegacyCookies(ctx, core->repo_, dbPath, *logger, cfg); !st) {
      logger->Warnf("core: cookie migration failed: %v (continuing)", st.error());
    }
  }

  const auto& repo = core->repo_;
  // Works on a copy of the caller's set and fills only its empty slots; the core receives the set
  // once every fallible service has been built.
  api::ServiceSet s = opts.Services;
  if (!s.Metadata) s.Metadata = factory.NewMetadataService(repo, dbPath, logger, cfg);
  if (!s.Torrents) {
    auto root = tmpRoot(cfg);
    if (!root) return fail(root.error());
    s.Torrents = factory.NewTorrentService(logger, *root);
  }
  if (!s.Screenshots) {
    auto root = tmpRoot(cfg);
    if (!root) return fail(root.error());
    s.Screenshots = factory.NewScreenshotService(cfg, logger, *root, repo);
  }
  if (!s.DVDMenus) {
    auto root = tmpRoot(cfg);
    if (!root) return fail(root.error());
    s.DVDMenus = factory.NewDVDMenuService(logger, *root, repo);
  }
  if (!s.Images) s.Images = factory.NewImageHostingService(logger, repo, cfg);
  if (!s.Trackers) {
    // Takes s.Images, so the image service must be settled first; one given by the caller reaches
    // the trackers the same way. A tracker service can fail to build, hence the check before the
    // move.
    auto trackers = factory.NewTrackerService(logger, repo, s.Images, cfg);
    if (!trackers) return fail(Errorf("core: tracker registry: %w", trackers.error()));
    s.Trackers = std::move(*trackers);
  }
  if (!s.Clients) s.Clients = factory.NewClientService(cfg, logger);
  if (!s.Filesystem) s.Filesystem = factory.NewFilesystemService(logger);
  if (!s.Dupes) s.Dupes = factory.NewDupeService(logger, cfg);
  if (!s.TrackerAuth) s.TrackerAuth = factory.NewTrackerAuthService(cfg, logger);
  core->services_ = std::move(s);
  core->functions_ = factory.Functions();
  // fn() dereferences functions_ unchecked, and this test is what keeps its never-null promise.
  if (!core->functions_) return fail(errors::New("core: service factory gave no package functions"));
  logger->Infof("core: initialized services");
  return core;
}

Result<std::shared_ptr<Core>> New(CoreOptions opts) { return NewWithContext(Context::Background(), std::move(opts)); }

Status Core::Close() {
  // A repository supplied in the options stays open for its owner, and Close still reports
  // success.
  if (!ownsRepo_ || !closeRepo_) return OkStatus();
  auto st = closeRepo_();
  if (!st) return Unexpected(wrapCoreError(st.error()));
  return OkStatus();
}

}  // namespace pomex::core
