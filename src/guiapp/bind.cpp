// The bound methods as the shell sees them: JSON arguments in, JSON result out.
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"

namespace pomex::guiapp {

using bind::answer;
using bind::arg;
using bind::answerSnapshot;
using bind::releaseArgs;

void MethodTable::add(const std::string& name, BoundMethod fn) {
  std::weak_ptr<App> weak = app_;
  table_[name] = [weak, fn = std::move(fn)](const json::Value& args, json::Value& result) -> Status {
    std::shared_ptr<App> app = weak.lock();
    if (!app) return Unexpected(errors::New("app not initialized"));
    return fn(*app, args, result);
  };
}

std::map<std::string, platform::MethodHandler> App::methodTable() {
  MethodTable t(weak_from_this());
  bindLogMethods(t);
  bindDupeMethods(t);
  bindSettingsMethods(t);
  bindLoginMethods(t);
  bindDialogMethods(t);
  bindPreviewMethods(t);
  bindHistoryMethods(t);
  bindDescriptionMethods(t);
  bindScreenshotMethods(t);
  bindJobMethods(t);
  bindAccountMethods(t);
  return t.take();
}

void App::bindLogMethods(MethodTable& t) {
  t.add("GetLogPath", [](App& a, const json::Value&, json::Value& r) { return answer(a.GetLogPath(), r); });
  t.add("GetRecentLogs", [](App& a, const json::Value& args, json::Value& r) -> Status {
    int64_t limit = 0;
    POMEX_RETURN_IF_ERROR(arg(args, 0, limit));
    return answer(a.GetRecentLogs(limit), r);
  });
  t.add("StartLogStream", [](App& a, const json::Value&, json::Value& r) { return answer(a.StartLogStream(), r); });
  t.add("StopLogStream", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.StopLogStream(id), r);
  });
  t.add("GetLogExclusions", [](App& a, const json::Value&, json::Value& r) { return answer(a.GetLogExclusions(), r); });
  t.add("UpdateLogExclusions", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::vector<std::string> patterns;
    POMEX_RETURN_IF_ERROR(arg(args, 0, patterns));
    return answer(a.UpdateLogExclusions(patterns), r);
  });
}

void App::bindDupeMethods(MethodTable& t) {
  t.add("StartDupeCheck", [](App& a, const json::Value& args, json::Value& r) -> Status {
    releaseArgs ra;
    std::vector<std::string> trackers;
    POMEX_RETURN_IF_ERROR(ra.decode(args));
    POMEX_RETURN_IF_ERROR(arg(args, 3, trackers));
    return answer(a.StartDupeCheck(ra.path, ra.overrides, ra.names, trackers), r);
  });
  t.add("GetDupeCheckSnapshot", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answerSnapshot(a.GetDupeCheckSnapshot(id), r);
  });
  t.add("CancelDupeCheck", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.CancelDupeCheck(id), r);
  });
}

std::vector<std::string> App::BoundMethodNames() {
  std::shared_ptr<App> probe = FromParts(AppParts{});
  std::vector<std::string> names;
  for (const auto& [name, _] : probe->methodTable()) names.push_back(name);
  return names;
}

}  // namespace pomex::guiapp
