// The source of a release as its files' names, sizes, times, inodes and change times, kept between
// calls while a change watch covers every folder of it. The inode and change time are what no tool
// can give back, so a rewrite is seen whenever it happened, the program running or not. Kept in
// memory only: the first call after a start walks the source.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/context.h"

namespace pomex::guiapp::internal {

class SourceFacts {
 public:
  // The shape of inotify_add_watch: a watch descriptor, or -1 with errno set (ENOSPC once the
  // user's watches run out).
  using WatchCall = std::function<int(int fd, const char* path, uint32_t mask)>;

  SourceFacts();
  ~SourceFacts();
  SourceFacts(const SourceFacts&) = delete;
  SourceFacts& operator=(const SourceFacts&) = delete;

  struct Facts {
    // The same files, the same key; "absent" when there is nothing at the path.
    std::string key;
    // The disc kind ("BDMV", "DVD", "HDDVD"), "" for files.
    std::string disc;
  };
  // Safe from many threads; walks of different sources do not wait on each other.
  Facts factsOf(const Context& ctx, const std::string& path);

  // How many times a source was walked (a test's measure of what was kept).
  int64_t walks() const;
  // Puts a stand-in in place of the watch call (set before the first factsOf).
  void useWatchCall(WatchCall call);

 private:
  struct walked {
    Facts facts;
    // Every folder walked (the source itself for a file) and its modification time.
    std::map<std::string, int64_t> folders;
    // False when a folder went unwatched or a file has other names: walked again at each call.
    bool trusted = true;
  };
  struct slot {
    std::mutex walkMu;  // one walk of this source at a time
    std::optional<walked> kept;  // under walkMu
    // Under mu_:
    std::set<int> watches;
    bool stale = true;
    bool live = true;  // still among slots_
  };
  class walker;

  void drainEvents();
  std::shared_ptr<slot> slotOf(const std::string& path);
  void forget(const std::string& path);
  // Holds the watches of now for the slot and lets go of the rest.
  void keepWatches(slot& s, std::set<int> now);
  static bool foldersUnchanged(const walked& w);

  mutable std::mutex mu_;
  int inotify_ = -1;
  WatchCall watchCall_;
  std::map<std::string, std::shared_ptr<slot>> slots_;
  // Most recently used first; the oldest goes past the limit.
  std::list<std::string> order_;
  // Who asked for each watch; a slot leaves here before it is dropped.
  std::map<int, std::set<slot*>> watchers_;
  int64_t walks_ = 0;
  // Walks under way, and the watches no one holds, let go when none is.
  int walking_ = 0;
  std::set<int> unwatch_;
};

}  // namespace pomex::guiapp::internal
