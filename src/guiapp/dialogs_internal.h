// The dialogs controller: native file and folder dialogs, the in-app folder browser, external
// links, disc detection and application information.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/app_info.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"
#include "platform/shell.h"

namespace pomex::guiapp::internal {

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
  Result<api::ApplicationInfo> GetApplicationInfo();

 private:
  // The runtime context and the shell to show a dialog in, or "app context not ready".
  Result<std::pair<Context, std::shared_ptr<platform::Shell>>> browseDialogTarget() const;
};

}  // namespace pomex::guiapp::internal
