/*
 * Opens a directory, or a list of files recorded in a disc image, behind one descriptor and hands
 * out its regular files for positioned reads. A Folder with image_ set answers from its sorted
 * entry list, and one without asks the kernel through its directory descriptor; List, OpenFile and
 * FileSize branch on this, and Find goes through List. OpenFile gives each File a descriptor of
 * its own, and for an image a share of the entry list too, so a File may outlive its Folder. Reads
 * end in readFullAt, after Locate has turned file offsets into image offsets where the file lies
 * in an image.
 */
#include "dvdvideo/videots/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"

namespace pomex::dvdvideo::videots {

const Error ErrInvalidName = errors::New("invalid VIDEO_TS entry name");
const Error ErrNotRegular = errors::New("not a regular file");
const Error ErrTooLarge = errors::New("file exceeds read limit");

// Shared as const between a Folder and the Files opened from it. The entries must not change once
// wrapped, because each such File keeps a bare pointer to its entry.
struct ImageFolder {
  std::string imagePath;
  std::vector<ImageEntry> entries;
};

namespace {

// Whole-file reads grow by this much at a time rather than trusting a size up front.
constexpr size_t kReadChunk = 1u << 20;

// A slash could lead openat out of the folder, and an embedded NUL would cut the C string short,
// so that the name checked and the name opened would differ.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// FIFOs, sockets and device nodes come out as Other. Symlink can come up only because List stats
// with AT_SYMLINK_NOFOLLOW.
EntryType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

// Resetting to -1 makes a second call do nothing; a number closed twice might by then belong to
// another open file.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// ---- File ----

File::~File() { closeFd(fd_); }

// The source keeps fd_ at -1, so its destructor closes nothing and its reads are refused. entry_
// may move as a bare pointer because image_, which keeps its target alive, moves along with it.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      size_(std::exchange(other.size_, 0)),
      image_(std::move(other.image_)),
      entry_(std::exchange(other.entry_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or overwriting fd_ would leak it.
    closeFd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    size_ = std::exchange(other.size_, 0);
    image_ = std::move(other.image_);
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

namespace {

// Reads from offset until out is full or the file ends; the count read.
Result<size_t> readFullAt(int fd, const std::string& name, int64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  // pread may return less than was asked, so one call is not enough. It also leaves the
  // descriptor's own offset alone, which matters because the duplicates made for files of one
  // image share that offset.
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + int64_t(done)));
    if (n < 0) {
      // A signal came before any byte was read: the same range is tried again.
      if (errno == EINTR) continue;
      return Unexpected(files::MakePathError("read", name, errno));
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return done;
}

}  // namespace

Result<size_t> File::ReadAt(int64_t offset, std::span<uint8_t> out) const {
  // Reached by a default-constructed or moved-from File.
  if (fd_ < 0) return Unexpected(errors::New("read of a closed VIDEO_TS file"));
  if (offset < 0) return Unexpected(errors::New(Sprintf("read %s: negative offset %d", name_, offset)));
  if (entry_ == nullptr) return readFullAt(fd_, name_, offset, out);
  // Stretch by stretch of the image; the file ends at its recorded size or at a gap.
  size_t done = 0;
  for (const Stretch& st : Locate(offset, int64_t(out.size()))) {
    POMEX_ASSIGN_OR_RETURN(size_t got, readFullAt(fd_, name_, st.Offset, out.subspan(done, size_t(st.Length))));
    done += got;
    // The image ended inside this stretch. Going on would place later bytes at the wrong position
    // in out.
    if (got < size_t(st.Length)) break;
  }
  return done;
}

std::vector<Stretch> File::Locate(int64_t offset, int64_t length) const {
  // Clipping to size_ makes an offset at or past the end give an empty list.
  const int64_t end = std::min(offset + length, size_);
  if (entry_ == nullptr) return offset < end ? std::vector<Stretch>{{name_, offset, end - offset}} : std::vector<Stretch>{};
  std::vector<Stretch> out;
  // With 4096-byte extents at file offsets 0 and 4096, lying at 10000 and 50000 in the image, a
  // request for 3000 bytes from 3000 gives 1096 bytes at 13000 and then 1904 bytes at 50000.
  int64_t at = offset;
  for (const ImageExtent& e : entry_->Extents) {
    if (at >= end) break;
    // Extents wholly before the position are passed over. The list is walked once, so it has to be
    // in ascending file order.
    if (e.FileOffset + e.Length <= at) continue;
    if (e.FileOffset > at) break;  // a gap: nothing recorded there
    const int64_t n = std::min(end, e.FileOffset + e.Length) - at;
    out.push_back({image_->imagePath, e.ImageOffset + (at - e.FileOffset), n});
    at += n;
  }
  return out;
}

Result<size_t> File::ReadSector(uint32_t lba, std::span<uint8_t, kSectorSize> out) const {
  // The product is formed in 64 bits, as the byte offset reaches 4 GiB at sector 2,097,152.
  return ReadAt(int64_t(lba) * kSectorSize, out);
}

Result<std::string> File::ReadAll(int64_t limit) const {
  if (limit < 0) return Unexpected(errors::New(Sprintf("read %s: negative limit %d", name_, limit)));
  std::string out;
  // The one byte beyond limit is what proves a file too large without reading the rest: with limit
  // 5000, a file of 9000 bytes is read up to 5001.
  const size_t bound = size_t(limit) + 1;
  // size_ only guides the reservation, and bound caps it, so a huge recorded size cannot reserve
  // more than limit + 1 bytes.
  out.reserve(std::min<size_t>(size_t(std::max<int64_t>(size_, 0)) + 1, bound));
  while (out.size() < bound) {
    const size_t at = out.size();
    out.resize(std::min(bound, at + kReadChunk));
    Result<size_t> n =
        ReadAt(int64_t(at), std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()) + at, out.size() - at));
    if (!n) return Unexpected(n.error());
    // Trimmed to what arrived, so that the next pass appends right after the last byte read. A
    // short read does not end the loop; a read of 0 or a full bound does.
    out.resize(at + *n);
    if (*n == 0) break;
  }
  if (out.size() > size_t(limit)) return Unexpected(Errorf("read %s: %w", name_, ErrTooLarge));
  return out;
}

// ---- Folder ----

Result<Folder> Folder::Open(const std::string& path) {
  // O_DIRECTORY makes the open fail on anything but a directory, which the later openat and
  // fstatat calls rely on.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Unexpected(files::MakePathError("open", path, errno));
  return Folder(fd, path);
}

Result<Folder> Folder::OpenImage(const std::string& imagePath, std::string path, std::vector<ImageEntry> entries) {
  int fd = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(files::MakePathError("open", imagePath, errno));
  // Sorted once here, so List can return the entries as they stand and Find meets the first
  // spelling in byte order.
  std::sort(entries.begin(), entries.end(), [](const ImageEntry& a, const ImageEntry& b) { return a.Name < b.Name; });
  // path only serves to build names and is not opened; the bytes come through the image's
  // descriptor.
  Folder f(fd, std::move(path));
  f.image_ = std::make_shared<const ImageFolder>(ImageFolder{imagePath, std::move(entries)});
  return f;
}

// Files opened earlier stay readable, since none of them uses this descriptor.
Folder::~Folder() { closeFd(fd_); }

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), image_(std::move(other.image_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    closeFd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    image_ = std::move(other.image_);
  }
  return *this;
}

