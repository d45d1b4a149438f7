/*
 * Captures a DVD's menu screens as PNG files with matching database records, and lists or deletes
 * the stored ones. A capture checks the request, finds the VIDEO_TS folder, asks what FFmpeg can
 * do, runs the engine, writes the files, swaps the records and only then removes the replaced
 * files. Files and records are kept in step by undoing the earlier half when the later one fails.
 * The answer about FFmpeg is cached under a mutex and tied to the executable's path, size and
 * modification time, so Capability and Capture share one probe.
 */
#include "services/dvdmenus/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "imaging/image_header.h"
#include "imaging/png.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"

namespace pomex::services::dvdmenus {

namespace fs = std::filesystem;
namespace engine = dvdvideo::engine;
namespace render = dvdvideo::render;

namespace {

// Read and write for the owner only; group and others get no access.
constexpr mode_t kCaptureFileMode = 0600;
// Base name, position counted from 1, and the batch time in nanoseconds, as in
// "Film-dvd-menu-01-1700000000000000000.png". The time keeps a new batch apart from the previous
// one, whose files are still on disk while the new ones are written.
constexpr const char* kFileFormat = "%s-dvd-menu-%02d-%d.png";

const std::vector<std::string> kFeatures = {"ifo_inventory", "vm_navigation", "nav_buttons", "spu_composition",
                                            "default_highlight"};

// Wording for the debug log only; the result carries the message that came with the warning. A
// code without an entry gets the general text.
const char* warningDetail(const std::string& code) {
  static const std::map<std::string, const char*> details = {
      {"live_state", "menu NAV/SPU state could not be resolved"},
      {"pre_command", "menu pre-command failed"},
      {"state_limit", "menu state limit reached"},
      {"black_frame", "decoded menu frame was black"},
      {"depth_limit", "menu branch depth limit reached"},
      {"button_limit", "menu button limit reached"},
      {"frame_decode", "inventory-selected menu frame could not be decoded"},
      {"post_command", "menu post-command failed"},
      {"button_command", "menu button command failed"},
      {"cleanup_failed", "some replaced local DVD menu files could not be removed"},
      {"nav_scan_limit", "menu NAV/SPU sector scan limit reached"},
      {"spu_unavailable", "menu subpicture state was not available"},
      {"structural_only", "visible menu was not reached through navigation"},
      {"structural_state", "structural menu candidate could not be classified"},
      {"structural_discovery",
       "some menu screens were found through structural inventory rather than reachable navigation"},
      {"unsupported_pre_link", "menu pre-command target was not resolved"},
      {"highlight_unavailable", "default menu highlight state was not available"},
      {"unsupported_post_link", "menu post-command target was not resolved"},
      {"unsupported_button_link", "menu button target was not resolved"},
      {"sector_render", "menu frames were decoded from the menu VOB sectors"},
      {"command_budget", "menu command budget reached"},
  };
  auto it = details.find(code);
  return it == details.end() ? "DVD menu coverage warning" : it->second;
}

// Phases come both from this service and from the engine's progress, so an unfamiliar one gets a
// neutral message instead of an empty string.
const char* phaseMessage(const std::string& phase) {
  if (phase == "preflight") return "Checking DVD menu capture support.";
  if (phase == "discovering") return "Discovering reachable DVD menus.";
  if (phase == "capturing") return "Rendering distinct DVD menu screens.";
  if (phase == "persisting") return "Saving captured DVD menu images.";
  if (phase == "complete") return "DVD menu capture finished.";
  return "Processing DVD menus.";
}

// Keeps one warning per code, and the first message wins. The warning counts in progress and logs
// are therefore counts of distinct codes.
void addWarning(api::DVDMenuCaptureResult& r, const std::string& code, const std::string& message) {
  for (const auto& w : r.Warnings) {
    if (w.Code == code) return;
  }
  r.Warnings.push_back(api::DVDMenuCaptureWarning{code, message});
}

// Holds what is known without touching FFmpeg; resolveCapability adds the renderer, the version or
// the missing options later.
api::DVDMenuEngineInfo baseInfo() {
  api::DVDMenuEngineInfo info;
  info.EngineVersion = engine::kEngineVersion;
  info.SchemaVersion = kSchemaVersion;
  info.SupportedFeatures = kFeatures;
  return info;
}

// Packs the result so far into the error, so a caller still gets the counts and warnings of a
// failed capture.
Error captureFailure(Error err, const api::DVDMenuCaptureResult& r) {
  return errors::Make<Service::CaptureError>(std::move(err), r);
}

// The captured count is a parameter because r.Images stays empty until the records are stored.
void report(const Context& ctx, const std::string& phase, const api::DVDMenuCaptureResult& r, int64_t captured) {
  api::ReportDVDMenuProgress(
      ctx, api::DVDMenuProgressUpdate{phase, phaseMessage(phase), r.DiscoveredMenus, r.VisitedStates, r.VisitedButtons,
                                      captured, int64_t(r.Warnings.size())});
}

// Copies counts, flags and warnings but leaves Images empty, since those exist only once the files
// are written and recorded.
api::DVDMenuCaptureResult mapEngineResult(const std::string& source, int64_t maxItems, const engine::Result& e,
                                          const api::DVDMenuEngineInfo& info) {
  api::DVDMenuCaptureResult r;
  r.SelectedLanguage = kLanguage;
  r.Region = 0;
  r.SourcePath = source;
  r.MaxItems = maxItems;
  r.DiscoveredMenus = e.Inventoried;
  r.VisitedStates = e.VisitedStates;
  r.VisitedButtons = e.VisitedButtons;
  r.Complete = e.Complete;
  r.Partial = e.Partial;
  r.Truncated = e.Truncated;
  r.Engine = info;
  for (const auto& w : e.Warnings) addWarning(r, w.Code, w.Message);
  for (const engine::Capture& c : e.Captures) {
    // One structural capture is enough for the warning. If the engine has already reported the
    // same code, addWarning keeps the engine's message.
    if (c.Discovery == dvdvideo::graph::kStructural) {
      addWarning(r, "structural_discovery",
                 "Some menu screens were found through structural inventory rather than reachable navigation.");
      break;
    }
  }
  return r;
}

// What one batch produced. The first three lists grow together, one entry per image; created can
// be one longer when a file was put in place but could not be inspected afterwards.
struct written {
  std::vector<api::DVDMenuCaptureImage> images;
  std::vector<api::Screenshot> screenshots;
  std::vector<api::ScreenshotFinalSelection> selections;
  std::vector<std::string> created;
};

Status writeOne(const std::string& work, const imaging::RGBAImage& img) {
  // O_EXCL makes the call fail if the name exists, so no file is overwritten. O_CLOEXEC keeps the
  // descriptor out of child processes.
  int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCaptureFileMode);
  if (fd < 0) return Unexpected(Errorf("DVD menus: create capture file: %w", errors::New(std::strerror(errno))));
  // The file is already open at this point, so a failed encoding has to close and unlink it as
  // well.
  Result<std::string> png = imaging::EncodePNG(img);
  if (!png) {
    ::close(fd);
    ::unlink(work.c_str());
    return Unexpected(Errorf("DVD menus: encode capture: %w", png.error()));
  }
  size_t off = 0;
  // A write may take only part of the data: of 100 bytes the first call may store 60, and the next
  // starts at offset 60 with 40 left. An interrupted call is repeated, and a return of zero counts
  // as failure so the loop cannot spin.
  while (off < png->size()) {
    ssize_t n = ::write(fd, png->data() + off, png->size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error text is taken before close and unlink, either of which can overwrite errno.
      Error e = errors::New(std::strerror(errno));
      ::close(fd);
      ::unlink(work.c_str());
      return Unexpected(Errorf("DVD menus: encode capture: %w", e));
    }
    off += size_t(n);
  }
  // Some file systems report a failed write only on close, so the result is checked before the
  // file counts as written. The descriptor is not closed a second time.
  if (::close(fd) != 0) {
    Error e = errors::New(std::strerror(errno));
    ::unlink(work.c_str());
    return Unexpected(Errorf("DVD menus: close capture: %w", e));
  }
  return {};
}

// Writes each capture under a temporary name, moves it into place and describes it for the result
// and the database. On failure the first half of the pair holds only the created paths, which the
// caller must remove.
std::pair<written, Error> writeCaptureImages(const Context& ctx, const std::string& folder, const std::string& base,
                                             const std::string& source, const std::vector<engine::Capture>& caps) {
  written w;
  // Taken once, so the file names, screenshots and selections of a batch all carry the same time.
  Time batch = Time::Now();
  auto fail = [&w](Error e) {
    written only;
    only.created = std::move(w.created);
    return std::pair<written, Error>{std::move(only), std::move(e)};
  };
  for (size_t i = 0; i < caps.size(); ++i) {
    // Checked between images, so a cancelled batch consists of whole files that are all listed in
    // created.
    if (ctx.Done()) return fail(Errorf("DVD menus: write capture canceled: %w", ctx.Err()));
    const imaging::RGBAImage& img = caps[i].Image;
    if (img.Width <= 0 || img.Height <= 0) return fail(errors::New("DVD menus: capture image is empty"));
    std::string path = (fs::path(folder) / Sprintf(kFileFormat, base, int64_t(i + 1), batch.UnixNano())).string();
    // The image is written beside its target and then renamed, so the final name never shows a
    // half-written PNG. Staying in the same folder keeps the rename on one file system.
    std::string work = path + ".partial";
    if (Status st = writeOne(work, img); !st) return fail(st.error());
    if (::rename(work.c_str(), path.c_str()) != 0) {
      Error e = errors::New(std::strerror(errno));
      ::unlink(work.c_str());
      return fail(Errorf("DVD menus: finalize capture: %w", e));
    }
    // Recorded straight after the rename and before stat, so a file whose inspection fails is
    // still cleaned up by the caller.
    w.created.push_back(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return fail(Errorf("DVD menus: inspect capture: %w", errors::New(std::strerror(errno))));
    }
    api::DVDMenuCaptureImage ci;
    // Counts from 0 while the file name counts from 1: the image with index 0 is the file numbered
    // 01.
    ci.ScreenshotImage.Index = int64_t(i);
    ci.ScreenshotImage.Path = path;
    ci.ScreenshotImage.Purpose = std::string(api::kScreenshotPurposeMenu);
    ci.ScreenshotImage.Width = img.Width;
    ci.ScreenshotImage.Height = img.Height;
    ci.ScreenshotImage.SizeBytes = st.st_size;
    ci.Discovery = caps[i].Discovery;
    w.images.push_back(ci);
    api::Screenshot shot;
    shot.SourcePath = source;
    shot.ImagePath = path;
    shot.FrameNumber = int64_t(i);
    shot.Width = img.Width;
    shot.Height = img.Height;
    shot.Purpose = std::string(api::kScreenshotPurposeMenu);
    shot.CapturedAt = batch;
    w.screenshots.push_back(shot);
    w.selections.push_back(
        api::ScreenshotFinalSelection{source, path, int64_t(i), std::string(api::kSelectionSourceDVDMenu), batch});
  }
  return {std::move(w), Error()};
}

// Errors are ignored, as the caller is already reporting the failure that led here.
void removeAll(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) ::unlink(p.c_str());
}

}  // namespace

