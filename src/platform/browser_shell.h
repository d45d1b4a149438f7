// The window shell for machines without a display: the front end is served on 127.0.0.1 and
// used from any browser there. Native dialogs do not exist in this mode (the front end browses
// folders itself); URLs are handed to the page, which opens them in a new tab.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/bridge_server.h"
#include "platform/shell.h"

namespace pomex::platform {

// Returned by every dialog in browser mode; compare with errors::Is.
extern const Error ErrNoNativeDialogs;

// Event the page receives to open a URL ({"url": text}); only http and https URLs are sent.
inline constexpr std::string_view kOpenURLEvent = "shell:open-url";

// What the page learns from GET /bridge/info: {"mode": "browser"} here, "window" in the window.
inline constexpr std::string_view kBrowserMode = "browser";

// Kept in the data root: the port and token of the last run, so that a program started again
// there serves at the same address and an open page finds it without a new one. It holds the
// token, so it is private to the user, and its token is never printed anywhere but the address.
inline constexpr std::string_view kKeptAddressFile = "browser-address.json";
inline constexpr mode_t kKeptAddressFileMode = 0600;

struct BrowserShellOptions {
  std::ostream* out = nullptr;  // where the address is printed; none: standard output
  int port = 0;                 // 0: the kept port when there is one and it is free, else any
  std::string token;            // empty: the kept token at the kept port, else a fresh random one
  bool handle_signals = true;   // SIGINT and SIGTERM end Run
  // Where the address is kept between runs (the data root, which the program holds while it
  // runs); empty: nothing is kept.
  std::string keep_dir;
};

// The port and token kept in dir, or none when there is no such file, it cannot be read, holds
// no valid pair, or others than its owner may read it (its token may then be known).
struct KeptAddress {
  int port = 0;
  std::string token;
};
std::optional<KeptAddress> ReadKeptAddress(const std::string& dir);
Status WriteKeptAddress(const std::string& dir, const KeptAddress& kept);

class BrowserShell final : public Shell {
 public:
  explicit BrowserShell(BrowserShellOptions options = {});
  ~BrowserShell() override;

  void Bind(std::string name, MethodHandler handler) override;
  // Serves, prints "pomex: serving on <address>", and blocks until SIGINT, SIGTERM or Close().
  // Then the runtime context is cancelled, the server stops (in-flight calls end first) and the
  // shut-down hook runs.
  Status Run(const RunOptions& options) override;
  void Emit(const Context& runtime, std::string_view name, const JSON& payload) override;
  Result<std::string> OpenFileDialog(const Context& runtime, const OpenDialogOptions& options) override;
  Result<std::vector<std::string>> OpenMultipleFilesDialog(const Context& runtime,
                                                           const OpenDialogOptions& options) override;
  Result<std::string> OpenDirectoryDialog(const Context& runtime, std::string_view title) override;
  Result<std::string> SaveFileDialog(const Context& runtime, const SaveDialogOptions& options) override;
  void OpenURL(const Context& runtime, std::string_view url) override;
  // There is no window to show it in: ErrNoNativeDialogs (the caller prints the message).
  Status ShowMessageDialog(const MessageDialogOptions& options) override;

  // Ends Run from another thread (as a signal would). Safe before Run starts: Run then returns
  // right after start-up.
  void Close() override;
  // The address Run printed, once it serves; empty before.
  std::string Address() const;

 private:
  BrowserShellOptions options_;
  mutable std::mutex mu_;
  std::map<std::string, MethodHandler> methods_;
  std::shared_ptr<BridgeServer> server_;
  int wake_[2] = {-1, -1};  // self-pipe: signals and Close() write, Run reads
};

// Whether a URL may be handed to a browser: http or https only.
bool IsOpenableURL(std::string_view url);

}  // namespace pomex::platform
