#include "trackers/trackerauth/service.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/tracker_id.h"
#include "trackers/trackerauth/backend.h"
#include "trackers/trackerauth/challenges.h"

namespace pomex::trackerauth {

namespace {
const Error kErrTrackerIDRequired = errors::New("tracker auth: tracker id is required");
const Error kErrCookieContentRequired = errors::New("tracker auth: cookie file content is required");
const Error kErrChallengeIDRequired = errors::New("tracker auth: challenge id is required");
const Error kErrCodeRequired = errors::New("tracker auth: 2FA code is required");

std::mutex& factoryMu() {
  static std::mutex mu;
  return mu;
}
BackendFactory& factorySlot() {
  static BackendFactory factory;
  return factory;
}

std::shared_ptr<Backend> chooseBackend(const config::Config& cfg, const std::shared_ptr<api::Logger>& logger,
                                       std::shared_ptr<Backend> given) {
  BackendFactory factory;
  {
    std::lock_guard lock(factoryMu());
    factory = factorySlot();
  }
  return factory ? factory(cfg, logger) : std::move(given);
}

Error cookieSizeError() {
  return Errorf("tracker auth: cookie file content exceeds %d byte limit", kMaxCookieImportBytes);
}

// Two configured entries whose ids normalise alike would share one stored login.
Status checkConfiguredIDs(const config::Config& cfg) {
  std::map<std::string, std::string> seen;
  for (const auto& [key, entry] : cfg.Trackers.Trackers) {
    std::string id = NormalizeTrackerID(key);
    if (id.empty()) continue;
    auto [it, inserted] = seen.emplace(id, key);
    if (!inserted) {
      return Unexpected(Errorf("tracker auth: duplicate tracker config id %q conflicts with %q", key, it->second));
    }
  }
  return OkStatus();
}

class service final : public Service {
 public:
  service(config::Config cfg, std::shared_ptr<api::Logger> logger, std::shared_ptr<Backend> backend)
      : cfg_(std::move(cfg)),
        logger_(logger ? std::move(logger) : std::make_shared<api::NopLogger>()),
        backend_(chooseBackend(cfg_, logger_, std::move(backend))) {}

  pomex::Result<std::vector<api::TrackerAuthCapability>> Capabilities(const Context& ctx) override {
    POMEX_RETURN_IF_ERROR(checkConfiguredIDs(cfg_));
    return backend_->Capabilities(ctx);
  }

  pomex::Result<api::TrackerAuthStatus> Status(const Context& ctx, std::string trackerID) override {
    POMEX_ASSIGN_OR_RETURN(std::string id, requireID(trackerID));
    return backend_->Status(ctx, id);
  }

  pomex::Result<api::TrackerAuthStatus> ImportCookies(const Context& ctx, std::string trackerID, std::string fileName,
                                                      std::string content) override {
    POMEX_ASSIGN_OR_RETURN(std::string id, requireID(trackerID));
    if (strings::TrimSpace(content).empty()) return Unexpected(kErrCookieContentRequired);
    if (static_cast<int64_t>(content.size()) > kMaxCookieImportBytes) return Unexpected(cookieSizeError());
    return backend_->ImportCookies(ctx, id, fileName, content);
  }

  pomex::Result<api::TrackerAuthStatus> Validate(const Context& ctx, std::string trackerID) override {
    POMEX_ASSIGN_OR_RETURN(std::string id, requireID(trackerID));
    return backend_->Validate(ctx, id);
  }

  pomex::Result<api::TrackerAuthStatus> Login(const Context& ctx, std::string trackerID,
                                              api::TrackerAuthLoginRequest request) override {
    POMEX_ASSIGN_OR_RETURN(std::string id, requireID(trackerID));
    return backend_->Login(ctx, id, request);
  }

