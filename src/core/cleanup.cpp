// Deleting a stored release: its rows, its recorded image files and its working folders.
#include "core/cleanup_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "core/core.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "paths/dataroot.h"
#include "base/error.h"

namespace pomex::core {

namespace {

namespace fs = std::filesystem;

// The three folders under the data path in which a deletion may remove files. Working folders are
// removed under the first one alone.
constexpr std::string_view kTmpFolder = "tmp";
constexpr std::string_view kCacheFolder = "cache";
constexpr std::string_view kNFOFolder = "nfo";

// The cleaned absolute form of a path, against the working folder when relative.
Result<std::string> absPath(std::string_view path) {
  std::string cleaned = pathutil::Clean(path);
  // A blank path stands for the working folder, so callers for whom blank means "nothing" must
  // test for it first.
  if (cleaned.empty()) cleaned = ".";
  if (cleaned.front() == '/') return cleaned;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return Unexpected(files::MakePathError("getwd", ".", ec.value()));
  // Cleaned again after joining, so that leading dots resolve: "../x" in /srv/app becomes /srv/x.
  return pathutil::Clean(cwd.string() + "/" + cleaned);
}

// A path that is missing or cannot be read counts as no folder. The error code keeps the check
// from throwing.
bool isExistingDir(std::string_view path) {
  std::error_code ec;
  return fs::is_directory(fs::path(std::string(path)), ec);
}

// ENOTDIR belongs here too: when a parent in the path is a plain file, nothing can exist below it.
bool missingErrno(int err) { return err == ENOENT || err == ENOTDIR; }

std::string joinPath(std::string_view dir, std::string_view name) {
  return pathutil::Clean(std::string(dir) + "/" + std::string(name));
}

}  // namespace

// Trims, drops blanks and keeps the first of equal entries in their order, so {" a", "b", "a", ""}
// gives {"a", "b"}.
std::vector<std::string> compactStrings(const std::vector<std::string>& list) {
  if (list.empty()) return list;
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& raw : list) {
    std::string s(strings::TrimSpace(raw));
    // insert reports false for a string already seen, which is what skips the repeat.
    if (s.empty() || !seen.insert(s).second) continue;
    out.push_back(std::move(s));
  }
  return out;
}

// The relation runs one way: with the folder /data/show being deleted, the stored
// /data/show/e01.mkv is related, but deleting that file does not draw in /data/show.
bool releasePathRelated(std::string_view releasePath, std::string_view storedPath) {
  const std::string_view release = strings::TrimSpace(releasePath);
  const std::string_view stored = strings::TrimSpace(storedPath);
  if (release.empty() || stored.empty()) return false;
  if (pathutil::SamePath(release, stored)) return true;
  // Only a folder still on disk can take in other stored paths. Once it is gone, just the same
  // path is related.
  if (!isExistingDir(release)) return false;
  auto absRelease = absPath(release);
  auto absStored = absPath(stored);
  if (!absRelease || !absStored) return false;
  return pathutil::IsWithinRoot(*absRelease, *absStored);
}

// The working folder of a release path: never the folder of another release of the same name.
std::string releaseTempDirFor(std::string_view tmpRoot, std::string_view path, const api::PreparedMetadata& meta) {
  auto folder = paths::ReleaseTempPath(tmpRoot, path, meta);
  // When no folder can be worked out for the path, the plain base name under the tmp root is used.
  return folder ? *folder : joinPath(tmpRoot, paths::ReleaseTempBase(path, meta));
}

// Covers entries of a release folder that were once prepared on their own and so have working
// folders named after them. It looks one level deep and adds names without checking that the
// folders exist, which the removal does later.
void addDirectoryChildTempDirs(std::string_view releasePath, std::string_view tmpRoot, std::set<std::string>* dirs) {
  if (dirs == nullptr || !isExistingDir(releasePath)) return;
  std::error_code ec;
  fs::directory_iterator it(fs::path(std::string(releasePath)), ec);
  if (ec) return;
  // Stepping with an error code avoids an exception when the folder cannot be read further; the
  // names gathered so far stay in the set.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    const std::string child = joinPath(releasePath, name);
    const std::string base = paths::ReleaseTempBase(child, api::PreparedMetadata{});
    // A blank base name would join to the tmp root itself, so the entry is skipped.
    if (strings::TrimSpace(base).empty()) continue;
    dirs->insert(releaseTempDirFor(tmpRoot, child, api::PreparedMetadata{}));
  }
}

