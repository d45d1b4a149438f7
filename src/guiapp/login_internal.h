// The login controller: the local login material beside the database, its status for the front
// end and its creation.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"

namespace pomex::guiapp::internal {

struct WebAuthStatus {
  std::string Path;
  bool Exists = false;
  bool Usable = false;
  bool CanCreate = false;
  std::string Username;
  bool AllowUnencryptedExport = false;
  std::string BrowseRoot;
  bool AllowUnrestrictedBrowse = false;
  bool EncryptionEnabled = false;
  std::string Message;
  json::Value ToJSON() const;
};

class LoginController : public AppController {
 public:
  using AppController::AppController;

  Result<WebAuthStatus> GetWebAuthStatus();
  Result<WebAuthStatus> CreateWebAuth(const std::string& username, const std::string& password);
  void bindMethods(MethodTable& t) override;
};

}  // namespace pomex::guiapp::internal
