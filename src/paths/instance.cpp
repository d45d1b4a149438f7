#include "paths/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "paths/dataroot.h"
#include "pathutil/pathutil.h"

namespace pomex::paths {

const Error ErrAlreadyRunning = errors::New("pomex is already running for this data root");

namespace {

constexpr std::string_view kAddressPrefix = "http://127.0.0.1:";
constexpr size_t kMaxPortDigits = 5;
// The lock file holds one address line; anything longer is not ours.
constexpr size_t kMaxLockFileRead = 256;

std::mutex g_currentMu;
std::weak_ptr<DataRootLock> g_current;

// The address line a holder wrote, or "" while there is none (or it is not one of ours). A line
// counts once its newline is there, so a half-written one is never read as an address.
std::string readHolderAddress(int fd) {
  char buf[kMaxLockFileRead];
  const ssize_t got = ::pread(fd, buf, sizeof buf, 0);
  if (got <= 0) return {};
  std::string_view text(buf, static_cast<size_t>(got));
  const size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return {};
  std::string_view line = text.substr(0, newline);
  if (!line.starts_with(kAddressPrefix)) return {};
  std::string_view port = line.substr(kAddressPrefix.size());
  if (port.empty() || port.size() > kMaxPortDigits ||
      !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return {};
  }
  return std::string(line);
}

Error alreadyRunning(const std::string& address) {
  if (address.empty()) return ErrAlreadyRunning;
  return Errorf("%w at %s", ErrAlreadyRunning, address);
}

std::string lockPath(const std::string& root) {
  return pathutil::Clean(root + "/" + std::string(kInstanceLockFileName));
}

Status writeAddress(int fd, const std::string& root, std::string_view address) {
  const std::string line = std::string(address) + "\n";
  if (::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
      ::ftruncate(fd, static_cast<off_t>(line.size())) != 0) {
    return Unexpected(
        Errorf("paths: data root lock: %w", WriteRefusal(files::MakePathError("write", lockPath(root), errno))));
  }
  return OkStatus();
}

// Opens the root's lock file without changing it and takes the lock. A holder is asked for its
// address for a little while (it writes it once it serves); the lock is tried again meanwhile,
// since a holder that ends lets this start go on.
Result<int> lockRoot(const std::string& root, std::chrono::milliseconds addressWait) {
  const std::string path = lockPath(root);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kInstanceLockFileMode);
  if (fd < 0) {
    return Unexpected(Errorf("paths: data root lock: %w", WriteRefusal(files::MakePathError("open", path, errno))));
  }
  const auto deadline = std::chrono::steady_clock::now() + addressWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return Unexpected(Errorf("paths: data root lock: %w", files::MakePathError("flock", path, err)));
    }
    std::string address = readHolderAddress(fd);
    if (!address.empty() || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Unexpected(alreadyRunning(address));
    }
    std::this_thread::sleep_for(kHolderAddressPoll);
  }
  // What a killed holder left there is no one's address any more; an empty file is left as it
  // is, so that a start refused later changes nothing there.
  struct stat st {};
  if ((::fstat(fd, &st) != 0 || st.st_size != 0) && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    return Unexpected(Errorf("paths: data root lock: %w", files::MakePathError("truncate", path, err)));
  }
  return fd;
}

}  // namespace

Result<std::shared_ptr<DataRootLock>> DataRootLock::Take(std::string_view db_path,
                                                         std::chrono::milliseconds addressWait) {
  std::shared_ptr<DataRootLock> lock(new DataRootLock());
  {
    std::lock_guard guard(lock->mu_);
    POMEX_RETURN_IF_ERROR(lock->addLocked(db_path, addressWait));
  }
  std::lock_guard current(g_currentMu);
  if (g_current.expired()) g_current = lock;
  return lock;
}

DataRootLock::~DataRootLock() {
  for (const Held& h : held_) {
    // An orderly end leaves no address behind; the lock goes with the descriptor.
    if (!address_.empty()) (void)::ftruncate(h.fd, 0);
    ::close(h.fd);
  }
}

Status DataRootLock::Add(std::string_view db_path) {
  std::lock_guard guard(mu_);
  return addLocked(db_path, kHolderAddressWait);
}

Status DataRootLock::addLocked(std::string_view db_path, std::chrono::milliseconds addressWait) {
  POMEX_ASSIGN_OR_RETURN(std::string root, RootDir(db_path));
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    return Unexpected(Errorf("paths: data root lock: %w", files::MakePathError("stat", root, errno)));
  }
  for (const Held& h : held_) {
    if (h.dev == st.st_dev && h.ino == st.st_ino) return OkStatus();
  }
  POMEX_ASSIGN_OR_RETURN(int fd, lockRoot(root, addressWait));
  held_.push_back(Held{root, st.st_dev, st.st_ino, fd});
  if (!address_.empty()) return writeAddress(fd, root, address_);
  return OkStatus();
}

Status DataRootLock::Publish(std::string_view address) {
  std::lock_guard guard(mu_);
  address_ = std::string(address);
  Status out = OkStatus();
  for (const Held& h : held_) {
    if (Status st = writeAddress(h.fd, h.root, address_); !st && out) out = st;
  }
  return out;
}

std::vector<std::string> DataRootLock::Roots() const {
  std::lock_guard guard(mu_);
  std::vector<std::string> out;
  for (const Held& h : held_) out.push_back(h.root);
  return out;
}

Status HoldDatabaseRoot(std::string_view db_path) {
  std::shared_ptr<DataRootLock> current;
  {
    std::lock_guard guard(g_currentMu);
    current = g_current.lock();
  }
  if (!current) return OkStatus();
  return current->Add(db_path);
}

}  // namespace pomex::paths
