// The block clone of one file. On Linux the FICLONE ioctl (btrfs, XFS with reflink) shares the
// source's extents with a new file; where the file system refuses it the clone fails with
// errReflinkNotSupported and the destination is removed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "clients/internal.h"

namespace pomex::clients::internal {

namespace fs = std::filesystem;

const Error errReflinkSameVolume = errors::New("source and destination must be on the same ReFS volume");
const Error errReflinkNotSupported = errors::New("reflink is not supported");

namespace {

Error errnoError(int e) { return errors::New(std::strerror(e)); }

// A closed descriptor on every way out.
struct fdCloser {
  int fd = -1;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Status reflinkFile(const std::string& source, const std::string& dest) {
  std::error_code ec;
  fs::path resolved = fs::canonical(source, ec);
  if (ec) return Unexpected(Errorf("resolve source: %w", errors::New(ec.message())));
  fdCloser src{::open(resolved.c_str(), O_RDONLY | O_CLOEXEC)};
  if (src.fd < 0) return Unexpected(Errorf("open source: %w", errnoError(errno)));
  struct stat st {};
  if (::fstat(src.fd, &st) != 0) return Unexpected(Errorf("stat source: %w", errnoError(errno)));
  if (S_ISDIR(st.st_mode)) return Unexpected(errors::New("source is a directory"));
  fs::path parent = fs::path(dest).parent_path();
  if (parent.empty()) parent = ".";
  fs::path parentResolved = fs::canonical(parent, ec);
  if (ec) return Unexpected(Errorf("resolve destination parent: %w", errors::New(ec.message())));
  // "The same volume" is the same file system (st_dev).
  struct stat pst {};
  if (::stat(parentResolved.c_str(), &pst) != 0) return Unexpected(Errorf("get destination volume: %w", errnoError(errno)));
  if (pst.st_dev != st.st_dev) return Unexpected(errReflinkSameVolume);
  fdCloser dst{::open(dest.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777)};
  if (dst.fd < 0) return Unexpected(Errorf("create destination: %w", errnoError(errno)));
  auto failed = [&](Error e) -> Status {
    ::close(dst.fd);
    dst.fd = -1;
    ::unlink(dest.c_str());
    return Unexpected(std::move(e));
  };
  if (::ioctl(dst.fd, FICLONE, src.fd) != 0) {
    int e = errno;
    if (e == EOPNOTSUPP || e == ENOTTY || e == EINVAL || e == EXDEV || e == ENOSYS) {
      return failed(Errorf("%w: duplicate extents unsupported for this file or volume", errReflinkNotSupported));
    }
    return failed(Errorf("duplicate extents: %w", Errorf("duplicate extents: %w", errnoError(e))));
  }
  return OkStatus();
}

}  // namespace pomex::clients::internal