// Reads the option names out of the probe's error text, so it depends on that wording: a list
// separated by commas after "missing ". Only exact names from RequiredOptions are returned, in
// that list's order. With other wording the list is empty, and resolveCapability then names no
// renderer.
std::vector<std::string> missingFFmpegOptions(const Error& probeErr) {
  if (!probeErr) return {};
  std::string text = probeErr.Message();
  size_t at = text.find("missing ");
  if (at == std::string::npos) return {};
  std::vector<std::string> pieces;
  // The 8 is the length of "missing " with its space.
  for (const std::string& p : strings::Split(text.substr(at + 8), ",")) pieces.emplace_back(strings::TrimSpace(p));
  std::vector<std::string> out;
  for (const std::string& o : render::RequiredOptions()) {
    if (std::find(pieces.begin(), pieces.end(), o) != pieces.end()) out.push_back(o);
  }
  return out;
}

// Accepts either the VIDEO_TS folder itself or the folder directly above it, and returns a path
// with the links in the source resolved.
Result<std::string> resolveVideoTSDirectory(const std::string& sourcePath) {
  std::string trimmed(strings::TrimSpace(sourcePath));
  if (trimmed.empty()) return Unexpected(ErrInvalidInput);
  std::error_code ec;
  // Fails for a path that does not exist, so the type checks below deal with a real file or
  // folder.
  fs::path real = fs::canonical(trimmed, ec);
  if (ec) return Unexpected(Errorf("DVD menus: resolve DVD source: %w", errors::New(ec.message())));
  fs::file_status st = fs::status(real, ec);
  if (ec) return Unexpected(Errorf("DVD menus: inspect DVD source: %w", errors::New(ec.message())));
  // The engine walks a VIDEO_TS folder on disk; an image's menus are not read through the image.
  if (fs::is_regular_file(st) && strings::EqualFold(real.extension().string(), ".iso")) {
    return Unexpected(errors::New(Sprintf(
        "DVD menus: %s is a disc image, and the menu capture reads only a VIDEO_TS folder: copy the image's "
        "VIDEO_TS folder out and choose that folder to capture its menus",
        real.filename().string())));
  }
  if (!fs::is_directory(st)) return Unexpected(errors::New("DVD menus: DVD source is not a directory"));
  if (strings::EqualFold(real.filename().string(), "VIDEO_TS")) return real.string();
  std::vector<fs::directory_entry> entries;
  // A failed increment sets ec and ends the loop; the check after it turns a partly read folder
  // into an error instead of a wrong "not found".
  for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return Unexpected(Errorf("DVD menus: read DVD source: %w", errors::New(ec.message())));
  // Directory order is unspecified. On a case-sensitive disc with both "VIDEO_TS" and "video_ts",
  // sorting by bytes makes the upper-case one come first every time.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const fs::directory_entry& e : entries) {
    if (!strings::EqualFold(e.path().filename().string(), "VIDEO_TS")) continue;
    // The symlink test is separate because is_directory follows links. The first match decides: a
    // link or a plain file of that name is an error, and no later entry is tried.
    if (e.is_symlink(ec) || !e.is_directory(ec))
      return Unexpected(errors::New("DVD menus: VIDEO_TS is not a direct directory"));
    return (real / e.path().filename()).string();
  }
  return Unexpected(errors::New("DVD menus: VIDEO_TS directory not found"));
}

