// The part of the service that needs the tracker account specs and the tracker sites. The
// service checks its arguments and hands the normalised ids over; a test may install its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/trackerauth/challenges.h"

namespace pomex::trackerauth {

class Backend {
 public:
  virtual ~Backend();
  virtual pomex::Result<std::vector<api::TrackerAuthCapability>> Capabilities(const Context& ctx) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> Status(const Context& ctx, const std::string& trackerID) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> ImportCookies(const Context& ctx, const std::string& trackerID,
                                                              const std::string& fileName,
                                                              const std::string& content) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> Validate(const Context& ctx, const std::string& trackerID) = 0;
  // A login that needs a second factor registers a challenge in the shared registry and answers
  // a status with Needs2FA and its ChallengeID.
  virtual pomex::Result<api::TrackerAuthStatus> Login(const Context& ctx, const std::string& trackerID,
                                                      const api::TrackerAuthLoginRequest& request) = 0;
  // Completes a live challenge. The service removes it once this succeeds, unless the answer
  // names it again (Needs2FA with the same ChallengeID): a rejected code may be retried.
  virtual pomex::Result<api::TrackerAuthStatus> Complete2FA(const Context& ctx, const Challenge& challenge,
                                                            const std::string& code) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> Delete(const Context& ctx, const std::string& trackerID) = 0;
};

using BackendFactory =
    std::function<std::shared_ptr<Backend>(const config::Config& cfg, std::shared_ptr<api::Logger> logger)>;

// Services built from now on use factory in place of the backend they are given; nullptr
// restores the given one.
void SetBackendFactoryForTesting(BackendFactory factory);

}  // namespace pomex::trackerauth