// Matches the recorded spelling exactly, case included. image_ must be set, as it is dereferenced
// unchecked, and the result is valid only while that list is alive.
const ImageEntry* Folder::imageEntry(std::string_view name) const {
  for (const ImageEntry& e : image_->entries) {
    if (e.Name == name) return &e;
  }
  return nullptr;
}

std::string Folder::Join(std::string_view name) const {
  // An empty path gives the bare name; adding the slash would turn it into a path from the root.
  if (path_.empty()) return std::string(name);
  if (path_.back() == '/') return path_ + std::string(name);
  return path_ + "/" + std::string(name);
}

Result<std::vector<Entry>> Folder::List() const {
  if (image_) {
    std::vector<Entry> out;
    for (const ImageEntry& e : image_->entries) out.push_back({e.Name, strings::ToUpper(e.Name), e.Type});
    return out;
  }
  // A second handle of the same folder: the stream owns it and leaves ours as it is.
  int dfd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Unexpected(files::MakePathError("open", path_, errno));
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    // errno is saved before close can overwrite it. fdopendir takes over the descriptor only when
    // it succeeds, so here it still has to be closed by hand.
    int err = errno;
    ::close(dfd);
    return Unexpected(files::MakePathError("open", path_, err));
  }
  std::vector<Entry> out;
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells the two apart, so
    // it is cleared before each call.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      err = errno;
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    Entry entry{std::string(name), strings::ToUpper(name), EntryType::Other};
    struct stat st {};
    // The stat decides the type, since d_type may be unknown on some file systems. An entry whose
    // stat fails is still listed, as Other unless d_type marks it as a link.
    if (::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.Type = typeOf(st.st_mode);
    } else if (e->d_type == DT_LNK) {
      entry.Type = EntryType::Symlink;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  // A listing that broke off is an error, not a shorter list.
  if (err != 0) return Unexpected(files::MakePathError("readdirent", path_, err));
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
  return out;
}

