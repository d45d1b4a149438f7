// The desktop window: a GTK window whose WebKitGTK view loads the front end from the loopback
// bridge, with native file dialogs, the default browser for URLs, and dropped files forwarded
// to the page as paths.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bridge_server.h"
#include "platform/shell.h"

namespace pomex::platform::window {

inline constexpr std::string_view kWindowMode = "window";

// Whether a display is there to open a window on (DISPLAY or WAYLAND_DISPLAY set).
bool HaveDisplay();

// The visible part of the page, as 0xAARRGGBB pixels row by row.
struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct WindowShellOptions {
  std::string token;  // empty: a fresh random token
  // Tests: called on the GTK thread when the page has finished loading.
  std::function<void()> on_page_loaded;
};

class WindowShell final : public Shell {
 public:
  explicit WindowShell(WindowShellOptions options = {});
  ~WindowShell() override;

  void Bind(std::string name, MethodHandler handler) override;
  // Must be called on the thread that owns GTK (the program's main thread). Fails when no
  // display can be opened; the caller may then fall back to the browser shell.
  Status Run(const RunOptions& options) override;
  void Emit(const Context& runtime, std::string_view name, const JSON& payload) override;
  Result<std::string> OpenFileDialog(const Context& runtime, const OpenDialogOptions& options) override;
  Result<std::vector<std::string>> OpenMultipleFilesDialog(const Context& runtime,
                                                           const OpenDialogOptions& options) override;
  Result<std::string> OpenDirectoryDialog(const Context& runtime, std::string_view title) override;
  Result<std::string> SaveFileDialog(const Context& runtime, const SaveDialogOptions& options) override;
  void OpenURL(const Context& runtime, std::string_view url) override;
  // Opens the display itself when Run has not (a refused start has no window of its own).
  Status ShowMessageDialog(const MessageDialogOptions& options) override;

  // Closes the window from any thread; Run then shuts down and returns.
  void Close() override;
  // Renders the page and hands the picture to done on the GTK thread.
  void TakeSnapshot(std::function<void(Result<Snapshot>)> done);

  struct State;

 private:
  WindowShellOptions options_;
  std::mutex mu_;
  std::map<std::string, MethodHandler> methods_;
  std::shared_ptr<BridgeServer> server_;
  std::shared_ptr<State> state_;
};

}  // namespace pomex::platform::window
