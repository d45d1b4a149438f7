// Screenshot plans and captures, frame previews, the final selection, menu-image imports, image
// uploads and the reading of image files for the front end.
#include "guiapp/screenshots_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "authmaterial/crypto.h"
#include "base/format.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/media_internal.h"
#include "guiapp/run_cores_internal.h"
#include "guiapp/shown_text.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "services/screenshots/progress.h"

namespace pomex::guiapp {

namespace {

constexpr std::string_view kDataURLPrefix = "data:image/png;base64,";
// One event per captured (or failed) frame of a capture.
constexpr std::string_view kScreenshotProgressEvent = "screenshots:progress";
// Larger files are refused: a preview crosses the bridge as one Base64 text.
constexpr int64_t kMaxPreviewImageBytes = 64LL << 20;
// Image files the core listed that stay readable; the oldest are forgotten first.
constexpr size_t kMaxListedPreviewImages = 4096;

std::string dataURL(std::string_view bytes) { return std::string(kDataURLPrefix) + authmaterial::Base64Encode(bytes); }

// substr cuts its length to what is there, so a text shorter than the prefix compares unequal and
// needs no size check.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Puts the lowest byte first whatever the host's byte order: 28 00 00 00 in hex gives 40. The
// casts to unsigned char matter where char is signed, since a byte of 0x80 or more would otherwise
// spread ones over the higher bits. The caller must make sure that at + 4 bytes exist.
uint32_t le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

// Recognises PNG, JPEG, WebP, GIF and BMP by their leading bytes.
bool media::mediaLooksLikeImage(std::string_view b) {
  // The signature holds no zero byte, so the literal keeps all eight bytes when it becomes a
  // string_view.
  if (startsWith(b, "\x89PNG\r\n\x1a\n")) return true;
  if (startsWith(b, "\xff\xd8\xff")) return true;
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return true;
  // RIFF also wraps sound and video, so the form name at bytes 8 to 11 decides. The size test
  // comes first because substr throws when its start lies past the end.
  if (b.size() >= 12 && startsWith(b, "RIFF") && b.substr(8, 4) == "WEBP") return true;
  // Two letters alone would match plain text that happens to start with BM. The file header takes
  // 14 bytes and the next four hold the info header's size, hence the minimum of 18; a common file
  // has 40 there.
  if (b.size() >= 18 && startsWith(b, "BM")) {
    // The info header's own size names one of the known header versions.
    switch (le32(b, 14)) {
      case 12: case 40: case 52: case 56: case 64: case 108: case 124: return true;
      default: return false;
    }
  }
  return false;
}

// Builds the request that most calls here share, always for a single path and in GUI mode. The
// path goes in as given, untrimmed, and anything further, such as Trackers in UploadImages, is set
// by the caller afterwards.
api::Request media::mediaRequest(const std::string& path, const api::UploadOptions& options,
                                 const api::ExternalIDOverrides& overrides,
                                 const api::ReleaseNameOverrides& nameOverrides) {
  api::Request req;
  req.Paths = {path};
  req.Mode = std::string(api::kModeGUI);
  req.Options = options;
  req.ExternalIDOverrides = overrides;
  req.ReleaseNameOverrides = nameOverrides;
  return req;
}

// An event raised while the app is not started is dropped, not kept for later.
void media::mediaEmit(internal::AppRuntime& app, const Context& ctx, std::string_view name,
                      const json::Value& payload) {
  if (!app.started()) return;
  app.emit(ctx, name, payload);
}

}  // namespace pomex::guiapp

namespace pomex::guiapp::internal {

namespace {

// The fully resolved form of an existing path (links followed), or none.
std::optional<std::string> resolvedPath(const std::string& path) {
  // On failure errno still holds realpath's reason, which ReadScreenshotImage puts into its
  // message. A path that does not exist counts as a failure.
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// Both paths must already be resolved. With root /data/tmp, /data/tmp/a.png passes,
// /data/tmp2/a.png fails because the character after the root is no slash, and /data/tmp itself
// fails on length.
bool strictlyInside(const std::string& root, const std::string& path) {
  return path.size() > root.size() + 1 && startsWith(path, root) && path[root.size()] == '/';
}

std::string errnoText(int err) { return std::strerror(err); }

// Gives the refusals of ReadScreenshotImage one common prefix while %w keeps the cause reachable
// for callers that inspect it.
Error previewReadError(const Error& cause) { return Errorf("read preview image: %w", cause); }
Error previewReadError(std::string_view why) { return previewReadError(errors::New(std::string(why))); }

}  // namespace

// Makes the files the core named readable through ReadScreenshotImage. Two maps mirror each other
// under mediaImagesMu_, one from path to sequence number and one back, and each change must touch
// both. Paths are stored resolved because the lookup uses the resolved form; blank paths and files
// that do not exist are skipped.
void ScreenshotsController::mediaRememberImages(const std::vector<std::string>& paths) {
  std::lock_guard lock(mediaImagesMu_);
  for (const std::string& p : paths) {
    std::string t = media::trimmed(p);
    if (t.empty()) continue;
    std::optional<std::string> resolved = resolvedPath(t);
    if (!resolved) continue;
    // Listing a path again makes it the newest. Its old order entry must go too: if a path
    // numbered 3 came back as 9 and entry 3 stayed, evicting entry 3 would forget a path that was
    // just listed.
    if (auto it = mediaListedImages_.find(*resolved); it != mediaListedImages_.end()) {
      mediaListedOrder_.erase(it->second);
      mediaListedImages_.erase(it);
    }
    // Numbers only grow, so the smallest key in the order map belongs to the path listed longest
    // ago.
    uint64_t seq = ++mediaListedSeq_;
    mediaListedImages_[*resolved] = seq;
    mediaListedOrder_[seq] = *resolved;
    // This runs after each insertion, so the 4097th distinct path pushes out one entry. The path
    // is erased through oldest->second before the iterator itself becomes invalid.
    while (mediaListedImages_.size() > kMaxListedPreviewImages) {
      auto oldest = mediaListedOrder_.begin();
      mediaListedImages_.erase(oldest->second);
      mediaListedOrder_.erase(oldest);
    }
  }
}

// Expects the output of resolvedPath; a path that still runs through a link would not match its
// stored entry.
bool ScreenshotsController::mediaListedImage(const std::string& resolved) const {
  std::lock_guard lock(mediaImagesMu_);
  return mediaListedImages_.contains(resolved);
}

namespace {

// Blank paths are passed along here, since mediaRememberImages skips them.
std::vector<std::string> imagePaths(const std::vector<api::ScreenshotImage>& images) {
  std::vector<std::string> out;
  for (const api::ScreenshotImage& img : images) out.push_back(img.Path);
  return out;
}

std::vector<std::string> linkPaths(const std::vector<api::UploadedImageLink>& links) {
  std::vector<std::string> out;
  for (const api::UploadedImageLink& l : links) out.push_back(l.ImagePath);
  return out;
}

}  // namespace

// Besides fetching the plan, this records each image it names, which is what later lets the front
// end preview files outside the release working folders. The checks run before the timed part, and
// the config and the core come from the one snapshot taken at the start.
Result<api::ScreenshotPlan> ScreenshotsController::FetchScreenshotPlan(const std::string& path,
                                                                       const api::ExternalIDOverrides& overrides,
                                                                       const api::ReleaseNameOverrides& nameOverrides) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::withReleaseTimeout(rt_, [&](const Context& ctx) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides);
    Result<api::ScreenshotPlan> plan = snap.core->FetchScreenshotPlan(ctx, std::move(req));
    // The paths have to be collected before the return below moves the plan away.
    if (plan) {
      std::vector<std::string> listed = imagePaths(plan->ExistingScreenshots);
      // These lists share one element type and can be walked together; TrackerImageLinks holds
      // another type and gets its own loop.
      for (const auto* list : {&plan->ExistingTrackerScreenshots, &plan->FinalSelections, &plan->PreviewImages})
        for (const api::ScreenshotImage& img : *list) listed.push_back(img.Path);
      for (const api::ScreenshotLinkedImage& link : plan->TrackerImageLinks) listed.push_back(link.Path);
      mediaRememberImages(listed);
    }
    return media::wrapGUIResult(std::move(plan));
  });
}

