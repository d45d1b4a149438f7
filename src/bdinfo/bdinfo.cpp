/*
 * Takes a disc from opening to rendered report, sending progress events between the steps. Run
 * opens the disc model, narrows it if a playlist is named, scans it, then renders the playlists in
 * order and copies the facts into a plain result. Failing to open or narrow, or a cancelled
 * context, ends the run with an error, while errors met by the scan travel in the report and the
 * result.
 */
#include "bdinfo/bdinfo.h"

#include "base/format.h"
#include "bdinfo/bdrom/disc.h"
#include "bdinfo/report/report.h"

namespace pomex::bdinfo {

namespace {

// Moves the wanted entry out before clear destroys the rest, so earlier pointers to other
// playlists dangle afterwards. An unknown name leaves the disc model unchanged.
Status narrowToPlaylist(BDROM& rom, const std::string& name) {
  auto it = rom.PlaylistFiles.find(name);
  if (it == rom.PlaylistFiles.end()) return Unexpected(Errorf("playlist not found: %s", name));
  std::unique_ptr<PlaylistFile> keep = std::move(it->second);
  rom.PlaylistFiles.clear();
  rom.PlaylistFiles.emplace(name, std::move(keep));
  rom.PlaylistOrder = {name};
  return OkStatus();
}

// By the disc's order when it has one; else by the table, which is keyed (and so sorted) by name.
std::vector<const PlaylistFile*> orderedPlaylists(const BDROM& rom) {
  std::vector<const PlaylistFile*> out;
  if (!rom.PlaylistOrder.empty()) {
    // Names without a table entry are skipped, and table entries the order does not name are left
    // out. The pointers are borrowed from the disc model and last no longer than its entries.
    for (const auto& name : rom.PlaylistOrder) {
      auto it = rom.PlaylistFiles.find(name);
      if (it != rom.PlaylistFiles.end()) out.push_back(it->second.get());
    }
    return out;
  }
  for (const auto& [name, p] : rom.PlaylistFiles) out.push_back(p.get());
  return out;
}

ProgressEvent stageEvent(const std::string& stage) {
  ProgressEvent e;
  e.Stage = stage;
  return e;
}
ProgressEvent timedEvent(const std::string& stage, std::chrono::nanoseconds elapsed) {
  ProgressEvent e = stageEvent(stage);
  e.Elapsed = elapsed;
  return e;
}

}  // namespace

Result<RunResult> Run(const Context& ctx, const Options& options) {
  if (options.Path.empty()) return Unexpected(Errorf("path is required"));
  if (ctx.Done()) return Unexpected(ctx.Err());
  // Elapsed times use the steady clock, which changes to the system time cannot disturb; the
  // event's own time stamp uses the system clock.
  const auto started = std::chrono::steady_clock::now();
  auto emit = [&](ProgressEvent e) {
    if (!options.OnProgress) return;
    // Fields the stage does not fill stay zero.
    e.Path = options.Path;
    e.OccurredAt = std::chrono::system_clock::now();
    options.OnProgress(e);
  };
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  };
  emit(stageEvent("starting"));

  auto opened = BDROM::New(options.Path, options.Settings);
  if (!opened) return Unexpected(opened.error());
  std::unique_ptr<BDROM> rom = std::move(*opened);
  // Declared after rom and so destroyed before it: Close runs on a live object on every later
  // return.
  struct closer {
    BDROM& r;
    ~closer() { r.Close(); }
  } closeOnReturn{*rom};

  if (!options.Settings.PlaylistOnly.empty()) {
    if (Status st = narrowToPlaylist(*rom, options.Settings.PlaylistOnly); !st) return Unexpected(st.error());
  }
  ProgressEvent discovered = stageEvent("discovered");
  // Counted after narrowing, so a named playlist gives 1 here, while clip and stream counts still
  // cover the whole disc.
  discovered.Playlists = int(rom->PlaylistFiles.size());
  discovered.ClipInfos = int(rom->StreamClipFiles.size());
  discovered.Streams = int(rom->StreamFiles.size());
  emit(discovered);
  if (ctx.Done()) return Unexpected(ctx.Err());

  emit(stageEvent("scanning"));
  ScanProgressFunc progress;
  if (options.OnProgress) {
    progress = [&](const ScanProgress& p) {
      // Scan stages other than these four are not passed on to the caller.
      if (p.Stage != "initialize" && p.Stage != "clipinfo" && p.Stage != "playlist" && p.Stage != "stream") return;
      ProgressEvent e = stageEvent(p.Stage);
      e.Completed = p.Completed;
      e.Total = p.Total;
      e.TotalBytes = p.TotalBytes;
      e.ProcessedBytes = p.ProcessedBytes;
      emit(e);
    };
  }
  const ScanResult scan = rom->ScanWithProgress(ctx, progress);
  // Sent even when the scan was cut short by cancellation, which is tested next.
  emit(timedEvent("scan_complete", elapsed()));
  if (ctx.Done()) return Unexpected(ctx.Err());

  const std::vector<const PlaylistFile*> playlists = orderedPlaylists(*rom);
  emit(stageEvent("rendering_report"));
  report::Rendered rendered = report::RenderReport(options.ReportPath, report::DiscOf(*rom), playlists, scan.ScanError,
                                                   scan.FileErrors, options.Settings);

  RunResult result;
  // Filled by position: the neighbouring flags are all bool, so a changed field order in DiscInfo
  // would still compile and mix them up.
  result.Disc = {rom->Path,   rom->DiscTitle, rom->VolumeLabel, rom->Size,   rom->IsBDPlus, rom->IsBDJava,
                 rom->IsDBOX, rom->IsPSP,     rom->Is3D,        rom->Is50Hz, rom->IsUHD};
  for (const PlaylistFile* p : playlists) {
    if (!p) continue;
    result.Playlists.push_back(
        {p->Name, p->TotalLength(), p->TotalSize(), p->TotalBitRate(), p->HasHiddenTracks, p->IsValid()});
  }
  // Errors become plain text here; an empty ScanError means the scan reported none.
  if (scan.ScanError) result.Scan.ScanError = scan.ScanError.Message();
  for (const auto& [name, err] : scan.FileErrors) {
    if (err) result.Scan.FileErrors[name] = err.Message();
  }
  result.ReportText = std::move(rendered.Text);
  result.ReportPath = std::move(rendered.Path);
  emit(timedEvent("done", elapsed()));
  return result;
}

}  // namespace pomex::bdinfo
