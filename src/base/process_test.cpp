/*
 * Exercises RunProcess and LookPath against real programs such as sh, cat, head and sleep, so it
 * needs a Unix system with /proc. Most tests build options with Args and run them through RunBg
 * under a background context. The cancellation tests share RunAndCancelWhenReady, which cancels
 * from a second thread once a background child has recorded its pid, and ProcessGone then checks
 * what is left of the processes. Several tests guard against hangs, so a regression there may show
 * up as a run that does not end rather than as a failed expectation.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace pomex {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

ProcessOptions Args(std::vector<std::string> argv) {
  ProcessOptions o;
  o.argv = std::move(argv);
  return o;
}

Result<ProcessResult> RunBg(ProcessOptions o) { return RunProcess(Context::Background(), o); }

using testing::ScopedEnv;
using testing::TempDir;

// Whether pid is gone (or only a zombie left for its new parent to reap).
bool ProcessGone(pid_t pid) {
  // A missing stat file means that the pid is no longer in use.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  // The state letter sits two characters after the last parenthesis: in "42 (sh) Z 1" that
  // parenthesis is at index 6 and the Z at 8.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ProcessTest, CapturesStdoutAndStderrSeparately) {
  auto r = RunBg(Args({"sh", "-c", "echo out; echo err >&2; echo more"}));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->stdout_text, "out\nmore\n");
  EXPECT_EQ(r->stderr_text, "err\n");
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_TRUE(r->Success());
  EXPECT_FALSE(r->stdout_truncated);
  EXPECT_EQ(r->StatusText(), "exit status 0");
}

TEST(ProcessTest, ExitCodesAndSignalsAreResultsNotErrors) {
  struct Case {
    std::string script;
    int exit_code, signal;
    std::string status;
  };
  // $$ is the shell's own pid, so the last two scripts die of a signal and leave exit_code at its
  // initial -1.
  const Case cases[] = {
      {"exit 3", 3, 0, "exit status 3"},
      {"exit 255", 255, 0, "exit status 255"},
      {"kill -TERM $$", -1, SIGTERM, "signal: terminated"},
      {"kill -KILL $$", -1, SIGKILL, "signal: killed"},
  };
  for (const auto& c : cases) {
    auto r = RunBg(Args({"sh", "-c", c.script}));
    ASSERT_TRUE(r) << c.script << ": " << r.error().Message();
    EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(r->signal, c.signal) << c.script;
    EXPECT_EQ(r->StatusText(), c.status);
    EXPECT_FALSE(r->timed_out || r->canceled);
  }
}

TEST(ProcessTest, StdinData) {
  ProcessOptions o = Args({"cat"});
  // The length is explicit because the text holds a NUL: 5 + 1 + 5 = 11 bytes, where a plain C
  // string would end after "hello".
  o.stdin_data = std::string("hello\0world", 11);
  auto r = RunBg(o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->stdout_text, std::string("hello\0world", 11));

  // Without stdin options the child reads /dev/null and does not hang.
  auto empty = RunBg(Args({"cat"}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->stdout_text, "");
}

TEST(ProcessTest, StdinProducerStreamsLargeInput) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr int kChunks = 80;  // 5 MiB, far beyond any pipe buffer
  ProcessOptions o = Args({"sh", "-c", "wc -c; echo done >&2"});
  o.stdin_producer = [&](ProcessStdin& in) -> Status {
    const std::string chunk(kChunk, 'x');
    for (int i = 0; i < kChunks; ++i) POMEX_RETURN_IF_ERROR(in.Write(chunk));
    return {};
  };
  auto r = RunBg(o);
  ASSERT_TRUE(r) << r.error().Message();
  // wc must have counted 80 * 65536 = 5242880 bytes. stoull ignores the newline, and any leading
  // blanks, around the number.
  EXPECT_EQ(std::stoull(r->stdout_text), kChunk * kChunks);
  EXPECT_EQ(r->stderr_text, "done\n");
}

// head leaves after 10 bytes while the producer offers 1000 chunks of 64 KiB, about 62 MiB, far
// more than the pipe holds, so some Write has to fail. An unblocked SIGPIPE would end the test
// program itself.
TEST(ProcessTest, ChildThatStopsReadingDoesNotRaiseSigpipe) {
  ProcessOptions o = Args({"head", "-c", "10"});
  bool saw_closed = false;
  o.stdin_producer = [&](ProcessStdin& in) -> Status {
    const std::string chunk(64 * 1024, 'y');
    for (int i = 0; i < 1000; ++i) {
      Status st = in.Write(chunk);
      if (!st) {
        saw_closed = errors::Is(st.error(), ErrProcessStdinClosed);
        return st;
      }
    }
    return {};
  };
  auto r = RunBg(o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->stdout_text, std::string(10, 'y'));
  EXPECT_TRUE(saw_closed);

  // The same through stdin_data: true exits without reading, and the closed pipe must not turn its
  // exit status 0 into an error.
  ProcessOptions text = Args({"true"});
  text.stdin_data = std::string(8 * 1024 * 1024, 'z');
  auto t = RunBg(text);
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->exit_code, 0);
}

// The child ends normally here, since cat copies "partial" and sees its input close. The failure
// comes from the producer alone and must still be what the caller gets.
TEST(ProcessTest, ProducerErrorIsReturned) {
  ProcessOptions o = Args({"cat"});
  const Error source_failed = errors::New("read source: boom");
  o.stdin_producer = [&](ProcessStdin& in) -> Status {
    POMEX_RETURN_IF_ERROR(in.Write("partial"));
    return Unexpected(source_failed);
  };
  auto r = RunBg(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), source_failed);
}

TEST(ProcessTest, LargeOutputIsBoundedWithoutDeadlock) {
  // Several MB on both streams at once: a reader that drained one stream at a time would hang.
  ProcessOptions o = Args({"sh", "-c", "head -c 6000000 /dev/zero; head -c 3000000 /dev/zero >&2; echo tail"});
  // Only stdout is limited: 6000005 bytes arrive and 1000000 are kept. stderr's 3000000 bytes fit
  // the default of 16 MiB and stay whole.
  o.stdout_limit = 1'000'000;
  auto r = RunBg(o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->stdout_text.size(), size_t{1'000'000});
  EXPECT_TRUE(r->stdout_truncated);
  EXPECT_EQ(r->stderr_text.size(), size_t{3'000'000});
  EXPECT_FALSE(r->stderr_truncated);

  // The boundary case: five bytes under a limit of five fill it exactly, and nothing is dropped,
  // so the flag stays false.
  ProcessOptions exact = Args({"printf", "12345"});
  exact.stdout_limit = 5;
  auto e = RunBg(exact);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->stdout_text, "12345");
  EXPECT_FALSE(e->stdout_truncated);
}

TEST(ProcessTest, StdoutCallbackReceivesEverything) {
  ProcessOptions o = Args({"head", "-c", "4000000", "/dev/zero"});
  size_t total = 0;
  o.on_stdout = [&](std::string_view chunk) -> Status {
    total += chunk.size();
    return {};
  };
  auto r = RunBg(o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(total, size_t{4'000'000});
  EXPECT_EQ(r->stdout_text, "");

  // This script loops for ever, so the run can end only because the callback's error kills it. The
  // caller then gets that error and not a ProcessKilledError.
  ProcessOptions failing = Args({"sh", "-c", "while :; do echo spam; done"});
  const Error disk_full = errors::New("disk full");
  failing.on_stdout = [&](std::string_view) -> Status { return Unexpected(disk_full); };
  auto f = RunBg(failing);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), disk_full);
}

TEST(ProcessTest, MissingProgram) {
  auto r = RunBg(Args({"pomex-no-such-program"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "exec: \"pomex-no-such-program\": executable file not found in $PATH");
  EXPECT_TRUE(errors::Is(r.error(), ErrExecutableNotFound));

  // A path with a slash skips LookPath in RunProcess, so the failure comes from the spawn and
  // carries its "fork/exec" prefix.
  auto path = RunBg(Args({"/nonexistent/pomex-tool"}));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Message(), "fork/exec /nonexistent/pomex-tool: no such file or directory");

  // true exists, so the folder is the only thing that can fail, and the message has to name it
  // instead of the program.
  auto dir = RunProcess(Context::Background(), [] {
    ProcessOptions o = Args({"true"});
    o.dir = "/nonexistent-dir";
    return o;
  }());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(), "chdir /nonexistent-dir: no such file or directory");

  EXPECT_FALSE(RunBg(Args({})));
}

TEST(ProcessTest, LookPath) {
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh) << sh.error().Message();
  EXPECT_EQ(sh->front(), '/');
  EXPECT_TRUE(LookPath("/bin/sh"));
  EXPECT_EQ(LookPath("").error().Message(), "exec: \"\": executable file not found in $PATH");
  // Called directly, LookPath checks the path itself, hence "stat" here where RunProcess reports
  // "fork/exec" for the same kind of mistake.
  EXPECT_EQ(LookPath("/nonexistent/x").error().Message(),
            "exec: \"/nonexistent/x\": stat /nonexistent/x: no such file or directory");
  EXPECT_EQ(LookPath("/tmp").error().Message(), "exec: \"/tmp\": is a directory");
}

TEST(ProcessTest, LookPathSkipsWorkingFolderAndRelativeEntries) {
  TempDir dir;
  const fs::path tool = dir.WriteFile("pomex-local-tool", "#!/bin/sh\necho local\n", 0700);
  const fs::path old_cwd = fs::current_path();
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  fs::current_path(dir.Path());
  std::optional<Result<std::string>> found;
  {
    // Puts an empty entry and "." in front of the old PATH. Both mean the working folder, which
    // holds the tool, yet the lookup must fail.
    ScopedEnv path("PATH", ":.:" + old_path);
    found = LookPath("pomex-local-tool");
  }
  // Restored before the checks, so that a failed one cannot leave later tests in the temporary
  // folder.
  fs::current_path(old_cwd);
  EXPECT_FALSE(*found);
  // The same folder as an absolute entry does find the tool, which shows that the failure above
  // was due to the form of the entries and not to the file.
  ScopedEnv path("PATH", old_path + ":" + dir.Path().string());
  auto absolute = LookPath("pomex-local-tool");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(*absolute, tool.string());
}

TEST(ProcessTest, WorkingDirectoryAndEnvironment) {
  TempDir dir;
  ScopedEnv inherited("POMEX_PROCESS_TEST_INHERITED", "yes");
  ProcessOptions o = Args({"sh", "-c", "pwd; echo \"$POMEX_PROCESS_TEST_INHERITED/$POMEX_EXTRA\""});
  o.dir = dir.Path().string();
  o.env = {{"POMEX_EXTRA", "x y"}};
  auto r = RunBg(o);
  ASSERT_TRUE(r) << r.error().Message();
  // canonical resolves symbolic links in the temporary folder's path, to match the physical path
  // that pwd is expected to print.
  EXPECT_EQ(r->stdout_text, fs::canonical(dir.Path()).string() + "\nyes/x y\n");

  // The variable is now both inherited and set in the options; the child must see the option's
  // value.
  o.env["POMEX_PROCESS_TEST_INHERITED"] = "overridden";
  r = RunBg(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, fs::canonical(dir.Path()).string() + "\noverridden/x y\n");

  // env is run directly because a shell may add variables of its own, and named by its full path
  // so that no lookup is involved. The exact output proves that nothing was inherited.
  ProcessOptions replaced = Args({"/usr/bin/env"});
  replaced.replace_env = true;
  replaced.env = {{"ONLY", "1"}};
  auto e = RunBg(replaced);
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->stdout_text, "ONLY=1\n");
}

TEST(ProcessTest, ArgumentsAreNeverInterpretedByAShell) {
  TempDir dir;
  // printf reuses its format for each argument, so the five strings come back unchanged, each
  // followed by a bar. Had a shell seen them, the touch commands would have left files in the
  // folder.
  ProcessOptions o = Args({"printf", "%s|", "$(touch pwned)", "`touch pwned2`", "a b", "*", "; touch pwned3"});
  o.dir = dir.Path().string();
  auto r = RunBg(o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->stdout_text, "$(touch pwned)|`touch pwned2`|a b|*|; touch pwned3|");
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(ProcessTest, NoDescriptorsLeakIntoTheChild) {
  auto r = RunBg(Args({"sh", "-c", "ls /proc/self/fd"}));
  ASSERT_TRUE(r) << r.error().Message();
  // 0, 1, 2 and the descriptor ls opens for the listing itself.
  size_t lines = 0;
  for (char c : r->stdout_text) lines += c == '\n';
  // An upper bound is enough, as the test looks for extra descriptors; a leaked one would add a
  // line.
  EXPECT_LE(lines, size_t{4}) << r->stdout_text;
}

// sleep does not handle SIGTERM, so the first signal ends it and the run returns long before the 2
// s grace is over. Its pid is gone because RunProcess has reaped it.
TEST(ProcessTest, TimeoutKillsTheChild) {
  ProcessOptions o = Args({"sleep", "30"});
  o.timeout = milliseconds(100);
  auto r = RunBg(o);
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrDeadlineExceeded));
  EXPECT_EQ(r.error().Message(), "context deadline exceeded");
  const auto* killed = errors::As<ProcessKilledError>(r.error());
  ASSERT_NE(killed, nullptr);
  EXPECT_TRUE(killed->result().timed_out);
  EXPECT_EQ(killed->result().signal, SIGTERM);
  EXPECT_TRUE(ProcessGone(killed->result().pid));
}

// Runs `setup` (a shell fragment that starts a background child) in a fresh folder, then a shell
// that waits for it. Once the child's pid is on file, another thread cancels the run.
struct CancelledRun {
  Result<ProcessResult> result;
  pid_t background = 0;
};

CancelledRun RunAndCancelWhenReady(const std::string& setup, std::chrono::nanoseconds grace = kProcessKillGrace) {
  TempDir dir;
  auto [ctx, cancel] = WithCancel(Context::Background());
  // $! is the background child's pid. It is written to another name and then renamed, so the
  // canceller cannot see a file that is still empty, and wait keeps the shell alive until it is
  // killed.
  ProcessOptions o = Args({"sh", "-c", setup + " & echo $! > pid.tmp && mv pid.tmp pid; wait"});
  o.dir = dir.Path().string();
  o.kill_grace = grace;
  const fs::path pid_file = dir.Path() / "pid";
  CancelledRun run;
  // Cancelling needs its own thread because RunProcess blocks this one. If the pid never appears,
  // it cancels after 6000 * 5 ms = 30 s, so the helper still returns.
  std::jthread canceller([&, cancel = cancel] {
    constexpr int kAttempts = 6000;  // 30 s at most
    for (int i = 0; i < kAttempts && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(milliseconds(5));
    cancel();
  });
  run.result = RunProcess(ctx, o);
  canceller.join();
  // Read while dir still exists. If the file is missing, background keeps its 0, which the callers
  // catch by requiring a pid above 0.
  std::ifstream(pid_file) >> run.background;
  return run;
}

TEST(ProcessTest, CancellationFromAnotherThreadKillsTheGroup) {
  CancelledRun run = RunAndCancelWhenReady("sleep 30");
  ASSERT_FALSE(run.result);
  EXPECT_TRUE(errors::Is(run.result.error(), ErrCanceled));
  EXPECT_EQ(run.result.error().Message(), "context canceled");
  const auto* killed = errors::As<ProcessKilledError>(run.result.error());
  ASSERT_NE(killed, nullptr);
  EXPECT_TRUE(killed->result().canceled);
  EXPECT_FALSE(killed->result().timed_out);
  EXPECT_EQ(killed->result().signal, SIGTERM);
  ASSERT_GT(run.background, 0);
  // The shell is the direct child and sleep its descendant, so this holds only if the signal went
  // to the whole group and RunProcess waited for it to empty.
  EXPECT_TRUE(ProcessGone(run.background));
  EXPECT_TRUE(ProcessGone(killed->result().pid));
}

TEST(ProcessTest, TermIgnoringGroupGetsKilled) {
  // The trap runs in the shell itself and an ignored signal stays ignored in its children, so
  // neither the shell nor sleep reacts to SIGTERM. Both are left for the SIGKILL after 200 ms.
  CancelledRun run = RunAndCancelWhenReady("trap '' TERM; sleep 30", milliseconds(200));
  ASSERT_FALSE(run.result);
  const auto* killed = errors::As<ProcessKilledError>(run.result.error());
  ASSERT_NE(killed, nullptr);
  EXPECT_EQ(killed->result().signal, SIGKILL);
  ASSERT_GT(run.background, 0);
  EXPECT_TRUE(ProcessGone(run.background));
}

TEST(ProcessTest, EscapedDescendantDoesNotHangTheRun) {
  // setsid leaves our process group but keeps stdout open.
  CancelledRun run = RunAndCancelWhenReady("setsid sleep 30", milliseconds(100));
  ASSERT_FALSE(run.result);
  EXPECT_TRUE(errors::Is(run.result.error(), ErrCanceled));
  ASSERT_GT(run.background, 0);
  // The escaped sleep is still running, as no signal to the group reached it, so the test ends it
  // here.
  kill(run.background, SIGKILL);
}

TEST(ProcessTest, AlreadyCancelledContextStartsNothing) {
  TempDir dir;
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  ProcessOptions o = Args({"touch", "started"});
  o.dir = dir.Path().string();
  auto r = RunProcess(ctx, o);
  // The missing file "started" shows that the context is checked before the spawn, not merely that
  // the child was killed quickly.
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrCanceled));
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(ProcessTest, ConcurrentRunsReapTheirOwnChildren) {
  std::vector<std::jthread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // The argument after the script becomes $0, so child i prints i and exits with i. A run that
      // reaped another thread's child would report the wrong code.
      ProcessOptions o = Args({"sh", "-c", "echo $0; exit $0", std::to_string(i)});
      auto r = RunBg(o);
      if (r && r->exit_code == i && r->stdout_text == std::to_string(i) + "\n") ++ok;
    });
  }
  // Destroying the jthreads joins them, so ok has its final value when it is read.
  threads.clear();
  EXPECT_EQ(ok.load(), 8);
}

}  // namespace
}  // namespace pomex