// Runs a capture and reports on it in two ways: progress events while frames finish, and the whole
// result at the end.
Result<api::ScreenshotResult> ScreenshotsController::GenerateScreenshots(
    const std::string& path, const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
    const std::vector<api::ScreenshotSelection>& selections, const api::ScreenshotPurpose& purpose) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::withReleaseTimeout(rt_, [&](const Context& ctx) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides);
    // Frames finish on the capture workers; each one is told to the front end as it lands.
    Context progressCtx = services::screenshots::WithCaptureProgressReporter(
        ctx, [this, ctx](const services::screenshots::CaptureProgressUpdate& u) {
          // The lambda holds its own copy of the outer ctx and emits on that, not on progressCtx,
          // so it does not depend on the reference parameter. It also uses this, so the controller
          // must live until the last update.
          json::Value payload = json::Value::object();
          payload["SourcePath"] = u.SourcePath;
          payload["Purpose"] = u.Purpose;
          payload["Index"] = u.Index;
          payload["Status"] = u.Status;
          payload["Message"] = u.Message;
          payload["Path"] = u.Path;
          payload["Completed"] = u.Completed;
          payload["Total"] = u.Total;
          media::mediaEmit(rt_, ctx, kScreenshotProgressEvent, payload);
        });
    // The reporter travels inside progressCtx; passing ctx here would still capture, but without
    // any progress events.
    Result<api::ScreenshotResult> result =
        snap.core->GenerateScreenshots(progressCtx, std::move(req), selections, purpose);
    // Frames already announced by events are listed only now. Until then ReadScreenshotImage can
    // open a new one only if it lies in a release working folder.
    if (result) mediaRememberImages(imagePaths(result->Images));
    return media::wrapGUIResult(std::move(result));
  });
}

