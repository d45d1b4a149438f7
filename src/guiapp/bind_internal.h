// What the method files share to put their bound methods in the table: argument decoding as
// the front end's binding does it, and answers as JSON.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/request.h"
#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "platform/shell.h"

namespace pomex::guiapp {

class App;

namespace bind {

// Decodes argument i: a missing or null argument is the zero value.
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

// The value, or the zero value of its shape beside an error, so the front end always gets the
// shape it iterates.
template <class T>
Status answerWithValue(Result<T> r, json::Value& result) {
  result = json::ToValue(r ? *r : T{});
  if (!r) return Unexpected(r.error());
  return OkStatus();
}

inline Status answer(Status s, json::Value& result) {
  result = nullptr;
  return s;
}

// A job snapshot as its own JSON, or the zero snapshot's beside an error.
template <class T>
Status answerSnapshot(Result<T> r, json::Value& result) {
  result = r ? r->ToJSON() : T{}.ToJSON();
  if (!r) return Unexpected(r.error());
  return OkStatus();
}

// Path, Overrides, NameOverrides: the three arguments a release method starts with.
struct releaseArgs {
  std::string path;
  api::ExternalIDOverrides overrides;
  api::ReleaseNameOverrides names;
  Status decode(const json::Value& args) {
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    POMEX_RETURN_IF_ERROR(arg(args, 1, overrides));
    return arg(args, 2, names);
  }
};

// A tracker run's arguments, dry or real: the release, then the trackers, the trackers whose
// dupes are ignored, questionnaire answers, description groups, debug, no-seed and log level.
struct trackerRunArgs : releaseArgs {
  std::vector<std::string> trackers, ignoreDupesFor;
  std::map<std::string, std::map<std::string, std::string>> answers;
  std::vector<api::DescriptionBuilderGroup> groups;
  bool debug = false, noSeed = false;
  std::string runLogLevel;
  Status decode(const json::Value& args) {
    POMEX_RETURN_IF_ERROR(releaseArgs::decode(args));
    POMEX_RETURN_IF_ERROR(arg(args, 3, trackers));
    POMEX_RETURN_IF_ERROR(arg(args, 4, ignoreDupesFor));
    POMEX_RETURN_IF_ERROR(arg(args, 5, answers));
    POMEX_RETURN_IF_ERROR(arg(args, 6, groups));
    POMEX_RETURN_IF_ERROR(arg(args, 7, debug));
    POMEX_RETURN_IF_ERROR(arg(args, 8, noSeed));
    return arg(args, 9, runLogLevel);
  }
};

}  // namespace bind

class MethodTable;

namespace bind {
// Each area puts its bound methods in the table from its own file.
void bindLogMethods(MethodTable& t);
void bindDupeMethods(MethodTable& t);
void bindSettingsMethods(MethodTable& t);
void bindLoginMethods(MethodTable& t);
void bindDialogMethods(MethodTable& t);
void bindPreviewMethods(MethodTable& t);
void bindHistoryMethods(MethodTable& t);
void bindDescriptionMethods(MethodTable& t);
void bindScreenshotMethods(MethodTable& t);
void bindUploadMethods(MethodTable& t);
void bindDVDMenuMethods(MethodTable& t);
void bindAccountMethods(MethodTable& t);
void bindIconMethods(MethodTable& t);
}  // namespace bind

using BoundMethod = std::function<Status(App& app, const json::Value& args, json::Value& result)>;

// The bound methods by name. Each handler holds the object weakly: a call after it is gone
// answers "app not initialized".
class MethodTable {
 public:
  explicit MethodTable(std::weak_ptr<App> app) : app_(std::move(app)) {}
  void add(const std::string& name, BoundMethod fn);
  std::map<std::string, platform::MethodHandler> take() { return std::move(table_); }

 private:
  std::weak_ptr<App> app_;
  std::map<std::string, platform::MethodHandler> table_;
};

}  // namespace pomex::guiapp