// Finds the top folder below the tmp root that holds a file: with root /d/tmp, the file
// /d/tmp/Film/shots/1.png gives /d/tmp/Film. A file outside the root, or the root itself, gives
// nothing.
std::optional<std::string> resolveContentTmpRoot(std::string_view tmpRoot, std::string_view filePath) {
  const std::string_view file = strings::TrimSpace(filePath);
  if (file.empty()) return std::nullopt;
  auto absRoot = absPath(tmpRoot);
  auto absFile = absPath(file);
  if (!absRoot || !absFile || !pathutil::IsWithinRoot(*absRoot, *absFile)) return std::nullopt;
  // Lexically inside after cleaning, so the relative form is the remainder after the root.
  if (absFile->size() <= absRoot->size()) return std::nullopt;
  std::string_view rel(*absFile);
  // Cuts the root and the slash after it: /d/tmp has 6 characters, so 7 go and Film/shots/1.png
  // remains. The root "/" already ends in its slash, so there just 1 goes.
  rel.remove_prefix(*absRoot == "/" ? 1 : absRoot->size() + 1);
  const std::string_view first = rel.substr(0, rel.find('/'));
  if (strings::TrimSpace(first).empty() || first == ".") return std::nullopt;
  return joinPath(*absRoot, first);
}

// Has three outcomes: removable, not removable without an error (blank, outside the root, or
// missing), and an error that should stop the deletion. It changes nothing on disk, so it serves
// both the check beforehand and the removal itself.
Result<CleanupInspection> inspectCleanupTarget(std::string_view root, std::string_view target, bool allowDir) {
  CleanupInspection out;
  const std::string_view trimmed = strings::TrimSpace(target);
  if (trimmed.empty()) return out;
  auto absRoot = absPath(strings::TrimSpace(root));
  if (!absRoot) return Unexpected(Errorf("cleanup history artifact: resolve root path: %w", absRoot.error()));
  auto absTarget = absPath(trimmed);
  if (!absTarget) return Unexpected(Errorf("cleanup history artifact: resolve target path: %w", absTarget.error()));
  out.absolute = *absTarget;
  // The root itself is never a target; links are resolved by both checks, so a link inside the
  // root that leads outside it (or back to the root) is not one either.
  if (pathutil::SamePath(*absRoot, *absTarget) || !pathutil::IsWithinRoot(*absRoot, *absTarget)) return out;
  struct stat st {};
  if (::stat(absTarget->c_str(), &st) != 0) {
    // errno is saved at once, since later calls may overwrite it.
    const int err = errno;
    if (missingErrno(err)) return out;
    return Unexpected(Errorf("cleanup history artifact: stat target: %w", files::MakePathError("stat", *absTarget, err)));
  }
  // A path recorded as a file but naming a folder is an error and not a skip, so the deletion
  // stops in its checking stage, before the rows are purged.
  if (S_ISDIR(st.st_mode) && !allowDir) {
    return Unexpected(Errorf("cleanup history artifact: target is directory: %s", *absTarget));
  }
  out.removable = true;
  return out;
}

// The check without the removal. False means that no root holds the target, which is no error; an
// error under one root ends the search.
Result<bool> ensureRemovableWithinRoots(const std::vector<std::string>& roots, std::string_view target,
                                        bool allowDir) {
  for (const auto& root : roots) {
    // A blank root would resolve to the working folder and make everything below it removable.
    if (strings::TrimSpace(root).empty()) continue;
    POMEX_ASSIGN_OR_RETURN(auto inspection, inspectCleanupTarget(root, target, allowDir));
    if (inspection.removable) return true;
  }
  return false;
}

