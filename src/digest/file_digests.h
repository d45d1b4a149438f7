// The digest of a file's bytes kept with the file's facts (device, inode, size, change and
// modification time), so a picture read again and again is hashed only when it changed.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "base/error.h"

namespace pomex::digest {

// What stat says of a file: a change to its bytes changes one of these (the change time moves
// even when the size and modification time are given back).
struct FileFacts {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t changeNanos = 0;
  int64_t modifyNanos = 0;
  bool operator==(const FileFacts&) const = default;
};
Result<FileFacts> StatFileFacts(const std::string& path);

class FileDigestCache {
 public:
  using Hasher = std::function<Result<std::string>(const std::string& path)>;
  // How many files are kept; the least recently asked is forgotten first.
  static constexpr size_t kDefaultCapacity = 4096;

  explicit FileDigestCache(Hasher hash, size_t capacity = kDefaultCapacity);
  // The hex SHA-256 of the file's bytes, hashed again only when its facts changed. A file that
  // changed while it was read is answered but not kept.
  Result<std::string> SHA256Hex(const std::string& path);

 private:
  struct entry {
    FileFacts facts;
    std::string digest;
    std::list<std::string>::iterator age;
  };
  Hasher hash_;
  size_t capacity_;
  std::mutex mu_;
  std::map<std::string, entry> known_;
  std::list<std::string> ages_;  // most recently asked first
};

// FileSHA256Hex through the program's one cache: for readers that hash the same pictures on
// every call.
Result<std::string> KnownFileSHA256Hex(const std::string& path);

}  // namespace pomex::digest
