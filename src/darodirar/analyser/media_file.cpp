/*
 * Reads the analysed file at offsets through one descriptor, or through a member of a disc image
 * when the path leads into one. ReadAt is the core that the stream, full and window reads go
 * through: it checks for cancellation, serves bytes from the held copy, and charges the rest to
 * the current window. The window in use sits in window_ and the suspended ones are stacked in
 * outer_. A read held back by a window's limit looks like the end of the file to the caller, and
 * the window's name is kept in cutWindows_.
 */
#include "darodirar/analyser/media_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/files.h"
#include "dvdvideo/videots/folder.h"
#include "darodirar/analyser/disc_image.h"

namespace pomex::darodirar::analyser {

Result<mediaFile> mediaFile::Open(const std::string& path, const Context& ctx, uint64_t window_limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  mediaFile f;
  if (fd < 0) {
    // Saved at once, because the disc image lookup below can overwrite errno.
    const int err = errno;
    std::optional<Result<dvdvideo::videots::File>> member;
    // ENOTDIR means that a component in the middle of the path is a plain file, as an image is in
    // "FILM.iso/VIDEO_TS/...". In that case fd_ stays -1 and member_ serves the reads.
    if (err == ENOTDIR) member = openDiscImageFile(path);
    if (!member) return Unexpected(files::MakePathError("open", path, err));
    if (!*member) return Unexpected(member->error());
    f.member_ = std::make_shared<const dvdvideo::videots::File>(std::move(**member));
  }
  f.fd_ = fd;
  f.path_ = path;
  f.ctx_ = ctx;
  f.windowLimit_ = window_limit;
  // The head window already exists at this point, so it needs the limit directly; windowLimit_
  // serves the windows begun later without one.
  f.window_.limit = window_limit;
  return f;
}

// The member initialisers run first, so the Close inside the assignment finds no descriptor to
// close.
mediaFile::mediaFile(mediaFile&& other) noexcept { *this = std::move(other); }

mediaFile& mediaFile::operator=(mediaFile&& other) noexcept {
  if (this != &other) {
    Close();
    // Leaves -1 behind, so the destructor of the moved-from object does not close the descriptor
    // now owned here.
    fd_ = std::exchange(other.fd_, -1);
    member_ = std::move(other.member_);
    path_ = std::move(other.path_);
    ctx_ = other.ctx_;
    position_ = other.position_;
    windowLimit_ = other.windowLimit_;
    window_ = std::move(other.window_);
    outer_ = std::move(other.outer_);
    bytesRead_ = other.bytesRead_;
    cutWindows_ = std::move(other.cutWindows_);
    heldAt_ = other.heldAt_;
    held_ = std::move(other.held_);
  }
  return *this;
}

mediaFile::~mediaFile() { Close(); }

void mediaFile::Close() {
  // The outcome of the close never fails an analysis.
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  member_.reset();
}

Result<int64_t> mediaFile::Size() const {
  if (member_) return member_->Size();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Unexpected(files::MakePathError("stat", path_, errno));
  return static_cast<int64_t>(st.st_size);
}

void mediaFile::BeginWindow(std::string_view name, uint64_t limit) {
  // The outer window is stacked with its used count, so that count resumes after EndWindow.
  outer_.push_back(std::move(window_));
  window_ = readWindow{std::string(name), limit != 0 ? limit : windowLimit_, 0};
}

void mediaFile::EndWindow() {
  // With nothing stacked the base window stays in place, so an extra call changes nothing.
  if (outer_.empty()) return;
  window_ = std::move(outer_.back());
  outer_.pop_back();
}

size_t mediaFile::allowance(size_t want) const {
  // The comparison keeps the unsigned subtraction from wrapping. With a limit of 100 and 90 used,
  // a request for 32 is cut to 10.
  const uint64_t left = window_.limit > window_.used ? window_.limit - window_.used : 0;
  return want > left ? static_cast<size_t>(left) : want;
}

void mediaFile::noteCut(uint64_t end) {
  // Only a limit that kept bytes of the file back cuts the window, not the end of the file.
  auto size = Size();
  // When the size cannot be read, the window is recorded as cut.
  if (size && end >= static_cast<uint64_t>(*size)) return;
  // A window is named once, however many of its reads come back short.
  if (std::find(cutWindows_.begin(), cutWindows_.end(), window_.name) == cutWindows_.end()) {
    cutWindows_.push_back(window_.name);
  }
}

void mediaFile::Hold(uint64_t offset, std::vector<uint8_t> bytes) {
  heldAt_ = offset;
  held_ = std::move(bytes);
}

Result<size_t> mediaFile::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  POMEX_RETURN_IF_ERROR(ctx_.Check());
  // The offset is compared first so that the subtraction cannot wrap below heldAt_.
  if (!held_.empty() && offset >= heldAt_ && offset - heldAt_ < held_.size()) {
    const size_t n = std::min(buffer.size(), static_cast<size_t>(held_.size() - (offset - heldAt_)));
    std::copy_n(held_.begin() + static_cast<std::ptrdiff_t>(offset - heldAt_), n, buffer.begin());
    if (n == buffer.size()) return n;
    // With bytes 0 to 99 held, a read of 50 at 80 copies 20 and asks again for 30 at 100. That
    // offset lies outside the copy, so the recursion ends there.
    auto rest = ReadAt(offset + n, buffer.subspan(n));
    if (!rest) return Unexpected(rest.error());
    return n + *rest;
  }
  const size_t want = allowance(buffer.size());
  if (want == 0) {
    if (!buffer.empty()) noteCut(offset);
    return size_t{0};
  }
  if (member_) {
    POMEX_ASSIGN_OR_RETURN(size_t n, member_->ReadAt(static_cast<int64_t>(offset), buffer.first(want)));
    bytesRead_ += n;
    window_.used += n;
    // A full but shortened read means the limit stopped it; fewer bytes than allowed point to the
    // file's end.
    if (want < buffer.size() && n == want) noteCut(offset + want);
    return n;
  }
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
    if (n >= 0) {
      bytesRead_ += static_cast<uint64_t>(n);
      window_.used += static_cast<uint64_t>(n);
      if (want < buffer.size() && static_cast<size_t>(n) == want) noteCut(offset + want);
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) return Unexpected(files::MakePathError("read", path_, errno));
  }
}