// Inspects the target again right before removing it, because the disk may have changed since the
// check. The result tells whether something was removed, so false also covers a target that was
// not there. wholeTree doubles as the permission to remove folders.
Result<bool> removeIfWithinRoot(std::string_view root, std::string_view target, bool wholeTree) {
  POMEX_ASSIGN_OR_RETURN(auto inspection, inspectCleanupTarget(root, target, wholeTree));
  if (!inspection.removable) return false;
  const fs::path path(inspection.absolute);
  std::error_code ec;
  if (wholeTree) {
    // remove_all never follows links: a link found in the tree is removed, not what it names.
    fs::remove_all(path, ec);
    if (ec) {
      return Unexpected(Errorf("cleanup history artifact: remove target tree: %w",
                               files::MakePathError("unlinkat", path, ec.value())));
    }
    return true;
  }
  fs::remove(path, ec);
  // A file that vanished between the inspection and this call is fine, as the goal is reached.
  if (ec && !missingErrno(ec.value())) {
    return Unexpected(
        Errorf("cleanup history artifact: remove target: %w", files::MakePathError("remove", path, ec.value())));
  }
  struct stat st {};
  // Looks once more and reports success only if the path is really gone. A path still found, or
  // one whose state cannot be read, gives false.
  if (::stat(path.c_str(), &st) == 0) return false;
  return missingErrno(errno);
}

// Tries the roots in order and stops at the first under which the target was removed. Blank roots
// are skipped, as in ensureRemovableWithinRoots.
Result<bool> removeIfWithinRoots(const std::vector<std::string>& roots, std::string_view target, bool wholeTree) {
  for (const auto& root : roots) {
    if (strings::TrimSpace(root).empty()) continue;
    POMEX_ASSIGN_OR_RETURN(bool removed, removeIfWithinRoot(root, target, wholeTree));
    if (removed) return true;
  }
  return false;
}

// The release itself comes first, followed by the stored paths that belong to it. The release is
// normally among the stored paths as well, so the list is compacted at the end to handle it once.
Result<std::vector<std::string>> Core::releaseCleanupPaths(const Context& ctx, const std::string& releasePath) {
  std::vector<std::string> related{releasePath};
  if (!repo_) return related;
  auto stored = repo_->ListStoredReleasePaths(ctx);
  if (!stored) return Unexpected(Errorf("core: delete history release list stored paths: %w", stored.error()));
  for (const auto& p : *stored) {
    if (releasePathRelated(releasePath, p)) related.push_back(p);
  }
  return compactStrings(related);
}

// Gathers what one path left on disk, from the image records and the working folder names. It must
// run before the rows are purged, since they are the source of the file list. A failed listing is
// an error, because files missed here could not be found later.
Result<Core::CleanupTargets> Core::collectReleaseCleanupTargets(const Context& ctx, const std::string& path,
                                                               const std::string& tmpRoot) {
  CleanupTargets out;
  if (!repo_) return out;
  std::vector<std::string> files;
  auto shots = repo_->ListScreenshotsByPath(ctx, path);
  if (!shots) return Unexpected(Errorf("core: delete history release list screenshots: %w", shots.error()));
  for (const auto& s : *shots) files.push_back(s.ImagePath);
  auto uploaded = repo_->ListUploadedImagesByPath(ctx, path);
  if (!uploaded) return Unexpected(Errorf("core: delete history release list uploaded images: %w", uploaded.error()));
  for (const auto& u : *uploaded) files.push_back(u.ImagePath);
  auto finals = repo_->ListFinalSelections(ctx, path);
  if (!finals) return Unexpected(Errorf("core: delete history release list final selections: %w", finals.error()));
  for (const auto& f : *finals) files.push_back(f.ImagePath);
  auto slots = repo_->ListScreenshotSlotsByPath(ctx, path);
  if (!slots) return Unexpected(Errorf("core: delete history release list screenshot slots: %w", slots.error()));
  for (const auto& slot : *slots) {
    files.push_back(slot.ImagePath);
    // Each variant of a slot has its own image file beside the slot's current one.
    for (const auto& v : slot.Variants) files.push_back(v.ImagePath);
  }
  out.files = compactStrings(files);

  out.dirs.insert(releaseTempDirFor(tmpRoot, path, api::PreparedMetadata{}));
  // A path without a usable base name has its working folder named after the release.
  if (auto row = repo_->GetByPath(ctx, path)) {
    // Rebuilds just the release fields from the row to get the second possible folder name. If it
    // equals the first, the set keeps one.
    api::PreparedMetadata meta;
    meta.Release.Category = row->Category.String();
    meta.Release.Type = row->Type;
    meta.Release.Title = row->Title;
    meta.Release.Alt = row->Alt;
    meta.Release.Year = row->Year;
    meta.Release.Source = row->Source;
    meta.Release.Group = row->Group;
    out.dirs.insert(releaseTempDirFor(tmpRoot, path, meta));
  }
  for (const auto& f : out.files) {
    // Recorded images can lie in a working folder that neither name above leads to, so the folder
    // is also taken from the files themselves.
    if (auto dir = resolveContentTmpRoot(tmpRoot, f)) out.dirs.insert(*dir);
  }
  return out;
}