// Candidates are remembered on success, so the front end can preview each one before choosing what
// to upload.
Result<std::vector<api::ScreenshotImage>> ScreenshotsController::ListUploadCandidates(
    const std::string& path, const api::ExternalIDOverrides& overrides,
    const api::ReleaseNameOverrides& nameOverrides) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::withReleaseTimeout(rt_, [&](const Context& ctx) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides);
    Result<std::vector<api::ScreenshotImage>> images = snap.core->ListUploadCandidates(ctx, std::move(req));
    if (images) mediaRememberImages(imagePaths(*images));
    return media::wrapGUIResult(std::move(images));
  });
}

// What is remembered is each link's ImagePath, so the image behind an upload can still be
// previewed if that path exists on disk.
Result<std::vector<api::UploadedImageLink>> ScreenshotsController::ListUploadedImages(
    const std::string& path, const api::ExternalIDOverrides& overrides,
    const api::ReleaseNameOverrides& nameOverrides) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::withReleaseTimeout(rt_, [&](const Context& ctx) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides);
    Result<std::vector<api::UploadedImageLink>> links = snap.core->ListUploadedImages(ctx, std::move(req));
    if (links) mediaRememberImages(linkPaths(*links));
    return media::wrapGUIResult(std::move(links));
  });
}

