// Another process that holds an exclusive flock(2) on a file, as a running program holds its data
// root lock. It is killed (SIGKILL) when the object goes, which is how a holder that was killed
// leaves the file.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace pomex::testing {

class LockHolder {
 public:
  // Returns once the child holds the lock; the test fails when it cannot take it.
  explicit LockHolder(const std::filesystem::path& file);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Kills the child and waits for it.
  void Kill();
  bool holding() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace pomex::testing