// The folder itself does not count as its own child, so neither cleanup nor Delete can be pointed
// at the whole release directory.
bool managedChildPath(const std::string& folder, const std::string& path) {
  return !pathutil::SamePath(folder, path) && pathutil::IsWithinRoot(folder, path);
}

// With a silent logger in place, the other methods can log without testing for null.
Service::Service(Dependencies deps) : d_(std::move(deps)) {
  if (!d_.logger) d_.logger = std::make_shared<api::NopLogger>();
}

std::shared_ptr<api::DVDMenuService> NewService(Dependencies deps) {
  return std::make_shared<Service>(std::move(deps));
}

// Returns an answer with its own error field in place of a Result, because an error here need not
// be final: with sectorPath set the capture can still go ahead, and the info is useful either way.
Service::capabilityAnswer Service::resolveCapability(const Context& ctx) {
  capabilityAnswer a;
  a.info = baseInfo();
  d_.logger->Debugf("DVD menus: FFmpeg capability check started required_options=%d", render::RequiredOptions().size());
  if (ctx.Done()) {
    a.err = Errorf("DVD menus: capability canceled: %w", ctx.Err());
    return a;
  }
  if (!d_.resolveExecutable || !d_.runner) {
    a.err = errors::New("DVD menus: FFmpeg capability unavailable");
    return a;
  }
  Result<std::string> exe = d_.resolveExecutable();
  if (!exe) {
    d_.logger->Debugf("DVD menus: FFmpeg capability unavailable stage=resolve");
    a.err = Errorf("DVD menus: resolve FFmpeg: %w", exe.error());
    return a;
  }
  // Set before the remaining checks, because Capture also needs the executable when the probe
  // fails but the sector path is open.
  a.executable = *exe;
  std::error_code ec;
  // Relative paths are taken from the working directory and no search path is consulted, so the
  // resolver has to supply a path to the file and not a bare command name.
  fs::path abs = fs::absolute(std::string(strings::TrimSpace(*exe)), ec);
  if (ec) {
    d_.logger->Debugf("DVD menus: FFmpeg capability unavailable stage=inspect");
    a.err = Errorf("DVD menus: resolve FFmpeg identity: %w", errors::New(ec.message()));
    return a;
  }
  struct stat st {};
  if (::stat(abs.c_str(), &st) != 0) {
    d_.logger->Debugf("DVD menus: FFmpeg capability unavailable stage=inspect");
    a.err = Errorf("DVD menus: inspect FFmpeg identity: %w", errors::New(std::strerror(errno)));
    return a;
  }
  if (S_ISDIR(st.st_mode)) {
    d_.logger->Debugf("DVD menus: FFmpeg capability unavailable stage=inspect");
    a.err = errors::New("DVD menus: FFmpeg executable is a directory");
    return a;
  }
  // Size and modification time stand for the file's content, so an FFmpeg replaced at the same
  // path is probed again. The time is in nanoseconds: 2 s and 5 ns give 2000000005.
  executableIdentity id{abs.string(), int64_t(st.st_size),
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec)};
  {
    // The lock covers only the copy, not the probe, so a slow FFmpeg does not block other callers.
    // Two first calls may both probe, and the later one overwrites the entry.
    std::lock_guard lock(capabilityMu_);
    if (capabilityCache_.valid && capabilityCache_.identity == id) {
      a.capability = capabilityCache_.capability;
    }
  }
  // Only an available capability counts as a hit; anything else goes through the probe.
  if (a.capability.Available) {
    d_.logger->Debugf("DVD menus: FFmpeg capability cache hit dvdvideo=%t options=%d", a.capability.Available,
                      a.capability.Options.size());
  } else {
    d_.logger->Debugf("DVD menus: FFmpeg capability probe started");
    Result<render::Capability> cap = render::Probe(ctx, d_.runner.get(), *exe);
    // A failed probe is not cached, so the next call tries again.
    if (!cap) {
      a.info.MissingFFmpegOptions = missingFFmpegOptions(cap.error());
      d_.logger->Debugf("DVD menus: FFmpeg capability incompatible missing_options=%d",
                        a.info.MissingFFmpegOptions.size());
      a.err = Errorf("DVD menus: FFmpeg capability: %w", cap.error());
      // Only a lack of options opens the sector path. Other probe failures leave it closed and end
      // the capture.
      a.sectorPath = errors::Is(cap.error(), render::ErrMissingCapability);
      // An FFmpeg that runs and names what it lacks still decodes the menu cells' sectors.
      if (a.sectorPath && !a.info.MissingFFmpegOptions.empty()) {
        // Filled in although the error stays set, so the info that Capability attaches to its
        // error still names the renderer.
        a.info.Renderer = engine::kRendererSectors;
        // It is installed and renders the menus: the About box names its version.
        if (Result<std::string> version = render::ProbeVersion(ctx, d_.runner.get(), *exe); version) {
          a.info.FFmpegVersion = *version;
        }
      }
      return a;
    }
    a.capability = *cap;
    // Identity, capability and the valid flag change under one lock, so a reader never pairs one
    // file's identity with another's answer.
    std::lock_guard lock(capabilityMu_);
    capabilityCache_.identity = id;
    capabilityCache_.capability = *cap;
    capabilityCache_.valid = true;
    d_.logger->Debugf("DVD menus: FFmpeg capability probe complete dvdvideo=%t options=%d", cap->Available,
                      cap->Options.size());
  }
  a.info.FFmpegVersion = a.capability.Version;
  a.info.FFmpegDVDVideo = a.capability.Available;
  if (a.capability.Available) a.info.Renderer = engine::kRendererDVDVideo;
  return a;
}

