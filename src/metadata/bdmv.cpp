// The Blu-ray step of Prepare: the stored playlist choice, its summaries and its clips.
#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "api/helpers.h"
#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "bdinfo/settings/settings.h"
#include "discparse/bdinfo.h"
#include "discparse/playlist.h"
#include "metadata/internal.h"
#include "services/screenshots/playlist_capture.h"
#include "metadata/service.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"

namespace pomex::metadata {

namespace fs = std::filesystem;

namespace {

// 64 MiB, the limit passed to each read of a summary or report in this step.
constexpr size_t kMaxSummaryBytes = size_t{64} << 20;

// The texts and paths of one playlist's three summary files. Summary and SummaryPath are filled
// for each entry; the extended and full texts may be empty.
struct cachedBDMVSummary {
  std::string Playlist, Summary, ExtSummary, FullSummary, SummaryPath, ExtPath, FullPath;
};
// Keyed by playlist name; iteration is in name order.
using bdmvSummaryCache = std::map<std::string, cachedBDMVSummary>;

// Both lookups in applyBDMVStep build their key here, so the two paths are asked for in the same
// form.
std::string selectionKey(std::string_view path) { return pathutil::Clean(path); }

// Compares the paths as text and follows no links. For the folder /t/a, the path /t/a/../b becomes
// ../b and counts as outside; the folder itself counts as inside.
bool insideFolder(const std::string& folder, const std::string& path) {
  std::string rel = fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal()).string();
  return !rel.empty() && rel != ".." && !strings::HasPrefix(rel, "../");
}

// Leaves exactly one newline at the end, so blank text becomes a file with a single empty line.
std::string withNewline(std::string_view text) { return std::string(strings::TrimSpace(text)) + "\n"; }

// The folder that holds PLAYLIST and STREAM for a choice stored under the release path: the path
// itself when it is the BDMV folder or a disc image, else its BDMV folder. A choice stored under
// a disc's own folder thus reads that disc instead of failing every preparation.
std::string discFolderOf(const std::string& releasePath) {
  // The calls that take ec report an error as false instead of throwing, so a path that is missing
  // or cannot be read comes back unchanged.
  std::error_code ec;
  if (!fs::is_directory(releasePath, ec) || fs::is_directory(fs::path(releasePath) / "PLAYLIST", ec)) {
    return releasePath;
  }
  const std::string below = (fs::path(releasePath) / "BDMV").string();
  return fs::is_directory(fs::path(below) / "PLAYLIST", ec) ? below : releasePath;
}

}  // namespace

// Finds the first "Playlist:" line in any letter case and returns its name in normal form, or ""
// if there is no such line.
std::string parsePlaylistFromSummaryText(std::string_view text) {
  static const Regexp re = Regexp::MustCompile(R"((?mi)^Playlist:\s*(.+?)\s*$)");
  auto m = re.FindStringSubmatch(text);
  if (m.size() < 2) return "";
  return discparse::NormalizePlaylistName(m[1]);
}

