// The accounts controller (tracker logins, cookies and their checks, each call on a fresh
// tracker-authentication service built from the live settings and logger) and the icons
// controller (a tracker's icon, fetched or read from the cache). Neither needs the core.
#pragma once

#include <string>
#include <vector>

#include "api/results.h"
#include "base/error.h"
#include "guiapp/app_internal.h"

namespace pomex::guiapp::internal {

class AccountsController : public AppController {
 public:
  using AppController::AppController;

  Result<std::vector<api::TrackerAuthCapability>> ListTrackerAuthCapabilities();
  Result<api::TrackerAuthStatus> GetTrackerAuthStatus(const std::string& trackerID);
  Result<api::TrackerAuthStatus> ImportTrackerAuthCookies(const std::string& trackerID);
  Result<api::TrackerAuthStatus> ImportTrackerAuthCookieContent(const std::string& trackerID,
                                                                const std::string& fileName,
                                                                const std::string& content);
  Result<api::TrackerAuthStatus> TestTrackerAuth(const std::string& trackerID);
  Result<api::TrackerAuthStatus> LoginTrackerAuth(const std::string& trackerID,
                                                  const api::TrackerAuthLoginRequest& request);
  Result<api::TrackerAuthStatus> SubmitTrackerAuth2FA(const std::string& challengeID, const std::string& code);
  Result<api::TrackerAuthStatus> DeleteTrackerAuth(const std::string& trackerID);
  void bindMethods(MethodTable& t) override;
};

class IconsController : public AppController {
 public:
  using AppController::AppController;

  Result<std::string> GetTrackerIcon(const std::string& tracker, const std::string& iconURL);
  void bindMethods(MethodTable& t) override;
};

}  // namespace pomex::guiapp::internal
