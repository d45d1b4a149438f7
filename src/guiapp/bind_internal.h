// The table of bound methods and the one helper through which every controller puts its methods
// in it: the front end's argument array decoded into the method's parameters, in order, and the
// method's result encoded as its JSON.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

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

template <class Tuple, size_t... I>
Status decodeArgs(const json::Value& args, Tuple& values, std::index_sequence<I...>) {
  Status st = OkStatus();
  // Stops at the first argument that does not decode.
  (void)((st = arg(args, I, std::get<I>(values)), st.has_value()) && ...);
  return st;
}

// How a method's answer travels.
struct Answer {
  // Beside an error the zero value of the result's shape goes out, so the front end always gets
  // the shape it iterates; otherwise the result is null.
  bool zeroOnError = false;
  // Applied to every value that goes out (the zero value beside an error included).
  void (*shape)(json::Value&) = nullptr;
  // The method reads only the settings as stored (a secret shows sealed), never an opened value:
  // it answers once the start has read them, while their sealed values are still being opened.
  bool storedSettingsSuffice = false;
};
inline constexpr Answer kNullOnError{};
inline constexpr Answer kZeroOnError{true, nullptr};

template <class T>
Status encode(Result<T> r, json::Value& out, const Answer& how) {
  if (!r && !how.zeroOnError) return Unexpected(r.error());
  out = json::ToValue(r ? *r : T{});
  if (how.shape) how.shape(out);
  if (!r) return Unexpected(r.error());
  return OkStatus();
}

inline Status encode(Status s, json::Value& out, const Answer&) {
  out = nullptr;
  return s;
}

}  // namespace bind

namespace internal {

// Sees every bound call begin and end (the release steps follow what each call runs).
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual std::shared_ptr<void> callStarting(const std::string& method, const json::Value& args) = 0;
  virtual void callEnded(const std::shared_ptr<void>& mark, const Status& st, const json::Value& result) = 0;
};

// The bound methods by name. Each handler holds the object weakly: a call after it is gone
// answers "app not initialized".
class MethodTable {
 public:
  using Handler = std::function<Status(const json::Value& args, json::Value& result)>;

  explicit MethodTable(std::weak_ptr<App> app, CallObserver* observer = nullptr)
      : app_(std::move(app)), observer_(observer) {}

  // Binds name to c's method: argument i decodes into parameter i and the result is encoded as
  // `how` says. The controller lives as long as the object the handler holds.
  template <class C, class R, class... P>
  void add(const std::string& name, C& c, R (C::*method)(P...), bind::Answer how = bind::kNullOnError) {
    arguments_[name] = sizeof...(P);
    addHandler(name, [&c, method, how](const json::Value& args, json::Value& result) -> Status {
      std::tuple<std::remove_cvref_t<P>...> values;
      POMEX_RETURN_IF_ERROR(bind::decodeArgs(args, values, std::index_sequence_for<P...>{}));
      return bind::encode(std::apply([&](auto&... v) { return (c.*method)(v...); }, values), result, how);
    }, how.storedSettingsSuffice);
  }

  // storedSettingsSuffice as in bind::Answer.
  void addHandler(const std::string& name, Handler fn, bool storedSettingsSuffice = false);
  std::map<std::string, platform::MethodHandler> take() { return std::move(table_); }
  // How many arguments each method decodes (its parameters).
  const std::map<std::string, size_t>& arguments() const { return arguments_; }

 private:
  std::weak_ptr<App> app_;
  // Lives as long as the object the handlers hold.
  CallObserver* observer_ = nullptr;
  std::map<std::string, platform::MethodHandler> table_;
  std::map<std::string, size_t> arguments_;
};

}  // namespace internal

}  // namespace pomex::guiapp
