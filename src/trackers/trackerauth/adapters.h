// One auth adapter per tracker whose session this service checks and renews: it wraps the
// tracker's session resolver and turns its failures into the four failure kinds.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/trackerauth/spec_registry.h"

namespace pomex::trackerauth {

// Checks (and where allowed renews) one tracker's session; nil means a usable session exists and
// its cookies are stored.
using SessionResolver = std::function<Status(const Context& ctx, const config::TrackerConfig& cfg,
                                             const std::string& dbPath, const api::TrackerAuthLoginRequest& login)>;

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

// The logins tracker accounts call, one per tracker. Every login is its adapter's: the
// tracker's home registers it here, which replaces the stand-in of a tracker whose spec has an
// account check (it answers "not implemented"); an empty resolver puts the stand-in back.
class LoginRegistry {
 public:
  explicit LoginRegistry(const SpecRegistry* specs = &AccountSpecs());
  void Register(std::string trackerID, SessionResolver resolver);
  // The tracker's login, or an empty resolver for a tracker without one.
  SessionResolver Lookup(std::string_view trackerID) const;
  // The specs that decide which trackers have an account check.
  const SpecRegistry& Specs() const { return *specs_; }

 private:
  const SpecRegistry* specs_;
  mutable std::mutex mu_;
  std::map<std::string, SessionResolver, std::less<>> entries_;
};

// The registry every service instance reads.
LoginRegistry& AccountLogins();
// AccountLogins().Register and Lookup.
void RegisterSessionResolver(std::string trackerID, SessionResolver resolver);
SessionResolver RegisteredSessionResolver(std::string_view trackerID);

// A fresh table of the trackers with account checks, each over its login in registry.
AdapterTable DefaultAdapters(const LoginRegistry& registry = AccountLogins());

}  // namespace pomex::trackerauth