// Reads the quick summaries that earlier runs left in the folder, with their extended and full
// companions. A folder that does not exist gives an empty cache. A file whose text names another
// playlist than its file name is an error, as its data would be used for the wrong playlist.
Result<bdmvSummaryCache> discoverBDMVSummaryCache(const std::string& folder) {
  bdmvSummaryCache cache;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return cache;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) names.push_back(it->path().filename().string());
  }
  if (ec) return Unexpected(Errorf("read tmp dir: %w", files::MakePathError("open", folder, ec.value())));
  // A directory gives its names in no fixed order; sorting makes each run meet the files, and thus
  // the first error, in the same order.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // The extended and full files share the start BD_SUMMARY_, so they have to be excluded by
    // name. They are read further down through their main file.
    if (!strings::HasPrefix(name, "BD_SUMMARY_") || strings::HasPrefix(name, "BD_SUMMARY_EXT_") ||
        strings::HasPrefix(name, "BD_SUMMARY_FULL_") || !strings::HasSuffix(name, ".txt")) {
      continue;
    }
    // 11 is the length of "BD_SUMMARY_" and 4 that of ".txt": BD_SUMMARY_00800.MPLS.txt has 25
    // characters, which leaves the 10 of 00800.MPLS. The two parts cannot overlap, so the length
    // does not fall below 0.
    std::string fromName = discparse::NormalizePlaylistName(std::string_view(name).substr(11, name.size() - 11 - 4));
    if (fromName.empty()) continue;
    std::string path = (fs::path(folder) / name).string();
    auto content = files::ReadFile(path, kMaxSummaryBytes);
    if (!content) return Unexpected(Errorf("read cached summary %s: %w", name, content.error()));
    std::string fromContent = parsePlaylistFromSummaryText(*content);
    // A summary without a playlist line is passed over, so its playlist counts as missing and is
    // scanned again.
    if (fromContent.empty()) continue;
    if (fromContent != fromName) {
      return Unexpected(Errorf("cached summary filename %s does not match playlist %s", name, fromContent));
    }
    // Two file names can have the same normal form, for instance when they differ in letter case,
    // and nothing tells which one holds.
    if (cache.contains(fromName)) return Unexpected(Errorf("duplicate cached playlist summary for %s", fromName));
    cachedBDMVSummary c;
    c.Playlist = fromName;
    c.Summary = *content;
    c.SummaryPath = path;
    c.ExtPath = paths::BDMVExtSummaryPath(folder, fromName);
    c.FullPath = paths::BDMVFullSummaryPath(folder, fromName);
    // The two companions are optional: a failed read leaves the text empty and keeps the entry.
    if (insideFolder(folder, c.ExtPath)) c.ExtSummary = files::ReadFile(c.ExtPath, kMaxSummaryBytes).value_or("");
    if (insideFolder(folder, c.FullPath)) c.FullSummary = files::ReadFile(c.FullPath, kMaxSummaryBytes).value_or("");
    cache[fromName] = std::move(c);
  }
  return cache;
}

// Keeps the order of the selection and gives the names in normal form. Names without a normal form
// are left out, so an empty result means that the cache covers the rest.
std::vector<std::string> missingCachedPlaylists(const bdmvSummaryCache& cache,
                                                const std::vector<std::string>& selected) {
  std::vector<std::string> out;
  for (const auto& s : selected) {
    std::string n = discparse::NormalizePlaylistName(s);
    if (!n.empty() && !cache.contains(n)) out.push_back(n);
  }
  return out;
}

// The map is sorted by name, and so is this list.
std::vector<std::string> cachedPlaylistNames(const bdmvSummaryCache& cache) {
  std::vector<std::string> out;
  for (const auto& [k, _] : cache) out.push_back(k);
  return out;
}

// Writes nothing: it returns the path of the summary already stored for the first selected
// playlist, which stands for the whole selection.
Result<std::string> writeCachedSelectedPlaylistSummaries(const bdmvSummaryCache& cache,
                                                         const std::vector<std::string>& selected) {
  if (selected.empty()) return Unexpected(errors::New("no selected playlists"));
  auto it = cache.find(discparse::NormalizePlaylistName(selected.front()));
  if (it == cache.end()) return Unexpected(Errorf("cached summary for %s not found", selected.front()));
  return it->second.SummaryPath;
}

namespace {

// Stores the three texts under the names that discoverBDMVSummaryCache looks for, so a later run
// can use them without a scan. The first failed write ends the function with an error that names
// the file's kind.
Status writeSummaryTriple(const std::string& folder, const std::string& name, std::string_view summary,
                          std::string_view ext, std::string_view full) {
  if (auto st = safeWriteFile(folder, paths::BDMVSummaryPath(folder, name), withNewline(summary)); !st) {
    return Unexpected(Errorf("write summary %s: %w", name, st.error()));
  }
  if (auto st = safeWriteFile(folder, paths::BDMVExtSummaryPath(folder, name), withNewline(ext)); !st) {
    return Unexpected(Errorf("write extended summary %s: %w", name, st.error()));
  }
  if (auto st = safeWriteFile(folder, paths::BDMVFullSummaryPath(folder, name), withNewline(full)); !st) {
    return Unexpected(Errorf("write full summary %s: %w", name, st.error()));
  }
  return OkStatus();
}

}  // namespace

