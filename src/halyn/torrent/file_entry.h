#pragma once

#include <cstdint>
#include <string>

namespace pomex::halyn::torrent {

// One file to hash: where its bytes are read from (a link's target for a link), its length and
// where it starts in the content (all files laid end to end in list order).
struct fileEntry {
  std::string path;
  int64_t length = 0;
  int64_t offset = 0;
};

}  // namespace pomex::halyn::torrent
