// Real tools that fixture generators run at test time. The set-up installs every tool the
// tests use, so a missing one fails the test (a broken machine), never skips it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/process.h"

namespace pomex::testing {

// Longest run of one fixture tool.
inline constexpr std::chrono::minutes kToolTimeout{10};

// Fails the current test (fatally, see POMEX_REQUIRE_TOOL) when the tool is not on PATH;
// otherwise stores its path.
void RequireTool(std::string_view name, std::string* path);

// Runs argv (argv[0] looked up in PATH) with captured output. A non-zero exit is a result,
// not an error.
Result<ProcessResult> RunTool(const std::vector<std::string>& argv, std::chrono::nanoseconds timeout = kToolTimeout);

// Runs argv and fails the test, with the tool's stderr, unless it exits with 0.
void RunToolOk(const std::vector<std::string>& argv, ProcessResult* result = nullptr);

}  // namespace pomex::testing

// Declares `std::string var` holding the tool's path, or ends the test with a clear message.
#define POMEX_REQUIRE_TOOL(var, name) \
  std::string var;                    \
  ASSERT_NO_FATAL_FAILURE(::pomex::testing::RequireTool((name), &var))
