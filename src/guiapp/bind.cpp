// The bound methods as the shell sees them: JSON arguments in, JSON result out.
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "guiapp/app.h"

namespace pomex::guiapp {

namespace {

// Decodes argument i as Go's binding would: a missing or null argument is the zero value.
template <class T>
Status arg(const json::Value& args, size_t i, T& out) {
  if (!args.is_array() || i >= args.size()) return OkStatus();
  return json::DecodeInto(args[i], Sprintf("arg%d", static_cast<int64_t>(i)), out);
}

template <class T>
Status answer(Result<T> r, json::Value& result) {
  if (!r) return Unexpected(r.error());
  result = json::ToValue(*r);
  return OkStatus();
}

Status answer(Status s, json::Value& result) {
  result = nullptr;
  return s;
}

}  // namespace

std::map<std::string, platform::MethodHandler> App::methodTable() {
  std::weak_ptr<App> weak = weak_from_this();
  // Each handler holds the object weakly: a call after it is gone answers "app not initialized".
  auto method = [weak](auto fn) -> platform::MethodHandler {
    return [weak, fn](const json::Value& args, json::Value& result) -> Status {
      std::shared_ptr<App> app = weak.lock();
      if (!app) return Unexpected(errors::New("app not initialized"));
      return fn(*app, args, result);
    };
  };
  std::map<std::string, platform::MethodHandler> t;
  t["GetLogPath"] = method([](App& a, const json::Value&, json::Value& r) { return answer(a.GetLogPath(), r); });
  t["GetRecentLogs"] = method([](App& a, const json::Value& args, json::Value& r) -> Status {
    int64_t limit = 0;
    POMEX_RETURN_IF_ERROR(arg(args, 0, limit));
    return answer(a.GetRecentLogs(limit), r);
  });
  t["StartLogStream"] = method([](App& a, const json::Value&, json::Value& r) { return answer(a.StartLogStream(), r); });
  t["StopLogStream"] = method([](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.StopLogStream(id), r);
  });
  t["GetLogExclusions"] =
      method([](App& a, const json::Value&, json::Value& r) { return answer(a.GetLogExclusions(), r); });
  t["UpdateLogExclusions"] = method([](App& a, const json::Value& args, json::Value& r) -> Status {
    std::vector<std::string> patterns;
    POMEX_RETURN_IF_ERROR(arg(args, 0, patterns));
    return answer(a.UpdateLogExclusions(patterns), r);
  });
  t["StartDupeCheck"] = method([](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string path;
    api::ExternalIDOverrides overrides;
    api::ReleaseNameOverrides names;
    std::vector<std::string> trackers;
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    POMEX_RETURN_IF_ERROR(arg(args, 1, overrides));
    POMEX_RETURN_IF_ERROR(arg(args, 2, names));
    POMEX_RETURN_IF_ERROR(arg(args, 3, trackers));
    return answer(a.StartDupeCheck(path, overrides, names, trackers), r);
  });
  t["GetDupeCheckSnapshot"] = method([](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    Result<DupeCheckSnapshot> snap = a.GetDupeCheckSnapshot(id);
    // A zero snapshot travels beside the error.
    r = snap ? snap->ToJSON() : DupeCheckSnapshot{}.ToJSON();
    if (!snap) return Unexpected(snap.error());
    return OkStatus();
  });
  t["CancelDupeCheck"] = method([](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string id;
    POMEX_RETURN_IF_ERROR(arg(args, 0, id));
    return answer(a.CancelDupeCheck(id), r);
  });
  t["DeleteHistoryRelease"] = method([](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string path;
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    return answer(a.DeleteHistoryRelease(path), r);
  });
  return t;
}

std::vector<std::string> App::BoundMethodNames() {
  std::shared_ptr<App> probe = FromParts(AppParts{});
  std::vector<std::string> names;
  for (const auto& [name, _] : probe->methodTable()) names.push_back(name);
  return names;
}

}  // namespace pomex::guiapp
