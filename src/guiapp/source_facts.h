// The source of a release as its files' names, sizes and modification times, kept between calls
// and made again when a change watch or the folders' modification times show a change. Kept in
// memory only: the first call after a start walks the source, so a change made while the program
// was stopped is seen.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/context.h"

namespace pomex::guiapp::internal {

class SourceFacts {
 public:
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
  Facts factsOf(const Context& ctx, const std::string& path);

  // How many times a source was walked (a test's measure of what was kept).
  int64_t walks() const;

 private:
  struct entry {
    Facts facts;
    // Every folder walked (the source itself for a file) and its modification time.
    std::map<std::string, int64_t> folders;
    std::set<int> watches;
    bool stale = false;
  };
  void drainEvents();
  void forget(const std::string& path);
  bool foldersUnchanged(const entry& e) const;
  entry walk(const Context& ctx, const std::string& path);

  mutable std::mutex mu_;
  int inotify_ = -1;
  std::map<std::string, entry> entries_;
  // Most recently used first; the oldest goes past the limit.
  std::list<std::string> order_;
  std::map<int, std::set<std::string>> watchers_;
  int64_t walks_ = 0;
};

}  // namespace pomex::guiapp::internal
