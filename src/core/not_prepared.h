// An operation that needs the release's prepared metadata found none kept: the program was
// restarted or its settings saved since the preview. The shell says so with the step that mends it.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "base/format.h"

namespace pomex::core {

class MetadataNotPreparedError final : public ErrorNode {
 public:
  MetadataNotPreparedError(std::string operation, std::string path)
      : operation_(std::move(operation)), path_(std::move(path)) {}
  std::string Message() const override {
    return Sprintf("core: %s requires prepared metadata for %s", operation_, path_);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string operation_;
  std::string path_;
};

// "tracker dry-run", "upload review", "upload-only": the operation as its message names it.
inline Error MetadataNotPrepared(std::string operation, std::string path) {
  return errors::Make<MetadataNotPreparedError>(std::move(operation), std::move(path));
}

}  // namespace pomex::core
