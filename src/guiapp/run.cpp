#include "guiapp/run.h"

#include "guiapp/run_internal.h"

#include <filesystem>

#include "base/format.h"
#include "base/strings.h"
#include "config/importer/importer.h"
#include "configstore/configstore.h"
#include "db/migrate.h"
#include "paths/dataroot.h"
#include "paths/instance.h"
#include "platform/assets.h"

namespace pomex::guiapp {

namespace {

// The database a -config file names, or "" when it names none (the default one, held already) or
// cannot be read (the start then fails on it as the bootstrap reads it).
std::string providedDatabasePath(std::string_view configPath) {
  Result<std::string> path = configstore::ResolveYAMLPath(configPath, true);
  if (!path) return "";
  Result<std::string> content = config::importer::ReadImportFile(*path);
  if (!content) return "";
  auto imported = config::importer::ImportFromContent(*path, *content);
  if (!imported) return "";
  config::Config cfg = std::move(imported->settings);
  config::ApplyEnvOverrides(&cfg);
  return std::string(strings::TrimSpace(cfg.MainSettings.DBPath));
}

constexpr std::string_view kUsage =
    "Usage of pomex:\n"
    "  -config string\n"
    "    \tPath to config file\n";
}  // namespace

}  // namespace pomex::guiapp

namespace pomex::guiapp::internal {

std::vector<std::string> candidateAssetPaths() {
  return {(std::filesystem::path("gui") / "frontend" / "dist").string(),
          (std::filesystem::path("frontend") / "dist").string()};
}

platform::RunOptions windowOptions(const std::shared_ptr<App>& app, std::shared_ptr<const platform::Assets> files) {
  platform::RunOptions opts;
  opts.title = std::string(kWindowTitle);
  opts.width = kWindowWidth;
  opts.height = kWindowHeight;
  opts.min_width = kWindowMinWidth;
  opts.min_height = kWindowMinHeight;
  opts.assets = std::move(files);
  std::weak_ptr<App> weak = app;
  opts.on_startup = [weak](const Context& runtime) {
    if (auto a = weak.lock()) a->startup(runtime);
  };
  opts.on_shutdown = [weak](const Context& runtime) {
    if (auto a = weak.lock()) a->shutdown(runtime);
  };
  opts.enable_file_drop = true;
  return opts;
}

}  // namespace pomex::guiapp::internal

namespace pomex::guiapp {

Result<std::shared_ptr<const platform::Assets>> ResolveAssets(std::shared_ptr<const platform::Assets> files,
                                                              std::shared_ptr<const platform::Assets> embedded) {
  if (files) return files;
  if (embedded) {
    auto sub = std::make_shared<platform::SubAssets>(embedded, "assets");
    if (sub->Exists(kAssetsIndex)) return std::shared_ptr<const platform::Assets>(sub);
    if (embedded->Exists(kAssetsIndex)) return embedded;
  }
  for (const std::string& dir : internal::candidateAssetPaths()) {
    auto tree = std::make_shared<platform::DirectoryAssets>(dir);
    if (tree->Exists(kAssetsIndex)) return std::shared_ptr<const platform::Assets>(tree);
  }
  return Unexpected(errors::New("gui assets not found: build gui/frontend and retry"));
}

Status RunWithContext(const Context& ctx, const std::shared_ptr<platform::Shell>& shell,
                      std::shared_ptr<const platform::Assets> files, std::string_view configPath,
                      bool configExplicit, const StartupSteps& steps,
                      std::shared_ptr<const platform::Assets> embedded) {
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<const platform::Assets> assets,
                         ResolveAssets(std::move(files), std::move(embedded)));
  if (!steps.bootstrap || !steps.newCore) return Unexpected(errors::New("guiapp: start-up steps are incomplete"));
  auto refused = [&shell](const Error& err) -> Status {
    if (std::string words = RefusalMessage(err); !words.empty()) {
      (void)shell->ShowMessageDialog({std::string(kWindowTitle), words});
    }
    return Unexpected(err);
  };
  std::shared_ptr<paths::DataRootLock> held;
  if (steps.holdDataRoot) {
    Result<std::shared_ptr<paths::DataRootLock>> taken = steps.holdDataRoot();
    if (!taken) return refused(taken.error());
    held = std::move(*taken);
    // The root of a database the -config file names is taken before the window serves: a program
    // running there refuses this start before an address is out that would vanish at once.
    // Another failure is left to the start, which opens that database.
    std::string db = configExplicit ? providedDatabasePath(configPath) : "";
    if (!db.empty()) {
      if (Status st = held->Add(db); !st && errors::Is(st.error(), paths::ErrAlreadyRunning)) {
        return refused(st.error());
      }
    }
    // A database the start would refuse is refused before the window serves, read-only: no
    // address is printed or kept for a program that ends at once, and the database stays as it was.
    if (Status st = db::RefuseNewerDatabase(ctx, db); !st) return refused(st.error());
    // A disk with no room would fail the start's first writes after the address is out.
    for (const std::string& root : held->Roots()) {
      if (Status st = paths::RefuseFullDisk(root); !st) return refused(st.error());
    }
  }
  // The window comes up while the settings are opened (each sealed value costs a key derivation)
  // and the core is built; its calls wait for them, the settings screen's only for the stored
  // settings, which it shows sealed.
  std::shared_ptr<App> app = App::StartInBackground(ctx, std::string(configPath), configExplicit, steps);
  app->Attach(shell);
  platform::RunOptions options = internal::windowOptions(app, assets);
  if (held) {
    // A program refused over this data root tells the user where this one is. The shell may
    // keep its options past the run, so they reach the lock weakly: it goes with the run.
    options.on_serving = [weak = std::weak_ptr<paths::DataRootLock>(held)](std::string_view origin) {
      if (auto lock = weak.lock()) (void)lock->Publish(origin);
    };
  }
  Status ran = shell->Run(options);
  Status started = app->WaitStarted();
  if (!ran || !started) {
    // A window that never ran its shut-down hook leaves what start-up opened to release here.
    app->shutdown(ctx);
  }
  // A failed start closed the window: its reason comes first.
  if (!started) return refused(started.error());
  if (!ran) return Unexpected(Errorf("gui: run: %w", ran.error()));
  return OkStatus();
}

std::string RefusalMessage(const Error& err) {
  for (const Error& refusal :
       {paths::ErrAlreadyRunning, paths::ErrDataRootNotWritable, paths::ErrDiskFull, db::ErrNewerDatabase}) {
    if (!errors::Is(err, refusal)) continue;
    // A database elsewhere refused deep in the start carries the prefixes of the steps above it.
    const std::string text = err.Message();
    const size_t at = text.find(refusal.Message());
    return at == std::string::npos ? text : text.substr(at);
  }
  return {};
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") break;
    if (a.size() < 2 || a[0] != '-') break;  // the first non-flag ends the flags
    std::string_view name = a.substr(a[1] == '-' ? 2 : 1);
    std::optional<std::string_view> value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") {
      out.exitStatus = 0;
      out.message = std::string(kUsage);
      return out;
    }
    if (name != "config") {
      out.exitStatus = 2;
      out.message = Sprintf("flag provided but not defined: -%s\n%s", name, kUsage);
      return out;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        out.exitStatus = 2;
        out.message = Sprintf("flag needs an argument: -config\n%s", kUsage);
        return out;
      }
      value = args[++i];
    }
    out.configPath = std::string(*value);
    out.configExplicit = true;
  }
  return out;
}

}  // namespace pomex::guiapp
