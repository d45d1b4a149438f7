// A path that is not there: the text its package gives it ("filesystem: path %q: not found"),
// the not-found sentinel behind it, and the path itself for a caller that tells the user.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/format.h"

namespace pomex::files {

class MissingPathError final : public ErrorNode {
 public:
  MissingPathError(std::string package, std::string path) : package_(std::move(package)), path_(std::move(path)) {}
  std::string Message() const override { return Sprintf("%s: path %q: %s", package_, path_, ErrNotFound.Message()); }
  std::vector<Error> Unwrap() const override { return {ErrNotFound}; }
  const std::string& Path() const { return path_; }

 private:
  std::string package_;
  std::string path_;
};

inline Error MissingPath(std::string package, std::string path) {
  return errors::Make<MissingPathError>(std::move(package), std::move(path));
}

}  // namespace pomex::files
