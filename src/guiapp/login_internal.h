// The login controller: the local login material beside the database, its status for the front
// end and its creation.
#pragma once

#include <string>

#include "base/error.h"
#include "guiapp/app.h"
#include "guiapp/app_internal.h"

namespace pomex::guiapp::internal {

class LoginController : public AppController {
 public:
  using AppController::AppController;

  Result<App::WebAuthStatus> GetWebAuthStatus();
  Result<App::WebAuthStatus> CreateWebAuth(const std::string& username, const std::string& password);
};

}  // namespace pomex::guiapp::internal
