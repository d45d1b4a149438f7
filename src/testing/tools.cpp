/*
 * Looks up and runs external programs for fixtures, turning a missing tool or a failed run into a
 * fatal test failure. Such a failure returns only from the helper itself, so callers that need to
 * stop must check for it.
 */
#include "testing/tools.h"

#include <gtest/gtest.h>

namespace pomex::testing {

void RequireTool(std::string_view name, std::string* path) {
  auto found = LookPath(name);
  if (!found) {
    // FAIL returns from this function, so *path is left untouched.
    FAIL() << "required tool \"" << name << "\" is not installed (" << found.error().Message()
           << "); the test set-up installs it, so its absence is a fault of this machine";
  }
  *path = *found;
}

Result<ProcessResult> RunTool(const std::vector<std::string>& argv, std::chrono::nanoseconds timeout) {
  ProcessOptions options;
  options.argv = argv;
  options.timeout = timeout;
  return RunProcess(Context::Background(), options);
}

void RunToolOk(const std::vector<std::string>& argv, ProcessResult* result) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
  auto run = RunTool(argv);
  ASSERT_TRUE(run.has_value()) << line << ": " << run.error().Message();
  // Stored before the exit code is checked, so the caller has the output of a failed run too.
  if (result) *result = *run;
  ASSERT_EQ(run->exit_code, 0) << line << ": " << run->StatusText() << "\n" << run->stderr_text;
}

}  // namespace pomex::testing
