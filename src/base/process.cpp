/*
 * Starts a child through posix_spawn in its own process group and drives it with one poll loop
 * until it is reaped and its output pipes reach end of file. RunProcess resolves the program with
 * LookPath, has Spawn build the pipes, then drains stdout and stderr while a second thread feeds
 * stdin. Two eventfds link the parties: wake tells the loop that the context ended, and stop
 * releases a writer blocked on a full pipe. Once a kill has begun, the loop moves from SIGTERM to
 * SIGKILL by the clock, and RunProcess then waits for the rest of the group.
 */
#include "base/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/format.h"

extern char** environ;

namespace pomex {

const Error ErrExecutableNotFound = errors::New("executable file not found in $PATH");
const Error ErrProcessStdinClosed = errors::New("write |1: broken pipe");

namespace {

using SteadyClock = std::chrono::steady_clock;

// Also the largest chunk on_stdout can get at once, since RunProcess hands over what a single read
// put in a buffer of this size.
constexpr size_t kPipeReadChunk = 64 * 1024;
// Without a pidfd the child's exit is polled this often.
constexpr std::chrono::milliseconds kReapPollInterval{20};
// How often the process group is checked for survivors after a SIGTERM.
constexpr std::chrono::milliseconds kGroupPollInterval{10};
// The default PATH when none is set, as glibc's execvp uses.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

// Go's syscall error texts are glibc's with a lower-case initial.
std::string SyscallErrorText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

Error ExecError(std::string_view name, const std::string& detail) {
  return errors::New("exec: " + Quote(name) + ": " + detail);
}

// nil when path is an executable regular file; else the reason, as Go's findExecutable.
std::optional<std::string> ExecutableProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "stat " + path + ": " + SyscallErrorText(errno);
  // Needed before the access check: on a directory X_OK means search permission, so /tmp would
  // otherwise pass as a program.
  if (S_ISDIR(st.st_mode)) return SyscallErrorText(EISDIR);
  if (access(path.c_str(), X_OK) != 0) return SyscallErrorText(errno);
  return std::nullopt;
}

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so the number is closed
// once; a second close could hit a descriptor another thread has just been given.
class PipeFd {
 public:
  PipeFd() = default;
  explicit PipeFd(int fd) : fd_(fd) {}
  PipeFd(PipeFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  PipeFd& operator=(PipeFd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  PipeFd(const PipeFd&) = delete;
  PipeFd& operator=(const PipeFd&) = delete;
  ~PipeFd() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Keeps our pipe ends off 0..2, so a dup2 onto the same number cannot leave CLOEXEC set.
int AboveStdio(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

Status MakePipe(PipeFd& read_end, PipeFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Unexpected(errors::New("pipe: " + SyscallErrorText(errno)));
  read_end = PipeFd(AboveStdio(fds[0]));
  write_end = PipeFd(AboveStdio(fds[1]));
  if (!read_end.valid() || !write_end.valid()) return Unexpected(errors::New("pipe: " + SyscallErrorText(errno)));
  return {};
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Makes an eventfd readable by adding 1 to its counter. The result can be ignored: a non-blocking
// eventfd refuses the write only when the counter is full, and then it is readable already.
void SignalEvent(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

// Inherited variables that o.env also sets are left out, because a duplicate name would let the
// child's getenv find the old value first. With A=0 and B=2 inherited and A=1 in o.env, the child
// gets B=2 and A=1.
std::vector<std::string> BuildEnv(const ProcessOptions& o) {
  std::vector<std::string> env;
  if (!o.replace_env) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view kv(*e);
      const size_t eq = kv.find('=');
      const std::string key(kv.substr(0, eq));
      if (!o.env.contains(key)) env.emplace_back(kv);
    }
  }
  for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
  return env;
}

// A started child and our ends of its pipes. stdin_w stays invalid when the child reads /dev/null.
struct Spawned {
  pid_t pid = -1;
  PipeFd stdin_w, stdout_r, stderr_r;
};

Result<Spawned> Spawn(const std::string& path, const ProcessOptions& o, bool want_stdin) {
  // Checked ahead of the spawn so that the error names the folder; a chdir that fails inside
  // posix_spawn would be reported against the program's path.
  if (!o.dir.empty()) {
    struct stat st {};
    if (stat(o.dir.c_str(), &st) != 0)
      return Unexpected(errors::New("chdir " + o.dir + ": " + SyscallErrorText(errno)));
    if (!S_ISDIR(st.st_mode)) return Unexpected(errors::New("chdir " + o.dir + ": " + SyscallErrorText(ENOTDIR)));
  }
  Spawned s;
  // The child's ends, closed here on return. If stdout_w or stderr_w stayed open in this process,
  // the reads would never see end of file; if stdin_r did, a child that stopped reading would go
  // unnoticed.
  PipeFd stdin_r, stdout_w, stderr_w;
  if (want_stdin) {
    POMEX_RETURN_IF_ERROR(MakePipe(stdin_r, s.stdin_w));
  } else {
    stdin_r = PipeFd(AboveStdio(open("/dev/null", O_RDONLY | O_CLOEXEC)));
    if (!stdin_r.valid()) return Unexpected(errors::New("open /dev/null: " + SyscallErrorText(errno)));
  }
  POMEX_RETURN_IF_ERROR(MakePipe(s.stdout_r, stdout_w));
  POMEX_RETURN_IF_ERROR(MakePipe(s.stderr_r, stderr_w));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added. The sources are all above 2, so no dup2
  // overwrites one that a later dup2 still needs, and closing from 3 up has to come after all
  // three.
  posix_spawn_file_actions_adddup2(&actions, stdin_r.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, stderr_w.get(), 2);
  // Descriptors other threads opened without O_CLOEXEC must not leak into the child either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!o.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored dispositions survive exec; the child starts with the defaults.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGTSTP, SIGTTIN,
                  SIGTTOU, SIGXFSZ}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, which is what lets RunProcess signal
  // the group as -pid. It is set before the exec, so descendants start out inside it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // env and args own the bytes that envp and argvp point into, so they must stay alive and
  // unchanged until posix_spawn returns.
  std::vector<std::string> env = BuildEnv(o);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = o.argv;
  std::vector<char*> argvp;
  for (auto& a : args) argvp.push_back(a.data());
  argvp.push_back(nullptr);

  const int rc = posix_spawn(&s.pid, path.c_str(), &actions, &attr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return Unexpected(errors::New("fork/exec " + path + ": " + SyscallErrorText(rc)));
  return s;
}

// Whether a process other than a zombie is left in the group (zombies wait for a parent that may
// never reap them, and killing them does nothing).
bool GroupHasLiveMembers(pid_t pgid) {
  // Signal 0 only tests whether the group exists. Zombies still count as members here, so a
  // success needs the scan of /proc below to tell them apart.
  if (kill(-pgid, 0) != 0) return false;
  DIR* proc = opendir("/proc");
  // Without /proc the group counts as alive; callers bound their waiting by a deadline, so this
  // costs time but cannot hang them.
  if (proc == nullptr) return true;
  bool live = false;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    PipeFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A process may vanish between the directory listing and the open, so a failed open or read
    // just moves on to the next entry.
    if (!fd.valid()) continue;
    char buf[512];
    const ssize_t n = read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    std::string_view stat(buf, static_cast<size_t>(n));
    // "pid (comm) state ppid pgrp ..."; comm may itself contain ") ".
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    const std::string rest(stat.substr(close + 2));
    if (std::sscanf(rest.c_str(), "%c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  closedir(proc);
  return live;
}

void AppendBounded(std::string& out, bool& truncated, size_t limit, std::string_view data) {
  // With limit 5 and 3 bytes held, room is 2: of 4 new bytes 2 are kept and truncated is set. Data
  // that fills the room exactly does not set it.
  const size_t room = out.size() < limit ? limit - out.size() : 0;
  if (data.size() > room) truncated = true;
  out.append(data.substr(0, room));
}

}  // namespace

// Relies on fd_ being non-blocking: a full pipe then gives EAGAIN, and the wait happens in poll,
// where stop_fd_ can end it. Short writes advance data and loop; empty data succeeds without
// touching the pipe.
Status ProcessStdin::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd_, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return Unexpected(ErrProcessStdinClosed);
      // Only the stop event is looked at. If the pipe woke the poll, the next write finds out why:
      // it either makes progress or fails with EPIPE.
      if (fds[1].revents) return Unexpected(ErrProcessStdinClosed);
      continue;
    }
    if (n < 0 && errno != EPIPE) return Unexpected(errors::New("write |1: " + SyscallErrorText(errno)));
    return Unexpected(ErrProcessStdinClosed);
  }
  return {};
}

std::string ProcessResult::StatusText() const {
  if (signal != 0) {
    std::string name = strsignal(signal);
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  return "exit status " + std::to_string(exit_code);
}

Result<std::string> LookPath(std::string_view name) {
  const std::string file(name);
  if (file.find('/') != std::string::npos) {
    if (auto problem = ExecutableProblem(file)) return Unexpected(ExecError(name, *problem));
    return file;
  }
  if (!file.empty()) {
    const char* env_path = getenv("PATH");
    // An unset PATH falls back to the default, while one set to the empty string is a single empty
    // entry and finds nothing.
    std::string_view path = env_path ? env_path : kDefaultPath;
    while (true) {
      // The last entry has no colon, so substr takes the rest. "/bin::/usr/bin" gives "/bin", an
      // empty entry that is skipped, and "/usr/bin".
      const size_t colon = path.find(':');
      const std::string_view dir = path.substr(0, colon);
      // Relative entries (including the empty one, meaning ".") would run from the working folder.
      if (!dir.empty() && dir.front() == '/') {
        std::string candidate(dir);
        candidate += '/';
        candidate += file;
        // An unusable candidate, such as a directory of that name, does not stop the search; its
        // reason is dropped and the next entry is tried.
        if (!ExecutableProblem(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      path.remove_prefix(colon + 1);
    }
  }
  return Unexpected(errors::Wrapped("exec: " + Quote(name) + ": " + ErrExecutableNotFound.Message(),
                                    {ErrExecutableNotFound}));
}

Result<ProcessResult> RunProcess(const Context& parent, const ProcessOptions& o) {
  if (o.argv.empty()) return Unexpected(errors::New("exec: no command"));
  POMEX_RETURN_IF_ERROR(parent.Check());

  std::string path = o.argv[0];
  if (path.find('/') == std::string::npos) {
    POMEX_ASSIGN_OR_RETURN(path, LookPath(path));
  }

  Context ctx = parent;
  CancelFunc cancel_timeout;
  if (o.timeout) std::tie(ctx, cancel_timeout) = WithTimeout(parent, *o.timeout);

  // Neither eventfd is ever read, so once signalled it stays readable, and a wait that starts
  // after the signal still ends at once.
  PipeFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  PipeFd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid() || !stop.valid()) return Unexpected(errors::New("eventfd: " + SyscallErrorText(errno)));

  const bool want_stdin = o.stdin_data.has_value() || static_cast<bool>(o.stdin_producer);
  POMEX_ASSIGN_OR_RETURN(Spawned child, Spawn(path, o, want_stdin));
  const pid_t pid = child.pid;
  ProcessResult result;
  result.pid = pid;

  // The child has not been reaped yet, so its pid cannot have been reused. If the call fails,
  // pidfd holds -1 and the loop falls back to timed reaping.
  PipeFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  PipeFd out = std::move(child.stdout_r);
  PipeFd err = std::move(child.stderr_r);
  // drain reads until EAGAIN, so a blocking descriptor would stall the whole loop. The flag
  // affects our ends alone; the child's ends of the pipes stay blocking.
  SetNonBlocking(out.get());
  SetNonBlocking(err.get());

  Error stdin_error;
  std::jthread writer;
  if (want_stdin) {
    SetNonBlocking(child.stdin_w.get());
    // The thread owns in_fd and borrows o, stdin_error and the stop descriptor, so it must be
    // joined before RunProcess returns. stdin_error needs no lock because it is read only after
    // the join.
    writer = std::jthread([&o, &stdin_error, in_fd = std::move(child.stdin_w), stop_fd = stop.get()]() mutable {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
      ProcessStdin in(in_fd.get(), stop_fd);
      Status st = o.stdin_producer ? o.stdin_producer(in) : in.Write(*o.stdin_data);
      // Closing the write end gives the child its end of input; without it a program such as cat
      // would go on waiting.
      in_fd.Reset();
      // Consume the SIGPIPE a write to a closed pipe left pending on this thread.
      const timespec zero{};
      while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
      }
      if (!st && !errors::Is(st.error(), ErrProcessStdinClosed)) stdin_error = st.error();
    });
  }

  ContextRegistration reg = ctx.OnDone([fd = wake.get()] { SignalEvent(fd); });

  enum class Kill { kNone, kTerm, kKill };
  Kill kill_stage = Kill::kNone;
  SteadyClock::time_point term_at, kill_at;
  Error kill_cause;
  Error callback_error;
  bool exited = false;
  char buf[kPipeReadChunk];

  // Runs once, whether the context or a failing on_stdout gets here first. term_at starts the
  // grace period, and the stop event frees a writer blocked on a pipe that nobody drains.
  auto start_kill = [&] {
    if (kill_stage != Kill::kNone) return;
    kill(-pid, SIGTERM);
    kill_stage = Kill::kTerm;
    term_at = SteadyClock::now();
    SignalEvent(stop.get());
  };
  // With WNOHANG a running child gives 0, which leaves exited false. On exit 3 exit_code becomes
  // 3; after a SIGTERM death signal is 15 and exit_code keeps its -1.
  auto reap = [&](int options) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return;
    exited = true;
    if (WIFEXITED(status)) {
      result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    }
  };
  // Empties the pipe until it would block, or closes it at end of file. Reading goes on past the
  // capture limit and after a callback error, since a child stuck on a full pipe could not finish.
  auto drain = [&](PipeFd& fd, bool is_stdout) {
    for (;;) {
      const ssize_t n = read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        std::string_view data(buf, static_cast<size_t>(n));
        if (!is_stdout) {
          AppendBounded(result.stderr_text, result.stderr_truncated, o.stderr_limit, data);
        } else if (o.on_stdout) {
          if (!callback_error) {
            Status st = o.on_stdout(data);
            if (!st) {
              callback_error = st.error();
              start_kill();
            }
          }
        } else {
          AppendBounded(result.stdout_text, result.stdout_truncated, o.stdout_limit, data);
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      fd.Reset();  // EOF or a read error
      return;
    }
  };

  // The exit alone is not enough: output may still sit in the pipes, and a background descendant
  // may still be writing to them.
  while (!exited || out.valid() || err.valid()) {
    if (kill_stage == Kill::kNone && ctx.Done()) {
      kill_cause = ctx.Err();
      start_kill();
    }
    const auto now = SteadyClock::now();
    if (kill_stage == Kill::kTerm && now >= term_at + o.kill_grace) {
      kill(-pid, SIGKILL);
      kill_stage = Kill::kKill;
      kill_at = now;
    }
    // Descendants that escaped the group may hold the pipes open: stop reading them.
    if (kill_stage == Kill::kKill && exited && now >= kill_at + kProcessPipeDrainAfterKill) break;

    // The time to the next deadline, with max for none. With a grace of 2000 ms and SIGTERM sent
    // 500 ms ago it is 1500 ms.
    std::chrono::nanoseconds wait = std::chrono::nanoseconds::max();
    if (kill_stage == Kill::kTerm) wait = term_at + o.kill_grace - now;
    // Before the exit the pidfd (or the reap interval) wakes us; after it, the drain bound.
    if (kill_stage == Kill::kKill && exited) wait = kill_at + kProcessPipeDrainAfterKill - now;
    if (!exited && !pidfd.valid()) wait = std::min<std::chrono::nanoseconds>(wait, kReapPollInterval);

    pollfd fds[4];
    nfds_t nfds = 0;
    int out_i = -1, err_i = -1, pid_i = -1;
    if (out.valid()) {
      out_i = static_cast<int>(nfds);
      fds[nfds++] = {out.get(), POLLIN, 0};
    }
    if (err.valid()) {
      err_i = static_cast<int>(nfds);
      fds[nfds++] = {err.get(), POLLIN, 0};
    }
    if (!exited && pidfd.valid()) {
      pid_i = static_cast<int>(nfds);
      fds[nfds++] = {pidfd.get(), POLLIN, 0};
    }
    // Left out once a kill has begun: wake stays readable, so poll would return at once each time
    // and the loop would spin.
    if (kill_stage == Kill::kNone) fds[nfds++] = {wake.get(), POLLIN, 0};

    int timeout_ms = -1;
    // Rounded up, so 1.2 ms becomes 2 ms; rounding down would wake the loop before the deadline
    // and make it spin through the last fraction.
    if (wait != std::chrono::nanoseconds::max()) {
      timeout_ms = static_cast<int>(
          std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    }
    const int ready = poll(fds, nfds, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (!exited && !pidfd.valid()) reap(WNOHANG);
      continue;
    }
    // Any event counts, not just POLLIN: a pipe whose writers are all gone may report only
    // POLLHUP, and drain must then read the end of file and close it.
    if (out_i >= 0 && fds[out_i].revents) drain(out, true);
    if (err_i >= 0 && fds[err_i].revents) drain(err, false);
    // The pidfd becomes readable when the child has terminated, so this blocking wait returns at
    // once.
    if (pid_i >= 0 && fds[pid_i].revents) reap(0);
    // Steady output can keep poll from ever timing out, so without a pidfd the exit is checked on
    // this path too.
    if (!exited && !pidfd.valid()) reap(WNOHANG);
  }
  if (!exited) reap(0);  // the drain bound above ends the loop only after the exit

  reg.Reset();
  // Needed after a normal exit as well: a descendant may hold the read end of stdin open, and a
  // writer blocked on the full pipe would then keep the join waiting.
  SignalEvent(stop.get());
  if (writer.joinable()) writer.join();

  if (kill_stage != Kill::kNone) {
    // Survivors of the SIGTERM get the rest of the grace period, then SIGKILL.
    const auto deadline = term_at + o.kill_grace;
    while (kill_stage == Kill::kTerm && GroupHasLiveMembers(pid) && SteadyClock::now() < deadline) {
      std::this_thread::sleep_for(kGroupPollInterval);
    }
    if (kill_stage == Kill::kTerm && GroupHasLiveMembers(pid)) {
      kill(-pid, SIGKILL);
      kill_stage = Kill::kKill;
      kill_at = SteadyClock::now();
    }
    // SIGKILL is delivered at once but exiting takes a moment: return once the group is gone.
    while (kill_stage == Kill::kKill && GroupHasLiveMembers(pid) &&
           SteadyClock::now() < kill_at + kProcessPipeDrainAfterKill) {
      std::this_thread::sleep_for(kGroupPollInterval);
    }
  }

  // The callback's error comes first, then the context's, then the producer's. A kill for the
  // context is an error even if the child answered SIGTERM by exiting with 0.
  if (callback_error) return Unexpected(callback_error);
  if (kill_cause) {
    result.timed_out = errors::Is(kill_cause, ErrDeadlineExceeded);
    result.canceled = !result.timed_out;
    return Unexpected(errors::Make<ProcessKilledError>(kill_cause, std::move(result)));
  }
  if (stdin_error) return Unexpected(stdin_error);
  return result;
}

}  // namespace pomex
