// The program's entry: build identity, command line, then the desktop application.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/app_info.h"
#include "core/core.h"
#include "embedded/pomex_frontend.h"
#include "endpoints/endpoints.h"
#include "guiapp/run.h"
#include "guishared/logger_from_config.h"
#include "guishared/tracker_registry.h"
#include "guishared/wiring.h"
#include "logging/sanitize.h"
#include "paths/dataroot.h"
#include "paths/instance.h"
#include "platform/assets.h"
#include "platform/browser_shell.h"
#if POMEX_HAVE_WINDOW
#include "platform/window/window_shell.h"
#endif

namespace {

using namespace pomex;

guiapp::StartupSteps productionSteps(const endpoints::Overrides& overridden) {
  guiapp::StartupSteps steps;
  // One program per data root: the default database's root, taken before anything there is read.
  steps.holdDataRoot = [] { return paths::DataRootLock::Take(""); };
  // The first log lines say which external addresses were replaced, so a run pointed at test
  // servers never passes for a normal one.
  steps.newLogger = [overridden](const config::Config& cfg) -> Result<std::shared_ptr<logging::Logger>> {
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<logging::Logger> logger, guishared::NewLogger(cfg));
    for (const auto& [name, address] : overridden.addresses) {
      logger->Infof("endpoints: %s is %s (from %s)", name, address, overridden.file);
    }
    return logger;
  };
  steps.bootstrap = guiapp::BootstrapStoredSettings;
  steps.newCore = [](const Context& ctx, const config::Config& cfg, std::shared_ptr<logging::Logger> logger,
                     std::shared_ptr<db::SQLiteRepository> repo) -> Result<std::shared_ptr<api::Core>> {
    core::CoreOptions opts = guishared::NewCoreOptions(cfg, std::move(logger), std::move(repo), false);
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<core::Core> c, core::NewWithContext(ctx, std::move(opts)));
    return std::shared_ptr<api::Core>(std::move(c));
  };
  return steps;
}

std::shared_ptr<platform::Shell> chooseShell() {
#if POMEX_HAVE_WINDOW
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 && *x11) || (wayland && *wayland)) return std::make_shared<platform::window::WindowShell>();
#endif
  platform::BrowserShellOptions options;
  // The address is kept in the default data root, the one this program holds (holdDataRoot)
  // before the shell serves; without one nothing is kept.
  if (Result<std::string> root = paths::RootDir(""); root) options.keep_dir = *root;
  return std::make_shared<platform::BrowserShell>(std::move(options));
}

}  // namespace

int main(int argc, char** argv) {
  api::SetApplicationBuild(POMEX_VERSION, POMEX_COMMIT);
  guiapp::CommandLine cl = guiapp::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.exitStatus) {
    std::fputs(cl.message.c_str(), stderr);
    return *cl.exitStatus;
  }
  Result<endpoints::Overrides> overridden = endpoints::LoadFromEnvironment();
  if (!overridden) {
    std::fprintf(stderr, "error: %s\n", logging::SanitizeMessage(overridden.error().Message()).c_str());
    return 1;
  }
  // The settings are validated against the trackers' facts as soon as they are read.
  guishared::RegisterTrackerHomes();
  std::shared_ptr<const platform::Assets> embedded;
  if (auto tree = platform::TarAssets(embedded::pomex_frontend())) embedded = *tree;
  Status ran = guiapp::RunWithContext(Context::Background(), chooseShell(), nullptr, cl.configPath, cl.configExplicit,
                                      productionSteps(*overridden), embedded);
  if (!ran) {
    if (std::string refused = guiapp::RefusalMessage(ran.error()); !refused.empty()) {
      std::fprintf(stderr, "%s\n", refused.c_str());
      return 1;
    }
    std::fprintf(stderr, "error: %s\n", logging::SanitizeMessage(ran.error().Message()).c_str());
    return 1;
  }
  return 0;
}