// Reports an error even when the sector path is open, although Capture would go on in that case. A
// caller finds the renderer and the missing options in the info carried by the error.
Result<api::DVDMenuEngineInfo> Service::Capability(const Context& ctx) {
  capabilityAnswer a = resolveCapability(ctx);
  if (a.err) return Unexpected(errors::Make<api::DVDMenuCapabilityError>(a.err, a.info));
  return a.info;
}

// Any failure is returned as a CaptureError holding the result as it stood at that moment. Nothing
// is written before the engine has delivered at least one image, and the old files go last, once
// the new records are stored.
Result<api::DVDMenuCaptureResult> Service::Capture(const Context& ctx, api::PreparedMetadata meta, int64_t maxItems) {
  api::DVDMenuCaptureResult result;
  result.SourcePath = meta.SourcePath;
  result.MaxItems = maxItems;
  // Holds result by reference, so failures after the engine run carry its counts and warnings, not
  // the empty values from the start.
  auto failed = [&result](Error e) -> Result<api::DVDMenuCaptureResult> {
    return Unexpected(captureFailure(std::move(e), result));
  };
  d_.logger->Debugf("DVD menus: capture requested disc_type=%s max_items=%d",
                    strings::ToUpper(strings::TrimSpace(meta.DiscType)), maxItems);
  report(ctx, "preflight", result, 0);
  if (ctx.Done()) return failed(Errorf("DVD menus: capture canceled: %w", ctx.Err()));
  if (!d_.repo || !d_.lifecycle)
    return failed(errors::New("DVD menus: screenshot lifecycle repository not configured"));
  if (!strings::EqualFold(strings::TrimSpace(meta.DiscType), "DVD")) {
    return failed(errors::New("DVD menus: source is not a DVD"));
  }
  // The item limit must lie between 1 and kMaxItems; a value outside is refused, not clamped.
  if (strings::TrimSpace(meta.SourcePath).empty() || maxItems < 1 || maxItems > kMaxItems) {
    return failed(ErrInvalidInput);
  }
  Result<std::string> videoTS = resolveVideoTSDirectory(meta.SourcePath);
  if (!videoTS) return failed(videoTS.error());
  d_.logger->Debugf("DVD menus: source ready input=extracted_video_ts");
  capabilityAnswer cap = resolveCapability(ctx);
  // Stored before the error check, so a capability failure tells the caller which options are
  // lacking.
  result.Engine = cap.info;
  // An error together with sectorPath is no reason to stop; the engine is then told to use its
  // sector fallback below.
  if (cap.err && !cap.sectorPath) {
    d_.logger->Warnf("DVD menus: capture failed stage=capability missing_options=%d",
                     cap.info.MissingFFmpegOptions.size());
    return failed(cap.err);
  }
  d_.logger->Infof(
      "DVD menus: capture started language=%s region=%d max_items=%d engine_version=%s "
      "ffmpeg_dvdvideo=%t renderer=%s",
      std::string(kLanguage), 0, maxItems, cap.info.EngineVersion, cap.info.FFmpegDVDVideo,
      std::string(cap.sectorPath ? engine::kRendererSectors : engine::kRendererDVDVideo));

  engine::Options o;
  o.Traversal.Language = kLanguage;
  o.Traversal.MaxItems = maxItems;
  o.ProcessTimeout = kProcessTimeout;
  o.Deinterlace = true;
  o.Capability = cap.capability;
  o.SectorFallback = cap.sectorPath;
  o.Logger = d_.logger;
  struct lastLogged {
    bool any = false;
    engine::Progress p;
  };
  // Held through a shared pointer because the lambda's own captures are const, and because copies
  // of the callback must compare against the same last update.
  auto last = std::make_shared<lastLogged>();
  std::shared_ptr<api::Logger> logger = d_.logger;
  o.Progress = [ctx, last, logger](const engine::Progress& p) {
    // Every update reaches the caller, but only one that differs from the last is logged.
    api::ReportDVDMenuProgress(
        ctx, api::DVDMenuProgressUpdate{p.Phase, phaseMessage(p.Phase), p.Inventoried, p.VisitedStates,
                                        p.VisitedButtons, p.Captured, p.Warnings});
    if (!last->any || !(last->p == p)) {
      logger->Debugf("DVD menus: progress phase=%s inventoried=%d states=%d buttons=%d captured=%d warnings=%d",
                     p.Phase, p.Inventoried, p.VisitedStates, p.VisitedButtons, p.Captured, p.Warnings);
      last->any = true;
      last->p = p;
    }
  };
  // An injected function takes the engine's place when the dependencies supply one.
  captureDirectoryFunc capture =
      d_.captureDirectory ? d_.captureDirectory : captureDirectoryFunc(engine::CaptureDirectory);
  auto [er, eerr] = capture(ctx, *videoTS, d_.runner.get(), cap.executable, std::move(o));
  // Mapped before the error is looked at, because the engine returns its counts and warnings
  // together with an error.
  result = mapEngineResult(meta.SourcePath, maxItems, er, cap.info);
  if (eerr) {
    d_.logger->Warnf("DVD menus: capture failed stage=engine captured=%d discovered=%d warnings=%d", er.Captures.size(),
                     er.Inventoried, result.Warnings.size());
    return failed(Errorf("DVD menus: %w", eerr));
  }
  // A run without an error but also without images still counts as a failure, so an empty batch
  // never replaces the stored records.
  if (er.Captures.empty()) {
    d_.logger->Warnf("DVD menus: capture failed stage=render reason=no_frames");
    return failed(errors::New("DVD menus: no menu images captured"));
  }
  d_.logger->Debugf(
      "DVD menus: engine complete discovered=%d states=%d buttons=%d selected=%d captured=%d "
      "partial=%t truncated=%t warnings=%d",
      er.Inventoried, er.VisitedStates, er.VisitedButtons, er.Selected, er.Captures.size(), er.Partial, er.Truncated,
      result.Warnings.size());
  for (const auto& w : result.Warnings) {
    d_.logger->Debugf("DVD menus: warning recorded code=%s detail=%q", w.Code, std::string(warningDetail(w.Code)));
  }
  d_.logger->Debugf("DVD menus: persistence started images=%d", er.Captures.size());
  // The count comes from the engine's captures, as result.Images is still empty here.
  report(ctx, "persisting", result, int64_t(er.Captures.size()));
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(d_.tmpRoot, meta.SourcePath, meta);
  if (!folder) return failed(Errorf("DVD menus: %w", folder.error()));
  auto [w, werr] = writeCaptureImages(ctx, folder->Path, folder->Base, meta.SourcePath, er.Captures);
  if (werr) {
    removeAll(w.created);
    d_.logger->Warnf("DVD menus: persistence failed stage=files created=%d", w.created.size());
    return failed(werr);
  }
  // The new files are already under their final names when the records start to point at them. The
  // call returns the paths of the replaced images, whose files are removed below.
  Result<std::vector<std::string>> replaced =
      d_.lifecycle->ReplaceDVDMenuScreenshots(ctx, meta.SourcePath, w.screenshots, w.selections);
  if (!replaced) {
    // The new files are removed because no record was stored for them.
    removeAll(w.created);
    d_.logger->Warnf("DVD menus: persistence failed stage=database created=%d", w.created.size());
    return failed(Errorf("DVD menus: persist capture: %w", replaced.error()));
  }
  // Filled only now, so a failure before this point never lists images whose files have been
  // removed again.
  result.Images = w.images;
  d_.logger->Debugf("DVD menus: persistence complete stored=%d replaced=%d", w.images.size(), replaced->size());
  int64_t cleanupFailures = 0;
  for (const std::string& p : *replaced) {
    // A recorded path outside the release folder is never unlinked, only counted. Of three
    // replaced paths with one outside, one already gone and one removed, the failure count is 1.
    if (!managedChildPath(folder->Path, p)) {
      ++cleanupFailures;
      continue;
    }
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) ++cleanupFailures;
  }
  if (cleanupFailures > 0) {
    // The new images are stored by now, so a leftover old file lowers the result to partial but
    // does not make the capture fail.
    result.Complete = false;
    result.Partial = true;
    addWarning(result, "cleanup_failed", "Some replaced local DVD menu files could not be removed.");
    d_.logger->Warnf("DVD menus: replaced file cleanup incomplete count=%d", cleanupFailures);
  }
  if (result.Partial || result.Truncated) {
    d_.logger->Warnf(
        "DVD menus: capture incomplete captured=%d discovered=%d states=%d buttons=%d partial=%t "
        "truncated=%t warnings=%d",
        result.Images.size(), result.DiscoveredMenus, result.VisitedStates, result.VisitedButtons, result.Partial,
        result.Truncated, result.Warnings.size());
  }
  d_.logger->Infof(
      "DVD menus: capture complete captured=%d discovered=%d states=%d buttons=%d complete=%t "
      "partial=%t truncated=%t warnings=%d",
      result.Images.size(), result.DiscoveredMenus, result.VisitedStates, result.VisitedButtons, result.Complete,
      result.Partial, result.Truncated, result.Warnings.size());
  report(ctx, "complete", result, int64_t(result.Images.size()));
  return result;
}