// Stores the report of a single playlist scan as three files and returns the path of the quick
// summary. Both checks come before the writes, so a bad name or a report without a quick summary
// leaves the files as they are.
Result<std::string> writePlaylistSummaries(const std::string& folder, std::string_view report,
                                           std::string_view playlist) {
  std::string name = discparse::NormalizePlaylistName(playlist);
  if (name.empty()) return Unexpected(errors::New("invalid playlist name"));
  discparse::ReportPieces pieces = discparse::SplitBDInfoReport(report);
  if (strings::TrimSpace(pieces.Summary).empty()) {
    return Unexpected(Errorf("playlist %s did not contain a quick summary", name));
  }
  POMEX_RETURN_IF_ERROR(writeSummaryTriple(folder, name, pieces.Summary, pieces.ExtSummary, report));
  return paths::BDMVSummaryPath(folder, name);
}

// Cuts the report of a whole disc into the selected playlists and stores three files for each. The
// report itself is kept beside them in BD_FULL.txt, word for word, while the cut pieces are
// trimmed.
Result<std::string> writeSelectedPlaylistSummaries(const std::string& folder, std::string_view report,
                                                   const std::vector<std::string>& selected) {
  auto reports = discparse::ExtractPlaylistReports(report, selected);
  if (!reports) return Unexpected(Errorf("metadata: %w", reports.error()));
  if (reports->empty()) return Unexpected(errors::New("no selected playlist reports extracted"));
  if (auto st = safeWriteFile(folder, (fs::path(folder) / "BD_FULL.txt").string(), report); !st) {
    return Unexpected(Errorf("write full report: %w", st.error()));
  }
  for (const auto& r : *reports)
    POMEX_RETURN_IF_ERROR(writeSummaryTriple(folder, r.Playlist, r.Summary, r.ExtSummary, r.Raw));
  return paths::BDMVSummaryPath(folder, reports->front().Playlist);
}

// Returns the reason why the report would leave out one of the given playlists, or nullopt if none
// was found. Files that cannot be parsed are passed over, and a PLAYLIST folder that cannot be
// read also gives nullopt, so this check does not itself fail the step.
std::optional<std::string> Service::playlistReportLeavesOut(const std::string& bdmvDir,
                                                            const std::vector<std::string>& names) {
  std::error_code ec;
  const fs::path dir = fs::path(bdmvDir) / "PLAYLIST";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The given names are in normal form while the disc may hold 00800.mpls, so letter case is
    // ignored.
    bool chosen = std::ranges::any_of(names, [&](const std::string& n) { return strings::EqualFold(n, file); });
    if (!chosen) continue;
    auto parsed = parseMPLS_(it->path().string());
    if (!parsed) continue;
    if (auto why = bdinfo::ReportLeavesOutPlaylist(bdinfo::DefaultSettings(""), discparse::NormalizePlaylistName(file),
                                                   parsed->Duration, false)) {
      return why;
    }
  }
  return std::nullopt;
}

