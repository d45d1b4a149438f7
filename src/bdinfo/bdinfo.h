// The Blu-ray analyser in one call: open a disc folder or image, optionally narrow it to one
// playlist, scan it with progress and render the BDInfo-format report. Writes no file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "bdinfo/settings/settings.h"

namespace pomex::bdinfo {

// The public settings are the disc model's own record (same fields, same meaning), so nothing
// is lost between the two; DefaultSettings gives the defaults of every report.

using Stage = std::string;

struct ProgressEvent {
  bdinfo::Stage Stage;
  std::string Path;
  int Playlists = 0, ClipInfos = 0, Streams = 0;  // "discovered"
  int Completed = 0, Total = 0;                   // scan stages
  uint64_t TotalBytes = 0, ProcessedBytes = 0;
  std::chrono::nanoseconds Elapsed{0};  // "scan_complete" and "done"
  std::chrono::system_clock::time_point OccurredAt;
};
using ProgressFunc = std::function<void(const ProgressEvent&)>;

struct Options {
  std::string Path;
  std::string ReportPath;  // empty: named from Settings.ReportFileName
  bdinfo::Settings Settings;
  ProgressFunc OnProgress;
};

struct PlaylistInfo {
  std::string Name;
  double LengthSeconds = 0;
  uint64_t SizeBytes = 0;
  uint64_t TotalBitrateBps = 0;
  bool HasHiddenTracks = false;
  bool IsValid = false;
};

struct DiscInfo {
  std::string Path, DiscTitle, VolumeLabel;
  uint64_t Size = 0;
  bool IsBDPlus = false, IsBDJava = false, IsDBOX = false, IsPSP = false, Is3D = false, Is50Hz = false, IsUHD = false;
};

struct ScanInfo {
  std::string ScanError;
  std::map<std::string, std::string> FileErrors;
};

struct RunResult {
  DiscInfo Disc;
  std::vector<PlaylistInfo> Playlists;
  ScanInfo Scan;
  std::string ReportText;
  std::string ReportPath;
};

// The whole analysis. A cancelled context is answered with its own error, checked before the
// start, after discovery and after the scan (the scan itself stops at its next step).
Result<RunResult> Run(const Context& ctx, const Options& options);

}  // namespace pomex::bdinfo
