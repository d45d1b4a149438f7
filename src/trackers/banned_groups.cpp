// The banned-group checker: built-in lists merged with the cache files of the published lists,
// and the staged replacement of those files.
#include "trackers/banned_groups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/files.h"
#include "base/format.h"
#include "base/random.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "paths/dataroot.h"
#include "trackers/banned_groups_internal.h"

namespace pomex::trackers {

namespace {

// Answers whether a release group is banned on a tracker, from one lower-case name set per tracker
// that is built on first use and kept in memory. load merges the registered built-in names with
// the tracker's JSON cache file, and IsBanned looks the name up under the checker's mutex. For
// writing, a temporary file is filled beside the target and renamed into place, with a backup and
// restore when the plain rename fails. A set already in memory does not notice a new file, so
// invalidate has to follow a write.
constexpr std::string_view kBannedGroupsCacheFolder = "cache";
// Attempts at a free random name before giving up, as a temporary-file helper does.
constexpr int kBannedGroupsNameAttempts = 100;
constexpr size_t kBannedGroupsRandomBytes = 6;

Error bannedOSError(std::string_view op, const std::string& path, int err) {
  return files::MakePathError(op, path, err);
}

// POSIX rename replaces an existing target in one step, so a reader finds either the old list or
// the new one.
Status bannedOSRename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // Saved at once, because building the message may itself change errno.
    const int err = errno;
    return Unexpected(Errorf("rename %s %s: %s", from, to, std::strerror(err)));
  }
  return {};
}

Status bannedOSRemove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Unexpected(bannedOSError("remove", path, errno));
  return {};
}

// A new file in dir named by pattern with its "*" replaced by a random part, opened exclusively.
struct bannedCreatedFile {
  std::string path;
  int fd = -1;
};
// Tries random names until an exclusive open succeeds; the caller must close the descriptor and
// dispose of the file. For the pattern X.tmp-* the prefix is X.tmp- and the suffix is empty. A
// pattern without a star gets the random part at its end.
Result<bannedCreatedFile> bannedCreateUniqueFile(const std::string& dir, std::string_view pattern) {
  auto star = pattern.find('*');
  const std::string_view prefix = pattern.substr(0, star);
  const std::string_view suffix = star == std::string_view::npos ? "" : pattern.substr(star + 1);
  Error last;
  for (int attempt = 0; attempt < kBannedGroupsNameAttempts; ++attempt) {
    auto part = random::Hex(kBannedGroupsRandomBytes);
    if (!part) return Unexpected(part.error());
    std::string path = (std::filesystem::path(dir) / (std::string(prefix) + *part + std::string(suffix))).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, files::kPrivateFileMode);
    if (fd >= 0) return bannedCreatedFile{std::move(path), fd};
    const int err = errno;
    last = bannedOSError("open", path, err);
    // Only a taken name is worth another try; a missing folder or a refused permission would fail
    // under a new name too.
    if (err != EEXIST) break;
  }
  return Unexpected(last);
}

