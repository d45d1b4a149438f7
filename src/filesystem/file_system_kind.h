// Which kind of file system holds a path, and whether a change watch of this machine sees every
// change made to its files.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace pomex::filesystem {

// The kind of the file system that holds path: its statfs type number.
Result<int64_t> FileSystemKindOf(const std::string& path);

// False for network shares (another machine writes without telling this one's watches) and FUSE
// mounts (the daemon's own store changes under them); true for every local kind.
bool ChangesReachLocalWatches(int64_t kind);

// Some kinds, as statfs gives them.
inline constexpr int64_t kKindNFS = 0x6969;
inline constexpr int64_t kKindCIFS = 0xFF534D42;
inline constexpr int64_t kKindSMB2 = 0xFE534D42;
inline constexpr int64_t kKindFUSE = 0x65735546;
inline constexpr int64_t kKindExt4 = 0xEF53;
inline constexpr int64_t kKindTmpfs = 0x01021994;

}  // namespace pomex::filesystem
