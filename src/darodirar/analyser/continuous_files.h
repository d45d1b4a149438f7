// Numbered file sets: the pieces (00001.m2ts, 00002.m2ts, …) that follow an analysed transport
// stream in its folder, treated by the driver as one stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

struct numberedFile {
  int64_t index = 0;
  std::string path;
  int64_t size = 0;
};

struct continuousFileSet {
  std::string lastPath;
  int64_t totalSize = 0;
  int64_t lastSize = 0;
  int64_t count = 0;
  bool ok = false;
};

// The set that starts at path; not ok (all zero) without a trailing number, with an unreadable
// folder, with fewer than two members or when path is itself the last member.
continuousFileSet detectContinuousFileSet(std::string_view path);

}  // namespace pomex::darodirar::analyser
