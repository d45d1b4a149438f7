/*
 * Appends log lines to one file and rotates it by size. Open and the first write after a failed
 * rotation go through OpenLocked, which takes the size from the file itself; Write adds to that
 * size and calls RotateLocked when the next line would exceed the limit. The methods ending in
 * Locked expect mu_ to be held. A descriptor of -1 means that no file is open, and closed_ tells a
 * final close from a failed reopening.
 */
#include "logging/rotating_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/format.h"

namespace pomex::logging {

namespace {

constexpr mode_t kLogFileMode = 0600;

const Error kErrMaxBytes = errors::New("logging: max bytes per file must be greater than zero");
const Error kErrClosed = errors::New("file already closed");
const Error kErrMaxFiles = errors::New("logging: max files must be greater than zero");

std::string Numbered(const std::string& path, int64_t n) { return path + "." + std::to_string(n); }

}  // namespace

int64_t maxBytesPerFile(int64_t max_total_size_mb, int64_t max_files) {
  if (max_total_size_mb <= 0 || max_files <= 0) return 0;
  // Rounds down: 20 MiB over 3 files gives 6990506 bytes. A result of 0 is raised to 1, since Open
  // refuses a zero limit.
  const int64_t per_file = max_total_size_mb * kBytesPerMiB / max_files;
  return per_file == 0 ? 1 : per_file;
}

Result<std::unique_ptr<RotatingWriter>> RotatingWriter::Open(std::string path, int64_t max_bytes,
                                                             int64_t max_files) {
  if (max_bytes <= 0) return Unexpected(kErrMaxBytes);
  if (max_files <= 0) return Unexpected(kErrMaxFiles);
  std::unique_ptr<RotatingWriter> w(new RotatingWriter(std::move(path), max_bytes, max_files));
  std::lock_guard lock(w->mu_);
  POMEX_RETURN_IF_ERROR(w->OpenLocked());
  return w;
}

RotatingWriter::~RotatingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Status RotatingWriter::OpenLocked() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
  if (fd < 0) {
    return Unexpected(Errorf("logging: open log file: %w", files::MakePathError("open", path_, errno)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return Unexpected(Errorf("logging: stat log file: %w", files::MakePathError("stat", path_, err)));
  }
  fd_ = fd;
  // An existing file is continued, so its present bytes count towards the limit.
  size_ = static_cast<int64_t>(st.st_size);
  return {};
}

Status RotatingWriter::RotateLocked() {
  if (fd_ >= 0) ::close(fd_);
  // Cleared before any step that can fail, so that a failed reopening leaves a state from which
  // the next Write tries again.
  fd_ = -1;
  size_ = 0;
  if (max_files_ > 1) {
    // Missing copies are simply skipped, so errors of these steps do not matter.
    for (int64_t n = max_files_ - 1; n >= 1; --n) {
      // Runs in the first pass only. With three files, .3 is removed, then .2 becomes .3 and .1
      // becomes .2; going from high to low keeps a copy from overwriting one not yet moved.
      if (n + 1 == max_files_) std::remove(Numbered(path_, max_files_).c_str());
      std::rename(Numbered(path_, n).c_str(), Numbered(path_, n + 1).c_str());
    }
    if (::access(path_.c_str(), F_OK) == 0) std::rename(path_.c_str(), Numbered(path_, 1).c_str());
    return OpenLocked();
  }
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kLogFileMode);
  if (fd < 0) {
    return Unexpected(Errorf("logging: truncate log file: %w", files::MakePathError("open", path_, errno)));
  }
  fd_ = fd;
  return {};
}

Status RotatingWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  if (closed_) return Unexpected(Errorf("logging: write log file: %w", kErrClosed));
  if (fd_ < 0) POMEX_RETURN_IF_ERROR(OpenLocked());
  // Reaching the limit exactly is allowed: with a limit of 10, 8 bytes plus 2 fit, and the next
  // byte rotates.
  if (max_bytes_ > 0 && size_ + static_cast<int64_t>(data.size()) > max_bytes_) {
    POMEX_RETURN_IF_ERROR(RotateLocked());
  }
  size_t written = 0;
  // write may take only part of the data, so the loop goes on from where it stopped.
  while (written < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      // The part already written is in the file and must count, even though the call fails.
      size_ += static_cast<int64_t>(written);
      return Unexpected(Errorf("logging: write log file: %w", files::MakePathError("write", path_, err)));
    }
    written += static_cast<size_t>(n);
  }
  size_ += static_cast<int64_t>(written);
  return {};
}

Status RotatingWriter::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Forgotten before closing, so neither a second Close nor the destructor closes the same
  // descriptor number again.
  fd_ = -1;
  if (::close(fd) != 0) {
    return Unexpected(Errorf("logging: close log file: %w", files::MakePathError("close", path_, errno)));
  }
  return {};
}

}  // namespace pomex::logging
