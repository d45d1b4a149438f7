// One program per data root. A running program holds an exclusive flock(2) on a file in its data
// root and writes there the address it serves; a second program over the same root is refused
// before it reads or writes anything there. The system drops the lock however the program ends,
// so one left by a killed program never blocks the next start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::paths {

inline constexpr std::string_view kInstanceLockFileName = "pomex.lock";
inline constexpr mode_t kInstanceLockFileMode = 0600;
// A program that has just taken its lock writes its address once it serves: a refused start
// waits this long for it before it says so without the address.
inline constexpr std::chrono::seconds kHolderAddressWait{3};
inline constexpr std::chrono::milliseconds kHolderAddressPoll{50};

// The refusal of a start: "pomex is already running for this data root", followed by
// " at <address>" when the holder has written its address. Compare with errors::Is.
extern const Error ErrAlreadyRunning;

// The data roots this program holds, for as long as the object lives. While one lives, every
// database this process opens elsewhere takes its data root too (HoldDatabaseRoot).
class DataRootLock {
 public:
  // Takes the data root of db_path (the default database's for a blank path), creating the root
  // folder when missing. Fails with ErrAlreadyRunning when another program holds it, after
  // waiting up to addressWait for that program's address.
  static Result<std::shared_ptr<DataRootLock>> Take(std::string_view db_path,
                                                    std::chrono::milliseconds addressWait = kHolderAddressWait);
  ~DataRootLock();
  DataRootLock(const DataRootLock&) = delete;
  DataRootLock& operator=(const DataRootLock&) = delete;

  // Holds the data root of another database path too; nothing when it is held already.
  Status Add(std::string_view db_path);
  // Writes the address the program serves ("http://127.0.0.1:PORT") into every held root, and
  // into roots held later.
  Status Publish(std::string_view address);
  // The held roots, the first one first.
  std::vector<std::string> Roots() const;

 private:
  struct Held {
    std::string root;
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
  };
  DataRootLock() = default;
  Status addLocked(std::string_view db_path, std::chrono::milliseconds addressWait);

  mutable std::mutex mu_;
  std::vector<Held> held_;
  std::string address_;
};

// Before a database file is opened: while this process holds its data root lock, the data root of
// db_path joins it, so that a program running there refuses this one's database. Without a live
// lock (tests, tools) nothing happens.
Status HoldDatabaseRoot(std::string_view db_path);

}  // namespace pomex::paths
