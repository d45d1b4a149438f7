// The BDInfo-format text report of a scanned disc: the disc header, then per playlist a forum
// paste block (summary table, disc and playlist details, stream, file and chapter tables, stream
// diagnostics) and a quick summary; plus the summary-only and forum-only variants. Tracker
// descriptions and the report reader depend on the exact layout, so every byte is fixed here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bdinfo/bdrom/records.h"
#include "bdinfo/settings/settings.h"

namespace pomex::bdinfo {
class BDROM;
}

namespace pomex::bdinfo::report {

// What the report prints of the disc itself.
struct Disc {
  std::string DiscTitle;
  std::string VolumeLabel;
  uint64_t Size = 0;
  bool IsBDPlus = false, IsUHD = false, IsBDJava = false, Is50Hz = false, Is3D = false, IsDBOX = false, IsPSP = false;
};
Disc DiscOf(const BDROM& rom);

struct Rendered {
  std::string Path;
  std::string Text;
};

// Never fails. reportPath empty: the name made from settings.ReportFileName.
Rendered RenderReport(std::string_view reportPath, const Disc& disc, const std::vector<const PlaylistFile*>& playlists,
                      const Error& scanError, const std::map<std::string, Error>& fileErrors, const Settings& settings);

// The report's file name from ReportFileName and the volume label (made safe as a file name).
std::string ReportFileName(const Settings& settings, std::string_view volumeLabel);

// The disc's main playlist as a one-element list; an empty list unchanged.
std::vector<const PlaylistFile*> SelectMainPlaylist(const std::vector<const PlaylistFile*>& playlists,
                                                    const Settings& settings);
std::string BuildSummaryOnly(const Disc& disc, const std::vector<const PlaylistFile*>& playlists,
                             const Settings& settings);
// The report cut down to its forum paste blocks; unchanged when it has none.
std::string ExtractForumsBlocks(std::string_view text);
void WriteChapters(std::string& out, const PlaylistFile* playlist);

std::string FormatMbps(uint64_t bitsPerSecond);
std::string FormatTimeHmsms(bool padHours, double seconds);

// First in, first out; Dequeue of an empty queue gives 0.
class FloatQueue {
 public:
  void Enqueue(double v) { items_.push_back(v); }
  double Dequeue();
  size_t Size() const { return items_.size() - head_; }

 private:
  std::vector<double> items_;
  size_t head_ = 0;
};

}  // namespace pomex::bdinfo::report