  pomex::Result<api::TrackerAuthStatus> Submit2FA(const Context& ctx, std::string challengeID,
                                                  std::string code) override {
    std::string id(strings::TrimSpace(challengeID));
    if (id.empty()) return Unexpected(kErrChallengeIDRequired);
    std::string trimmedCode(strings::TrimSpace(code));
    if (trimmedCode.empty()) return Unexpected(kErrCodeRequired);
    POMEX_ASSIGN_OR_RETURN(Challenge challenge, SharedChallenges().Lookup(id));
    pomex::Result<api::TrackerAuthStatus> status = backend_->Complete2FA(ctx, challenge, trimmedCode);
    // A rejected code that may be retried comes back naming the same challenge: it stays open.
    bool retry = status && status->Needs2FA && strings::TrimSpace(status->ChallengeID) == id;
    if (status && !retry) SharedChallenges().Remove(id);
    return status;
  }

  pomex::Result<api::TrackerAuthStatus> Delete(const Context& ctx, std::string trackerID) override {
    POMEX_ASSIGN_OR_RETURN(std::string id, requireID(trackerID));
    return backend_->Delete(ctx, id);
  }

  pomex::Result<std::vector<api::TrackerAuthStatus>> ValidateMany(const Context& ctx,
                                                                  std::vector<std::string> trackers) override {
    std::vector<std::optional<pomex::Result<api::TrackerAuthStatus>>> results(trackers.size());
    {
      WorkerPool pool(kValidateManyWorkers);
      for (size_t i = 0; i < trackers.size(); ++i) {
        pool.Submit([this, &ctx, &trackers, &results, i] { results[i] = Validate(ctx, trackers[i]); });
      }
      pool.Wait();
    }
    std::vector<api::TrackerAuthStatus> out;
    out.reserve(trackers.size());
    for (size_t i = 0; i < trackers.size(); ++i) {
      const pomex::Result<api::TrackerAuthStatus>& r = *results[i];
      if (!r) {
        std::string id = NormalizeTrackerID(trackers[i]);
        return Unexpected(Errorf("tracker auth: validate %s: %w", id.empty() ? std::string("unknown") : id, r.error()));
      }
      out.push_back(*r);
    }
    return out;
  }

 private:
  static pomex::Result<std::string> requireID(std::string_view raw) {
    std::string id = NormalizeTrackerID(raw);
    if (id.empty()) return Unexpected(kErrTrackerIDRequired);
    return id;
  }

  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  std::shared_ptr<Backend> backend_;
};
}  // namespace

Service::~Service() = default;
Backend::~Backend() = default;

std::shared_ptr<Service> NewServiceWithBackend(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                               std::shared_ptr<Backend> backend) {
  return std::make_shared<service>(cfg, std::move(logger), std::move(backend));
}

void SetBackendFactoryForTesting(BackendFactory factory) {
  std::lock_guard lock(factoryMu());
  factorySlot() = std::move(factory);
}

bool IsManagedCapability(const api::TrackerAuthCapability& capability) {
  if (capability.SupportsCookieFile || capability.SupportsLogin || capability.SupportsAutoLogin ||
      capability.SupportsTOTP || capability.SupportsManual2FA) {
    return true;
  }
  std::string kind = strings::ToLower(strings::TrimSpace(capability.AuthKind));
  return kind.find("refresh") != std::string::npos || kind.find("2fa") != std::string::npos;
}

bool IsReadyStatus(const api::TrackerAuthStatus& status) {
  if (status.Needs2FA) return false;
  std::string_view state = strings::TrimSpace(status.State);
  return state == "configured" || state == "has_cookies";
}

pomex::Result<std::string> ReadCookieImportContent(const Reader& reader) {
  if (!reader) return Unexpected(kErrCookieContentRequired);
  // One byte past the limit tells an input of exactly the limit from a longer one.
  const size_t cap = static_cast<size_t>(kMaxCookieImportBytes) + 1;
  std::string content(cap, '\0');
  size_t got = 0;
  while (got < cap) {
    pomex::Result<size_t> n = reader(content.data() + got, cap - got);
    if (!n) return Unexpected(Errorf("tracker auth: read cookie file content: %w", n.error()));
    if (*n == 0) break;
    got += std::min(*n, cap - got);
  }
  content.resize(got);
  if (static_cast<int64_t>(got) > kMaxCookieImportBytes) return Unexpected(cookieSizeError());
  return content;
}

}  // namespace pomex::trackerauth
