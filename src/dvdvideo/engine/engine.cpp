/*
 * Turns a VIDEO_TS folder into still images of its menu screens. CaptureDirectory checks the
 * options, reads the disc's inventory and settles whether FFmpeg's dvdvideo demuxer or the menu
 * VOB's own sectors supply the frames. The capturer then lets graph::Discover find the screens
 * and, for each one, resolves its state, decodes a frame, draws the subpicture on it and stores it
 * unless it is black. A screen that fails is skipped with a warning, and the rest still run.
 * Everything is gathered in one shared result, which is returned even when captureDisc ends in an
 * error.
 */
#include "dvdvideo/engine/engine.h"

#include "base/format.h"
#include "base/strings.h"
#include "dvdvideo/engine/resolver.h"
#include "dvdvideo/ifo/ifo.h"
#include "dvdvideo/spu/spu.h"
#include "dvdvideo/videots/vob_set.h"

namespace pomex::dvdvideo::engine {

const Error ErrCaptureFailed = errors::New("DVD menu capture failed");

namespace {

const char* renderWarning(const std::string& code) {
  static const std::map<std::string, const char*> messages = {
      {"live_state", "menu NAV/SPU state could not be resolved"},
      {"nav_scan_limit", "menu NAV/SPU sector scan limit reached"},
      {"frame_decode", "inventory-selected menu frame could not be decoded"},
      {"spu_unavailable", "menu subpicture state was not available"},
      {"highlight_unavailable", "default menu highlight state was not available"},
      {"black_frame", "decoded menu frame was black"},
      {"sector_render", "menu frames were decoded from the menu VOB sectors: FFmpeg has no dvdvideo demuxer"},
  };
  auto it = messages.find(code);
  return it == messages.end() ? "DVD menu render warning" : it->second;
}

// Serves a single run: captureDisc appends to result.Captures and does not clear it. The options
// are held by reference and the runner by plain pointer, so both must outlive the object.
class capturer {
 public:
  capturer(const Context& ctx, const std::string& folder, render::Runner* runner, const std::string& exe, Options& o)
      : ctx_(ctx), folder_(folder), runner_(runner), exe_(exe), o_(o) {}

  std::pair<Result, Error> captureDisc(const ifo::Disc& disc, directoryResolver& resolver, bool sectors);
  // Open to CaptureDirectory, which sets Capability before captureDisc runs; captureDisc leaves
  // that field alone.
  Result result;

 private:
  template <class... A>
  void debug(std::string_view f, const A&... a) {
    if (o_.Logger) o_.Logger->Debugf(f, a...);
  }
  void progress() {
    if (o_.Progress) {
      o_.Progress(Progress{"capturing", result.Inventoried, result.VisitedStates, result.VisitedButtons,
                           int64_t(result.Captures.size()), int64_t(result.Warnings.size())});
    }
  }
  // A notice says how the screens were made; unlike a warning it leaves the capture whole.
  void notice(const std::string& code, const graph::Coordinate& c) {
    // warn() sets Partial unconditionally, so the old value is put back afterwards. A run that was
    // already partial stays partial.
    bool partial = result.Partial;
    warn(code, c);
    result.Partial = partial;
  }
  void warn(const std::string& code, const graph::Coordinate& c) {
    // Set before the duplicate check, so a repeated code still marks the run as partial. Only the
    // first screen with a given code is listed and logged: three undecodable screens give one
    // frame_decode entry.
    result.Partial = true;
    for (const graph::Warning& w : result.Warnings) {
      if (w.Code == code) return;
    }
    result.Warnings.push_back(graph::Warning{code, renderWarning(code)});
    if (o_.Logger) {
      o_.Logger->Warnf(
          "DVD menus: render warning code=%s detail=%q domain=%s vts=%d language_unit=%d pgc=%d pg=%d cell=%d", code,
          std::string(renderWarning(code)), graph::DomainLabel(c.Kind), c.VTS, c.LanguageUnit, c.PGC, c.Program,
          c.Cell);
    }
  }
  pomex::Result<imaging::RGBAImage> frame(const graph::Coordinate& c, const resolvedState& st, bool sectors);

