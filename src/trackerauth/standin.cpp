// Stands in for the tracker account specs and the site logins until they are built.
#include <memory>

#include "trackerauth/backend.h"

namespace pomex::trackerauth {

namespace {
// Answers every backend operation with ErrNotImplemented, carried in the error side of the Result
// that each method returns. No argument is read, nothing is stored and no request is sent, so the
// calls need no particular order. NewStandInBackend is the way in: it ignores the configuration
// and the logger and hands out the object as a shared Backend. Callers must be ready for the error
// from each call, Capabilities included.
class standInBackend final : public Backend {
 public:
  pomex::Result<std::vector<api::TrackerAuthCapability>> Capabilities(const Context&) override {
    return Unexpected(ErrNotImplemented);
  }
  pomex::Result<api::TrackerAuthStatus> Status(const Context&, const std::string&) override {
    return Unexpected(ErrNotImplemented);
  }
  pomex::Result<api::TrackerAuthStatus> ImportCookies(const Context&, const std::string&, const std::string&,
                                                      const std::string&) override {
    return Unexpected(ErrNotImplemented);
  }
  pomex::Result<api::TrackerAuthStatus> Validate(const Context&, const std::string&) override {
    return Unexpected(ErrNotImplemented);
  }
  pomex::Result<api::TrackerAuthStatus> Login(const Context&, const std::string&,
                                              const api::TrackerAuthLoginRequest&) override {
    return Unexpected(ErrNotImplemented);
  }
  pomex::Result<api::TrackerAuthStatus> Complete2FA(const Context&, const Challenge&, const std::string&) override {
    return Unexpected(ErrNotImplemented);
  }
  pomex::Result<api::TrackerAuthStatus> Delete(const Context&, const std::string&) override {
    return Unexpected(ErrNotImplemented);
  }
};
}  // namespace

std::shared_ptr<Backend> NewStandInBackend(const config::Config&, std::shared_ptr<api::Logger>) {
  return std::make_shared<standInBackend>();
}

}  // namespace pomex::trackerauth
