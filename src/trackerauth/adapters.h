// One auth adapter per tracker whose session this service checks and renews: it wraps the
// tracker's session resolver and turns its failures into the four failure kinds.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackerauth/sites.h"

namespace pomex::trackerauth {

// The outcome of a session check or login.
struct Session {
  std::string TrackerID;
  std::string State;  // "ready" or "needs_2fa"
  std::string ChallengeID;
  std::string Message;
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual api::TrackerAuthCapability Capability() const = 0;
  virtual pomex::Status Delete(const Context& ctx, const std::string& dbPath) const = 0;
  virtual Result<Session> Login(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                                const api::TrackerAuthLoginRequest& login) const = 0;
  virtual api::TrackerAuthStatus Status(const Context& ctx, const config::TrackerConfig& cfg,
                                        const std::string& dbPath) const = 0;
  virtual Result<Session> Submit2FA(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                                    const api::TrackerAuthLoginRequest& login) const = 0;
  virtual Result<Session> Validate(const Context& ctx, const config::TrackerConfig& cfg,
                                   const std::string& dbPath) const = 0;
};

using AdapterTable = std::map<std::string, std::shared_ptr<const Adapter>>;

// The adapter of a capability over resolve (none: every check is unsupported).
std::shared_ptr<const Adapter> NewTrackerAdapter(api::TrackerAuthCapability capability, SessionResolver resolve);

// Resolvers that tracker adapters contribute (BTN, MTV, PTP, RTF and THR's own login): the
// adapter registers its resolver here and the default table picks it up.
void RegisterSessionResolver(std::string trackerID, SessionResolver resolver);
SessionResolver RegisteredSessionResolver(std::string_view trackerID);

// A fresh table of the nine trackers with adapters. Trackers whose resolver has not been
// registered answer "not implemented" through their resolver.
AdapterTable DefaultAdapters();

}  // namespace pomex::trackerauth