// write may take fewer bytes than offered, so the loop drops what was taken and offers the rest:
// of 10 bytes with 4 taken, 6 remain. A call interrupted by a signal is repeated.
Status bannedWriteAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(bannedOSError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string bannedGroupsCacheJSON(const std::vector<std::string>& names, const std::vector<json::Value>& raw) {
  json::Value record = json::Value::object();
  const std::string date = Time::Now().UTC().Format(kDateOnly);
  if (!date.empty()) record["last_updated"] = date;
  // One string holds the sorted, duplicate-free names; parseBannedGroupsCache splits it at the
  // commas and trims each piece.
  record["banned_groups"] = strings::Join(normalizedBannedGroupList(names), ", ");
  if (!raw.empty()) {
    json::Value items = json::Value::array();
    for (const auto& item : raw) items.push_back(item);
    record["raw_data"] = std::move(items);
  }
  return json::MarshalIndent(record, "", "  ");
}

// The names of a cache file's banned_groups, or the decoding error.
Result<std::vector<std::string>> parseBannedGroupsCache(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed) return Unexpected(parsed.error());
  if (Error err = json::CheckObject(*parsed, "trackers.bannedGroupsCache")) return Unexpected(err);
  std::string joined;
  POMEX_RETURN_IF_ERROR(json::ReadInto(*parsed, "banned_groups", joined));
  std::string lastUpdated;
  // last_updated and raw_data are decoded only so that an error in them rejects the file; the
  // names do not depend on their values.
  POMEX_RETURN_IF_ERROR(json::ReadInto(*parsed, "last_updated", lastUpdated));
  std::vector<json::Value> raw;
  POMEX_RETURN_IF_ERROR(json::ReadInto(*parsed, "raw_data", raw));
  std::vector<std::string> names;
  for (const std::string& piece : strings::Split(joined, ",")) {
    // The file keeps the capitalisation of its source, whereas IsBanned looks up lower-case names.
    std::string name = strings::ToLower(strings::TrimSpace(piece));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

// Trims, drops blanks and keeps the first spelling of names that differ only in case, ordered by
// the lower-case form. For example " Foo", "foo" and "BAR" give BAR, Foo.
std::vector<std::string> normalizedBannedGroupList(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> kept;  // (lower case, as given)
  std::set<std::string> seen;
  for (const std::string& n : names) {
    std::string name(strings::TrimSpace(n));
    if (name.empty()) continue;
    std::string lower = strings::ToLower(name);
    if (!seen.insert(lower).second) continue;
    kept.emplace_back(std::move(lower), std::move(name));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.second));
  return out;
}

FileBannedGroupChecker::FileBannedGroupChecker(std::string basePath) : basePath_(std::move(basePath)) {}

std::shared_ptr<BannedGroupChecker> NewBannedGroupChecker(std::string_view dbPath) {
  auto cache = paths::Subdir(dbPath, kBannedGroupsCacheFolder);
  if (!cache) return nullptr;
  return std::make_shared<FileBannedGroupChecker>((std::filesystem::path(*cache) / kBannedGroupsFolder).string());
}

std::string FileBannedGroupChecker::cachePath(std::string_view tracker) const {
  return (std::filesystem::path(basePath_) / (NormalizeTrackerID(tracker) + std::string(kBannedGroupsFileSuffix)))
      .string();
}

void FileBannedGroupChecker::invalidate(std::string_view tracker) {
  std::lock_guard lock(mu_);
  cache_.erase(NormalizeTrackerID(tracker));
}

// What load found. stored points into cache_, so it may be used only while mu_ is held: invalidate
// erases the entry it points to. When it is null, unstored answers instead and err is set.
struct FileBannedGroupChecker::Loaded {
  const std::unordered_set<std::string>* stored = nullptr;  // the set kept in the cache
  std::unordered_set<std::string> unstored;                 // a set returned without being kept
  Error err;

  bool contains(const std::string& name) const { return stored ? stored->contains(name) : unstored.contains(name); }
};

// The local static is constructed on the first call, so lists registered during the static
// initialisation of another source file find it ready.
BannedGroupRegistry& BuiltInBannedGroups() {
  static BannedGroupRegistry registry;
  return registry;
}

// Call with mu_ held and an already normalised id, since the id serves as the key of cache_ as it
// stands.
FileBannedGroupChecker::Loaded FileBannedGroupChecker::load(const std::string& tracker) {
  Loaded out;
  if (auto it = cache_.find(tracker); it != cache_.end()) {
    out.stored = &it->second;
    return out;
  }
  std::unordered_set<std::string> set;
  if (const std::vector<std::string_view>* names = BuiltInBannedGroups().Find(tracker)) {
    for (std::string_view name : *names) {
      std::string n = strings::ToLower(strings::TrimSpace(name));
      if (!n.empty()) set.insert(std::move(n));
    }
  }
  auto text = files::ReadFile(cachePath(tracker), kMaxBannedGroupsCacheBytes);
  if (!text) {
    // A missing file is no error: the built-in names alone are kept, and a file that appears later
    // is seen only after invalidate.
    if (errors::Is(text.error(), files::ErrNotExist)) {
      out.stored = &(cache_[tracker] = std::move(set));
      return out;
    }
    // Kept out of the cache so that the next check reads the file again.
    out.unstored = std::move(set);
    out.err = Errorf("trackers: read banned groups: %w", text.error());
    return out;
  }
  auto names = parseBannedGroupsCache(*text);
  if (!names) {
    // The built-in names are not handed back here: stored is null and unstored empty, so IsBanned
    // returns this error for any group. Nothing is cached, so the next check reads the file again.
    out.err = Errorf("trackers: unmarshal banned groups: %w", names.error());
    return out;
  }
  for (std::string& n : *names) set.insert(std::move(n));
  out.stored = &(cache_[tracker] = std::move(set));
  return out;
}

Result<bool> FileBannedGroupChecker::IsBanned(std::string_view tracker, std::string_view group) {
  const std::string id = NormalizeTrackerID(tracker);
  const std::string name = strings::ToLower(strings::TrimSpace(group));
  if (id.empty() || name.empty()) return false;
  std::lock_guard lock(mu_);
  Loaded loaded = load(id);
  const bool found = loaded.contains(name);
  // After a read error a hit in the built-in names still counts, but a miss proves nothing,
  // because the name may be in the file that could not be read.
  if (!loaded.err) return found;
  if (found) return true;
  return Unexpected(loaded.err);
}

Status writeBannedGroupsCache(const std::string& path, const std::vector<std::string>& names,
                              const std::vector<json::Value>& raw) {
  const std::filesystem::path target(path);
  const std::string dir = target.parent_path().string();
  if (auto made = files::MkdirAll(dir.empty() ? "." : dir, files::kPrivateDirMode); !made)
    return Unexpected(Errorf("create banned groups cache dir: %w", made.error()));
  const std::string data = bannedGroupsCacheJSON(names, raw);

  // Created in the target's own folder, because rename cannot move a file between file systems.
  auto created = bannedCreateUniqueFile(dir.empty() ? "." : dir, target.filename().string() + ".tmp-*");
  if (!created) return Unexpected(Errorf("create temp banned groups cache: %w", created.error()));
  const std::string tmp = created->path;
  const int fd = created->fd;
  auto fail = [&tmp](Error err) {
    ::unlink(tmp.c_str());
    return Unexpected(std::move(err));
  };
  // The mode passed to open is narrowed by the process's umask; fchmod sets it exactly.
  if (::fchmod(fd, files::kPrivateFileMode) != 0) {
    // errno is read before close, which could overwrite it.
    Error err = bannedOSError("chmod", tmp, errno);
    ::close(fd);
    return fail(Errorf("chmod temp banned groups cache: %w", err));
  }
  if (auto written = bannedWriteAll(fd, tmp, data); !written) {
    ::close(fd);
    return fail(Errorf("write temp banned groups cache: %w", written.error()));
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) {
    Error err = bannedOSError("sync", tmp, errno);
    ::close(fd);
    return fail(Errorf("sync temp banned groups cache: %w", err));
  }
  if (::close(fd) != 0) return fail(Errorf("close temp banned groups cache: %w", bannedOSError("close", tmp, errno)));
  if (auto moved = replaceBannedGroupsCacheFile(tmp, path); !moved) return fail(moved.error());
  return {};
}

bannedGroupsFileOps osBannedGroupsFileOps() { return {bannedOSRename, bannedOSRemove}; }

Status replaceBannedGroupsCacheFile(const std::string& tmpPath, const std::string& cachePath) {
  return replaceBannedGroupsCacheFileWithOps(tmpPath, cachePath, osBannedGroupsFileOps());
}

// If the plain rename fails and a target file exists, the old file is moved aside, the new one is
// tried again, and the old one is put back if that fails too. On failure tmpPath may still exist;
// writeBannedGroupsCache deletes it.
Status replaceBannedGroupsCacheFileWithOps(const std::string& tmpPath, const std::string& cachePath,
                                           const bannedGroupsFileOps& ops) {
  auto renamed = ops.rename(tmpPath, cachePath);
  if (renamed) return {};
  struct stat st {};
  if (::stat(cachePath.c_str(), &st) != 0) {
    const int err = errno;
    // With no old file to move aside, the first rename's error is final.
    if (err == ENOENT) return Unexpected(Errorf("rename temp banned groups cache into place: %w", renamed.error()));
    return Unexpected(Errorf("stat banned groups cache: %w", bannedOSError("stat", cachePath, err)));
  }
  if (S_ISDIR(st.st_mode)) return Unexpected(Errorf("%s is a directory", cachePath));

  const std::filesystem::path target(cachePath);
  std::string dir = target.parent_path().string();
  if (dir.empty()) dir = ".";
  auto backup = reserveBannedGroupsCacheBackupPath(dir, target.filename().string() + ".backup-*");
  if (!backup) return Unexpected(backup.error());
  if (auto saved = ops.rename(cachePath, *backup); !saved) {
    (void)ops.remove(*backup);
    return Unexpected(Errorf("backup banned groups cache: %w", saved.error()));
  }
  auto replaced = ops.rename(tmpPath, cachePath);
  if (replaced) {
    (void)ops.remove(*backup);
    return {};
  }
  // If the restore fails as well, the old list remains only under the backup name, and both errors
  // are returned.
  if (auto restored = ops.rename(*backup, cachePath); !restored)
    return Unexpected(errors::Join({replaced.error(), Errorf("restore banned groups cache: %w", restored.error())}));
  return Unexpected(Errorf("replace banned groups cache: %w", replaced.error()));
}

// Yields a name, not a file: the exclusive create shows that the name was free, and deleting the
// file again leaves the place empty for the rename that follows.
Result<std::string> reserveBannedGroupsCacheBackupPath(const std::string& dir, std::string_view pattern) {
  auto created = bannedCreateUniqueFile(dir, pattern);
  if (!created) return Unexpected(Errorf("reserve banned groups cache backup: %w", created.error()));
  if (::close(created->fd) != 0) {
    Error err = bannedOSError("close", created->path, errno);
    ::unlink(created->path.c_str());
    return Unexpected(Errorf("close banned groups cache backup reservation: %w", err));
  }
  if (::unlink(created->path.c_str()) != 0)
    return Unexpected(
        Errorf("release banned groups cache backup reservation: %w", bannedOSError("remove", created->path, errno)));
  return created->path;
}

}  // namespace pomex::trackers