// The arguments are checked in a fixed order, so with several missing the front end hears about
// the path first, then the host, then the images. Trimming serves only to detect blank values;
// path and host are passed on as given.
Result<api::UploadImagesResult> ScreenshotsController::UploadImages(const std::string& path,
                                                                    const api::ExternalIDOverrides& overrides,
                                                                    const api::ReleaseNameOverrides& nameOverrides,
                                                                    const std::vector<std::string>& trackers,
                                                                    const std::string& host,
                                                                    const std::vector<api::ScreenshotImage>& images) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  if (strings::TrimSpace(host).empty()) return Unexpected(errors::New("host is required"));
  if (images.empty()) return Unexpected(errors::New("no images selected"));
  return media::withReleaseTimeout(rt_, [&](const Context& ctx) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides);
    // mediaRequest leaves the trackers unset, so they must be added before the request is moved
    // into the core.
    req.Trackers = trackers;
    Result<api::UploadImagesResult> result = snap.core->UploadImages(ctx, std::move(req), host, images);
    // A call that succeeds can still hold failures of single hosts, so these are reworded inside
    // the success branch, while a call that fails as a whole goes through wrapGUIResult.
    if (result) {
      mediaRememberImages(linkPaths(result->Links));
      // Each host's failure reaches the page in the host's words, not the image service's chain.
      for (api::UploadImageHostFailure& f : result->Failures) f.Message = internal::imageHostFailureWords(f.Message);
    }
    return media::wrapGUIResult(std::move(result));
  });
}

// The core is asked for first, so an app that is not set up says so even when arguments are
// missing. The image path stays among the listed ones.
Status ScreenshotsController::DeleteUploadedImage(const std::string& path, const std::string& imagePath,
                                                  const std::string& host) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  if (strings::TrimSpace(imagePath).empty()) return Unexpected(errors::New("image path is required"));
  if (strings::TrimSpace(host).empty()) return Unexpected(errors::New("host is required"));
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    // Only the release and the mode: no options and no overrides.
    api::Request req;
    req.Paths = {path};
    req.Mode = std::string(api::kModeGUI);
    return media::wrapGUIStatus(core.DeleteUploadedImage(ctx, std::move(req), imagePath, host));
  });
}

// The frame comes back as bytes in memory and goes out as a data URL, so there is no file to
// remember.
Result<std::string> ScreenshotsController::PreviewScreenshotFrame(const std::string& path,
                                                                  const api::ExternalIDOverrides& overrides,
                                                                  const api::ReleaseNameOverrides& nameOverrides,
                                                                  double timestampSeconds) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) -> Result<std::string> {
    // The config is read when this callback runs, unlike in the methods above, which use the
    // snapshot taken before their timed part.
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
    Result<api::ScreenshotPreview> preview = core.PreviewScreenshotFrame(ctx, std::move(req), timestampSeconds);
    // The error is wrapped by hand because the result changes type here, from a preview to a
    // string.
    if (!preview) return Unexpected(wrapGUIError(preview.error()));
    // Without this check an empty frame would reach the front end as the bare data URL prefix,
    // looking like a success.
    if (preview->ImageBytes.empty()) return Unexpected(errors::New("preview image is empty"));
    // The view borrows the preview's buffer, so preview must stay alive until dataURL has copied
    // the bytes.
    std::string_view bytes(reinterpret_cast<const char*>(preview->ImageBytes.data()), preview->ImageBytes.size());
    return dataURL(bytes);
  });
}

// The remembered entry is not removed. Once the file is gone realpath fails on it, so
// ReadScreenshotImage refuses the path anyway.
Status ScreenshotsController::DeleteScreenshot(const std::string& path, const api::ExternalIDOverrides& overrides,
                                               const api::ReleaseNameOverrides& nameOverrides,
                                               const std::string& imagePath) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  if (strings::TrimSpace(imagePath).empty()) return Unexpected(errors::New("image path is required"));
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
    return media::wrapGUIStatus(core.DeleteScreenshot(ctx, std::move(req), imagePath));
  });
}

// The tracker image is picked by its URL alone, so no local path is involved and nothing changes
// in the listed images.
Status ScreenshotsController::DeleteTrackerImageURL(const std::string& path, const api::ExternalIDOverrides& overrides,
                                                    const api::ReleaseNameOverrides& nameOverrides,
                                                    const std::string& url) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  if (strings::TrimSpace(url).empty()) return Unexpected(errors::New("tracker image URL is required"));
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
    return media::wrapGUIStatus(core.DeleteTrackerImageURL(ctx, std::move(req), url));
  });
}

