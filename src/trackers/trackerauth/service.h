// Tracker accounts: which kinds of sign-in each tracker supports, the stored sign-in state,
// cookie import, logins with two-factor challenges and account validation.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/results.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackerauth {

// Largest cookie file (or pasted cookie text) accepted for import.
inline constexpr int64_t kMaxCookieImportBytes = 1048576;
// Validations of ValidateMany running at once.
inline constexpr size_t kValidateManyWorkers = 4;

// The tracker-authentication service. Every operation takes the tracker id as the caller gave
// it and normalises it (trimmed, upper case).
class Service : public api::TrackerAuthService {
 public:
  ~Service() override;
  virtual pomex::Result<api::TrackerAuthStatus> Status(const Context& ctx, std::string trackerID) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> ImportCookies(const Context& ctx, std::string trackerID,
                                                              std::string fileName, std::string content) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> Validate(const Context& ctx, std::string trackerID) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> Login(const Context& ctx, std::string trackerID,
                                                      api::TrackerAuthLoginRequest request) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> Submit2FA(const Context& ctx, std::string challengeID,
                                                          std::string code) = 0;
  virtual pomex::Result<api::TrackerAuthStatus> Delete(const Context& ctx, std::string trackerID) = 0;
};

class Backend;

// A service over a copy of the settings, logging through logger (none discards), that reaches the
// tracker sites through backend (required). Never fails.
std::shared_ptr<Service> NewServiceWithBackend(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                               std::shared_ptr<Backend> backend);

// Whether the tracker's sign-in is something the account screen manages.
bool IsManagedCapability(const api::TrackerAuthCapability& capability);
// Whether the stored sign-in can be used as it is.
bool IsReadyStatus(const api::TrackerAuthStatus& status);

// Reads up to n bytes into buf: how many were read (0 at the end of the input), or an error.
using Reader = std::function<pomex::Result<size_t>(char* buf, size_t n)>;

// Reads a cookie file's content, refusing more than kMaxCookieImportBytes. An empty function is
// a missing reader.
pomex::Result<std::string> ReadCookieImportContent(const Reader& reader);

}  // namespace pomex::trackerauth
