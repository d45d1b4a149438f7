/*
 * Runs one child process and folds the ways it can end into a single RunOutcome. A child that
 * exits or is killed keeps its captured output, and one that yields no result gets exit code 1 and
 * empty streams. Truncation is only flagged, never turned into an error. FindExecutable is
 * separate: it picks the program path that a caller can hand to Run.
 */
#include "media/ffmpeg/runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/process.h"
#include "base/strings.h"

namespace pomex::media::ffmpeg {

Runner::~Runner() = default;

namespace {

// The regular file test is needed because folders usually carry the execute bit too and would pass
// access().
bool isExecutableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

RunOutcome ProcessRunner::Run(const Context& ctx, const std::string& executable, const std::vector<std::string>& args,
                              const std::string& dir) {
  ProcessOptions opts;
  opts.argv.reserve(args.size() + 1);
  opts.argv.push_back(executable);
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  if (!strings::TrimSpace(dir).empty()) opts.dir = dir;
  opts.stdout_limit = limits_.Stdout;
  opts.stderr_limit = limits_.Stderr;
  RunOutcome out;
  Result<ProcessResult> res = RunProcess(ctx, opts);
  if (!res) {
    // A killed child comes back as an error that carries its partial output, which is copied out
    // here.
    if (const auto* killed = errors::As<ProcessKilledError>(res.error())) {
      out.Result.Stdout = killed->result().stdout_text;
      out.Result.Stderr = killed->result().stderr_text;
      out.Result.ExitCode = killed->result().exit_code;
      out.Result.StdoutExceeded = killed->result().stdout_truncated;
      out.Result.StderrExceeded = killed->result().stderr_truncated;
    } else {
      out.Result.ExitCode = 1;
    }
    out.Err = res.error();
    return out;
  }
  out.Result.Stdout = std::move(res->stdout_text);
  out.Result.Stderr = std::move(res->stderr_text);
  out.Result.ExitCode = res->exit_code;
  out.Result.StdoutExceeded = res->stdout_truncated;
  out.Result.StderrExceeded = res->stderr_truncated;
  if (res->exit_code != 0) out.Err = errors::New(res->StatusText());
  return out;
}

std::optional<std::string> FindExecutable(std::string_view configured, std::string_view name) {
  std::string named(strings::TrimSpace(configured));
  if (!named.empty()) {
    // A bad configured name ends the search; it does not fall back to PATH.
    if (named.front() == '/' && isExecutableFile(named)) return named;
    return std::nullopt;
  }
  Result<std::string> found = LookPath(name);
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace pomex::media::ffmpeg