// Unlike UploadImages, this does not refuse an empty list; it goes on to the core as it is.
Status ScreenshotsController::SaveFinalScreenshotSelections(const std::string& path,
                                                            const api::ExternalIDOverrides& overrides,
                                                            const api::ReleaseNameOverrides& nameOverrides,
                                                            const std::vector<api::ScreenshotImage>& images) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
    return media::wrapGUIStatus(core.SaveFinalScreenshotSelections(ctx, std::move(req), images));
  });
}

// The paths are handed to the core and not remembered here. They become listed when a later plan
// or candidate list names them.
Status ScreenshotsController::ImportMenuImages(const std::string& path, const api::ExternalIDOverrides& overrides,
                                               const api::ReleaseNameOverrides& nameOverrides,
                                               const std::vector<std::string>& paths) {
  if (!rt_.currentCore()) return Unexpected(errAppNotInitialized());
  if (strings::TrimSpace(path).empty()) return Unexpected(media::errPathRequired());
  return media::onCurrentCore(rt_, [&](const Context& ctx, api::Core& core) {
    api::Request req = media::mediaRequest(path, buildBaseUploadOptions(rt_.currentConfig()), overrides, nameOverrides);
    return media::wrapGUIStatus(core.ImportMenuImages(ctx, std::move(req), paths));
  });
}

// The front end names the file, so only image files of a bounded size are read, and only inside
// the data root's release working folders or among the files the core listed; links are
// resolved before the check and the opened file is checked to be the one that was checked.
Result<std::string> ScreenshotsController::ReadScreenshotImage(const std::string& path) {
  std::string requested = media::trimmed(path);
  if (requested.empty()) return Unexpected(media::errPathRequired());
  std::filesystem::path p(requested);
  // A relative path would depend on the process's working folder.
  if (!p.is_absolute()) return Unexpected(previewReadError("path must be absolute"));
  // Whole components are compared, so /a/../b is refused while a name such as a..b passes.
  for (const std::filesystem::path& part : p)
    if (part == "..") return Unexpected(previewReadError("path must not climb with \"..\""));

  // From here on the decisions use the resolved path; the requested one appears only in messages,
  // so the user sees the name that was asked for.
  std::optional<std::string> resolved = resolvedPath(requested);
  if (!resolved) return Unexpected(previewReadError(Sprintf("open %s: %s", requested, errnoText(errno))));

  // A listed file is accepted without looking at the folders, so a failure to find the working
  // folder matters only for files that are not listed.
  bool allowed = mediaListedImage(*resolved);
  if (!allowed) {
    Result<std::string> tmpRoot = paths::Subdir(rt_.currentConfig().MainSettings.DBPath, paths::kTmpFolderName);
    if (!tmpRoot) return Unexpected(previewReadError(tmpRoot.error()));
    // The root must be resolved as well: if the data root is reached through a link, the resolved
    // file would never begin with the unresolved root. A missing folder gives no root and ends in
    // a refusal.
    std::optional<std::string> root = resolvedPath(*tmpRoot);
    allowed = root && strictlyInside(*root, *resolved);
  }
  if (!allowed) return Unexpected(previewReadError("path is outside the release folders"));

  // O_NOFOLLOW makes the open fail if the last part has become a link since it was resolved.
  // O_NONBLOCK keeps a named pipe without a writer from blocking the open, and O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  int fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return Unexpected(previewReadError(Sprintf("open %s: %s", requested, errnoText(errno))));
  // Placed right after the open succeeds, so each return below closes the descriptor.
  media::OnExit closeFD([fd] { ::close(fd); });
  struct stat st {};
  // fstat describes the file that is open, whatever its name points to by now.
  if (::fstat(fd, &st) != 0) return Unexpected(previewReadError(Sprintf("stat %s: %s", requested, errnoText(errno))));
  // A link swapped in after the check would have opened another file than the one checked.
  struct stat named {};
  std::optional<std::string> again = resolvedPath(*resolved);
  // O_NOFOLLOW covers only the last part of the path, so a swapped parent folder has to be caught
  // here. The path must still resolve to itself and name the opened file; inode numbers are unique
  // only within one device, so both numbers are compared.
  if (!again || *again != *resolved || ::stat(resolved->c_str(), &named) != 0 || named.st_dev != st.st_dev ||
      named.st_ino != st.st_ino)
    return Unexpected(previewReadError("path changed while it was opened"));
  // Folders and pipes can be opened for reading too, and their size says nothing useful, so this
  // comes before the size check.
  if (!S_ISREG(st.st_mode)) return Unexpected(previewReadError("not a regular file"));
  // A file of exactly 67108864 bytes still passes; a larger one is refused before memory is set
  // aside for it.
  if (st.st_size > kMaxPreviewImageBytes)
    return Unexpected(previewReadError(Sprintf("image is larger than %d bytes", kMaxPreviewImageBytes)));

  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  // Reads until read returns 0 instead of trusting the size seen earlier, since a file can also
  // shrink. A growing file can pass the limit by at most one 65536-byte buffer before it is
  // refused.
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      // A signal can interrupt the read before any data arrives; that is no error, so the read is
      // tried again.
      if (errno == EINTR) continue;
      return Unexpected(previewReadError(Sprintf("read %s: %s", requested, errnoText(errno))));
    }
    if (got == 0) break;
    bytes.append(buf, static_cast<size_t>(got));
    // The file may grow while it is read.
    if (static_cast<int64_t>(bytes.size()) > kMaxPreviewImageBytes)
      return Unexpected(previewReadError(Sprintf("image is larger than %d bytes", kMaxPreviewImageBytes)));
  }
  // The content decides, not the file name. An empty file is refused here as well, because no
  // signature matches it.
  if (!media::mediaLooksLikeImage(bytes)) return Unexpected(previewReadError("not an image file"));
  return dataURL(bytes);
}