// Joins three tables on the trimmed image path. The final selections decide which images appear
// and in what order; screenshots and upload links only add details.
Result<std::vector<api::ScreenshotImage>> Service::List(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(Errorf("DVD menus: list canceled: %w", ctx.Err()));
  if (!d_.repo) return Unexpected(errors::New("DVD menus: repository not configured"));
  if (strings::TrimSpace(meta.SourcePath).empty()) return Unexpected(ErrInvalidInput);
  auto selections = d_.repo->ListFinalSelections(ctx, meta.SourcePath);
  if (!selections) return Unexpected(Errorf("DVD menus: list selections: %w", selections.error()));
  auto shots = d_.repo->ListScreenshotsByPath(ctx, meta.SourcePath);
  if (!shots) return Unexpected(Errorf("DVD menus: list screenshots: %w", shots.error()));
  auto links = d_.repo->ListUploadedImagesByPath(ctx, meta.SourcePath);
  if (!links) return Unexpected(Errorf("DVD menus: list uploaded images: %w", links.error()));
  std::map<std::string, api::Screenshot> byShot;
  // Only menu screenshots are indexed, and when a path occurs twice the later record wins.
  for (const api::Screenshot& s : *shots) {
    if (s.Purpose == api::kScreenshotPurposeMenu) byShot[std::string(strings::TrimSpace(s.ImagePath))] = s;
  }
  std::map<std::string, api::UploadedImageLink> byLink;
  for (const api::UploadedImageLink& l : *links) byLink[std::string(strings::TrimSpace(l.ImagePath))] = l;
  std::vector<api::ScreenshotImage> out;
  for (const api::ScreenshotFinalSelection& sel : *selections) {
    std::string source(strings::TrimSpace(sel.Source));
    std::string path(strings::TrimSpace(sel.ImagePath));
    if ((source != "menu" && source != api::kSelectionSourceDVDMenu) || path.empty()) continue;
    struct stat st {};
    // A selection whose file is gone or is a directory is left out without an error.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // A selection without a screenshot record or upload link still appears, with default values in
    // those fields.
    api::Screenshot shot = byShot.count(path) ? byShot[path] : api::Screenshot{};
    api::UploadedImageLink link = byLink.count(path) ? byLink[path] : api::UploadedImageLink{};
    api::ScreenshotImage img;
    // Counts the entries kept so far, so skipped files leave no gaps: if the second of three is
    // gone, the third gets index 1.
    img.Index = int64_t(out.size());
    img.TimestampSeconds = shot.Timestamp;
    img.Path = path;
    img.Purpose = std::string(api::kScreenshotPurposeMenu);
    img.Width = shot.Width;
    img.Height = shot.Height;
    img.SizeBytes = st.st_size;
    img.Host = link.Host;
    img.ImgURL = link.ImgURL;
    img.RawURL = link.RawURL;
    img.WebURL = link.WebURL;
    img.UploadedAt = link.UploadedAt;
    // Dimensions not held in the record are read from the image file; if that fails, the image is
    // still listed with the values it had.
    if (img.Width <= 0 || img.Height <= 0) {
      if (auto size = imaging::ImageFileConfig(path)) {
        img.Width = size->Width;
        img.Height = size->Height;
      }
    }
    out.push_back(img);
  }
  return out;
}

