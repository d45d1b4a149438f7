/*
 * Keeps a file locked from a forked child, so the lock belongs to a process that can be killed.
 * The constructor waits for a one-byte answer on a pipe and records the child in pid_. Kill ends
 * and reaps it, then resets pid_, so the destructor may call it again.
 */
#include "testing/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pomex::testing {

LockHolder::LockHolder(const std::filesystem::path& file) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // Built before the fork, because the child must not allocate memory.
  const std::string path = file.string();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and the end of the child.
    ::close(ready[0]);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const char answer = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1 || answer != 'y') ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  // With the parent's write end closed, a child that dies before answering makes read return 0, so
  // this wait ends.
  char answer = 0;
  ssize_t got;
  while ((got = ::read(ready[0], &answer, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  pid_ = pid;
  if (got != 1 || answer != 'y') {
    ADD_FAILURE() << "the holder could not lock " << path;
    Kill();
  }
}

LockHolder::~LockHolder() { Kill(); }

void LockHolder::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace pomex::testing
