// Checks a tracker's registered BBCode dialect against a table of descriptions and what they become.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "services/bbcode/finalize.h"

namespace pomex::services::bbcode {

struct dialectCase {
  const char* input;
  const char* want;
};

inline void ExpectDialect(std::string_view tracker, std::span<const dialectCase> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(FinalizeTrackerDescription(tracker, c.input), c.want) << tracker << ": " << c.input;
  }
}

}  // namespace pomex::services::bbcode
