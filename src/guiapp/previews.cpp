// The release preview methods: metadata preview, reset of a release's stored data and working
// files, and the choice of a Blu-ray release candidate.
#include "guiapp/previews_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "db/dataroot.h"
#include "filesystem/filesystem.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/run_cores_internal.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"

namespace pomex::guiapp::internal {

namespace {

// Joins with a single slash: "/data/tmp" and "rel" give "/data/tmp/rel", and a root of "/" gives
// "/rel" instead of "//rel". An empty name gives dir unchanged.
std::string tmpJoinPath(std::string_view dir, std::string_view name) {
  if (name.empty()) return std::string(dir);
  if (!dir.empty() && dir.back() == '/') return std::string(dir) + std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

// Looks at the entry itself with lstat, so a link whose target is gone still counts as there.
// False does not have to mean absent: it also covers a failed look-up, such as a denied one, and
// *err, set only then, tells them apart.
bool lexists(const std::string& path, int* err) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  *err = errno;
  return false;
}

// Does nothing without a logger, so callers need no check of their own. A level other than debug
// or warn is written as info.
template <class... Args>
void logWith(const std::shared_ptr<logging::Logger>& logger, logging::Level level, std::string_view format,
             const Args&... args) {
  if (!logger) return;
  switch (level) {
    case logging::Level::kDebug:
      logger->Debugf(format, args...);
      break;
    case logging::Level::kWarn:
      logger->Warnf(format, args...);
      break;
    default:
      logger->Infof(format, args...);
      break;
  }
}

}  // namespace

// Fills in what the core left blank and keeps what it set. The front end can then match each
// update to a release by its path.
api::MetadataProgressUpdate normalizeMetadataProgress(api::MetadataProgressUpdate update, std::string_view path) {
  if (strings::TrimSpace(update.Path).empty()) update.Path = std::string(strings::TrimSpace(path));
  if (strings::TrimSpace(update.Timestamp).empty()) update.Timestamp = Time::Now().UTC().FormatRFC3339();
  return update;
}

// Gives the entry directly under root that holds the file. With root "/data/tmp", the file
// "/data/tmp/rel/shots/1.png" is "rel/shots/1.png" relative to it, so the answer is
// "/data/tmp/rel". A file lying directly in the root gives its own path. A blank file, a path that
// cannot be resolved or one outside the root gives false.
std::pair<std::string, bool> resolveContentTmpRoot(std::string_view root, std::string_view file) {
  std::string_view f = strings::TrimSpace(file);
  if (f.empty()) return {"", false};
  Result<std::string> absFile = filesystem::AbsolutePath(f);
  if (!absFile) return {"", false};
  Result<std::string> absRoot = filesystem::AbsolutePath(strings::TrimSpace(root));
  if (!absRoot) return {"", false};
  if (!pathutil::IsWithinRoot(*absRoot, *absFile)) return {"", false};
  std::error_code ec;
  std::filesystem::path rel = std::filesystem::path(*absFile).lexically_relative(*absRoot);
  if (rel.empty()) return {"", false};
  std::string relText = rel.string();
  std::string first = relText.substr(0, relText.find('/'));
  // The root relative to itself is ".", and it must not come back as a folder to delete.
  if (strings::TrimSpace(first).empty() || first == "." || first == "..") return {"", false};
  return {tmpJoinPath(*absRoot, first), true};
}

// Deletes target only when it lies below root, and reports whether it is gone. A refused target is
// false, not an error, so callers can pass in stored paths without sorting them first. With
// recursive a whole tree goes, otherwise a single entry.
Result<bool> removeIfWithinRoot(std::string_view root, std::string_view target, bool recursive) {
  std::string_view t = strings::TrimSpace(target);
  if (t.empty()) return false;
  Result<std::string> absRoot = filesystem::AbsolutePath(strings::TrimSpace(root));
  if (!absRoot) return Unexpected(Errorf("cleanup path: resolve root path: %w", absRoot.error()));
  Result<std::string> absTarget = filesystem::AbsolutePath(t);
  if (!absTarget) return Unexpected(Errorf("cleanup path: resolve target path: %w", absTarget.error()));
  // The root itself is refused as well as anything outside it. This keeps a recorded image that
  // lives elsewhere on the disk from being deleted, and a bad folder name from emptying the whole
  // working area.
  if (pathutil::SamePath(*absRoot, *absTarget) || !pathutil::IsWithinRoot(*absRoot, *absTarget)) return false;

  int err = 0;
  if (recursive) {
    // remove_all reports no error for a missing path, so the look comes first to tell "nothing
    // there" from "removed". ENOTDIR means that a parent is a plain file, so the target cannot
    // exist either.
    if (!lexists(*absTarget, &err)) {
      if (err == ENOENT || err == ENOTDIR) return false;
      return Unexpected(Errorf("cleanup path: stat target: %w", files::MakePathError("lstat", *absTarget, err)));
    }
    std::error_code ec;
    // remove_all deletes links themselves, never what they point to.
    std::filesystem::remove_all(*absTarget, ec);
    if (ec) {
      return Unexpected(
          Errorf("cleanup path: remove target tree: %w", files::MakePathError("unlinkat", *absTarget, ec.value())));
    }
    return true;
  }
  // std::remove also takes an empty directory but fails on one with contents, so this branch
  // cannot delete a tree.
  if (std::remove(absTarget->c_str()) != 0 && errno != ENOENT) {
    return Unexpected(Errorf("cleanup path: remove target: %w", files::MakePathError("remove", *absTarget, errno)));
  }
  // True means that the path is gone now, so a file that was already missing counts too.
  return !lexists(*absTarget, &err);
}

// FetchMetadata and ResetMetadata both build their request here, so a reset previews with the same
// choices as a plain fetch. The path is used as given and the callers trim it first; the options
// come from the settings at the time of the call.
api::Request PreviewsController::browseMetadataRequest(const std::string& path, const std::string& sourceLookupURL,
                                                       const api::ExternalIDOverrides& overrides,
                                                       const api::ReleaseNameOverrides& nameOverrides,
                                                       const std::vector<std::string>& trackers) const {
  api::Request req;
  req.Paths = {path};
  req.Mode = "gui";
  req.Options = buildBaseUploadOptions(rt_.currentConfig());
  req.ExternalIDOverrides = overrides;
  req.ReleaseNameOverrides = nameOverrides;
  req.Trackers = trackers;
  req.SourceLookupURL = std::string(strings::TrimSpace(sourceLookupURL));
  return req;
}

namespace {
// One shared value, because callers recognise it by comparison and then return it without the
// "gui: " wrapping that other failures get.
const Error kErrMetadataCanceled = errors::New(
    "Metadata canceled: the release was not read to the end and nothing of it was kept; preview the metadata again "
    "to read it.");
}  // namespace

const Error& errMetadataCanceled() { return kErrMetadataCanceled; }

// Swaps err for the cancel message only when the run's context has ended, it ended by cancelling
// and not by its time-out, and the runtime context is still live; a shut-down cancels the run as
// well but is not the user's doing. Call it before the caller's own cancel(), after which an
// ordinary failure would look like a cancelled run.
Error PreviewsController::canceledByUser(const Context& ctx, const Error& err) const {
  if (ctx.Done() && errors::Is(ctx.Err(), ErrCanceled) && !rt_.runtimeContext().Done()) return kErrMetadataCanceled;
  return err;
}

// Asks the metadata runs registered for this path to stop. Finding none is still a success, since
// a run may end just before the request comes in.
Status PreviewsController::CancelMetadata(const std::string& path) {
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  // The trimmed path is the key, just as metadataPreviewContext registers it; trimming in only one
  // of the two places would leave padded paths unmatched.
  if (size_t stopped = runs_.cancelAll(sourcePath); stopped > 0) {
    if (std::shared_ptr<logging::Logger> l = rt_.currentLogger())
      l->Infof("gui: metadata cancel requested path=%s runs=%d", sourcePath, int64_t(stopped));
  }
  return OkStatus();
}

// Sets up one metadata run: a time-limited context that forwards the core's progress as events,
// its cancel function, and a hold that registers the run for CancelMetadata. Callers keep the hold
// in scope until they return and call cancel on every way out once they have it.
PreviewsController::previewRun PreviewsController::metadataPreviewContext(const std::string& path) {
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  std::weak_ptr<AppRuntime> weak = rt_.weak_from_this();
  std::string releasePath(strings::TrimSpace(path));
  // The forwarder only holds the object weakly: a core task that reports late must not keep it.
  Context eventCtx = ctx;
  // Events go out on eventCtx, the context from before the reporter was attached, so the callback
  // does not hold the very context that holds it.
  Context withReporter =
      api::WithMetadataProgressReporter(ctx, [weak, releasePath, eventCtx](const api::MetadataProgressUpdate& update) {
        // An update that comes after the runtime is gone is dropped; otherwise rt keeps the
        // runtime alive while the event is sent.
        std::shared_ptr<AppRuntime> rt = weak.lock();
        if (!rt) return;
        rt->emit(eventCtx, kMetadataProgressEvent, normalizeMetadataProgress(update, releasePath).ToJSON());
      });
  std::shared_ptr<void> held = runs_.hold(releasePath, cancel);
  return {withReporter, cancel, std::move(held)};
}

// Checks the core and the path, runs the core's preview under a cancellable context, then settles
// the prepared records in case the settings were saved meanwhile.
Result<api::MetadataPreview> PreviewsController::FetchMetadata(const std::string& path,
                                                               const std::string& sourceLookupURL,
                                                               const api::ExternalIDOverrides& overrides,
                                                               const api::ReleaseNameOverrides& nameOverrides,
                                                               const std::vector<std::string>& trackers) {
  POMEX_RETURN_IF_ERROR(rt_.requireCore());
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  auto [ctx, cancel, held] = metadataPreviewContext(sourcePath);
  api::Request req = browseMetadataRequest(sourcePath, sourceLookupURL, overrides, nameOverrides, trackers);
  // Held for the whole run, so a settings save cannot free the core in the middle of it, and
  // settle is later asked about the same core that did the work.
  std::shared_ptr<api::Core> core = rt_.currentCore();
  // A save may have dropped the core since requireCore, hence the second check.
  Result<api::MetadataPreview> preview = core ? core->FetchMetadataPreview(ctx, std::move(req))
                                              : Result<api::MetadataPreview>(Unexpected(errAppNotInitialized()));
  if (!preview) {
    // Has to come before cancel(), or each failure would be taken for the user's cancel.
    Error err = canceledByUser(ctx, preview.error());
    cancel();
    return Unexpected(err == kErrMetadataCanceled ? err : wrapGUIError(err));
  }
  cancel();
  // If a save replaced the core during the fetch, the records move to the new core. If that save
  // changed what a preparation reads, this returns an error although the preview itself succeeded,
  // because it was made under the old settings.
  POMEX_RETURN_IF_ERROR(rt_.preparedRecords().settle(core));
  return preview;
}

Result<api::MetadataPreview> PreviewsController::SelectBlurayCandidate(const std::string& path,
                                                                       const std::string& releaseID) {
  POMEX_RETURN_IF_ERROR(rt_.requireCore());
  if (strings::TrimSpace(path).empty()) return Unexpected(errors::New("path is required"));
  if (strings::TrimSpace(releaseID).empty()) return Unexpected(errors::New("release ID is required"));
  // The cast gives null both for a core without this ability and for no core at all, so a core
  // dropped since requireCore ends in the same "unavailable" error.
  std::shared_ptr<blurayCandidateSelector> selector =
      std::dynamic_pointer_cast<blurayCandidateSelector>(rt_.currentCore());
  if (!selector) return Unexpected(errors::New("blu-ray candidate selection is unavailable in this build"));
  // A plain time-out without metadataPreviewContext: this call attaches no progress reporter and
  // is not registered for CancelMetadata.
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  // Both strings were only checked for being blank and go on untrimmed.
  Result<api::MetadataPreview> preview = selector->SelectBlurayCandidate(ctx, path, releaseID);
  cancel();
  if (!preview) return Unexpected(wrapGUIError(preview.error()));
  // The cast pointer shares ownership with the original one, and the ledger looks cores up by
  // ownership, so it finds the right entry.
  POMEX_RETURN_IF_ERROR(rt_.preparedRecords().settle(std::dynamic_pointer_cast<api::Core>(selector)));
  return preview;
}

// Reads a stored preview without starting a new one. A core that keeps none and a release with
// none both give JSON null; an error means that the read failed.
Result<json::Value> PreviewsController::GetCachedMetadataPreview(const std::string& path) {
  POMEX_RETURN_IF_ERROR(rt_.requireCore());
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  auto reader = std::dynamic_pointer_cast<api::cachedMetadataPreviewReader>(rt_.currentCore());
  if (!reader) return json::Value(nullptr);
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  Result<std::optional<api::CachedMetadataPreview>> cached = reader->CachedMetadataPreviewOf(ctx, sourcePath);
  cancel();
  if (!cached) return Unexpected(wrapGUIError(cached.error()));
  if (!*cached) return json::Value(nullptr);
  json::Value out = json::Value::object();
  out["Preview"] = (*cached)->Preview.ToJSON();
  // The overrides go along so that the front end can show the choices stored with this preview.
  out["ExternalIDOverrides"] = (*cached)->ExternalIDOverrides.ToJSON();
  return out;
}

// Wipes what is stored for a release and previews it afresh. The order matters: file paths and
// folder names are read from the database first because the purge removes their rows, then the
// purge runs, then the files go, and last the core reads the release again. A failure up to the
// purge returns before any file is deleted; after it, a file that cannot be deleted is only
// logged.
Result<api::MetadataPreview> PreviewsController::ResetMetadata(const std::string& path,
                                                               const std::string& sourceLookupURL,
                                                               const api::ExternalIDOverrides& overrides,
                                                               const api::ReleaseNameOverrides& nameOverrides,
                                                               const std::vector<std::string>& trackers) {
  POMEX_RETURN_IF_ERROR(rt_.requireCore());
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return Unexpected(errors::New("config repository not initialized"));
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  std::shared_ptr<logging::Logger> logger = rt_.currentLogger();
  logWith(logger, logging::Level::kInfo, "gui: reset metadata started path=%s", sourcePath);

  auto [ctx, cancel, held] = metadataPreviewContext(sourcePath);
  // Cancels on each of the many returns below. It fires as the function is left, so canceledByUser
  // near the end still sees the context as the run left it.
  struct CancelOnExit {
    CancelFunc fn;
    ~CancelOnExit() { fn(); }
  } cancelOnExit{cancel};

  // This folder is the boundary for every deletion below.
  Result<std::string> tmpRoot = db::Subdir(rt_.currentConfig().MainSettings.DBPath, kTmpSubdir);
  if (!tmpRoot) return Unexpected(Errorf("reset metadata: resolve tmp dir: %w", tmpRoot.error()));

  // One image can be recorded as a screenshot, an upload and a final selection, so all three lists
  // are read.
  std::vector<std::string> artifacts;
  auto shots = repo->ListScreenshotsByPath(ctx, sourcePath);
  if (!shots) return Unexpected(Errorf("reset metadata: list screenshots: %w", shots.error()));
  for (const auto& s : *shots) artifacts.push_back(s.ImagePath);
  auto uploaded = repo->ListUploadedImagesByPath(ctx, sourcePath);
  if (!uploaded) return Unexpected(Errorf("reset metadata: list uploaded images: %w", uploaded.error()));
  for (const auto& u : *uploaded) artifacts.push_back(u.ImagePath);
  auto finals = repo->ListFinalSelections(ctx, sourcePath);
  if (!finals) return Unexpected(Errorf("reset metadata: list final selections: %w", finals.error()));
  for (const auto& f : *finals) artifacts.push_back(f.ImagePath);
  std::vector<std::string> files;
  for (auto& a : artifacts) {
    if (!files.empty() && files.back() == a) continue;
    files.push_back(std::move(a));
  }
  logWith(logger, logging::Level::kDebug, "gui: reset metadata decision=collect_artifacts path=%s files=%d", sourcePath,
          static_cast<int64_t>(files.size()));

  // A set, because the same folder can be found by release name and through several images, and
  // should be removed and counted once.
  std::set<std::string> dirs;
  // The folders this release path owns: a release of the same name from another folder has a
  // working folder of its own, which stays.
  auto addReleaseDir = [&](const api::PreparedMetadata& meta) {
    Result<std::string> dir = paths::ReleaseTempPath(*tmpRoot, sourcePath, meta);
    if (dir) {
      dirs.insert(*dir);
    } else {
      // Not fatal: the reset goes on with the folders it can work out.
      logWith(logger, logging::Level::kWarn, "gui: reset metadata resolve release dir failed path=%q err=%s",
              sourcePath, redaction::RedactValue(dir.error().Message()));
    }
  };
  // Asked first with empty metadata and then with the stored release's fields, since the folder
  // path is worked out from both the source path and the metadata.
  addReleaseDir(api::PreparedMetadata{});
  // Must run before the purge. When nothing is stored or the read fails, the reset goes on without
  // this folder.
  if (auto stored = repo->GetByPath(ctx, sourcePath); stored) {
    api::PreparedMetadata meta;
    meta.Release.Category = stored->Category.value;
    meta.Release.Type = stored->Type;
    meta.Release.Title = stored->Title;
    meta.Release.Alt = stored->Alt;
    meta.Release.Year = stored->Year;
    meta.Release.Source = stored->Source;
    meta.Release.Group = stored->Group;
    addReleaseDir(meta);
  }
  // Recorded images also point to folders that the two look-ups above may not give.
  for (const auto& f : files) {
    auto [dir, found] = resolveContentTmpRoot(*tmpRoot, f);
    if (found) dirs.insert(dir);
  }

  // The point of no return. Purging before deleting means that a failed purge leaves the files its
  // rows point to in place.
  if (auto purged = repo->PurgeContentData(ctx, sourcePath); !purged) {
    return Unexpected(Errorf("reset metadata: purge sqlite: %w", purged.error()));
  }
  logWith(logger, logging::Level::kInfo, "gui: reset metadata sqlite purge completed path=%s", sourcePath);

  int64_t filesRemoved = 0;
  // Images go one at a time before the folders, so they are counted even when their folder is
  // about to be removed; those outside the tmp root are left alone.
  for (const auto& f : files) {
    Result<bool> removed = removeIfWithinRoot(*tmpRoot, f, false);
    if (!removed) {
      logWith(logger, logging::Level::kWarn, "gui: reset metadata remove file failed path=%q err=%s", f,
              redaction::RedactValue(removed.error().Message()));
      continue;
    }
    if (*removed) ++filesRemoved;
  }
  int64_t dirsRemoved = 0;
  for (const auto& d : dirs) {
    Result<bool> removed = removeIfWithinRoot(*tmpRoot, d, true);
    if (!removed) {
      logWith(logger, logging::Level::kWarn, "gui: reset metadata remove tmp dir failed path=%q err=%s", d,
              redaction::RedactValue(removed.error().Message()));
      continue;
    }
    if (*removed) ++dirsRemoved;
  }
  logWith(logger, logging::Level::kInfo,
          "gui: reset metadata artifacts cleaned path=%s files_removed=%d dirs_removed=%d", sourcePath, filesRemoved,
          dirsRemoved);

  api::Request req = browseMetadataRequest(sourcePath, sourceLookupURL, overrides, nameOverrides, trackers);
  // Taken only now, because a settings save during the clean-up may have replaced the core.
  std::shared_ptr<api::Core> core = rt_.currentCore();
  Result<api::MetadataPreview> preview = core ? core->FetchMetadataPreview(ctx, std::move(req))
                                              : Result<api::MetadataPreview>(Unexpected(errAppNotInitialized()));
  if (!preview) {
    Error err = canceledByUser(ctx, preview.error());
    return Unexpected(err == kErrMetadataCanceled ? err : wrapGUIError(err));
  }
  // An error here comes after the old data is gone; running the preview again is enough, without
  // another reset.
  POMEX_RETURN_IF_ERROR(rt_.preparedRecords().settle(core));
  logWith(logger, logging::Level::kInfo, "gui: reset metadata completed path=%s release=%s", sourcePath,
          std::string(strings::TrimSpace(preview->ReleaseName)));
  return preview;
}

// Callers reach the methods by these strings, so changing one breaks them even though the code
// still compiles.
void PreviewsController::bindMethods(MethodTable& t) {
  t.add("FetchMetadata", *this, &PreviewsController::FetchMetadata, bind::kZeroOnError);
  t.add("ResetMetadata", *this, &PreviewsController::ResetMetadata, bind::kZeroOnError);
  t.add("SelectBlurayCandidate", *this, &PreviewsController::SelectBlurayCandidate, bind::kZeroOnError);
  t.add("GetCachedMetadataPreview", *this, &PreviewsController::GetCachedMetadataPreview);
  t.add("CancelMetadata", *this, &PreviewsController::CancelMetadata);
}

}  // namespace pomex::guiapp::internal
