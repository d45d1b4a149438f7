// The bound methods as the shell sees them: JSON arguments in, JSON result out.
#include <nlohmann/json.hpp>

#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "redaction/held_secrets.h"

namespace pomex::guiapp {

namespace {

// Whatever method failed, its error loses the secret values the program holds before the front
// end gets it: a cause may quote a reply or a file that echoed one. (The texts are masked by
// pattern where they are made; their own words, "web auth: user name is required", stay.)
Status shownError(Status st) {
  if (st) return st;
  std::string shown = st.error().Message();
  if (!redaction::MaskHeldSecrets(shown)) return st;
  return Unexpected(errors::Wrapped(std::move(shown), {st.error()}));
}

}  // namespace

void internal::MethodTable::addHandler(const std::string& name, Handler fn, bool storedSettingsSuffice) {
  std::weak_ptr<App> weak = app_;
  CallObserver* observer = observer_;
  table_[name] = [weak, name, observer, fn = std::move(fn), storedSettingsSuffice](const json::Value& args,
                                                                                   json::Value& result) -> Status {
    std::shared_ptr<App> app = weak.lock();
    if (!app) return Unexpected(errors::New("app not initialized"));
    // Calls made while the start still opens the settings wait for it.
    POMEX_RETURN_IF_ERROR(storedSettingsSuffice ? app->WaitStoredSettings() : app->WaitStarted());
    std::shared_ptr<void> mark = observer ? observer->callStarting(name, args) : nullptr;
    Status st = shownError(fn(args, result));
    if (mark) observer->callEnded(mark, st, result);
    return st;
  };
}

}  // namespace pomex::guiapp
