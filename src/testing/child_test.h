// One disabled test of the running test program, run in a child process of its own: for what
// must not touch the parent (a memory limit, a measured peak, a crash that is the finding).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

extern char** environ;

namespace pomex::testing {

struct ChildTestRun {
  bool spawned = false;
  bool exitedZero = false;
  int waitStatus = 0;
  std::string output;  // what the child wrote on its standard output
};

// Runs the disabled test childTest of this program with env (NAME=value entries) added to, or
// replacing, the parent's environment; its standard output goes to outPath and is read back.
// ASan in the child gives freed memory back at once and runs no leak pass at the end.
inline ChildTestRun RunTestInChild(std::string_view childTest, const std::vector<std::string>& env,
                                   const std::string& outPath) {
  auto named = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> all;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const std::string& mine : env) replaced = replaced || named(entry) == named(mine);
    if (entry.starts_with("ASAN_OPTIONS=")) {
      asan = std::string(entry) + ":";
    } else if (!replaced) {
      all.emplace_back(entry);
    }
  }
  all.push_back(asan + "quarantine_size_mb=0:detect_leaks=0");
  all.insert(all.end(), env.begin(), env.end());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--gtest_filter=" + std::string(childTest), "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ChildTestRun out;
  out.spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!out.spawned) return out;
  if (waitpid(pid, &out.waitStatus, 0) != pid) return out;
  out.exitedZero = WIFEXITED(out.waitStatus) && WEXITSTATUS(out.waitStatus) == 0;
  out.output = files::ReadFile(outPath, 1 << 20).value_or("");
  return out;
}

}  // namespace pomex::testing