// Gives the path of the summary to parse and whether a scan was run for it. The cache is tried
// first, then come the reasons not to scan, and the disc is read last because that is the slow
// part.
Result<std::pair<std::string, bool>> Service::resolveOrCreateBDMVSummaries(const Context& ctx,
                                                                           const std::string& workDir,
                                                                           const std::string& bdmvDir,
                                                                           const api::Request& req,
                                                                           const std::vector<std::string>& selected) {
  auto cache = discoverBDMVSummaryCache(workDir);
  if (!cache) return Unexpected(Errorf("metadata: discover bdmv tmp cache: %w", cache.error()));
  auto missing = missingCachedPlaylists(*cache, selected);
  // The cache covers the whole selection, so the disc is not scanned.
  if (missing.empty()) {
    auto path = writeCachedSelectedPlaylistSummaries(*cache, selected);
    if (!path) return Unexpected(Errorf("metadata: refresh cached bdmv summaries: %w", path.error()));
    return std::pair{*path, false};
  }
  // A playlist the report leaves out is never summarised, by a rescan or otherwise: say so
  // rather than ask to confirm a scan that cannot help.
  if (auto why = playlistReportLeavesOut(bdmvDir, missing)) return Unexpected(Errorf("metadata: %s", *why));
  // Asks only when part of the selection is cached. With 3 selected and 1 missing, 1 < 3 holds and
  // the caller must confirm; with 2 selected and 2 missing the scan starts at once, and so it does
  // for a single playlist. Unattended runs and requests that already confirm are not held up.
  if (missing.size() < selected.size() && req.Options.InteractionMode != api::kInteractionUnattended &&
      !req.ConfirmBDMVRescan) {
    return Unexpected(errors::Make<api::BDMVRescanRequiredError>(req.Paths.empty() ? "" : req.Paths.front(), selected,
                                                                 cachedPlaylistNames(*cache), missing));
  }
  // One playlist can be scanned alone. The tool writes its report to the place of the full
  // summary, and writePlaylistSummaries then derives the other two files from that text.
  if (selected.size() == 1) {
    const std::string& p = selected.front();
    logger_->Debugf("metadata: executing bdinfo for playlist %s in path %s", p, bdmvDir);
    std::string reportFile = paths::BDMVFullSummaryPath(workDir, p);
    if (auto r = bdinfo_->ExecuteForPlaylist(ctx, bdmvDir, p, reportFile, false); !r) {
      return Unexpected(Errorf("metadata: bdinfo execution failed: %w", r.error()));
    }
    auto text = files::ReadFile(reportFile, kMaxSummaryBytes);
    if (!text) return Unexpected(Errorf("metadata: read full bdinfo report: %w", text.error()));
    auto path = writePlaylistSummaries(workDir, *text, p);
    if (!path) return Unexpected(Errorf("metadata: write playlist summaries: %w", path.error()));
    return std::pair{*path, true};
  }
  // Several playlists share one scan of the whole disc. The summaries of the entire selection are
  // written anew from it, including those that were cached.
  logger_->Debugf("metadata: executing full-disc bdinfo for %d selected playlists", selected.size());
  auto scan = bdinfo_->ExecuteFullScan(ctx, bdmvDir, workDir);
  if (!scan) return Unexpected(Errorf("metadata: bdinfo full scan failed: %w", scan.error()));
  auto path = writeSelectedPlaylistSummaries(workDir, scan->ReportText, selected);
  if (!path) return Unexpected(Errorf("metadata: derive playlist summaries: %w", path.error()));
  return std::pair{*path, true};
}

// Collects the clips of the given playlists and returns their paths in name order, together with
// the path of the largest one. A playlist that cannot be parsed is logged and skipped; it is an
// error only if no clip is found in the end.
Result<std::pair<std::vector<std::string>, std::string>> Service::extractM2TSFromPlaylist(
    const std::string& bdmvDir, const std::vector<std::string>& names) {
  fs::path playlistDir = fs::path(bdmvDir) / "PLAYLIST";
  std::error_code ec;
  if (!fs::exists(playlistDir, ec)) {
    // For a path that is simply absent, exists() returns false and leaves ec clear, so ENOENT is
    // put in to give the error a cause.
    return Unexpected(Errorf("playlist directory not found: %w",
                             files::MakePathError("stat", playlistDir, ec ? ec.value() : ENOENT)));
  }
  std::set<std::string> clips;  // sorted, so the file list has a fixed order
  std::string mainClip;
  int64_t largest = 0;
  for (const auto& name : names) {
    std::string file = (playlistDir / name).string();
    // A name without the extension gets it, so "00800" opens 00800.MPLS.
    if (!strings::HasSuffix(file, ".MPLS") && !strings::HasSuffix(file, ".mpls")) file += ".MPLS";
    auto parsed = parseMPLS_(file);
    if (!parsed) {
      logger_->Debugf("metadata: failed to parse playlist %s: %v", name, parsed.error());
      continue;
    }
    logger_->Debugf("metadata: parsed playlist %s (duration=%.1fs, items=%d)", name, parsed->Duration,
                    parsed->Items.size());
    for (const auto& item : parsed->Items) {
      if (item.File.empty()) continue;
      // A clip used by several playlists is kept once.
      clips.insert(item.File);
      // On equal sizes the clip met first stays the main one. If no clip has a size above 0, the
      // main path remains empty, and applyBDMVStep then leaves the video path alone.
      if (item.Size > largest) {
        largest = item.Size;
        mainClip = (fs::path(bdmvDir) / "STREAM" / item.File).string();
      }
    }
  }
  if (clips.empty()) return Unexpected(errors::New("no m2ts files found in selected playlists"));
  std::vector<std::string> paths;
  for (const auto& c : clips) paths.push_back((fs::path(bdmvDir) / "STREAM" / c).string());
  logger_->Debugf("metadata: extracted %d m2ts files from playlists, largest is %s (%d bytes)", paths.size(),
                  fs::path(mainClip).filename().string(), largest);
  return std::pair{paths, mainClip};
}