// upper is compared as given, so the caller upper-cases it. Each call lists the folder anew; for
// several names, one List is cheaper.
Result<std::optional<Entry>> Folder::Find(std::string_view upper) const {
  POMEX_ASSIGN_OR_RETURN(std::vector<Entry> entries, List());
  for (Entry& e : entries) {
    if (e.Upper == upper) return std::optional<Entry>(std::move(e));
  }
  return std::optional<Entry>();
}

Result<File> Folder::OpenFile(std::string_view name) const {
  if (!plainName(name)) return Unexpected(Errorf("open %q: %w", name, ErrInvalidName));
  const std::string n(name);
  if (image_) {
    const ImageEntry* e = imageEntry(name);
    if (e == nullptr) return Unexpected(files::MakePathError("open", Join(name), ENOENT));
    if (e->Type != EntryType::File) return Unexpected(Errorf("open %s: %w", Join(name), ErrNotRegular));
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Unexpected(files::MakePathError("open", Join(name), errno));
    File f(fd, Join(name), e->Size);
    f.image_ = image_;
    // Points into the list that the line above keeps alive.
    f.entry_ = e;
    return f;
  }
  // O_NONBLOCK: a FIFO planted under a VOB name must not hang the open; it is refused below.
  int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW makes a link fail with ELOOP, which is reported like any other entry that is not
    // a regular file.
    if (errno == ELOOP) return Unexpected(Errorf("open %s: %w", Join(name), ErrNotRegular));
    return Unexpected(files::MakePathError("open", Join(name), errno));
  }
  struct stat st {};
  // The type is taken from the open descriptor and not from the name beforehand, so the file
  // checked is the very file that will be read.
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Unexpected(files::MakePathError("stat", Join(name), err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Unexpected(Errorf("open %s: %w", Join(name), ErrNotRegular));
  }
  return File(fd, Join(name), int64_t(st.st_size));
}

Result<int64_t> Folder::FileSize(std::string_view name) const {
  if (!plainName(name)) return Unexpected(Errorf("stat %q: %w", name, ErrInvalidName));
  const std::string n(name);
  if (image_) {
    const ImageEntry* e = imageEntry(name);
    if (e == nullptr) return Unexpected(files::MakePathError("stat", Join(name), ENOENT));
    if (e->Type != EntryType::File) return Unexpected(Errorf("stat %s: %w", Join(name), ErrNotRegular));
    return e->Size;
  }
  struct stat st {};
  // Stats a link itself and not its target, so the type test below refuses it just as OpenFile
  // does.
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Unexpected(files::MakePathError("stat", Join(name), errno));
  }
  if (!S_ISREG(st.st_mode)) return Unexpected(Errorf("stat %s: %w", Join(name), ErrNotRegular));
  return int64_t(st.st_size);
}

}  // namespace pomex::dvdvideo::videots
