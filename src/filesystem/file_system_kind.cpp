#include "filesystem/file_system_kind.h"

#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include "base/files.h"
#include "base/format.h"

namespace pomex::filesystem {

namespace {

// Kinds whose files another machine, or a daemon, may change unseen.
constexpr std::array<int64_t, 16> kUnwatchedKinds = {
    kKindNFS,
    0x517B,  // SMB
    kKindCIFS,
    kKindSMB2,
    kKindFUSE,  // sshfs, ntfs-3g, rclone, virtiofs and every other FUSE daemon
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x73757245,  // Coda
    0x564C,  // NCP
    0x7461636F,  // OCFS2, a disk shared by several machines
    0x01161970,  // GFS2, the same
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x786F4256,  // VirtualBox shared folders
};

}  // namespace

Result<int64_t> FileSystemKindOf(const std::string& path) {
  struct statfs st {};
  if (::statfs(path.c_str(), &st) != 0) {
    const int e = errno;
    return Unexpected(Errorf("filesystem: path %q: %w", path, files::MakePathError("statfs", path, e)));
  }
  // The type is a signed word: 32 bits wide on some machines, where high kinds read negative.
  return static_cast<int64_t>(static_cast<uint32_t>(st.f_type));
}

bool ChangesReachLocalWatches(int64_t kind) { return std::ranges::find(kUnwatchedKinds, kind) == kUnwatchedKinds.end(); }

}  // namespace pomex::filesystem
