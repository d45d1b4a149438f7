// Child processes: argument vectors (never a shell), captured output with size bounds, stdin from
// text or a producer, time-outs and cancellation that kill the whole process group.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex {

// Bytes kept of stdout and of stderr unless the options say otherwise.
inline constexpr size_t kDefaultProcessOutputLimit = 16 * 1024 * 1024;
// Time between SIGTERM and SIGKILL to the process group on time-out or cancellation.
inline constexpr std::chrono::milliseconds kProcessKillGrace{2000};
// After the kill, how long output pipes held open by escaped descendants are still read.
inline constexpr std::chrono::milliseconds kProcessPipeDrainAfterKill{1000};

// Wrapped by LookPath's "not found" errors: `exec: "name": executable file not found in $PATH`.
extern const Error ErrExecutableNotFound;  // "executable file not found in $PATH"
// Returned by ProcessStdin::Write once the child no longer reads its input.
extern const Error ErrProcessStdinClosed;  // "write |1: broken pipe"

// The write end of a child's stdin, handed to ProcessOptions::stdin_producer.
class ProcessStdin {
 public:
  // Writes all of data, blocking while the pipe is full. ErrProcessStdinClosed when the child
  // closed its stdin, exited or is being killed.
  Status Write(std::string_view data);

  ProcessStdin(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

 private:
  int fd_;
  int stop_fd_;
};

struct ProcessOptions {
  // argv[0] is looked up in PATH (the parent's) when it has no slash.
  std::vector<std::string> argv;
  // Working directory of the child; empty keeps ours.
  std::string dir;
  // Variables set for the child, on top of our environment or, with replace_env, alone.
  std::map<std::string, std::string> env;
  bool replace_env = false;
  // Standard input: the text, or chunks written by the producer on its own thread (it returns
  // when done; stdin is then closed). Neither: /dev/null. A producer's error other than
  // ErrProcessStdinClosed becomes RunProcess's error; ErrProcessStdinClosed is ignored, as a
  // child may stop reading early.
  std::optional<std::string> stdin_data;
  std::function<Status(ProcessStdin&)> stdin_producer;
  // Captured bytes beyond the limits are discarded and flagged.
  size_t stdout_limit = kDefaultProcessOutputLimit;
  size_t stderr_limit = kDefaultProcessOutputLimit;
  // Receives stdout in chunks instead of capturing it; an error kills the child and is returned.
  std::function<Status(std::string_view)> on_stdout;
  // Kills the child after this long (the error wraps ErrDeadlineExceeded).
  std::optional<std::chrono::nanoseconds> timeout;
  std::chrono::nanoseconds kill_grace = kProcessKillGrace;
};

struct ProcessResult {
  int pid = 0;
  int exit_code = -1;  // -1 when killed by a signal, as Go's ExitCode()
  int signal = 0;      // the terminating signal, or 0
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
  bool timed_out = false;  // killed because of a deadline (ours or the context's)
  bool canceled = false;   // killed because the context was cancelled

  bool Success() const { return exit_code == 0; }
  // Go's ProcessState.String(): "exit status 1", "signal: killed".
  std::string StatusText() const;
};

// Returned (wrapping ctx.Err()) when a time-out or cancellation killed the child; carries what
// the child had written. Find it with errors::As<ProcessKilledError>.
class ProcessKilledError final : public ErrorNode {
 public:
  ProcessKilledError(Error cause, ProcessResult result) : cause_(std::move(cause)), result_(std::move(result)) {}
  std::string Message() const override { return cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }
  const ProcessResult& result() const { return result_; }

 private:
  Error cause_;
  ProcessResult result_;
};

// Runs the child to completion. A non-zero exit is not an error; failing to start is, and so is
// a time-out or cancellation (see ProcessKilledError). The child leads its own process group,
// which is what gets killed: SIGTERM, then SIGKILL after kill_grace.
//
// SIGPIPE: stdin is written on a thread that blocks SIGPIPE for itself, so a child that exits
// without reading its input yields ErrProcessStdinClosed, never a signal for the program.
Result<ProcessResult> RunProcess(const Context& ctx, const ProcessOptions& options);

// The path of the executable named, as Go's exec.LookPath: a name with a slash is checked as
// is; otherwise the absolute entries of PATH are searched in order (relative entries and the
// working folder never are).
Result<std::string> LookPath(std::string_view name);

}  // namespace pomex
