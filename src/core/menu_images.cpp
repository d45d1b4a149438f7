// The manual import of menu pictures: each distinct picture is copied once into the release
// working folder under a name made from its content and recorded as a menu screenshot and a
// final menu selection.
#include "core/menu_images_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "api/screenshots.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/request_apply_internal.h"
#include "digest/sha256.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"

namespace pomex::core {

namespace fs = std::filesystem;

namespace {

// A staged file ends in ".partial", which isMenuImageExtension refuses, so a folder import never
// takes a half-written copy for a picture.
constexpr std::string_view kStagingPrefix = ".manual-dvd-menu-";
constexpr std::string_view kStagingSuffix = ".partial";
// The extension is part of the name, so the same bytes under ".jpg" and ".jpeg" are stored as two
// files.
constexpr std::string_view kStoredNameFormat = "manual-dvd-menu-%x%s";
// The digest bytes that name a stored picture.
constexpr size_t kNameDigestBytes = 8;
constexpr size_t kCopyChunkBytes = 64 * 1024;

// The caller passes errno by value, which keeps the code of the failed call even if building the
// message changes errno.
Error errnoError(std::string_view op, const std::string& path, int err) {
  return errors::New(Sprintf("%s %s: %s", op, path, std::strerror(err)));
}

// Closes its descriptor on every way out of the scope; -1 means it owns none. A copy would close
// the same descriptor twice, so keep one holder for each.
struct fdCloser {
  int fd = -1;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether path (links followed) names a regular file: a device or a pipe that carries an image
// name must not block or stream forever.
bool isRegularFile(const fs::path& path) {
  // With an error code, a missing or unreadable path gives a status that is not a regular file,
  // hence false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

}  // namespace

// The dot is required: " .JPG " passes, "jpg" does not.
bool isMenuImageExtension(std::string_view ext) {
  std::string e = strings::ToLower(strings::TrimSpace(ext));
  return e == ".jpg" || e == ".png" || e == ".jpeg" || e == ".webp";
}

std::string menuImageExtension(std::string_view name) {
  // The folder part goes first, so that a dot in it does not count: "disc.v2/menu" gives "", while
  // "disc.v2/menu.old.PNG" gives ".PNG" with its case kept.
  size_t slash = name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(base.substr(dot));
}

// A path that cannot be examined or a folder that cannot be read fails the whole call, whereas
// blank paths and files of another type are passed over silently. Duplicates stay in the list;
// ImportMenuImages drops them by their stored path.
Result<std::vector<std::string>> gatherMenuImageFiles(const std::vector<std::string>& menuPaths) {
  std::vector<std::string> out;
  for (const auto& raw : menuPaths) {
    std::string path(strings::TrimSpace(raw));
    if (path.empty()) continue;
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return Unexpected(Errorf("stat menu path %s: %w", path, errnoError("stat", path, errno)));
    }
    if (S_ISDIR(st.st_mode)) {
      std::error_code ec;
      std::vector<std::string> names;
      // An error while listing ends the loop and is tested after it, so a partly read folder is
      // never returned as complete.
      for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
      }
      if (ec) return Unexpected(Errorf("read menu dir %s: %w", path, errors::New(ec.message())));
      // Directory order is arbitrary, and this order becomes the order of the selections. It
      // compares bytes: "menu10.png" comes before "menu2.png".
      std::sort(names.begin(), names.end());
      for (const auto& name : names) {
        fs::path entry = fs::path(path) / name;
        if (!isMenuImageExtension(menuImageExtension(name)) || !isRegularFile(entry)) continue;
        out.push_back(entry.string());
      }
      continue;
    }
    if (S_ISREG(st.st_mode) && isMenuImageExtension(menuImageExtension(path))) out.push_back(path);
  }
  return out;
}

void removeMenuImportFiles(const std::vector<std::string>& files) {
  for (const auto& f : files) {
    std::error_code ec;
    fs::remove(f, ec);
  }
}

// The bytes are hashed while they are copied, so the final name is known only at the end. Until
// then they sit under a staging name in the same folder, which keeps the later link or rename
// within one directory.
Result<ManagedMenuImage> copyManagedMenuImage(const std::string& dir, const std::string& source) {
  fdCloser in;
  in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return Unexpected(Errorf("core: open menu image: %w", errnoError("open", source, errno)));

  std::string pattern = (fs::path(dir) / (std::string(kStagingPrefix) + "XXXXXX" + std::string(kStagingSuffix))).string();
  // mkstemps writes the chosen name over the X's, so it needs a writable buffer ending in a null
  // character. The suffix length, 8 for ".partial", tells it where the X's end.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fdCloser out;
  out.fd = ::mkstemps(name.data(), static_cast<int>(kStagingSuffix.size()));
  if (out.fd < 0) return Unexpected(Errorf("core: stage menu image: %w", errnoError("create", pattern, errno)));
  std::string staged(name.data());
  // The staging name goes on every way out; a stored picture keeps its own link to the bytes.
  struct stagedRemover {
    // A reference, so staged must be declared before the remover and outlive it. After a
    // successful rename the name is already gone and the unlink does nothing.
    const std::string& path;
    ~stagedRemover() { ::unlink(path.c_str()); }
  } remover{staged};

  Result<digest::SHA256> md = digest::SHA256::New();
  if (!md) return Unexpected(Errorf("core: copy menu image: %w", md.error()));
  std::vector<char> buf(kCopyChunkBytes);
  for (;;) {
    ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(Errorf("core: copy menu image: %w", errnoError("read", source, errno)));
    }
    if (n == 0) break;
    md->Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    // A write may take fewer bytes than asked: of 65536 read, 40000 may go first and the remaining
    // 25536 on the next round.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Unexpected(Errorf("core: copy menu image: %w", errnoError("write", staged, errno)));
      }
      done += w;
    }
  }
  const digest::SHA256Digest sum = md->Final();
  // Ownership is given up before closing, so fdCloser does not close the number again. The result
  // is checked because a delayed write error can surface only here.
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    return Unexpected(Errorf("core: close staged menu image: %w", errnoError("close", staged, errno)));
  }

  // "%x" of the leading digest bytes: 16 lower-case hexadecimal digits.
  std::string prefix(reinterpret_cast<const char*>(sum.data()), kNameDigestBytes);
  std::string stored =
      (fs::path(dir) / Sprintf(kStoredNameFormat, prefix, strings::ToLower(menuImageExtension(source)))).string();
  auto lookup = [&](std::error_code& ec) { return fs::status(stored, ec); };
  std::error_code ec;
  fs::file_status st = lookup(ec);
  // A file of this name counts as the same picture and is reported as not created, so a failed
  // import leaves it in place.
  if (!ec && fs::exists(st)) {
    if (fs::is_directory(st)) return Unexpected(ErrInvalidInput);
    return ManagedMenuImage{stored, false};
  }
  // A missing file can also arrive as an error code; that is the usual case and goes on to the
  // link.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Unexpected(Errorf("core: inspect managed menu image: %w", errors::New(ec.message())));
  }
  // A hard link never replaces a file that another import stored meanwhile, as a rename would.
  if (::link(staged.c_str(), stored.c_str()) == 0) return ManagedMenuImage{stored, true};
  // Saved because the rename below may overwrite errno, and the final message reports the link's
  // failure.
  int linkErr = errno;
  // A file system without hard links takes the plain rename.
  if ((linkErr == EPERM || linkErr == EOPNOTSUPP) && ::rename(staged.c_str(), stored.c_str()) == 0) {
    return ManagedMenuImage{stored, true};
  }
  // The link also fails when another import stored the picture after the first lookup; that file
  // is then used as an existing one.
  std::error_code again;
  fs::file_status st2 = lookup(again);
  if (!again && fs::exists(st2) && !fs::is_directory(st2)) return ManagedMenuImage{stored, false};
  return Unexpected(Errorf("core: finalize menu image: %w", errnoError("link", stored, linkErr)));
}