// Runs in fixed stages: resolve the roots, gather the targets of all related paths, check them,
// purge the rows, then remove files and folders. Errors up to the end of the checks leave
// everything in place; a later one leaves the work done so far.
Status Core::deleteStoredRelease(const Context& ctx, const std::string& sourcePath) {
  if (ctx.Done()) return Unexpected(Errorf("core: delete stored release canceled: %w", ctx.Err()));
  const std::string path(strings::TrimSpace(sourcePath));
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not initialized"));

  const std::string& dbPath = cfg_.MainSettings.DBPath;
  auto tmpRoot = paths::Subdir(dbPath, kTmpFolder);
  if (!tmpRoot) return Unexpected(Errorf("core: delete history release: resolve tmp dir: %w", tmpRoot.error()));
  auto cacheRoot = paths::Subdir(dbPath, kCacheFolder);
  if (!cacheRoot) return Unexpected(Errorf("core: delete history release: resolve cache dir: %w", cacheRoot.error()));
  auto nfoRoot = paths::Subdir(dbPath, kNFOFolder);
  if (!nfoRoot) return Unexpected(Errorf("core: delete history release: resolve nfo dir: %w", nfoRoot.error()));
  // Recorded files may lie under any of the three roots; one outside them all is left on disk.
  const std::vector<std::string> roots{*tmpRoot, *cacheRoot, *nfoRoot};

  POMEX_ASSIGN_OR_RETURN(auto related, releaseCleanupPaths(ctx, path));
  std::vector<std::string> fileTargets;
  std::set<std::string> dirTargets;
  for (const auto& p : related) {
    POMEX_ASSIGN_OR_RETURN(auto targets, collectReleaseCleanupTargets(ctx, p, *tmpRoot));
    fileTargets.insert(fileTargets.end(), targets.files.begin(), targets.files.end());
    // merge moves the new names over; those already present stay behind in targets and are dropped
    // with it.
    dirTargets.merge(targets.dirs);
  }
  addDirectoryChildTempDirs(path, *tmpRoot, &dirTargets);

  // Everything is checked before the first change.
  for (const auto& f : fileTargets) {
    // Only an error stops here. An answer of false, for a file outside the roots or already gone,
    // passes and is skipped again at the removal.
    if (auto ok = ensureRemovableWithinRoots(roots, f, false); !ok) {
      return Unexpected(Errorf("core: delete history release validate file %q: %w", f, ok.error()));
    }
  }
  for (const auto& d : dirTargets) {
    // Folders are checked against the tmp root alone, the same root that is used to remove them
    // below.
    if (auto ok = inspectCleanupTarget(*tmpRoot, d, true); !ok) {
      return Unexpected(Errorf("core: delete history release validate tmp dir %q: %w", d, ok.error()));
    }
  }

  // Rows go first: a failed removal then leaves files without rows, never rows without files.
  for (const auto& p : related) {
    if (auto st = repo_->PurgeContentData(ctx, p); !st) {
      return Unexpected(Errorf("core: delete history release: %w", st.error()));
    }
  }
  for (const auto& f : fileTargets) {
    // Files go one by one because those under the cache and nfo roots lie in no folder removed
    // below. Those in a working folder are simply gone by the time its tree is removed.
    auto removed = removeIfWithinRoots(roots, f, false);
    if (!removed) return Unexpected(Errorf("core: delete history release remove file %q: %w", f, removed.error()));
    if (*removed) log().Debugf("core: delete history release removed file %s", f);
  }
  for (const auto& d : dirTargets) {
    // Many of these names were derived and may never have existed, so false is normal and just
    // goes unlogged.
    auto removed = removeIfWithinRoot(*tmpRoot, d, true);
    if (!removed) return Unexpected(Errorf("core: delete history release remove tmp dir %q: %w", d, removed.error()));
    if (*removed) log().Debugf("core: delete history release removed tmp dir %s", d);
  }
  log().Infof("core: delete history release completed path=%s", path);
  return OkStatus();
}

}  // namespace pomex::core
