// Every tracker chosen was turned away by its rules or blocks: the reasons, kept apart from the
// message so the shell can say them with the step that mends them.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace pomex::trackers {

class TurnedAwayError final : public ErrorNode {
 public:
  explicit TurnedAwayError(std::string why) : why_(std::move(why)) {}
  std::string Message() const override { return "trackers: every tracker was turned away: " + why_; }
  const std::string& Why() const { return why_; }

 private:
  std::string why_;
};

}  // namespace pomex::trackers
