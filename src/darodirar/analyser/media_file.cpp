#include "darodirar/analyser/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/files.h"

namespace pomex::darodirar::analyser {

Result<mediaFile> mediaFile::Open(const std::string& path, const Context& ctx, uint64_t budget) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(files::MakePathError("open", path, errno));
  mediaFile f;
  f.fd_ = fd;
  f.path_ = path;
  f.ctx_ = ctx;
  f.budget_ = budget;
  return f;
}

mediaFile::mediaFile(mediaFile&& other) noexcept { *this = std::move(other); }

mediaFile& mediaFile::operator=(mediaFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    ctx_ = other.ctx_;
    position_ = other.position_;
    budget_ = other.budget_;
    bytesRead_ = other.bytesRead_;
    budgetReached_ = other.budgetReached_;
  }
  return *this;
}

mediaFile::~mediaFile() { Close(); }

void mediaFile::Close() {
  // The outcome of the close never fails an analysis.
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
}

Result<int64_t> mediaFile::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Unexpected(files::MakePathError("stat", path_, errno));
  return static_cast<int64_t>(st.st_size);
}

size_t mediaFile::allowance(size_t want) {
  const uint64_t left = budget_ > bytesRead_ ? budget_ - bytesRead_ : 0;
  if (want > left) {
    budgetReached_ = true;
    return static_cast<size_t>(left);
  }
  return want;
}

Result<size_t> mediaFile::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  POMEX_RETURN_IF_ERROR(ctx_.Check());
  const size_t want = allowance(buffer.size());
  if (want == 0) return size_t{0};
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
    if (n >= 0) {
      bytesRead_ += static_cast<uint64_t>(n);
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) return Unexpected(files::MakePathError("read", path_, errno));
  }
}

Result<size_t> mediaFile::Read(std::span<uint8_t> buffer) {
  auto n = ReadAt(static_cast<uint64_t>(position_), buffer);
  if (n) position_ += static_cast<int64_t>(*n);
  return n;
}

size_t mediaFile::ReadFullAt(uint64_t offset, std::span<uint8_t> buffer) {
  size_t got = 0;
  while (got < buffer.size()) {
    auto n = ReadAt(offset + got, buffer.subspan(got));
    if (!n || *n == 0) break;
    got += *n;
  }
  return got;
}

Result<std::vector<uint8_t>> mediaFile::ReadWindow(uint64_t offset, size_t n) {
  POMEX_RETURN_IF_ERROR(ctx_.Check());
  std::vector<uint8_t> out(std::min(n, kMaxWindowBytes));
  out.resize(ReadFullAt(offset, out));
  // A cancellation in the middle of the window is the caller's to see, not a short window.
  POMEX_RETURN_IF_ERROR(ctx_.Check());
  return out;
}

Result<int64_t> mediaFile::Seek(int64_t offset, int whence) {
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = position_;
  } else if (whence == SEEK_END) {
    auto size = Size();
    if (!size) return Unexpected(size.error());
    base = *size;
  } else if (whence != SEEK_SET) {
    return Unexpected(files::MakePathError("seek", path_, EINVAL));
  }
  if (base + offset < 0) return Unexpected(files::MakePathError("seek", path_, EINVAL));
  position_ = base + offset;
  return position_;
}

}  // namespace pomex::darodirar::analyser
