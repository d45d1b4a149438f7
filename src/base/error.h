// Error values: a message, the causes it wraps and an identity that sentinels are compared by.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomex {

class ErrorNode;

// An error value. A default-constructed Error is "no error" (nil); every other Error shares an
// immutable node, so copies are cheap and compare identical.
class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  // The full message, as Go's err.Error() gives it; "<nil>" for no error.
  std::string Message() const;
  // The errors this one wraps directly (one for a %w wrap, several for a join).
  std::vector<Error> Unwrap() const;

  explicit operator bool() const { return node_ != nullptr; }
  bool IsNil() const { return node_ == nullptr; }
  const ErrorNode* node() const { return node_.get(); }

  // Identity: the same error value, not the same text.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// Base of every error kind. Typed errors derive from it and are found with errors::As.
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Message() const = 0;
  virtual std::vector<Error> Unwrap() const { return {}; }
  // Lets an error kind match a target other than itself in errors::Is.
  virtual bool Is(const Error& /*target*/) const { return false; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline Status OkStatus() { return {}; }
inline std::unexpected<Error> Unexpected(Error err) { return std::unexpected<Error>(std::move(err)); }

namespace errors {

// A new error with a fixed text; as a global constant it is a sentinel.
Error New(std::string message);
// An error whose message is given in full and that wraps the causes (the %w arguments).
Error Wrapped(std::string message, std::vector<Error> causes);
// Joins the non-nil errors; the message holds one message per line. Nil when all are nil.
Error Join(std::vector<Error> errs);
// The single wrapped cause, or nil.
Error Unwrap(const Error& err);
// Whether target is err or any error err wraps, depth first.
bool Is(const Error& err, const Error& target);

// The first error of kind T in err's chain, depth first; nullptr when there is none.
template <class T>
const T* As(const Error& err) {
  if (!err) return nullptr;
  if (auto* typed = dynamic_cast<const T*>(err.node())) return typed;
  for (const Error& cause : err.Unwrap()) {
    if (auto* typed = As<T>(cause)) return typed;
  }
  return nullptr;
}

// Builds an Error holding a typed node: errors::Make<HTTPError>(status, body).
template <class T, class... Args>
Error Make(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

}  // namespace errors

// Common sentinels, shared by every area and compared by identity.
inline const Error ErrNotImplemented = errors::New("not implemented");
inline const Error ErrNotFound = errors::New("not found");
inline const Error ErrInvalidInput = errors::New("invalid input");

}  // namespace pomex

// Return the error of a Status or Result expression from the enclosing function.
#define POMEX_RETURN_IF_ERROR(expr)                                   \
  do {                                                                \
    auto&& pomex_status_ = (expr);                                    \
    if (!pomex_status_) return ::pomex::Unexpected(std::move(pomex_status_).error()); \
  } while (0)

#define POMEX_CONCAT_INNER_(a, b) a##b
#define POMEX_CONCAT_(a, b) POMEX_CONCAT_INNER_(a, b)
// Declare lhs from a Result expression, or return its error.
#define POMEX_ASSIGN_OR_RETURN(lhs, expr) \
  POMEX_ASSIGN_OR_RETURN_IMPL_(POMEX_CONCAT_(pomex_result_, __LINE__), lhs, expr)
#define POMEX_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)                  \
  auto tmp = (expr);                                                  \
  if (!tmp) return ::pomex::Unexpected(std::move(tmp).error());       \
  lhs = std::move(*tmp)
