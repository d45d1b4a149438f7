// The window shell as the application sees it: a window (or a loopback page) hosting the front
// end, which calls bound methods with JSON arguments and listens for named events.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex::platform {

using JSON = nlohmann::ordered_json;

// A bound method: receives the call's arguments as one JSON array (possibly empty), writes its
// answer into `result` and runs on a thread of its own. A failed status reaches the front end as
// its message; whatever was written to `result` travels beside it, so a partial result that
// accompanies an error is not lost. Handlers must not throw.
using MethodHandler = std::function<Status(const JSON& args, JSON& result)>;

// A read-only file tree whose root holds index.html.
class Assets {
 public:
  virtual ~Assets() = default;
  // The bytes of the file at a slash-separated path relative to the root ("index.html",
  // "assets/app.js"), or an error when it does not exist or cannot be read.
  virtual Result<std::string> ReadFile(std::string_view path) const = 0;
  virtual bool Exists(std::string_view path) const = 0;
};

// One dialog filter: a display name and patterns separated by ";" ("*.yaml;*.yml").
struct FileFilter {
  std::string display_name;
  std::string pattern;
};

struct OpenDialogOptions {
  std::string default_directory;
  std::string default_filename;
  std::string title;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string default_directory;
  std::string default_filename;
  std::string title;
  std::vector<FileFilter> filters;
};

// A message that asks nothing of the user but to be read.
struct MessageDialogOptions {
  std::string title;
  std::string message;
};

// Name of the event the shell emits itself when files are dropped on the window; the payload
// is {"x": number, "y": number, "paths": [text...]}.
inline constexpr std::string_view kFileDropEvent = "files:dropped";

struct RunOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::shared_ptr<const Assets> assets;
  // Called once the front end is served, before on_startup, with the loopback origin
  // ("http://127.0.0.1:PORT", without the token).
  std::function<void(std::string_view origin)> on_serving;
  // Called once with the shell's runtime context before the front end runs. Dialogs, the URL
  // opener and Emit expect that context (or one derived from it).
  std::function<void(const Context& runtime)> on_startup;
  // Called once when the window closes, before Run returns.
  std::function<void(const Context& runtime)> on_shutdown;
  bool enable_file_drop = false;
  // Optional: also told about dropped files (the front end gets kFileDropEvent regardless).
  std::function<void(std::vector<std::string> paths)> on_file_drop;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Makes a method callable from the front end under the given name. Bind before Run.
  virtual void Bind(std::string name, MethodHandler handler) = 0;

  // Blocks until the window closes; an error when the shell cannot start.
  virtual Status Run(const RunOptions& options) = 0;
  // Ends Run from any thread, also when called before the window is up.
  virtual void Close() = 0;

  // Sends the JSON payload to every front-end listener of the event name.
  virtual void Emit(const Context& runtime, std::string_view name, const JSON& payload) = 0;

  // Dialogs answer an empty text (or an empty list) when cancelled.
  virtual Result<std::string> OpenFileDialog(const Context& runtime, const OpenDialogOptions& options) = 0;
  virtual Result<std::vector<std::string>> OpenMultipleFilesDialog(const Context& runtime,
                                                                   const OpenDialogOptions& options) = 0;
  virtual Result<std::string> OpenDirectoryDialog(const Context& runtime, std::string_view title) = 0;
  virtual Result<std::string> SaveFileDialog(const Context& runtime, const SaveDialogOptions& options) = 0;

  // Opens the URL in the user's default browser.
  virtual void OpenURL(const Context& runtime, std::string_view url) = 0;

  // Shows a message in a modal dialog and returns once it is dismissed. Also before (or instead
  // of) Run, on the thread that would run it: a start that is refused says why there.
  virtual Status ShowMessageDialog(const MessageDialogOptions& options) = 0;
};

}  // namespace pomex::platform
