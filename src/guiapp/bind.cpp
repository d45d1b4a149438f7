// The bound methods as the shell sees them: JSON arguments in, JSON result out.
#include <nlohmann/json.hpp>

#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "redaction/redaction.h"

namespace pomex::guiapp {

namespace {

// Every error the front end is answered passes the masking layer here, whatever method failed: a
// cause may quote a reply that echoed a secret the program holds.
Status shownError(Status st) {
  if (st) return st;
  std::string message = st.error().Message();
  std::string shown = redaction::RedactValue(message);
  if (shown == message) return st;
  return Unexpected(errors::Wrapped(std::move(shown), {st.error()}));
}

}  // namespace

void internal::MethodTable::addHandler(const std::string& name, Handler fn) {
  std::weak_ptr<App> weak = app_;
  table_[name] = [weak, fn = std::move(fn)](const json::Value& args, json::Value& result) -> Status {
    std::shared_ptr<App> app = weak.lock();
    if (!app) return Unexpected(errors::New("app not initialized"));
    // Calls made while the start still opens the settings wait for it.
    POMEX_RETURN_IF_ERROR(app->WaitStarted());
    return shownError(fn(args, result));
  };
}

}  // namespace pomex::guiapp