namespace {
// The links are always a list, an empty one included; no failures stay null.
void linksAsList(json::Value& r) {
  // The object and key checks come first, so a result without Links is left as it is instead of
  // gaining one.
  if (r.is_object() && r.contains("Links") && r["Links"].is_null()) r["Links"] = json::Value::array();
}
}  // namespace

// The texts are the names that calls from the front end arrive with. Changing one breaks its
// callers, while a member can be renamed freely as long as its text stays.
void ScreenshotsController::bindMethods(MethodTable& t) {
  t.add("FetchScreenshotPlan", *this, &ScreenshotsController::FetchScreenshotPlan);
  t.add("GenerateScreenshots", *this, &ScreenshotsController::GenerateScreenshots);
  t.add("ListUploadCandidates", *this, &ScreenshotsController::ListUploadCandidates);
  t.add("ListUploadedImages", *this, &ScreenshotsController::ListUploadedImages);
  // linksAsList is attached to this method because its result is an object with a Links field,
  // which the front end can then walk without a null check.
  t.add("UploadImages", *this, &ScreenshotsController::UploadImages, {false, &linksAsList});
  t.add("DeleteUploadedImage", *this, &ScreenshotsController::DeleteUploadedImage);
  t.add("PreviewScreenshotFrame", *this, &ScreenshotsController::PreviewScreenshotFrame);
  t.add("DeleteScreenshot", *this, &ScreenshotsController::DeleteScreenshot);
  t.add("DeleteTrackerImageURL", *this, &ScreenshotsController::DeleteTrackerImageURL);
  t.add("SaveFinalScreenshotSelections", *this, &ScreenshotsController::SaveFinalScreenshotSelections);
  t.add("ImportMenuImages", *this, &ScreenshotsController::ImportMenuImages);
  t.add("ReadScreenshotImage", *this, &ScreenshotsController::ReadScreenshotImage);
}

}  // namespace pomex::guiapp::internal
