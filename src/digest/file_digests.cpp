/*
 * Remembers file digests by path and reuses one while the file's stat facts stay equal. A map
 * holds the entries and a list their order of use, each entry pointing at its list node, so both
 * must change together under the mutex.
 */
#include "digest/file_digests.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "digest/sha256.h"

namespace pomex::digest {

namespace {
// 2 seconds and 5 nanoseconds give 2000000005, so facts compare at full precision.
int64_t nanosOf(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec); }
}  // namespace

Result<FileFacts> StatFileFacts(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Unexpected(errors::New(Sprintf("digest %s: cannot open", path)));
  return FileFacts{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), nanosOf(st.st_ctim),
                   nanosOf(st.st_mtim)};
}

FileDigestCache::FileDigestCache(Hasher hash, size_t capacity) : hash_(std::move(hash)), capacity_(capacity) {}

Result<std::string> FileDigestCache::SHA256Hex(const std::string& path) {
  POMEX_ASSIGN_OR_RETURN(FileFacts before, StatFileFacts(path));
  {
    std::lock_guard lock(mu_);
    if (auto it = known_.find(path); it != known_.end()) {
      if (it->second.facts == before) {
        // Splicing moves the node without invalidating iterators, so the entry's age stays usable.
        ages_.splice(ages_.begin(), ages_, it->second.age);
        return it->second.digest;
      }
      // Dropped before hashing, so a failed hash leaves no stale entry behind.
      ages_.erase(it->second.age);
      known_.erase(it);
    }
  }
  // Hashed outside the lock: one large picture does not hold up the others.
  POMEX_ASSIGN_OR_RETURN(std::string digest, hash_(path));
  Result<FileFacts> after = StatFileFacts(path);
  if (!after || !(*after == before)) return digest;
  std::lock_guard lock(mu_);
  auto [it, inserted] = known_.try_emplace(path);
  // Another thread may have stored this path while the lock was free; its node goes first, so a
  // path keeps a single node.
  if (!inserted) ages_.erase(it->second.age);
  ages_.push_front(path);
  it->second = entry{before, digest, ages_.begin()};
  // With capacity 0 the new entry itself goes; the caller still gets its digest.
  while (known_.size() > capacity_ && !ages_.empty()) {
    known_.erase(ages_.back());
    ages_.pop_back();
  }
  return digest;
}

Result<std::string> KnownFileSHA256Hex(const std::string& path) {
  static FileDigestCache cache(&FileSHA256Hex);
  return cache.SHA256Hex(path);
}

}  // namespace pomex::digest