// Finds the stored playlist choice, checks it against the disc, gets the disc report for it, and
// last points the record at the clips. Without a stored choice the step ends well and leaves the
// record untouched. Once a choice is found, a missing playlist or a failed scan is an error.
Status Service::applyBDMVStep(const Context& ctx, const api::Request& req, const std::string& releasePath,
                              api::PreparedMetadata& meta) {
  logger_->Debugf("metadata: checking playlist selection, bdinfo=%v", bdinfo_ != nullptr);
  std::string keyA = selectionKey(releasePath);
  logger_->Debugf("metadata: querying playlist selection for normalized path: %s", keyA);
  std::vector<std::string> selected;
  std::string bdmvDir;
  // The choice may be stored under the release path or under its BDMV folder, and the first is
  // tried first. A failed lookup here is treated like an empty one and leads to the second key.
  if (auto sel = repo_->GetPlaylistSelection(ctx, keyA); sel && !sel->SelectedPlaylists.empty()) {
    selected = sel->SelectedPlaylists;
    bdmvDir = discFolderOf(releasePath);
    logger_->Debugf("metadata: found playlist selection at normalized primary path: %s", keyA);
  } else {
    std::string joined = (fs::path(releasePath) / "BDMV").string();
    std::string keyB = selectionKey(joined);
    logger_->Debugf("metadata: querying playlist selection for normalized BDMV path: %s", keyB);
    auto selB = repo_->GetPlaylistSelection(ctx, keyB);
    // A lookup error and an empty choice end alike: the step has nothing to do, and the log line
    // keeps the cause.
    if (!selB || selB->SelectedPlaylists.empty()) {
      std::string why = selB ? "" : selB.error().Message();
      logger_->Debugf("metadata: no playlist selection found, err=%s", redaction::RedactValue(why));
      return OkStatus();
    }
    selected = selB->SelectedPlaylists;
    bdmvDir = joined;
    logger_->Debugf("metadata: found playlist selection at normalized BDMV path: %s", keyB);
  }
  logger_->Debugf("metadata: found playlist selection playlists=%d path=%s", selected.size(), bdmvDir);

  // The stored choice holds names only; durations, clips and scores are read from the disc as it
  // is now.
  auto discovered = discoverPlaylists_(ctx, bdmvDir);
  if (!discovered) return Unexpected(Errorf("metadata: discover selected playlists: %w", discovered.error()));
  std::map<std::string, filesystem::PlaylistInfo> byName;
  // The key is the normal form, so a stored name finds its playlist even if the file on the disc
  // is written in another letter case.
  for (const auto& p : *discovered) byName[discparse::NormalizePlaylistName(p.File)] = p;
  // The list is built anew, so a record that passes through this step again does not collect its
  // playlists twice.
  meta.SelectedBDMVPlaylists.clear();
  for (const auto& s : selected) {
    std::string n = discparse::NormalizePlaylistName(s);
    auto it = byName.find(n);
    // One missing playlist fails the step, since going on would describe only part of what was
    // chosen.
    if (it == byName.end()) {
      return Unexpected(Errorf("metadata: discover selected playlists: %w",
                               Errorf("selected playlist %s was not found during discovery", n)));
    }
    api::PlaylistInfo info;
    info.File = it->second.File;
    info.Duration = it->second.Duration;
    for (const auto& item : it->second.Items) info.Items.push_back({item.File, item.Size});
    info.Score = it->second.Score;
    info.Edition = it->second.Edition;
    meta.SelectedBDMVPlaylists.push_back(std::move(info));
  }
  // These normal forms serve the summary cache and the report. The clips further down need the
  // real file names instead and get a list of their own.
  std::vector<std::string> names;
  for (const auto& p : meta.SelectedBDMVPlaylists) {
    std::string n = discparse::NormalizePlaylistName(p.File);
    if (!n.empty()) names.push_back(n);
  }
  // The screenshots are captured from the first playlist chosen: one that plays a clip holding
  // nothing is refused in the capture's words before the disc is scanned, as no capture could
  // read it.
  if (!meta.SelectedBDMVPlaylists.empty()) {
    if (auto why = services::screenshots::PlaylistCaptureRefusal(ctx, bdmvDir, meta.SelectedBDMVPlaylists.front().File))
      return Unexpected(Errorf("metadata: %s", *why));
  }

  // Without the bdinfo service only the report is skipped; the clips are still taken from the
  // playlists.
  if (!bdinfo_) {
    logger_->Debugf("metadata: bdinfo service is nil, skipping disc analysis");
  } else {
    auto tmpRoot = paths::Subdir(cfg_.MainSettings.DBPath, "tmp");
    if (!tmpRoot) return Unexpected(Errorf("metadata: resolve tmp root: %w", tmpRoot.error()));
    // The folder belongs to the release and serves both as the cache that is searched and as the
    // place where new reports are written.
    auto work = paths::ReleaseTempDir(*tmpRoot, releasePath, meta);
    if (!work) return Unexpected(Errorf("metadata: resolve bdinfo temp dir: %w", work.error()));
    logger_->Debugf("metadata: bdinfo temp dir: %s", work->Path);
    // The folder has to exist before the scan, which writes its report there.
    if (auto st = files::MkdirAll(work->Path, files::kPrivateDirMode); !st) {
      return Unexpected(Errorf("metadata: create bdinfo temp dir: %w", st.error()));
    }
    POMEX_ASSIGN_OR_RETURN(auto summary, resolveOrCreateBDMVSummaries(ctx, work->Path, bdmvDir, req, names));
    // The parser reads the quick summary from its file, so cached and fresh summaries take the
    // same way into the record.
    if (!strings::TrimSpace(summary.first).empty()) {
      logger_->Debugf("metadata: parsing canonical bdinfo output from %s", summary.first);
      auto parsed = bdinfo_->ParseOutput(summary.first);
      if (!parsed) return Unexpected(Errorf("metadata: bdinfo parse failed: %w", parsed.error()));
      meta.BDInfo = std::move(*parsed);
      logger_->Debugf("metadata: bdinfo data collected with %d fields",
                      meta.BDInfo.get() ? meta.BDInfo.get()->size() : size_t{0});
    }
    if (summary.second) logger_->Debugf("metadata: bdinfo scan completed for %d selected playlists", names.size());
  }

  // The files as discovery found them: on a case-sensitive file system the normal form of a
  // name (00800.MPLS) need not be the file's own name (00800.mpls).
  std::vector<std::string> files;
  for (const auto& p : meta.SelectedBDMVPlaylists) {
    if (!discparse::NormalizePlaylistName(p.File).empty()) files.push_back(p.File);
  }
  auto clips = extractM2TSFromPlaylist(bdmvDir, files);
  // Finding no clips is no failure: the record keeps the video path and file list it came with.
  if (!clips) {
    logger_->Debugf("metadata: failed to extract m2ts from playlist: %v", clips.error());
    return OkStatus();
  }
  // Both fields change together or not at all, so the main video is one of the files in the list.
  if (!clips->second.empty() && !clips->first.empty()) {
    meta.VideoPath = clips->second;
    meta.FileList = clips->first;
    logger_->Debugf("metadata: extracted m2ts files count=%d main=%s", meta.FileList.size(),
                    fs::path(clips->second).filename().string());
  }
  return OkStatus();
}

}  // namespace pomex::metadata
