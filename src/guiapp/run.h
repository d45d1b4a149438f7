// The program's run: front-end files, the application object, and the window loop.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "guiapp/app.h"
#include "platform/shell.h"

namespace pomex::guiapp {

inline constexpr std::string_view kWindowTitle = "pomex";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 700;
inline constexpr std::string_view kAssetsIndex = "index.html";

// The tree given by the caller as it is; else the embedded tree's "assets" folder, then its
// root; else the first on-disk candidate; each only when it holds index.html.
Result<std::shared_ptr<const platform::Assets>> ResolveAssets(std::shared_ptr<const platform::Assets> files,
                                                              std::shared_ptr<const platform::Assets> embedded = nullptr);

// Resolves the files, takes the data root (steps.holdDataRoot) and the root of a database the
// -config file names, binds the application object to the shell and runs the window loop until
// it closes, while the start-up steps run beside it (bound methods wait for them). The data root stays held until the call returns, and carries the
// address the shell serves. A failed start closes the window and is the answer; a start refused
// because another program runs over the data root is also shown in a message dialog (window mode)
// and answers paths::ErrAlreadyRunning.
Status RunWithContext(const Context& ctx, const std::shared_ptr<platform::Shell>& shell,
                      std::shared_ptr<const platform::Assets> files, std::string_view configPath,
                      bool configExplicit, const StartupSteps& steps,
                      std::shared_ptr<const platform::Assets> embedded = nullptr);

// The words of a refused start ("pomex is already running for this data root at ...", a data
// root it cannot write to or whose disk is full, naming the path), or "" for any other error.
std::string RefusalMessage(const Error& err);

// The command line after the program name.
struct CommandLine {
  std::string configPath;
  bool configExplicit = false;
  // Set when the program should end at once with this status (help: 0, bad usage: 2); the
  // text to print is in message.
  std::optional<int> exitStatus;
  std::string message;
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace pomex::guiapp