// Files are put in place before the repository is told of them, so every failure from the first
// copy on removes what this call created. An empty picture list succeeds before any service is
// checked.
Status Core::ImportMenuImages(const Context& ctx, api::Request req, std::vector<std::string> imagePaths) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (imagePaths.empty()) return OkStatus();
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
  if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
  auto* lifecycle = dynamic_cast<api::ScreenshotLifecycleRepository*>(repo_.get());
  if (!lifecycle) return Unexpected(errors::New("core: screenshot lifecycle repository not configured"));

  auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
  if (!valid) return Unexpected(Errorf("core: validate menu paths: %w", valid.error()));
  POMEX_ASSIGN_OR_RETURN(const std::string release, singleReleasePath(*valid));

  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> files, gatherMenuImageFiles(imagePaths));
  POMEX_ASSIGN_OR_RETURN(std::string tmpRoot, mediaTmpRoot());
  auto folder = paths::ReleaseTempDir(tmpRoot, release, api::PreparedMetadata{});
  if (!folder) return Unexpected(Errorf("core: create release tmp dir: %w", folder.error()));
  // Paths that yield no usable picture are a success that records nothing.
  if (files.empty()) return OkStatus();

  Time now = Time::Now().UTC();
  std::vector<api::Screenshot> shots;
  std::vector<api::ScreenshotFinalSelection> selections;
  std::vector<std::string> created;
  std::set<std::string> recorded;
  for (const auto& file : files) {
    auto copied = copyManagedMenuImage(folder->Path, file);
    if (!copied) {
      removeMenuImportFiles(created);
      return Unexpected(copied.error());
    }
    // Two sources with equal bytes and extension share one stored path, and only the first is
    // recorded.
    if (!recorded.insert(copied->path).second) continue;
    // Only new files are listed for removal, since earlier imports may have recorded the others.
    if (copied->created) created.push_back(copied->path);
    api::Screenshot shot;
    shot.SourcePath = release;
    shot.ImagePath = copied->path;
    shot.Purpose = std::string(api::kScreenshotPurposeMenu);
    shot.CapturedAt = now;
    api::ScreenshotFinalSelection sel;
    sel.SourcePath = release;
    sel.ImagePath = copied->path;
    // Counted from the selections kept, so skipped duplicates leave no gap: for a, a copy of a,
    // then c, the orders are 0 for a and 1 for c.
    sel.Order = static_cast<int64_t>(selections.size());
    sel.Source = std::string(api::kSelectionSourceMenu);
    sel.SelectedAt = now;
    shots.push_back(std::move(shot));
    selections.push_back(std::move(sel));
  }
  if (auto st = lifecycle->AppendManualMenuScreenshots(ctx, release, shots, selections); !st) {
    removeMenuImportFiles(created);
    return Unexpected(Errorf("core: save menu selections: %w", st.error()));
  }
  return OkStatus();
}

}  // namespace pomex::core