Result<size_t> mediaFile::Read(std::span<uint8_t> buffer) {
  auto n = ReadAt(static_cast<uint64_t>(position_), buffer);
  // Moves by the bytes received, so a failed read leaves the position alone.
  if (n) position_ += static_cast<int64_t>(*n);
  return n;
}

size_t mediaFile::ReadFullAt(uint64_t offset, std::span<uint8_t> buffer) {
  size_t got = 0;
  // One ReadAt may return less than asked, so the loop goes on until a read gives nothing or
  // fails.
  while (got < buffer.size()) {
    auto n = ReadAt(offset + got, buffer.subspan(got));
    if (!n || *n == 0) break;
    got += *n;
  }
  return got;
}

void adviseHugePages(uint8_t* data, size_t n) {
  constexpr uintptr_t kHugePageBytes = 2 << 20;
  // The start is rounded up and the end down, so the advice stays inside the buffer. For 16 MiB at
  // address 3 MiB the range is 4 to 18 MiB; a buffer without a whole aligned page is skipped.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + n) & ~(kHugePageBytes - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

Result<std::vector<uint8_t>> mediaFile::ReadWindow(uint64_t offset, size_t n) {
  POMEX_RETURN_IF_ERROR(ctx_.Check());
  std::vector<uint8_t> out;
  out.reserve(std::min(n, kMaxWindowBytes));
  // Must come between reserve and resize, because resize writes zeros and so touches the pages.
  adviseHugePages(out.data(), out.capacity());
  out.resize(std::min(n, kMaxWindowBytes));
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
  // A target before the start fails and leaves the position unchanged, while one past the end is
  // accepted.
  if (base + offset < 0) return Unexpected(files::MakePathError("seek", path_, EINVAL));
  position_ = base + offset;
  return position_;
}

}  // namespace pomex::darodirar::analyser