// Deletes in steps that can be undone: the file is renamed aside, the records are deleted and
// returned as a snapshot, then the renamed file is removed. A failure in the last step puts back
// the file first and the records second.
Status Service::Delete(const Context& ctx, api::PreparedMetadata meta, std::string imagePath) {
  if (ctx.Done()) return Unexpected(Errorf("DVD menus: delete canceled: %w", ctx.Err()));
  if (!d_.lifecycle) return Unexpected(errors::New("DVD menus: screenshot lifecycle repository not configured"));
  std::string path(strings::TrimSpace(imagePath));
  if (strings::TrimSpace(meta.SourcePath).empty() || path.empty()) return Unexpected(ErrInvalidInput);
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(d_.tmpRoot, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("DVD menus: %w", folder.error()));
  // Checked before anything is renamed, so a path outside the release folder changes neither disk
  // nor records.
  if (!managedChildPath(folder->Path, path)) {
    return Unexpected(errors::New("DVD menus: image is outside the managed release directory"));
  }
  // The staged name only adds a suffix to the path, so it stays in the same folder and a plain
  // rename can undo it.
  std::string staged = path + Sprintf(".delete-%d", Time::Now().UnixNano());
  bool isStaged = false;
  struct stat st {};
  // Uses lstat, so a symlink is handled as itself and its target is left alone.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Unexpected(ErrInvalidInput);
    if (::rename(path.c_str(), staged.c_str()) != 0) {
      return Unexpected(Errorf("DVD menus: stage local delete: %w", errors::New(std::strerror(errno))));
    }
    isStaged = true;
  } else if (errno != ENOENT) {
    // A file that is already gone is no error: nothing is staged, but its records are still
    // deleted below.
    return Unexpected(Errorf("DVD menus: inspect local image: %w", errors::New(std::strerror(errno))));
  }
  Result<api::DiscMenuDeleteResult> snapshot = d_.lifecycle->DeleteDiscMenuScreenshot(ctx, meta.SourcePath, path);
  if (!snapshot) {
    // With the records still in use, the file has to return to its old name. If that fails too,
    // both errors are reported together.
    if (isStaged && ::rename(staged.c_str(), path.c_str()) != 0) {
      return Unexpected(Errorf("DVD menus: delete records and restore local image: %w",
                               errors::Join({snapshot.error(), errors::New(std::strerror(errno))})));
    }
    return Unexpected(Errorf("DVD menus: delete records: %w", snapshot.error()));
  }
  if (isStaged) {
    auto removeStaged = [this, &staged]() -> Status {
      if (d_.removeFile) return d_.removeFile(staged);
      if (::unlink(staged.c_str()) == 0 || errno == ENOENT) return {};
      return Unexpected(errors::New(std::strerror(errno)));
    };
    Status removed = removeStaged();
    // An injected removeFile may report that the file is gone, which is as good as removed, just
    // like ENOENT in the branch with unlink.
    if (!removed && errors::Is(removed.error(), ErrNotFound)) removed = Status{};
    if (!removed) {
      // The file must be back before the records are restored. If this rename fails, the records
      // stay deleted, so none points at a path without a file.
      if (::rename(staged.c_str(), path.c_str()) != 0) {
        return Unexpected(Errorf("DVD menus: remove staged local image and restore file: %w",
                                 errors::Join({removed.error(), errors::New(std::strerror(errno))})));
      }
      // Runs on a background context, so a request cancelled in the meantime does not stop the
      // rollback halfway.
      Status restored = d_.lifecycle->RestoreDiscMenuScreenshot(Context::Background(), meta.SourcePath, *snapshot);
      if (!restored) {
        return Unexpected(Errorf("DVD menus: remove staged local image and restore records: %w",
                                 errors::Join({removed.error(), restored.error()})));
      }
      return Unexpected(Errorf("DVD menus: remove staged local image; deletion rolled back: %w", removed.error()));
    }
  }
  // Copies on image hosts are not touched here, so the log says that they may remain.
  if (snapshot->UploadedLinks > 0) {
    d_.logger->Warnf("DVD menus: local image removed but remote assets may remain count=%d", snapshot->UploadedLinks);
  }
  d_.logger->Infof("DVD menus: image removed source=%s", snapshot->Selection.Source);
  return {};
}

}  // namespace pomex::services::dvdmenus
