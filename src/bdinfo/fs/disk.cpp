/*
 * Presents a local folder through the directory and file interfaces, with stat deciding what each
 * path is. The file system object checks a path, then hands out a directory that holds nothing but
 * that path. Listing or looking up a name goes back to the platform and produces further
 * directories, or files that carry the stat result taken at that moment. File contents are reached
 * by opening the path again, which gives a stream that owns its descriptor. No state is shared
 * between these objects, so there is nothing to mount or invalidate.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "bdinfo/fs/fs.h"

namespace pomex::bdinfo {

namespace {

struct statInfo {
  std::string name;
  int64_t size = 0;
  bool dir = false;
  std::chrono::system_clock::time_point mod{};
};

// Trailing slashes go first, so "/disc/BDMV/" gives "BDMV". An empty path gives ".", and a path
// made of slashes alone stops at one character and gives "/".
std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return ".";
  if (p == "/") return "/";
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Normalising is purely textual: "/disc/" and "BDMV" make "/disc//BDMV", which becomes
// "/disc/BDMV". Links are not consulted when ".." is folded away.
std::string join(const std::string& dir, const std::string& name) {
  return std::filesystem::path(dir + "/" + name).lexically_normal().string();
}

// stat follows symbolic links, so a link to a folder counts as a directory and a dangling link is
// a failure.
Result<statInfo> statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Unexpected(files::MakePathError("stat", path, errno));
  statInfo s;
  s.name = baseName(path);
  s.size = st.st_size;
  s.dir = S_ISDIR(st.st_mode);
  // Seconds and nanoseconds are added separately, the latter cut down to the clock's own tick, so
  // the fraction survives as far as the clock can hold it.
  s.mod = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return s;
}

// Takes ownership of the descriptor, which must be open when passed in and must not be closed
// elsewhere.
class fdStream : public ReadStream {
 public:
  explicit fdStream(int fd) : fd_(fd) {}
  ~fdStream() override { ::close(fd_); }
  // May return fewer bytes than asked for; 0 for a non-empty buffer means end of file.
  Result<size_t> Read(std::span<uint8_t> buf) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      // A signal arriving before any data was read is no failure, so the read is tried again.
      if (errno != EINTR) return Unexpected(files::MakePathError("read", "", errno));
    }
  }

 private:
  int fd_;
};

// Size, time and kind are a snapshot from construction and do not follow later changes to the
// file.
class diskFileInfo : public FileInfo {
 public:
  diskFileInfo(std::string path, statInfo info) : path_(std::move(path)), info_(std::move(info)) {}
  std::string Extension() const override {
    // Scans from the end and stops at a separator, so a dot in a parent folder is not taken:
    // "/x/Movie.Disc/README" gives "", while "/x/00000.MPLS" gives ".mpls".
    for (size_t i = path_.size(); i-- > 0;) {
      if (path_[i] == '/' || path_[i] == '\\') return "";
      if (path_[i] == '.') {
        std::string ext = path_.substr(i);
        // The unsigned char parameter matters: tolower is undefined for negative values, which
        // bytes above 127 would be where char is signed.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        return ext;
      }
    }
    return "";
  }
  std::string FullName() const override { return path_; }
  bool IsDirectory() const override { return info_.dir; }
  int64_t Length() const override { return info_.size; }
  std::chrono::system_clock::time_point ModTime() const override { return info_.mod; }
  std::string Name() const override { return info_.name; }
  // Each call opens a new descriptor, so streams from the same file have independent positions.
  Result<std::unique_ptr<ReadStream>> OpenRead() const override {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Unexpected(files::MakePathError("open", path_, errno));
    return std::unique_ptr<ReadStream>(std::make_unique<fdStream>(fd));
  }

 private:
  std::string path_;
  statInfo info_;
};

class diskDirectoryInfo : public DirectoryInfo {
 public:
  explicit diskDirectoryInfo(std::string path) : path_(std::move(path)) {}
  bool Exists() const override {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0;
  }
  std::string FullName() const override { return path_; }
  // Device and inode together stay the same whichever link or path led here, which lets a walk
  // notice a loop. When stat fails, the path is the only name left.
  std::string Identity() const override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return path_;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }
  std::string Name() const override { return baseName(path_); }

  Result<std::vector<DirectoryInfoPtr>> GetDirectories() override {
    std::vector<DirectoryInfoPtr> out;
    POMEX_RETURN_IF_ERROR(list([&](const std::string& p, const statInfo& s) {
      if (s.dir) out.push_back(std::make_shared<diskDirectoryInfo>(p));
    }));
    return out;
  }
  // Whatever is not a directory counts as a file here. An empty folder gives an empty vector; a
  // folder that cannot be opened gives a failure.
  Result<std::vector<FileInfoPtr>> GetFiles() override {
    std::vector<FileInfoPtr> out;
    POMEX_RETURN_IF_ERROR(list([&](const std::string& p, const statInfo& s) {
      if (!s.dir) out.push_back(std::make_shared<diskFileInfo>(p, s));
    }));
    return out;
  }
  // A missing name surfaces as the stat failure with the joined path, while a name of the wrong
  // kind is reported as the caller wrote it.
  Result<DirectoryInfoPtr> GetDirectory(const std::string& name) override {
    const std::string p = join(path_, name);
    POMEX_ASSIGN_OR_RETURN(statInfo s, statPath(p));
    if (!s.dir) return Unexpected(Errorf("%s is not a directory", name));
    return DirectoryInfoPtr(std::make_shared<diskDirectoryInfo>(p));
  }
  Result<FileInfoPtr> GetFile(const std::string& name) override {
    const std::string p = join(path_, name);
    POMEX_ASSIGN_OR_RETURN(statInfo s, statPath(p));
    if (s.dir) return Unexpected(Errorf("%s is a directory, not a file", name));
    return FileInfoPtr(std::make_shared<diskFileInfo>(p, s));
  }

 private:
  // Collects the entries first and calls back only after closedir, so the directory descriptor is
  // not held while callbacks run. Entries come in readdir order, unsorted.
  template <class F>
  Status list(F&& each) {
    DIR* d = ::opendir(path_.c_str());
    if (!d) return Unexpected(files::MakePathError("open", path_, errno));
    std::vector<std::pair<std::string, statInfo>> entries;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string p = join(path_, name);
      auto s = statPath(p);
      if (!s) continue;  // vanished while listing
      s->name = name;
      entries.emplace_back(p, *s);
    }
    ::closedir(d);
    for (const auto& [p, s] : entries) each(p, s);
    return OkStatus();
  }
  std::string path_;
};

class diskFileSystem : public FileSystem {
 public:
  // The path is stored as given, not normalised, so FullName returns the caller's own spelling.
  Result<DirectoryInfoPtr> GetDirectoryInfo(const std::string& path) override {
    POMEX_ASSIGN_OR_RETURN(statInfo s, statPath(path));
    if (!s.dir) return Unexpected(Errorf("%s is not a directory", path));
    return DirectoryInfoPtr(std::make_shared<diskDirectoryInfo>(path));
  }
  Result<FileInfoPtr> GetFileInfo(const std::string& path) override {
    POMEX_ASSIGN_OR_RETURN(statInfo s, statPath(path));
    if (s.dir) return Unexpected(Errorf("%s is a directory, not a file", path));
    return FileInfoPtr(std::make_shared<diskFileInfo>(path, s));
  }
  bool IsISO() const override { return false; }
};

}  // namespace

std::unique_ptr<FileSystem> NewDiskFileSystem() { return std::make_unique<diskFileSystem>(); }

}  // namespace pomex::bdinfo
