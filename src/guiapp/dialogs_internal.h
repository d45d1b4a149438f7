// The dialogs controller: native file and folder dialogs, the in-app folder browser, external
// links, disc detection and application information; with the folder listing of the browser,
// the dialog filters and the check of links opened in the user's browser.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/app_info.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"
#include "guishared/app_info.h"
#include "platform/shell.h"

namespace pomex::guiapp::internal {

inline constexpr std::string_view kBrowseModeFile = "file";
inline constexpr std::string_view kBrowseModeFolder = "folder";
// Folders and the settings files Import… reads (".py", ".yaml", ".yml", ".json").
inline constexpr std::string_view kBrowseModeConfig = "config";

// "Video files (*.mkv;*.mp4;*.ts)" and "*.mkv;*.mp4;*.ts".
platform::FileFilter videoFileDialogFilter();
std::vector<platform::FileFilter> imageFileDialogFilters();

// "file", "config" or "folder"; anything else is "folder".
std::string normalizeBrowseMode(std::string_view mode);

// The URL to open, or why it may not be opened: only absolute http and https URLs with a host.
Result<std::string> validateExternalURL(std::string_view text);

// Lists one folder (or the folder of a file). A blank path lists the roots of the machine.
// Folders (also through links) are always listed; files only in "file" mode and only videos,
// or in "config" mode and only settings files.
Result<api::BrowseDirectoryResponse> browseDirectory(std::string_view path, std::string_view mode);

// The roots offered when no folder is asked for: "/" and the user's home folder.
api::BrowseDirectoryResponse browseFilesystemRoots(std::string_view mode);

// The folder above; empty at "/" or when there is none.
std::string parentPath(std::string_view path);

// Whether a file opened as a release is one the analyser names a container for, from its first
// bytes; a folder or a missing path passes (other checks speak for them).
Status probeReleaseFile(const std::string& path);

class DialogsController : public AppController {
 public:
  using AppController::AppController;

  Result<std::string> BrowseFile();
  Result<std::vector<std::string>> BrowseImageFiles();
  Result<std::string> BrowseFolder();
  Result<std::string> BrowsePath();
  Result<api::BrowseDirectoryResponse> BrowseDirectory(const std::string& path, const std::string& mode);
  Status OpenExternalURL(const std::string& rawURL);
  Result<std::string> DetectDiscType(const std::string& path);
  // The path the user typed or pasted, as pathutil::FromUserInput reads it.
  Result<std::string> ResolveReleasePath(const std::string& text);
  Result<api::ApplicationInfo> GetApplicationInfo();

  void bindMethods(MethodTable& t) override;

 private:
  // The runtime context and the shell to show a dialog in, or "app context not ready".
  Result<std::pair<Context, std::shared_ptr<platform::Shell>>> browseDialogTarget() const;

  guishared::KnownApplicationInfo appInfo_;
};

}  // namespace pomex::guiapp::internal
