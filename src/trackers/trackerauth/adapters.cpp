/*
 * Turns the login function registered for a tracker into an adapter that answers status, login,
 * validation and cookie removal. Logins are kept in a LoginRegistry under the normalised tracker
 * id; DefaultAdapters asks it for the login of each spec and wraps what it gets. Login, Submit2FA
 * and Validate all go through run, while Status reads stored data without calling the login. An
 * adapter holds its own copy of the login, so registration has to come before the table is built.
 */
#include "trackers/trackerauth/adapters.h"

#include <mutex>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/sites.h"
#include "trackers/trackerauth/errors.h"
#include "trackers/trackerauth/real_backend.h"
#include "trackers/trackerauth/specs.h"

namespace pomex::trackerauth {

namespace {

class trackerAdapter final : public Adapter {
 public:
  trackerAdapter(api::TrackerAuthCapability cap, SessionResolver resolve)
      : cap_(std::move(cap)), resolve_(std::move(resolve)) {}

  api::TrackerAuthCapability Capability() const override { return cap_; }

  pomex::Status Delete(const Context& ctx, const std::string& dbPath) const override {
    std::string id = NormalizeTrackerID(cap_.TrackerID);
    if (auto s = cookies::DeleteTrackerCookies(&ctx, dbPath, id); !s) {
      return Unexpected(Errorf("tracker auth: delete %s cookies: %w", id, s.error()));
    }
    return OkStatus();
  }

  Result<Session> Login(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                        const api::TrackerAuthLoginRequest& login) const override {
    return run(ctx, cfg, dbPath, login, "remote login unavailable");
  }

  Result<Session> Submit2FA(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                            const api::TrackerAuthLoginRequest& login) const override {
    return run(ctx, cfg, dbPath, login, "remote login unavailable");
  }

  Result<Session> Validate(const Context& ctx, const config::TrackerConfig& cfg,
                           const std::string& dbPath) const override {
    // The login gets a default request here, so it has no typed credentials or code to work with.
    return run(ctx, cfg, dbPath, {}, "remote validation unavailable");
  }

  api::TrackerAuthStatus Status(const Context& ctx, const config::TrackerConfig& cfg,
                                const std::string& dbPath) const override {
    api::TrackerAuthStatus st;
    st.TrackerID = st.DisplayName = NormalizeTrackerID(cap_.TrackerID);
    st.State = "not_configured";
    // Offline: the stamp is the last time the site was really asked, never "now".
    st.LastCheckedAt = LastRemoteCheck(st.TrackerID);
    st.EncryptedStorage = !strings::TrimSpace(dbPath).empty();
    if (cap_.SupportsCookieFile) {
      // Counted for the site the uploads go to, as the accounts status counts them.
      namespace kit = trackers::impl::commonhttp;
      auto m = cookies::LoadTrackerHTTPCookies(&ctx, dbPath, st.TrackerID,
                                               kit::CookieHost(st.TrackerID, cfg.URL));
      // A failed load is treated like an empty store: the state stays "not_configured", as the
      // return type has no place for an error.
      if (m && !m->empty()) {
        st.CookieCount = static_cast<int64_t>(m->size());
        st.State = "has_cookies";
      }
    }
    return st;
  }

 private:
  // A missing resolver gives the caller's unavailable text, and a resolver's error is classified.
  // Success is always "ready" with an empty ChallengeID, so anything else a login has to tell must
  // come back as its error.
  Result<Session> run(const Context& ctx, const config::TrackerConfig& cfg, const std::string& dbPath,
                      const api::TrackerAuthLoginRequest& login, const char* unavailable) const {
    if (!resolve_) return Unexpected(NewUnsupported(cap_.TrackerID, unavailable));
    if (auto s = resolve_(ctx, cfg, dbPath, login); !s) {
      return Unexpected(ClassifyAdapterError(cap_.TrackerID, s.error()));
    }
    return Session{NormalizeTrackerID(cap_.TrackerID), "ready", "", "session ready"};
  }

  api::TrackerAuthCapability cap_;
  SessionResolver resolve_;
};

// The login of a tracker whose adapter has not registered one yet.
SessionResolver notImplementedResolver(std::string id) {
  // The id is captured by value because the returned function outlives this call.
  return [id](const Context&, const config::TrackerConfig&, const std::string&,
              const api::TrackerAuthLoginRequest&) -> Status {
    return Unexpected(NewUnsupported(id, "session login not implemented", ErrNotImplemented));
  };
}

}  // namespace

std::shared_ptr<const Adapter> NewTrackerAdapter(api::TrackerAuthCapability capability, SessionResolver resolve) {
  return std::make_shared<trackerAdapter>(std::move(capability), std::move(resolve));
}

LoginRegistry::LoginRegistry(const SpecRegistry* specs) : specs_(specs) {}

// The last registration for an id wins. Adapters built earlier keep the login they were given.
void LoginRegistry::Register(std::string trackerID, SessionResolver resolver) {
  std::string id = NormalizeTrackerID(trackerID);
  std::lock_guard lock(mu_);
  if (resolver) {
    entries_[id] = std::move(resolver);
  } else {
    entries_.erase(id);
  }
}

// A registered login comes first, then the "not implemented" answer for a spec with an account
// check, then an empty function.
SessionResolver LoginRegistry::Lookup(std::string_view trackerID) const {
  std::string id = NormalizeTrackerID(trackerID);
  {
    // The login is copied under the lock and run by the caller after it is released, so a slow
    // login doesn't block the registry.
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    if (it != entries_.end()) return it->second;
  }
  auto spec = specs_->Find(id);
  return spec && spec->accountCheck ? notImplementedResolver(id) : SessionResolver();
}

LoginRegistry& AccountLogins() {
  // Built on first use, so code that registers during static initialisation still finds a live
  // registry.
  static LoginRegistry registry;
  return registry;
}

void RegisterSessionResolver(std::string trackerID, SessionResolver resolver) {
  AccountLogins().Register(std::move(trackerID), std::move(resolver));
}

SessionResolver RegisteredSessionResolver(std::string_view trackerID) { return AccountLogins().Lookup(trackerID); }

AdapterTable DefaultAdapters(const LoginRegistry& registry) {
  AdapterTable table;
  for (const TrackerSpec& spec : registry.Specs().Specs()) {
    // A registered login is enough to get an adapter, even when the spec has no account check.
    SessionResolver login = registry.Lookup(spec.id);
    if (!login) continue;
    table[spec.id] = NewTrackerAdapter(CapabilityFromSpec(spec, true), std::move(login));
  }
  return table;
}

}  // namespace pomex::trackerauth
