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
#include <string_view>

#include "base/context.h"

namespace pomex::guiapp::internal {

class SourceFacts {
 public:
  // The shape of inotify_add_watch: a watch descriptor, or -1 with errno set (ENOSPC once the
  // user's watches run out).
  using WatchCall = std::function<int(int fd, const char* path, uint32_t mask)>;
  // The kind of the file system that holds a path (its statfs type number), or none when it
  // cannot be told.
  using KindCall = std::function<std::optional<int64_t>(const char* path)>;

  // How far one walk goes and how many watches the sources may hold. A walk cut at a limit keys
  // what it walked and is never trusted; a source past its watches is walked again at every call.
  struct Limits {
    size_t files = 20000;
    // Watches are bounded apart: a folder link into a large tree is still keyed whole.
    size_t folders = 50000;
    // Of one source, and of every source together; 0 takes a small share of the user's limit.
    size_t watchesPerSource = 0;
    size_t watchesInAll = 0;
  };

  SourceFacts();
  explicit SourceFacts(Limits limits);
  ~SourceFacts();
  SourceFacts(const SourceFacts&) = delete;
  SourceFacts& operator=(const SourceFacts&) = delete;

  struct Facts {
    // The same files, the same key; "absent" when there is nothing at the path.
    std::string key;
    // The disc kind ("BDMV", "DVD", "HDDVD"), "" for files.
    std::string disc;
    // Kept until a watch sees a change: every folder is watched on a file system whose changes
    // reach the watches. Otherwise each call walks the source again.
    bool watched = false;
    // Set when the walk stopped at one of its limits: which ("folders" or "files"), that limit and
    // the folder it stopped in. The key is then that of what was walked: a change past the cut
    // moves no key.
    std::string cutAt;
    std::string cutLimit;
    size_t cutCount = 0;
  };
  // Safe from many threads; walks of different sources do not wait on each other.
  Facts factsOf(const Context& ctx, const std::string& path);
  // False for the key of a walk cut at a limit.
  static bool wholeKey(std::string_view key);

  // How many times a source was walked (a test's measure of what was kept).
  int64_t walks() const;
  // The watches held now, and the most one source may hold.
  size_t watchesHeld() const;
  size_t watchesPerSource() const { return perSource_; }
  // Put stand-ins in place of the watch call and of the file-system kind (each walk takes those
  // set when it starts).
  void useWatchCall(WatchCall call);
  // Walks from now on stop at these counts of files and folders (a test's small tree past them).
  void useWalkLimits(size_t files, size_t folders);
  void useKindCall(KindCall call);

 private:
  // A folder as a path names it: a folder swapped in at the path is another one, whatever its time.
  struct folderMark {
    int64_t dev = -1;
    int64_t ino = -1;
    int64_t mtime = -1;
    bool operator==(const folderMark&) const = default;
  };
  struct walked {
    Facts facts;
    // Every folder walked (the source itself for a file).
    std::map<std::string, folderMark> folders;
    // False when a folder went unwatched, a file has other names, a file system's changes reach no
    // watch, the watches ran past their bound or the walk was cut: walked again at each call.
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
  static folderMark markOf(const std::string& path);
  static bool foldersUnchanged(const walked& w);

  Limits limits_;  // files and folders under mu_
  size_t perSource_ = 0;
  size_t inAll_ = 0;
  mutable std::mutex mu_;
  int inotify_ = -1;
  WatchCall watchCall_;
  KindCall kindCall_;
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
