/*
 * Wraps POSIX file calls so that failures come back as PathError values, which match the sentinels
 * here by errno. The writers share a descriptor owner, a write loop and a fault hook that is asked
 * before a step and can stand in for its failure. The path functions first clean the relative path
 * into elements; the lexical join appends them to the root, while the resolving one walks them
 * against the disk and checks where the walk ended.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>

namespace pomex::files {

const Error ErrNotExist = errors::New("file does not exist");
const Error ErrExist = errors::New("file already exists");
const Error ErrPermission = errors::New("permission denied");
const Error ErrTooLarge = errors::New("file too large");
const Error ErrOutsideRoot = errors::New("path escapes root");

namespace fs = std::filesystem;

namespace {

// Tries at a fresh temporary name before giving up, as os.CreateTemp does.
constexpr int kTempNameAttempts = 10000;
constexpr size_t kReadChunk = 64 * 1024;

// Guards g_hook. Fault holds it while the hook runs, and it is not recursive, so a hook must not
// call SetFaultHook or one of the writers here.
std::mutex g_hook_mutex;
testing::FaultHook g_hook;

// The errno a test asked this step to fail with, or 0.
int Fault(std::string_view step) {
  std::lock_guard lock(g_hook_mutex);
  return g_hook ? g_hook(step) : 0;
}

// Lowers a leading capital unless the second letter is a capital too: "No such file" becomes "no
// such file", while a text that starts with an acronym stays as it is.
std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // Go's errno texts start in lower case.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// Sole owner of a descriptor, hence not copyable: a copy would close the same number twice. -1
// means it holds none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the error close gave.
  int Close() {
    const int fd = fd_;
    // Cleared before the close so that neither a failed close nor the destructor closes the number
    // again; by then it may belong to another file.
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Returns 0 or an errno. A write may take only part of the data, so the loop goes on with the
// rest, and one interrupted by a signal is tried again.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    if (int err = Fault("write")) return err;
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// At most nine digits, so names can collide; O_EXCL in the caller settles that. The generator is
// per thread and needs no lock.
std::string RandomSuffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 1000000000ULL);
}

// A bare name such as "state" has an empty parent, which open would refuse, so it becomes ".".
fs::path DirOf(const fs::path& target) {
  fs::path dir = target.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

int SyncDir(const fs::path& dir) {
  if (int err = Fault("syncdir")) return err;
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return errno;
  return 0;
}

}  // namespace

std::string PathError::Message() const { return op_ + " " + path_ + ": " + ErrnoText(errno_); }

bool PathError::Is(const Error& target) const {
  if (target == ErrNotExist) return errno_ == ENOENT;
  if (target == ErrExist) return errno_ == EEXIST || errno_ == ENOTEMPTY;
  if (target == ErrPermission) return errno_ == EACCES || errno_ == EPERM;
  return false;
}

Error MakePathError(std::string_view op, const fs::path& path, int err) {
  return errors::Make<PathError>(std::string(op), path.string(), err);
}

namespace testing {
void SetFaultHook(FaultHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}
}  // namespace testing

Status WriteFileAtomic(const fs::path& target, std::string_view data, mode_t mode) {
  const fs::path dir = DirOf(target);
  const std::string base = target.filename().string();
  fs::path temp;
  Fd fd;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    // In the target's own folder, because rename cannot move a file across file systems.
    temp = dir / ("." + base + ".tmp-" + RandomSuffix());
    int err = Fault("create");
    if (err == 0) {
      const int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (raw >= 0) {
        fd.Reset(raw);
        break;
      }
      err = errno;
    }
    if (err == EEXIST) continue;
    return std::unexpected(MakePathError("open", temp, err));
  }
  if (fd.get() < 0) return std::unexpected(MakePathError("open", temp, EEXIST));

  // Shared way out until the rename has succeeded: closes the descriptor if it is still open and
  // removes the temporary. The errno arrives by value, so the calls in here cannot change what is
  // reported.
  auto fail = [&](std::string_view op, const fs::path& path, int err) -> Status {
    if (fd.get() >= 0) fd.Close();
    ::unlink(temp.c_str());
    return std::unexpected(MakePathError(op, path, err));
  };
  if (int err = WriteAll(fd.get(), data)) return fail("write", temp, err);
  // The data must be on disk before the rename, or a crash could leave target naming a file with
  // missing contents.
  if (int err = Fault("sync"); err || ::fsync(fd.get()) != 0) return fail("sync", temp, err ? err : errno);
  // The umask may have narrowed the creation mode.
  if (int err = Fault("chmod"); err || ::fchmod(fd.get(), mode) != 0) {
    return fail("chmod", temp, err ? err : errno);
  }
  if (int err = Fault("close")) return fail("close", temp, err);
  if (int err = fd.Close()) return fail("close", temp, err);
  if (int err = Fault("rename"); err || ::rename(temp.c_str(), target.c_str()) != 0) {
    return fail("rename", target, err ? err : errno);
  }
  // No cleanup here: the rename is done and target already holds the new data, so this error only
  // says that the change may not survive a crash.
  if (int err = SyncDir(dir)) return std::unexpected(MakePathError("sync", dir, err));
  return {};
}

Status MkdirAll(const fs::path& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(MakePathError("mkdir", path, ENOTDIR));
  }
  fs::path parent = path.parent_path();
  // "a/b/" has parent "a/b": step over the trailing separator.
  if (!path.has_filename() && !parent.empty()) parent = parent.parent_path();
  if (!parent.empty() && parent != path) POMEX_RETURN_IF_ERROR(MkdirAll(parent, mode));
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // A folder found now was made by someone else between the stat above and this mkdir, which
    // counts as success.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(MakePathError("mkdir", path, err));
  }
  return {};
}

Result<std::string> ReadFile(const fs::path& path, size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(MakePathError("open", path, errno));
  std::string out;
  std::string chunk(kReadChunk, '\0');
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(MakePathError("read", path, errno));
    }
    if (n == 0) break;
    out.append(chunk.data(), static_cast<size_t>(n));
    // Checked after each chunk, so out holds at most max_bytes plus one 64 KiB chunk, and a file
    // of exactly max_bytes passes.
    if (out.size() > max_bytes) {
      return std::unexpected(errors::Wrapped(
          "read " + path.string() + ": file too large (more than " + std::to_string(max_bytes) +
              " bytes)",
          {ErrTooLarge}));
    }
  }
  return out;
}

// Writes in place: unlike with WriteFileAtomic, a failure after the open leaves the file truncated
// or partly written.
Status WriteFile(const fs::path& path, std::string_view data, mode_t mode) {
  int err = Fault("create");
  Fd fd(err ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return std::unexpected(MakePathError("open", path, err ? err : errno));
  if ((err = WriteAll(fd.get(), data))) return std::unexpected(MakePathError("write", path, err));
  if ((err = Fault("chmod")) || ::fchmod(fd.get(), mode) != 0) {
    return std::unexpected(MakePathError("chmod", path, err ? err : errno));
  }
  if ((err = fd.Close())) return std::unexpected(MakePathError("close", path, err));
  return {};
}

// Elements are compared as written, so ".." in path is not resolved; ResolveWithin passes paths
// that no longer hold any.
bool IsWithin(const fs::path& base, const fs::path& path) {
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b) {
    if (b->empty()) continue;  // trailing separator of base
    if (p == path.end() || *p != *b) return false;
    ++p;
  }
  return true;
}

namespace {

// The elements of relative after lexical cleaning, or the reason it leaves its root.
Result<std::vector<std::string>> CleanParts(const fs::path& root, std::string_view relative) {
  auto refuse = [&](std::string_view why) -> Result<std::vector<std::string>> {
    return std::unexpected(errors::Wrapped(
        "path \"" + std::string(relative) + "\" " + std::string(why) + " " + root.string(),
        {ErrOutsideRoot}));
  };
  if (relative.find('\0') != std::string_view::npos) return refuse("holds a NUL byte under");
  if (!relative.empty() && relative.front() == '/') return refuse("is absolute, not under");
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part == "..") {
      // "a/../b" pushes a, drops it and leaves b; "../root/a" is refused at once, even though it
      // would come back into the root.
      if (parts.empty()) return refuse("escapes");
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

// Linux's own bound on links followed in one lookup.
constexpr int kMaxSymlinks = 40;

}  // namespace

Result<fs::path> JoinWithin(const fs::path& root, std::string_view relative) {
  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> parts, CleanParts(root, relative));
  fs::path out = root;
  // No part holds a slash, so none is absolute and /= appends instead of replacing out.
  for (const std::string& part : parts) out /= part;
  return out;
}

Result<fs::path> ResolveWithin(const fs::path& root, std::string_view relative) {
  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> parts, CleanParts(root, relative));
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::unexpected(MakePathError("realpath", root, ec.value()));

  // Walk element by element with lstat, so a dangling link is followed too: writing through it
  // would create its target.
  std::deque<std::string> pending(parts.begin(), parts.end());
  fs::path current = real_root;
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    // Can only come from a link target, since CleanParts removed these from relative. The parent
    // of "/" is "/" itself, so the walk cannot climb past it.
    if (part == "..") {
      current = current.parent_path();
      continue;
    }
    fs::path next = current / part;
    if (missing) {
      current = std::move(next);
      continue;
    }
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected(MakePathError("lstat", next, errno));
      missing = true;
      current = std::move(next);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      current = std::move(next);
      continue;
    }
    if (++links > kMaxSymlinks) return std::unexpected(MakePathError("realpath", next, ELOOP));
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::unexpected(MakePathError("readlink", next, ec.value()));
    // A relative target continues from the folder that holds the link, which is what current still
    // names.
    if (target.is_absolute()) current = "/";
    std::vector<std::string> target_parts;
    for (const auto& element : target.relative_path()) target_parts.push_back(element.string());
    // In front of what is left: with inner linking to "real", "inner/sub" turns into real, then
    // sub.
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  // Checked once at the end, so a link may lead out of the root and back in.
  if (!IsWithin(real_root, current)) {
    return std::unexpected(errors::Wrapped(
        "path \"" + std::string(relative) + "\" resolves to " + current.string() + ", outside " +
            real_root.string(),
        {ErrOutsideRoot}));
  }
  return current;
}

}  // namespace pomex::files
