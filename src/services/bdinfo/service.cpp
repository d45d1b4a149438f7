/*
 * Turns a playlist name or a whole disc into a report file: the public calls settle the playlist
 * and the path, and execute checks for cancellation, makes the folder, calls the replaceable
 * runner and writes the text it returned. Progress travels the other way, from the analyser's
 * events through the callback in DefaultRunner to the line reporter taken from the context and to
 * the metadata preview. An empty playlist name stands for the full disc throughout. execute writes
 * the file only after the runner has succeeded with text that is not blank.
 */
#include "services/bdinfo/service.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>

#include "api/progress.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "bdinfo/bdinfo.h"

namespace pomex::services::bdinfo {

namespace fs = std::filesystem;
namespace bd = pomex::bdinfo;

namespace {

constexpr mode_t kReportMode = 0600;
constexpr mode_t kFolderMode = 0755;
// 64 MiB, the limit ParseOutput sets when it reads a report back.
constexpr size_t kMaxReportBytes = size_t(64) << 20;

std::string trimSpace(std::string_view s) {
  const auto isSpace = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// The unsigned char parameter matters: toupper is undefined for the negative values a plain char
// can hold.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

// The label grows with what the event knows: "STREAM" without a total, "STREAM: 3/12" with one,
// and "STREAM: 3/12 (41.7%)" when 417 of 1000 bytes are read.
std::string detailedLine(const bd::ProgressEvent& e) {
  const std::string label = upper(e.Stage);
  if (e.Total < 1) return label;
  if (e.TotalBytes != 0) {
    return Sprintf("%s: %d/%d (%.1f%%)", label, e.Completed, e.Total,
                   double(e.ProcessedBytes) / double(e.TotalBytes) * 100);
  }
  return Sprintf("%s: %d/%d", label, e.Completed, e.Total);
}

// The phase a disc's stream read reports under in the metadata preview's progress.
constexpr std::string_view kDiscReadPhase = "disc-read";

}  // namespace

api::MetadataProgressUpdate DiscReadProgress(const bd::ProgressEvent& e) {
  // No path: the listener names the release, whose disc folder this may be only a part of.
  api::MetadataProgressUpdate u;
  u.Phase = std::string(kDiscReadPhase);
  u.Status = std::string(api::kProgressRunning);
  u.Level = "info";
  u.Completed = e.Completed;
  u.Total = e.Total;
  u.BytesRead = int64_t(e.ProcessedBytes);
  u.BytesTotal = int64_t(e.TotalBytes);
  u.Message = Sprintf("Reading the disc: %d of %d files", int64_t(e.Completed), int64_t(e.Total));
  // Without a byte total there is nothing to divide by, and the message ends at the file count.
  if (e.TotalBytes != 0) {
    u.Message += Sprintf(" (%.0f%%)", double(e.ProcessedBytes) / double(e.TotalBytes) * 100);
  }
  return u;
}

// Reduces a path or a bare name to the upper-case file name: " BDMV\PLAYLIST\00800.mpls " and
// "00800" both become "00800.MPLS". An empty selector becomes ".MPLS", not an empty string, so it
// can't turn into a request for the full disc.
std::string NormalizePlaylistSelector(std::string_view selector) {
  std::string s = trimSpace(selector);
  // Done before the search for the last slash, so that one search covers both kinds of separator.
  std::replace(s.begin(), s.end(), '\\', '/');
  if (const size_t slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
  s = upper(trimSpace(s));
  if (s.size() < 5 || !s.ends_with(".MPLS")) s += ".MPLS";
  return s;
}

// Stages not named here give an empty string, which the callback in DefaultRunner doesn't pass on.
std::string ProgressLine(const bd::ProgressEvent& e) {
  if (e.Stage == "starting" || e.Stage == "scanning") {
    if (trimSpace(e.Path).empty()) return "";
    return "Scanning: " + e.Path;
  }
  if (e.Stage == "discovered") {
    return Sprintf("Found %d playlists, %d clip infos, %d streams", e.Playlists, e.ClipInfos, e.Streams);
  }
  if (e.Stage == "scan_complete") return "Scan phase complete";
  if (e.Stage == "rendering_report") return "Rendering report";
  if (e.Stage == "done") {
    if (e.Elapsed.count() <= 0) return "Scan complete";
    // Rounded so that the text stops at milliseconds: 83456.3 ms is shown as 1m23.456s.
    const auto ms = std::chrono::round<std::chrono::milliseconds>(e.Elapsed);
    return "Scan complete in " + DurationString(ms);
  }
  if (e.Stage == "clipinfo" || e.Stage == "playlist" || e.Stage == "stream") return detailedLine(e);
  return "";
}

Result<bd::RunResult> DefaultRunner(const Context& ctx, const RunRequest& req) {
  bd::Settings st = bd::DefaultSettings(fs::path(req.ReportPath).parent_path().string());
  st.GenerateStreamDiagnostics = false;
  st.ExtendedStreamDiagnostics = true;
  st.GenerateTextSummary = true;
  st.PlaylistOnly = req.PlaylistName;
  st.SummaryOnly = req.SummaryOnly;
  bd::Options opt{req.BDMVPath, req.ReportPath, st, nullptr};
  // The stream read is the long part of a scan: a metadata preview that listens sees it move
  // in files and bytes, whoever else listens to the lines.
  // The analyser reports every few MiB; the preview hears of each whole percent and each file.
  auto lastRead = std::make_shared<std::pair<int64_t, int64_t>>(-1, -1);
  // The context is captured by reference, so the callback must not be called after this function
  // has returned. lastRead is a shared pointer because copies of a std::function copy its
  // captures, and all copies have to compare against the same last values.
  opt.OnProgress = [&ctx, reporter = req.Reporter, lastRead](const bd::ProgressEvent& e) {
    if (reporter) {
      if (std::string line = ProgressLine(e); !line.empty()) reporter(line);
    }
    if (e.Stage != "stream" || e.Total <= 0) return;
    // Multiplied before dividing, since whole-number division the other way round would give 0
    // until the end.
    const int64_t percent = e.TotalBytes == 0 ? 0 : int64_t(e.ProcessedBytes * 100 / e.TotalBytes);
    // The starting pair of -1 and -1 equals no real reading, so the first stream event gets
    // through. After that an event passes when the file count or the whole percent differs from
    // the last one sent.
    if (std::pair<int64_t, int64_t>{e.Completed, percent} == *lastRead) return;
    *lastRead = {e.Completed, percent};
    api::EmitMetadataProgress(ctx, DiscReadProgress(e));
  };
  return bd::Run(ctx, opt);
}

// Returns a reference, so assigning to the result swaps the runner for the whole process until it
// is assigned again.
Runner& CurrentRunner() {
  static Runner runner = DefaultRunner;
  return runner;
}

Service::Service(std::shared_ptr<api::Logger> logger) : logger_(std::move(logger)) {}

std::shared_ptr<Service> New(std::shared_ptr<api::Logger> logger) {
  return std::make_shared<Service>(std::move(logger));
}

Result<std::string> Service::ExecuteForPlaylist(const Context& ctx, const std::string& bdmvPath,
                                                const std::string& playlist, const std::string& reportPath,
                                                bool summaryOnly) const {
  POMEX_ASSIGN_OR_RETURN(ScanResult r,
                         execute(ctx, bdmvPath, NormalizePlaylistSelector(playlist), reportPath, summaryOnly));
  return r.ReportPath;
}

Result<ScanResult> Service::ExecuteFullScan(const Context& ctx, const std::string& bdmvPath,
                                            const std::string& outputDir) const {
  return execute(ctx, bdmvPath, "", (fs::path(outputDir) / "BD_FULL.txt").string(), false);
}

Result<ScanResult> Service::execute(const Context& ctx, const std::string& bdmvPath, const std::string& playlist,
                                    const std::string& reportPath, bool summaryOnly) const {
  // Checked before the folder is made, so a call that is already cancelled leaves nothing on disk.
  if (ctx.Done()) return Unexpected(Errorf("bdinfo: scan canceled: %w", ctx.Err()));
  const ProgressReporter reporter = progressReporterFromContext(ctx);
  const std::string outDir = fs::path(reportPath).parent_path().string();
  // A bare file name has no parent path, and then there is no folder to make.
  if (!outDir.empty()) {
    if (Status st = files::MkdirAll(outDir, kFolderMode); !st) {
      return Unexpected(Errorf("bdinfo: create output dir: %w", st.error()));
    }
  }
  logger_->Debugf("bdinfo: bdmvPath=%s, playlistFile=%s, outputDir=%s", bdmvPath, playlist, outDir);
  if (!playlist.empty()) {
    logger_->Debugf("bdinfo: normalized playlist name: %s", playlist);
    logger_->Debugf("bdinfo: running in-process for playlist %s", playlist);
  } else {
    logger_->Debugf("bdinfo: running in-process full-disc scan");
  }
  auto run = CurrentRunner()(ctx, RunRequest{bdmvPath, playlist, reportPath, reporter, summaryOnly});
  if (!run) {
    logger_->Debugf("bdinfo: in-process execution failed: %v", run.error());
    return Unexpected(Errorf("bdinfo: execution failed: %w", run.error()));
  }
  // The runner may name a path of its own; when it leaves that blank, the requested one is used.
  const std::string path = trimSpace(run->ReportPath).empty() ? reportPath : run->ReportPath;
  // Comes before the write, so an empty result is an error and a report already at that path stays
  // as it was.
  if (trimSpace(run->ReportText).empty()) return Unexpected(Errorf("bdinfo: empty report content"));
  // Through a temporary file, so that a crash never leaves a truncated report to be reused.
  if (Status st = files::WriteFileAtomic(path, run->ReportText, kReportMode); !st) {
    return Unexpected(Errorf("bdinfo: write output: %w", st.error()));
  }
  if (!playlist.empty()) {
    logger_->Debugf("bdinfo: successfully completed for playlist %s", playlist);
  } else {
    logger_->Debugf("bdinfo: successfully completed full-disc scan");
  }
  // The overload with an error code doesn't throw, and the code tells a failed check apart from a
  // file that isn't there.
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    return Unexpected(
        Errorf("bdinfo: output not found: %w", ec ? Errorf("%s", ec.message()) : Errorf("%s: no such file", path)));
  }
  logger_->Debugf("bdinfo: output file found at %s", path);
  return ScanResult{path, std::move(run->ReportText)};
}

// Looks up the first occurrence of each label and takes the trimmed text after it. A label that is
// missing, or whose end isn't found, adds no key, so callers must test for a key before using it.
Result<std::map<std::string, std::string>> Service::ParseOutput(const std::string& reportPath) const {
  auto read = files::ReadFile(reportPath, kMaxReportBytes);
  if (!read) return Unexpected(Errorf("bdinfo: read output: %w", read.error()));
  const std::string& text = *read;
  static const std::pair<std::string_view, std::string_view> kLabels[] = {{"Disc Title:", "title"},
                                                                          {"Disc Label:", "label"},
                                                                          {"Disc Size:", "size"},
                                                                          {"Length:", "length"},
                                                                          {"QUICK SUMMARY:", "summary"}};
  std::map<std::string, std::string> out;
  for (const auto& [label, key] : kLabels) {
    const size_t at = text.find(label);
    if (at == std::string::npos) continue;
    const size_t from = at + label.size();
    // The summary spans several lines and runs up to a row of asterisks; the other values end with
    // their line.
    const size_t end = key == "summary" ? text.find("********************", from) : text.find('\n', from);
    if (end == std::string::npos) continue;
    out[std::string(key)] = trimSpace(std::string_view(text).substr(from, end - from));
  }
  logger_->Debugf("bdinfo: parsed output with %d fields", out.size());
  return out;
}

}  // namespace pomex::services::bdinfo
