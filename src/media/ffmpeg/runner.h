// FFmpeg (or its probes) run as a child process: an argument vector, never a shell; the child is
// killed when the context ends; what it writes is captured up to a limit per stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex::media::ffmpeg {

// Bytes kept of a child's stdout (a 4K PNG on a pipe fits many times) and of its stderr.
inline constexpr size_t kDefaultStdoutLimit = 256u * 1024 * 1024;
inline constexpr size_t kDefaultStderrLimit = 4u * 1024 * 1024;

struct CommandResult {
  std::string Stdout;
  std::string Stderr;
  int ExitCode = 0;
  // Bytes past the limit were written and dropped; the child itself was never blocked.
  bool StdoutExceeded = false;
  bool StderrExceeded = false;
};

// What a run gives: the result always, and an error when the child could not start, was killed
// or exited with a status other than 0. A full stream is reported in the result, not here: each
// caller has its own rule for it.
struct RunOutcome {
  CommandResult Result;
  Error Err;
};

class Runner {
 public:
  virtual ~Runner();
  // dir: the child's working folder; empty keeps ours.
  virtual RunOutcome Run(const Context& ctx, const std::string& executable, const std::vector<std::string>& args,
                         const std::string& dir) = 0;
};

struct RunLimits {
  size_t Stdout = kDefaultStdoutLimit;
  size_t Stderr = kDefaultStderrLimit;
};

// Runs a real child process. Without standard input; the environment is ours.
class ProcessRunner final : public Runner {
 public:
  ProcessRunner() = default;
  explicit ProcessRunner(RunLimits limits) : limits_(limits) {}
  RunOutcome Run(const Context& ctx, const std::string& executable, const std::vector<std::string>& args,
                 const std::string& dir) override;

 private:
  RunLimits limits_;
};

// The executable to run: the configured file when one is named (it must be an absolute path to
// an executable regular file), else the name looked up on PATH. A relative configured name is
// refused: it would resolve against the working folder, which must never supply the program.
std::optional<std::string> FindExecutable(std::string_view configured, std::string_view name = "ffmpeg");

}  // namespace pomex::media::ffmpeg