  Context ctx_;
  std::string folder_;
  render::Runner* runner_;
  std::string exe_;
  Options& o_;
};

// Gets the bare video picture of one screen, without subpicture or highlight. The sector path
// picks it by the sector range in the resolved state, the dvdvideo path by menu coordinate and
// target time.
pomex::Result<imaging::RGBAImage> capturer::frame(const graph::Coordinate& c, const resolvedState& st, bool sectors) {
  auto [fctx, cancel] = WithTimeout(ctx_, o_.ProcessTimeout);
  pomex::Result<imaging::RGBAImage> img;
  if (sectors) {
    pomex::Result<videots::Folder> folder = videots::Folder::Open(folder_);
    if (!folder) return Unexpected(Errorf("%w: menu VOB", render::ErrFrameDecode));
    pomex::Result<videots::VOBSet> vob = videots::VOBSet::OpenMenu(*folder, int(c.VTS));
    if (!vob) return Unexpected(Errorf("%w: menu VOB", render::ErrFrameDecode));
    std::string bytes;
    // Both ends of the range belong to the frame, hence the + 1: sectors 10 to 12 are 3 sectors.
    if (!vob->AppendSectors(st.frameFirstSector, st.frameLastSector - st.frameFirstSector + 1, bytes)) {
      return Unexpected(Errorf("%w: menu cell sectors", render::ErrFrameDecode));
    }
    img = render::DecodeSectors(fctx, runner_, exe_, bytes, o_.Deinterlace);
  } else {
    img = render::DecodeFrame(fctx, runner_, exe_, folder_, c.VTS, c.LanguageUnit, c.PGC, c.Program, st.target,
                              o_.Deinterlace);
  }
  cancel();
  return img;
}

std::pair<Result, Error> capturer::captureDisc(const ifo::Disc& disc, directoryResolver& resolver, bool sectors) {
  graph::Options traversal = o_.Traversal;
  traversal.Logger = o_.Logger;
  traversal.Progress = [this](const graph::Progress& p) {
    if (o_.Progress)
      o_.Progress(Progress{"discovering", p.Inventoried, p.VisitedStates, p.VisitedButtons, 0, p.Warnings});
  };
  auto [found, derr] = graph::Discover(ctx_, &resolver, disc, traversal);
  // Copied before the error check, so a failed discovery still returns its counts and warnings.
  result.EngineVersion = kEngineVersion;
  result.Inventoried = found.Inventoried;
  result.VisitedStates = found.VisitedStates;
  result.VisitedButtons = found.VisitedButtons;
  result.Partial = found.Partial;
  result.Truncated = found.Truncated;
  result.Selected = int64_t(found.Screens.size());
  result.Warnings = found.Warnings;
  result.Complete = false;
  if (derr) return {result, Errorf("%w: menu discovery", ErrCaptureFailed)};
  debug("DVD menus: rendering started selected=%d inventoried=%d states=%d buttons=%d", result.Selected,
        result.Inventoried, result.VisitedStates, result.VisitedButtons);
  progress();
  // Must come after result.Warnings is assigned above, which would wipe it out. The notice covers
  // the whole run, so the first screen's coordinate serves for the log line.
  if (sectors && !found.Screens.empty()) notice("sector_render", found.Screens.front().Coordinate);
  int index = 0;
  for (const graph::Screen& screen : found.Screens) {
    ++index;
    const graph::Coordinate& c = screen.Coordinate;
    // Cancellation is checked between screens and ends the run with the captures made so far in
    // the result; the error wraps both ErrCaptureFailed and the context's own.
    if (ctx_.Done()) return {result, Errorf("%w: %w", ErrCaptureFailed, ctx_.Err())};
    debug(
        "DVD menus: render started index=%d discovery=%s domain=%s vts=%d language_unit=%d menu_id=%d pgc=%d pg=%d "
        "cell=%d buttons=%d",
        index, screen.Discovery, graph::DomainLabel(c.Kind), c.VTS, c.LanguageUnit, c.MenuID, c.PGC, c.Program, c.Cell,
        screen.Live.Buttons.size());
    const ifo::ProgramChain* known = resolver.chain(c);
    ifo::ProgramChain empty;
    auto st = resolver.resolve(ctx_, c, known ? *known : empty, screen.Registers);
    if (!st) {
      warn("live_state", c);
      progress();
      continue;
    }
    const resolvedState& s = **st;
    // Not a reason to skip: the state found so far is still rendered, but the run counts as
    // partial.
    if (s.scanTruncated) warn("nav_scan_limit", c);
    if (o_.Logger) {
      o_.Logger->Tracef(
          "DVD menus: render state index=%d target_ms=%d scan_truncated=%t overlay=%t highlight=%t buttons=%d", index,
          std::chrono::duration_cast<std::chrono::milliseconds>(s.target).count(), s.scanTruncated, s.hasOverlay,
          s.highlight.has_value(), s.buttons.size());
    }
    pomex::Result<imaging::RGBAImage> img = frame(c, s, sectors);
    if (!img) {
      warn("frame_decode", c);
      progress();
      continue;
    }
    debug("DVD menus: frame decoded index=%d width=%d height=%d target_ms=%d renderer=%s", index, img->Width,
          img->Height, std::chrono::duration_cast<std::chrono::milliseconds>(s.target).count(),
          sectors ? kRendererSectors : kRendererDVDVideo);
    imaging::RGBAImage out;
    if (!s.hasOverlay) {
      out = std::move(*img);
      warn("spu_unavailable", c);
    } else {
      out = spu::Composite(*img, s.overlay, s.highlight, s.palette);
    }
    // A menu without buttons has nothing to highlight, so it gives no warning.
    if (!s.buttons.empty() && !s.highlight) warn("highlight_unavailable", c);
    // Tested after compositing, so a black video frame with a visible subpicture on it still
    // counts as a screen.
    if (imageIsBlack(out)) {
      warn("black_frame", c);
      progress();
      continue;
    }
    result.Captures.push_back(Capture{c, screen.Discovery, std::move(out), s.hasOverlay, s.highlight.has_value(),
                                      sectors ? kRendererSectors : kRendererDVDVideo});
    debug("DVD menus: capture stored index=%d discovery=%s overlay=%t highlight=%t captured=%d", index,
          screen.Discovery, s.hasOverlay, s.highlight.has_value(), result.Captures.size());
    progress();
  }
  // Each warn() call has set Partial, so even a run that stored every screen is not complete if
  // one lacked its overlay. The count check compares stored captures with the screens discovery
  // selected.
  result.Complete =
      found.Complete && !result.Partial && !result.Truncated && int64_t(result.Captures.size()) == result.Selected;
  debug("DVD menus: rendering complete selected=%d captured=%d partial=%t truncated=%t warnings=%d", result.Selected,
        result.Captures.size(), result.Partial, result.Truncated, result.Warnings.size());
  if (result.Captures.empty()) return {result, Errorf("%w: no menu frames captured", ErrCaptureFailed)};
  return {result, Error()};
}

}  // namespace

// True when no pixel is brighter than near black. Fully transparent pixels are passed over
// whatever their colour, and an image without width or height counts as black.
bool imageIsBlack(const imaging::RGBAImage& img) {
  if (img.Width <= 0 || img.Height <= 0) return true;
  for (size_t i = 0; i + 3 < img.RGBA.size(); i += 4) {
    uint32_t a = img.RGBA[i + 3];
    if (a == 0) continue;
    // 16-bit premultiplied, as the pixel reads in a colour model of 0..65535.
    for (size_t k = 0; k < 3; ++k) {
      // Multiplying by 257 widens 0..255 to 0..65535. The limit 771 is 3 * 257, so an opaque 3
      // passes as black and an opaque 4, at 1028, does not; at alpha 128 a 6 gives 774 and is
      // visible. The largest product, 65535 * 65535, still fits in 32 bits unsigned.
      uint32_t v = uint32_t(img.RGBA[i + k]) * 257 * (a * 257) / 65535;
      if (v > 771) return false;
    }
  }
  return true;
}

// The argument checks come before the disc is read or FFmpeg is started. Defaults are filled into
// this function's own copy of the options.
std::pair<Result, Error> CaptureDirectory(const Context& ctx, const std::string& folder, render::Runner* runner,
                                          const std::string& executable, Options o) {
  if (strings::TrimSpace(folder).empty()) return {Result{}, Errorf("%w: empty VIDEO_TS source", ErrCaptureFailed)};
  if (runner == nullptr || strings::TrimSpace(executable).empty()) {
    return {Result{}, Errorf("%w: FFmpeg unavailable", ErrCaptureFailed)};
  }
  // Zero means not set and becomes the default, 30 seconds; only then are negative values turned
  // down. MaxItems below follows the same order, so 0 is accepted though the range starts at 1.
  if (o.ProcessTimeout.count() == 0) o.ProcessTimeout = kDefaultProcessTimeout;
  if (o.ProcessTimeout.count() < 0) return {Result{}, Errorf("%w: negative process timeout", ErrCaptureFailed)};
  if (o.Traversal.MaxItems == 0) o.Traversal.MaxItems = graph::kDefaultMaxItems;
  if (o.Traversal.MaxItems < 1 || o.Traversal.MaxItems > graph::kMaxItemsLimit) {
    return {Result{}, Errorf("%w: menu item limit must be between 1 and %d", ErrCaptureFailed, graph::kMaxItemsLimit)};
  }
  auto debug = [&o](std::string_view f, const auto&... a) {
    if (o.Logger) o.Logger->Debugf(f, a...);
  };
  debug("DVD menus: engine preflight started engine_version=%s max_items=%d process_timeout_ms=%d deinterlace=%t",
        std::string(kEngineVersion), o.Traversal.MaxItems,
        std::chrono::duration_cast<std::chrono::milliseconds>(o.ProcessTimeout).count(), o.Deinterlace);
  pomex::Result<ifo::Disc> disc = ifo::InspectDirectory(folder);
  if (!disc) {
    // The user is told which file is damaged and how; the log keeps the tables' own words.
    if (o.Logger) o.Logger->Warnf("DVD menus: inventory failed cause=%q", disc.error().Message());
    return {Result{},
            Errorf("%w: DVD inventory unavailable: %s", ErrCaptureFailed, ifo::InventoryFailureSentence(disc.error()))};
  }
  int recovered = disc->Manager.Recovered ? 1 : 0;
  for (const ifo::File& f : disc->TitleSets) recovered += f.Recovered ? 1 : 0;
  debug("DVD menus: inventory ready manager=%t title_sets=%d recovered_ifos=%d", disc->Manager.Kind == ifo::KindManager,
        disc->TitleSets.size(), recovered);
  render::Capability cap;
  bool sectors = false;
  if (o.Capability) {
    cap = *o.Capability;
    if (!cap.Available) {
      if (!o.SectorFallback) return {Result{}, Errorf("%w: %w", ErrCaptureFailed, render::ErrMissingCapability)};
      sectors = true;
    }
  } else {
    auto [pctx, cancel] = WithTimeout(ctx, o.ProcessTimeout);
    pomex::Result<render::Capability> probed = render::Probe(pctx, runner, executable);
    cancel();
    if (!probed) {
      // Only a missing demuxer can be made up for by reading sectors. Other probe errors end the
      // capture even with SectorFallback set. On fallback cap keeps its default value.
      if (!o.SectorFallback || !errors::Is(probed.error(), render::ErrMissingCapability)) {
        return {Result{}, Errorf("%w: %w", ErrCaptureFailed, probed.error())};
      }
      sectors = true;
    } else {
      cap = *probed;
    }
  }
  debug("DVD menus: FFmpeg capability ready dvdvideo=%t options=%d", cap.Available, cap.Options.size());
  pomex::Result<std::unique_ptr<directoryResolver>> resolver = directoryResolver::New(folder, o.Scan);
  if (!resolver) return {Result{}, Errorf("%w: menu source unavailable", ErrCaptureFailed)};
  debug("DVD menus: menu sources ready vob_sets=%d", (*resolver)->files().size());
  capturer c(ctx, folder, runner, executable, o);
  c.result.Capability = cap;
  return c.captureDisc(*disc, **resolver, sectors);
}

}  // namespace pomex::dvdvideo::engine
