// The bound methods as the shell sees them: JSON arguments in, JSON result out.
#include <nlohmann/json.hpp>

#include "guiapp/app.h"
#include "guiapp/bind_internal.h"

namespace pomex::guiapp {

void internal::MethodTable::addHandler(const std::string& name, Handler fn) {
  std::weak_ptr<App> weak = app_;
  table_[name] = [weak, fn = std::move(fn)](const json::Value& args, json::Value& result) -> Status {
    std::shared_ptr<App> app = weak.lock();
    if (!app) return Unexpected(errors::New("app not initialized"));
    // Calls made while the start still opens the settings wait for it.
    POMEX_RETURN_IF_ERROR(app->WaitStarted());
    return fn(args, result);
  };
}

}  // namespace pomex::guiapp
