/*
 * Builds errors as shared, constant nodes of three kinds: plain text, a message with causes, and a
 * join of several errors. The functions in errors create these nodes and search the tree their
 * causes form; a nil Error has no node.
 */
#include "base/error.h"

namespace pomex {
namespace {

class TextError final : public ErrorNode {
 public:
  explicit TextError(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }

 private:
  std::string message_;
};

class WrapError final : public ErrorNode {
 public:
  WrapError(std::string message, std::vector<Error> causes)
      : message_(std::move(message)), causes_(std::move(causes)) {}
  std::string Message() const override { return message_; }
  std::vector<Error> Unwrap() const override { return causes_; }

 private:
  std::string message_;
  std::vector<Error> causes_;
};

class JoinError final : public ErrorNode {
 public:
  explicit JoinError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::string out;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i) out += '\n';
      out += errs_[i].Message();
    }
    return out;
  }
  std::vector<Error> Unwrap() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

}  // namespace

// A nil error can still be printed and unwrapped: it gives "<nil>" and no causes.
std::string Error::Message() const { return node_ ? node_->Message() : std::string("<nil>"); }

std::vector<Error> Error::Unwrap() const { return node_ ? node_->Unwrap() : std::vector<Error>{}; }

namespace errors {

Error New(std::string message) { return Error(std::make_shared<const TextError>(std::move(message))); }

Error Wrapped(std::string message, std::vector<Error> causes) {
  // Nil causes are dropped, so a wrap of nil and one real error has a single cause and can be
  // unwrapped. With no causes left the result is still an error.
  std::erase_if(causes, [](const Error& e) { return e.IsNil(); });
  return Error(std::make_shared<const WrapError>(std::move(message), std::move(causes)));
}

Error Join(std::vector<Error> errs) {
  std::erase_if(errs, [](const Error& e) { return e.IsNil(); });
  // Unlike Wrapped(), joining nothing but nils gives nil, so optional failures can be collected
  // and joined without a check.
  if (errs.empty()) return Error();
  return Error(std::make_shared<const JoinError>(std::move(errs)));
}

Error Unwrap(const Error& err) {
  auto causes = err.Unwrap();
  // Only single-cause wraps unwrap this way, as with Go's errors.Unwrap.
  if (causes.size() != 1 || dynamic_cast<const JoinError*>(err.node())) return Error();
  return causes.front();
}

bool Is(const Error& err, const Error& target) {
  // Settles nil on either side first, because node() is dereferenced below.
  if (!err || !target) return err == target;
  if (err == target || err.node()->Is(target)) return true;
  // Goes through every cause, depth first, so a target inside a join is found even though
  // errors::Unwrap() does not open joins.
  for (const Error& cause : err.Unwrap()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

}  // namespace errors
}  // namespace pomex
