/*
 * Turns the results of a disc scan into report text. RenderReport writes the disc lines, optional
 * notes and warnings, then a section for each chosen playlist, largest first; in summary-only mode
 * it returns just the quick summaries, and in forums-only mode it cuts the marked blocks out of
 * the finished text. The writers append to one string, so the order of calls is the order of the
 * report, and the column widths and blank lines are part of its format. Chapter figures come from
 * WriteChapters, which replays the video samples recorded during the scan.
 */
#include "bdinfo/report/report.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "bdinfo/bdrom/disc.h"
#include "bdinfo/stream/stream.h"
#include "bdinfo/util/format.h"

namespace pomex::bdinfo::report {

namespace {

constexpr std::string_view kVersion = "0.8.0.0";
constexpr std::string_view kStars = "********************";
// writePlaylist writes these two markers and ExtractForumsBlocks searches for them, so both must
// keep using the same constants.
constexpr std::string_view kBeginPaste = "<--- BEGIN FORUMS PASTE --->";
constexpr std::string_view kEndPaste = "<---- END FORUMS PASTE ---->";
constexpr std::string_view kHashes = "##########";

// Where the format's readers can learn about it; the line structure around them is fixed.
constexpr std::string_view kNotesOldName = "BDInfo format home page";
constexpr std::string_view kNotesOldAddress = "(no longer maintained)";
constexpr std::string_view kNotesNewName = "BDInfo format sources";
constexpr std::string_view kNotesNewAddress = "(see the program's documentation)";
constexpr std::string_view kNotesForumName = "Blu-ray audio and video specifications thread";
constexpr std::string_view kNotesForumAddress = "(see the program's documentation)";

// In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rates
// and average sizes across the report go through this, so another rounding would change printed
// digits.
int64_t roundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }
int64_t kbps(double bitsPerSecond) { return roundEven(bitsPerSecond / 1000.0); }
std::string grouped(uint64_t v) { return FormatNumber(static_cast<int64_t>(v)); }

// The prefix that the "(*) Indicates included stream hidden" line in writePlaylist explains.
std::string mark(const Stream& s) { return s.IsHidden ? "* " : ""; }

std::string audioLabel(const Stream& s) {
  // Null when the stream is not an AudioStream; the label then goes without channels, sample rate
  // and bit depth.
  const auto* a = dynamic_cast<const AudioStream*>(&s);
  std::string label = CodecAltNameForInfo(&s) + " " + (a ? a->ChannelDescription() : std::string());
  if (s.BitRate > 0) label += Sprintf(" %dKbps", kbps(double(s.BitRate)));
  // A rate of 48000 with 24 bits prints as " (48kHz/24-bit)". If either value is unknown, the
  // whole bracket is left out.
  if (a && a->SampleRate > 0 && a->BitDepth > 0) label += Sprintf(" (%dkHz/%d-bit)", a->SampleRate / 1000, a->BitDepth);
  return label;
}

// Picks the first later track in the main track's language, passing over the secondary audio types
// and two-channel AC3. With English DTS, French AC3, English stereo AC3 and English 5.1 AC3, the
// last is chosen. Without a match the column stays empty.
std::string secondaryAudioLabel(const PlaylistFile& p) {
  if (p.AudioStreams.empty()) return "";
  const Stream& main = *p.AudioStreams.front();
  for (size_t i = 1; i < p.AudioStreams.size(); ++i) {
    const Stream& s = *p.AudioStreams[i];
    if (s.LanguageCode() != main.LanguageCode()) continue;
    if (s.StreamType == kAC3PlusSecondaryAudio || s.StreamType == kDTSHDSecondaryAudio) continue;
    const auto* a = dynamic_cast<const AudioStream*>(&s);
    if (s.StreamType == kAC3Audio && a && a->ChannelCount == 2) continue;
    return audioLabel(s);
  }
  return "";
}

// BD+ is tested first, so a disc with both flags set reports BD+.
std::string protection(const Disc& d) { return d.IsBDPlus ? "BD+" : d.IsUHD ? "AACS2" : "AACS"; }

void writeDiscLines(std::string& out, const Disc& d) {
  if (!d.DiscTitle.empty()) out += Sprintf("%-16s%s\n", "Disc Title:", d.DiscTitle);
  out += Sprintf("%-16s%s\n", "Disc Label:", d.VolumeLabel);
  out += Sprintf("%-16s%s bytes\n", "Disc Size:", grouped(d.Size));
  out += Sprintf("%-16s%s\n", "Protection:", protection(d));
  std::vector<std::string> extras;
  if (d.IsUHD) extras.emplace_back("Ultra HD");
  if (d.IsBDJava) extras.emplace_back("BD-Java");
  if (d.Is50Hz) extras.emplace_back("50Hz Content");
  if (d.Is3D) extras.emplace_back("Blu-ray 3D");
  if (d.IsDBOX) extras.emplace_back("D-BOX Motion Code");
  if (d.IsPSP) extras.emplace_back("PSP Digital Copy");
  if (!extras.empty()) {
    std::string joined;
    for (const auto& e : extras) joined += (joined.empty() ? "" : ", ") + e;
    out += Sprintf("%-16s%s\n", "Extras:", joined);
  }
  out += Sprintf("%-16s%s\n\n\n", "BDInfo:", kVersion);
}

// The eight lines the quick summaries share.
void writeSummaryHead(std::string& out, const Disc& d, const PlaylistFile& p) {
  if (!d.DiscTitle.empty()) out += Sprintf("Disc Title: %s\n", d.DiscTitle);
  out += Sprintf("Disc Label: %s\n", d.VolumeLabel);
  out += Sprintf("Disc Size: %s bytes\n", grouped(d.Size));
  out += Sprintf("Protection: %s\n", protection(d));
  out += Sprintf("Playlist: %s\n", p.Name);
  out += Sprintf("Size: %s bytes\n", grouped(p.TotalSize()));
  out += Sprintf("Length: %s\n", FormatTime(p.TotalLength(), true));
  out += Sprintf("Total Bitrate: %s Mbps\n", FormatMbps(p.TotalBitRate()));
}

struct VideoTexts {
  std::string name, rate;
};
VideoTexts videoTexts(const Stream& s) {
  VideoTexts t{CodecNameForInfo(&s), Sprintf("%d", kbps(double(s.BitRate)))};
  // A stream of another angle shows its number after the codec name, and its active rate in
  // brackets after the overall one, as in "20000 (18000) kbps".
  if (s.AngleIndex > 0) {
    t.name = Sprintf("%s (%d)", t.name, s.AngleIndex);
    t.rate = Sprintf("%s (%d)", t.rate, kbps(double(s.ActiveBitRate)));
  }
  t.rate += " kbps";
  return t;
}
std::string subtitleRate(const Stream& s) { return Sprintf("%.3f kbps", double(s.BitRate) / 1000.0); }

// The summary lines of a playlist, in the order the tables make them.
std::string summaryLines(const PlaylistFile& p) {
  // Collected apart and joined at the end, so video comes before audio and audio before subtitles
  // whatever the order of SortedStreams. Within a kind that order is kept, and streams of other
  // kinds are left out.
  std::string video, audio, subs;
  for (const auto& sp : p.SortedStreams) {
    const Stream& s = *sp;
    if (s.IsVideoStream()) {
      const VideoTexts t = videoTexts(s);
      video += Sprintf("%sVideo: %s / %s / %s\n", mark(s), t.name, t.rate, s.Description());
    } else if (s.IsAudioStream()) {
      audio += Sprintf("%sAudio: %s / %s / %s\n", mark(s), s.LanguageName, CodecNameForInfo(&s), s.Description());
    } else if (s.IsGraphicsStream()) {
      subs += Sprintf("%sSubtitle: %s / %s\n", mark(s), s.LanguageName, subtitleRate(s));
    }
  }
  return video + audio + subs;
}

std::string clipDisplayName(const StreamClip& c) {
  std::string name = c.DisplayName();
  if (c.AngleIndex > 0) name = Sprintf("%s (%d)", name, c.AngleIndex);
  return name;
}

// The kind rank of the diagnostics' stream order.
int kindRank(const PlaylistFile& p, const Stream& fileStream) {
  // Being hidden is a property of the playlist's stream, not the file's, so it is looked up by
  // PID. A hidden video stream ranks behind everything else, even behind unknown kinds.
  auto it = p.Streams.find(fileStream.PID);
  if (it != p.Streams.end() && it->second && it->second->IsVideoStream() && it->second->IsHidden) return 5;
  if (fileStream.IsVideoStream()) return 0;
  if (fileStream.IsAudioStream()) return 1;
  if (fileStream.IsGraphicsStream()) return 2;
  if (fileStream.IsTextStream()) return 3;
  return 4;
}

void writeDiagnostics(std::string& out, const PlaylistFile& p) {
  constexpr std::string_view row = "%-16s%-16s%-16s%-16s%-24s%-24s%-24s%-16s%-16s\n";
  out += "\n\nSTREAM DIAGNOSTICS:\n\n\n";
  out += Sprintf(row, "File", "PID", "Type", "Codec", "Language", "Seconds", "Bitrate", "Bytes", "Packets");
  out += Sprintf(row, "----", "---", "----", "-----", "--------", "--------------", "--------------", "-------------",
                 "-----");
  std::vector<std::string> seen;
  for (const auto& cp : p.StreamClips) {
    const StreamClip& c = *cp;
    // A file used by several clips is listed once, under the first of them: clips 00001, 00002,
    // 00001 give two groups of rows.
    if (!c.File || std::find(seen.begin(), seen.end(), c.Name) != seen.end()) continue;
    seen.push_back(c.Name);
    const StreamFile& f = *c.File;
    // Keeps PIDs that have a stream in the file and an entry in the playlist. The at() lookups
    // below rely on this and would throw otherwise. The playlist's entry may still be null, which
    // is why ps is checked.
    auto usable = [&](uint16_t pid) {
      auto it = f.Streams.find(pid);
      return it != f.Streams.end() && it->second && p.Streams.contains(pid);
    };
    std::vector<uint16_t> pids;
    // The order recorded for the file wins. Only without one are the streams sorted, by kind and
    // then by PID.
    if (!f.StreamOrder.empty()) {
      for (uint16_t pid : f.StreamOrder) {
        if (usable(pid)) pids.push_back(pid);
      }
    } else {
      for (const auto& [pid, s] : f.Streams) {
        if (usable(pid)) pids.push_back(pid);
      }
      std::stable_sort(pids.begin(), pids.end(), [&](uint16_t a, uint16_t b) {
        const int ra = kindRank(p, *f.Streams.at(a)), rb = kindRank(p, *f.Streams.at(b));
        return ra != rb ? ra < rb : a < b;
      });
    }
    for (uint16_t pid : pids) {
      const Stream& s = *f.Streams.at(pid);
      const Stream* ps = p.Streams.at(pid).get();
      const std::string language =
          ps && !ps->LanguageCode().empty() ? Sprintf("%s (%s)", ps->LanguageCode(), ps->LanguageName) : "";
      // Without a length the seconds and the rate print as "0", which avoids a division by zero.
      // Otherwise 3000000 payload bytes over 10 seconds make 8 * 3000000 / 10 = 2400000 bits per
      // second, shown as 2400 kbps with its digits grouped.
      const bool timed = f.Length > 0;
      out += Sprintf(row, clipDisplayName(c), Sprintf("%d (0x%X)", pid, pid), Sprintf("0x%02X", s.StreamType),
                     CodecShortNameForInfo(&s), language, timed ? Sprintf("%.3f", f.Length) : "0",
                     timed ? grouped(uint64_t(kbps(8.0 * double(s.PayloadBytes) / f.Length))) : "0",
                     grouped(s.PayloadBytes), grouped(s.PacketCount));
    }
  }
}

void writePlaylist(std::string& out, const Disc& d, const PlaylistFile& p, const Settings& st) {
  const double length = p.TotalLength();
  // The main tracks are the first of their own lists, not of SortedStreams. Where there is none,
  // its columns in the overview table stay blank.
  const Stream* video = p.VideoStreams.empty() ? nullptr : p.VideoStreams.front().get();
  const Stream* audio = p.AudioStreams.empty() ? nullptr : p.AudioStreams.front().get();

  out += Sprintf("\n\n%s\nPLAYLIST: %s\n%s\n\n\n", kStars, p.Name, kStars);
  out += Sprintf("%s\n[code]\n", kBeginPaste);
  constexpr std::string_view table = "%-64s%-8s%-8s%-16s%-16s%-8s%-8s%-42s%s\n";
  out += Sprintf(table, "", "", "", "", "", "Total", "Video", "", "");
  out += Sprintf(table, "Title", "Codec", "Length", "Movie Size", "Disc Size", "Bitrate", "Bitrate", "Main Audio Track",
                 "Secondary Audio Track");
  out += Sprintf(table, "-----", "------", "-------", "--------------", "--------------", "-------", "-------",
                 "------------------", "---------------------");
  // A negative video rate is raised to 0 before the conversion to unsigned, which would otherwise
  // turn it into an enormous number.
  out += Sprintf(table, p.Name, video ? CodecAltNameForInfo(video) : "", FormatTime(length, false),
                 grouped(p.TotalSize()), grouped(d.Size), FormatMbps(p.TotalBitRate()),
                 video ? FormatMbps(uint64_t(std::max<int64_t>(video->BitRate, 0))) : "",
                 audio ? audioLabel(*audio) : "", secondaryAudioLabel(p));
  out += "[/code]\n\n\n[code]\n\n\n";
  // The group is labelled with the length in milliseconds, so 90.5 seconds gives 90500. The
  // matching end line further down depends on the same setting.
  if (st.GroupByTime) out += Sprintf("\n%sStart group %.0f%s\n", kHashes, length * 1000, kHashes);

  out += "DISC INFO:\n\n\n";
  writeDiscLines(out, d);

  out += "PLAYLIST REPORT:\n\n\n";
  out += Sprintf("%-24s%s\n", "Name:", p.Name);
  out += Sprintf("%-24s%s (h:m:s.ms)\n", "Length:", FormatTime(length, true));
  out += Sprintf("%-24s%s bytes\n", "Size:", grouped(p.TotalSize()));
  out += Sprintf("%-24s%s Mbps\n", "Total Bitrate:", FormatMbps(p.TotalBitRate()));
  if (p.HasHiddenTracks) out += "\r\n(*) Indicates included stream hidden by this playlist.\n";

  if (!p.VideoStreams.empty()) {
    constexpr std::string_view row = "%-24s%-20s%-16s\n";
    out += "\n\nVIDEO:\n\n\n";
    out += Sprintf(row, "Codec", "Bitrate", "Description");
    out += Sprintf(row, "-----", "-------", "-----------");
    // The list of a kind decides whether its table appears, while the rows come from
    // SortedStreams, so the tables share that order.
    for (const auto& sp : p.SortedStreams) {
      if (!sp->IsVideoStream()) continue;
      const VideoTexts t = videoTexts(*sp);
      out += Sprintf(row, mark(*sp) + t.name, t.rate, sp->Description());
    }
  }
  constexpr std::string_view row4 = "%-32s%-16s%-16s%-16s\n";
  auto tableHead = [&](std::string_view title) {
    out += Sprintf("\n\n%s:\n\n\n", title);
    out += Sprintf(row4, "Codec", "Language", "Bitrate", "Description");
    out += Sprintf(row4, "-----", "--------", "-------", "-----------");
  };
  if (!p.AudioStreams.empty()) {
    tableHead("AUDIO");
    for (const auto& sp : p.SortedStreams) {
      if (!sp->IsAudioStream()) continue;
      out += Sprintf(row4, mark(*sp) + CodecNameForInfo(sp.get()), sp->LanguageName,
                     Sprintf("%d kbps", kbps(double(sp->BitRate))), sp->Description());
    }
  }
  // Takes the kind test as a member pointer, so the subtitle and text tables share one set of row
  // code.
  auto subtitleRows = [&](bool (Stream::*kind)() const) {
    for (const auto& sp : p.SortedStreams) {
      if (!((*sp).*kind)()) continue;
      out +=
          Sprintf(row4, mark(*sp) + CodecNameForInfo(sp.get()), sp->LanguageName, subtitleRate(*sp), sp->Description());
    }
  };
  if (!p.GraphicsStreams.empty()) {
    tableHead("SUBTITLES");
    subtitleRows(&Stream::IsGraphicsStream);
  }
  if (!p.TextStreams.empty()) {
    tableHead("TEXT");
    subtitleRows(&Stream::IsTextStream);
  }

  constexpr std::string_view row5 = "%-16s%-16s%-16s%-16s%-16s\n";
  out += "\n\nFILES:\n\n\n";
  out += Sprintf(row5, "Name", "Time In", "Length", "Size", "Total Bitrate");
  out += Sprintf(row5, "----", "-------", "------", "----", "-------------");
  // Every clip gets a row here, repeated files and other angles included, unlike in the
  // diagnostics, which list a file once.
  for (const auto& cp : p.StreamClips) {
    const StreamClip& c = *cp;
    out += Sprintf(row5, clipDisplayName(c), FormatTime(c.RelativeTimeIn, true), FormatTime(c.Length, true),
                   grouped(c.PacketSize()), grouped(uint64_t(kbps(double(c.PacketBitRate())))));
  }
  if (st.GroupByTime) out += Sprintf("\n%sEnd group%s\n\n\n", kHashes, kHashes);

  out += "\n\nCHAPTERS:\n\n\n";
  const std::string dashes(14, '-');
  out += Sprintf("%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s\n", "Number", "Time In", "Length",
                 "Avg Video Rate", "Max 1-Sec Rate", "Max 1-Sec Time", "Max 5-Sec Rate", "Max 5-Sec Time",
                 "Max 10Sec Rate", "Max 10Sec Time", "Avg Frame Size", "Max Frame Size", "Max Frame Time");
  out += Sprintf("%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s\n", "------", "-------", "------",
                 dashes, dashes, dashes, dashes, dashes, dashes, dashes, dashes, dashes, dashes);
  // Adds only the rows, so the headings above appear even when the playlist has no chapters.
  WriteChapters(out, &p);

  if (st.GenerateStreamDiagnostics) writeDiagnostics(out, p);
  out += Sprintf("\n\n[/code]\n%s\n\n\n", kEndPaste);

  // Written after the end marker, so a forums-only report does not contain it.
  if (st.GenerateTextSummary) {
    out += "QUICK SUMMARY:\n\n\n";
    writeSummaryHead(out, d, p);
    out += summaryLines(p);
    out += "\n\n\n\n\n";
  }
}

// The sizes the lists are sorted by, largest first; equal sizes keep their order.
std::vector<const PlaylistFile*> byFileSize(std::vector<const PlaylistFile*> list) {
  // Nulls go first, since both the comparison and the callers' loops dereference the entries. The
  // list is taken by value, so the caller's order is untouched.
  std::erase(list, nullptr);
  std::stable_sort(list.begin(), list.end(),
                   [](const PlaylistFile* a, const PlaylistFile* b) { return a->FileSize() > b->FileSize(); });
  return list;
}

// A volume label as part of a file name: no folder steps, no separators, no control characters.
std::string safeLabel(std::string_view label) {
  std::string out;
  for (char ch : label) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7F) continue;
    out += ch;
  }
  // Runs after the separators are gone, because removing one can bring two dots together: "./."
  // turns into ".." and is then erased. Searching from the start again also catches longer runs,
  // so "...." vanishes and "..." leaves a single dot.
  for (size_t at; (at = out.find("..")) != std::string::npos;) out.erase(at, 2);
  return out;
}

}  // namespace

// Moves an index forward instead of shifting the items, so taking one is cheap. The storage is
// cleared once the last item is out, and an empty queue gives 0.
double FloatQueue::Dequeue() {
  if (head_ >= items_.size()) return 0;
  const double v = items_[head_++];
  if (head_ == items_.size()) {
    items_.clear();
    head_ = 0;
  }
  return v;
}

Disc DiscOf(const BDROM& rom) {
  // Filled by position, so this must follow the field order of Disc. The flags are all alike to
  // the compiler, and two swapped ones would go unnoticed.
  return {rom.DiscTitle, rom.VolumeLabel, rom.Size, rom.IsBDPlus, rom.IsUHD,
          rom.IsBDJava,  rom.Is50Hz,      rom.Is3D, rom.IsDBOX,   rom.IsPSP};
}

std::string FormatMbps(uint64_t bitsPerSecond) {
  if (bitsPerSecond == 0) return "0.00";
  // Rounds to hundredths of a megabit with ties to even before formatting: 12345678 becomes 1235
  // hundredths and prints as 12.35.
  return Sprintf("%.2f", double(roundEven(double(bitsPerSecond) / 10000.0)) / 100.0);
}

// Cuts off fractions of a millisecond instead of rounding, and shows a negative time as zero.
// 3725.5 seconds gives 1:02:05.500, or 01:02:05.500 with padded hours. Hours run on past 24.
std::string FormatTimeHmsms(bool padHours, double seconds) {
  const double t = seconds * 10000000.0;
  const int64_t ticks = t > 0 ? static_cast<int64_t>(t) : 0;
  const int64_t ms = ticks / 10000;
  const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
  return Sprintf(padHours ? "%02d:%02d:%02d.%03d" : "%d:%02d:%02d.%03d", h, m, s, f);
}

std::string ReportFileName(const Settings& settings, std::string_view volumeLabel) {
  std::string name = settings.ReportFileName;
  // Only the label is cleaned. The name from the settings is used as it stands and may contain
  // folders.
  const std::string label = safeLabel(volumeLabel);
  if (name.find("{0}") != std::string::npos) {
    // Steps over the text just inserted, so a label that itself contains "{0}" is not expanded
    // again and the loop ends.
    for (size_t at = 0; (at = name.find("{0}", at)) != std::string::npos; at += label.size()) {
      name.replace(at, 3, label);
    }
  }
  // Another numbered placeholder is left in place.
  if (name == "-") return name;
  bool hasExtension = false;
  // Looks backwards for a dot but stops at a separator, so a dot in a folder name does not count:
  // "out.d/report" becomes "out.d/report.txt", while "report.log" stays unchanged.
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '/' || name[i] == '\\') break;
    if (name[i] == '.') {
      hasExtension = true;
      break;
    }
  }
  if (!hasExtension) name += ".txt";
  return name;
}

// Returns a list of at most one playlist, so callers can use it in place of the full list.
std::vector<const PlaylistFile*> SelectMainPlaylist(const std::vector<const PlaylistFile*>& playlists,
                                                    const Settings& settings) {
  if (playlists.empty()) return playlists;
  std::vector<const PlaylistFile*> candidates;
  if (settings.FilterLoopingPlaylists || settings.FilterShortPlaylists) {
    for (const auto* p : playlists) {
      if (p && p->IsValid()) candidates.push_back(p);
    }
  }
  // If the filters leave nothing, all playlists compete again, so a disc whose playlists are all
  // filtered out still yields one.
  if (candidates.empty()) candidates = playlists;
  const PlaylistFile* best = nullptr;
  for (const auto* p : candidates) {
    if (!p) continue;
    if (!best) {
      best = p;
      continue;
    }
    // With BigPlaylistOnly the size decides and then the name. Otherwise length comes first, then
    // size, bit rate and name, each consulted only on a tie: of two playlists of equal length the
    // larger wins. The lower name as last resort keeps the choice independent of the input order.
    bool wins;
    if (settings.BigPlaylistOnly) {
      wins = p->TotalSize() != best->TotalSize() ? p->TotalSize() > best->TotalSize() : p->Name < best->Name;
    } else if (p->TotalLength() != best->TotalLength()) {
      wins = p->TotalLength() > best->TotalLength();
    } else if (p->TotalSize() != best->TotalSize()) {
      wins = p->TotalSize() > best->TotalSize();
    } else if (p->TotalBitRate() != best->TotalBitRate()) {
      wins = p->TotalBitRate() > best->TotalBitRate();
    } else {
      wins = p->Name < best->Name;
    }
    if (wins) best = p;
  }
  // Reached with no winner when the list held nothing but null entries.
  if (!best) return {};
  return {best};
}

std::string BuildSummaryOnly(const Disc& disc, const std::vector<const PlaylistFile*>& playlists,
                             const Settings& settings) {
  std::string out;
  // Without the text summary setting the result is empty, even in a summary-only report.
  if (!settings.GenerateTextSummary) return out;
  auto list = settings.MainPlaylistOnly ? SelectMainPlaylist(playlists, settings) : playlists;
  for (const PlaylistFile* p : byFileSize(std::move(list))) {
    if (settings.FilterLoopingPlaylists && !p->IsValid()) continue;
    out += "QUICK SUMMARY:\n\n";
    writeSummaryHead(out, disc, *p);
    out += summaryLines(*p);
  }
  return out;
}

std::string ExtractForumsBlocks(std::string_view text) {
  std::string out;
  bool found = false;
  size_t from = 0;
  while (true) {
    const size_t begin = text.find(kBeginPaste, from);
    if (begin == std::string_view::npos) break;
    const size_t end = text.find(kEndPaste, begin + kBeginPaste.size());
    // A block whose end marker is missing is not taken, and the search stops there.
    if (end == std::string_view::npos) break;
    if (!out.empty()) out += "\n\n";
    out.append(text.substr(begin, end + kEndPaste.size() - begin));
    found = true;
    from = end + kEndPaste.size();
  }
  // Text without a complete block comes back whole, so the forums-only setting does not produce an
  // empty report in that case.
  if (!found) return std::string(text);
  return out + "\n";
}

namespace {

// A sliding window over the samples. seconds and bits are the sums of what the two queues hold, so
// items must enter and leave both together. maxRate is the highest rate met so far and maxTime the
// playlist time at which that window began.
struct Window {
  double seconds = 0, bits = 0;
  FloatQueue intervals, bitQueue;
  double maxRate = 0, maxTime = 0;
};

// Made anew for each chapter, so no window and no maximum reaches across a chapter boundary.
struct ChapterStats {
  double bits = 0;
  uint64_t frames = 0;
  double maxFrame = 0, maxFrameTime = 0;
  Window windows[3];
};

// Matches ChapterStats::windows index by index, and the 1, 5 and 10 second columns in the table
// head of writePlaylist.
constexpr double kWindowSeconds[3] = {1, 5, 10};

std::string kbpsText(double bitsPerSecond) { return Sprintf("%s kbps", FormatNumber(kbps(bitsPerSecond))); }

}  // namespace

void WriteChapters(std::string& out, const PlaylistFile* playlist) {
  if (!playlist || playlist->Chapters.empty()) return;
  const PlaylistFile& p = *playlist;
  const uint16_t videoPID = p.VideoStreams.empty() ? 0 : p.VideoStreams.front()->PID;
  const double total = p.TotalLength();
  // The clip index, the sample index within that clip and the playlist time live outside the
  // chapter loop. Each chapter goes on where the one before stopped, so the samples are gone
  // through only once.
  size_t c = 0, s = 0;
  double pos = 0;
  for (size_t i = 0; i < p.Chapters.size(); ++i) {
    const double start = p.Chapters[i];
    // The last chapter runs to the end of the playlist.
    const double end = i + 1 < p.Chapters.size() ? p.Chapters[i + 1] : total;
    const double length = end - start;
    ChapterStats st;
    while (true) {
      const StreamClip* clip = c < p.StreamClips.size() ? p.StreamClips[c].get() : nullptr;
      const std::vector<StreamDiagnostics>* samples = nullptr;
      // Clips of other angles play in parallel with the main one, so counting their samples would
      // add to the same stretch of time twice. They keep samples null and are stepped over below.
      if (clip && clip->AngleIndex == 0 && clip->File) {
        auto it = clip->File->Diagnostics.find(videoPID);
        if (it != clip->File->Diagnostics.end()) samples = &it->second;
      }
      // The time is tested before a sample is read, so the sample that crosses the end still
      // belongs to this chapter: with an end at 60 and pos at 59.98, one at 60.02 is counted and
      // then the loop stops.
      while (samples && s < samples->size() && pos < end) {
        const StreamDiagnostics& d = (*samples)[s++];
        // Samples before the clip's in point are used up but not counted, as the playlist does not
        // play them.
        if (d.Marker < clip->TimeIn) continue;
        // Turns file time into playlist time: a marker at 605 in a clip that starts at 600 and
        // sits at 1200 in the playlist gives 1205.
        pos = d.Marker - clip->TimeIn + clip->RelativeTimeIn;
        const double b = double(d.Bytes) * 8, v = d.Interval;
        st.bits += b;
        // Only samples with a tag count as frames, but the bits of the others still enter the
        // totals and so the average frame size.
        if (!d.Tag.empty()) ++st.frames;
        // maxFrame is held in bytes and b in bits, hence the factor 8.
        if (b > 8 * st.maxFrame) {
          st.maxFrame = b / 8;
          st.maxFrameTime = pos;
        }
        for (int w = 0; w < 3; ++w) {
          Window& win = st.windows[w];
          win.seconds += v;
          win.bits += b;
          win.intervals.Enqueue(v);
          win.bitQueue.Enqueue(b);
          // The rate is taken while the window is just over its length, and then the oldest sample
          // leaves. With samples of 0.3 seconds the one-second window is measured at 1.2 seconds
          // and drops back to 0.9. Each new sample removes at most one old one.
          if (win.seconds > kWindowSeconds[w]) {
            const double rate = win.bits / win.seconds;
            // pos - win.seconds is where the window begins. Windows that begin at or before the
            // start of the playlist are not considered for the maximum.
            if (rate > win.maxRate && pos - win.seconds > 0) {
              win.maxRate = rate;
              win.maxTime = pos - win.seconds;
            }
            win.bits -= win.bitQueue.Dequeue();
            win.seconds -= win.intervals.Dequeue();
          }
        }
      }
      // A clip with no samples, or none left, gives way to the next one. Once the clips run out,
      // pos is set to the chapter's end, which guarantees that the loop finishes; chapters after
      // that point show zeros.
      if (!samples || s >= samples->size()) {
        if (c < p.StreamClips.size()) {
          ++c;
          s = 0;
        } else {
          pos = end;
        }
      }
      if (pos >= end) break;
    }
    // The averages fall back to 0 for a chapter without length or frames. The factor 0.125 turns
    // bits into bytes: 4000000 bits over 100 frames average 5000 bytes.
    const auto& w = st.windows;
    out += Sprintf(
        "%-16d%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s%-16s\n", int64_t(i + 1),
        FormatTimeHmsms(false, start), FormatTimeHmsms(false, length), kbpsText(length > 0 ? st.bits / length : 0),
        kbpsText(w[0].maxRate), FormatTimeHmsms(true, w[0].maxTime), kbpsText(w[1].maxRate),
        FormatTimeHmsms(true, w[1].maxTime), kbpsText(w[2].maxRate), FormatTimeHmsms(true, w[2].maxTime),
        Sprintf("%s bytes", FormatNumber(roundEven(st.frames > 0 ? st.bits / double(st.frames) * 0.125 : 0))),
        Sprintf("%s bytes", FormatNumber(roundEven(st.maxFrame))), FormatTimeHmsms(true, st.maxFrameTime));
  }
}

Rendered RenderReport(std::string_view reportPath, const Disc& disc, const std::vector<const PlaylistFile*>& playlists,
                      const Error& scanError, const std::map<std::string, Error>& fileErrors,
                      const Settings& settings) {
  Rendered r;
  // An explicit path is used unchanged; only an empty one is replaced by a name made from the
  // settings and the volume label. Nothing is written to disk here, as the caller receives the
  // path along with the text.
  r.Path = reportPath.empty() ? ReportFileName(settings, disc.VolumeLabel) : std::string(reportPath);
  // Returns before the disc lines, notes and warnings, so a summary-only report does not mention
  // scan errors.
  if (settings.SummaryOnly) {
    r.Text = BuildSummaryOnly(disc, playlists, settings);
    return r;
  }
  std::string& out = r.Text;
  writeDiscLines(out, disc);
  if (settings.IncludeVersionAndNotes) {
    out += Sprintf("%-16s%s\n\n\n", "Notes:", "");
    out += "BDINFO HOME:\n";
    out += Sprintf("  %s (old)\n    %s\n", kNotesOldName, kNotesOldAddress);
    out += Sprintf("  %s (new)\n   %s\n", kNotesNewName, kNotesNewAddress);
    out += "\nINCLUDES FORUMS REPORT FOR:\n";
    out += Sprintf("  %s\n    %s\n", kNotesForumName, kNotesForumAddress);
    out += "\n\n";
  }
  if (scanError) out += Sprintf("WARNING: Report is incomplete because: %s\n", scanError.Message());
  if (!fileErrors.empty()) {
    out += "WARNING: File errors were encountered during scan:\n";
    // The table is keyed by name, so the list comes out sorted and reports are reproducible.
    for (const auto& [name, err] : fileErrors) {
      // Entries without an actual error are passed over, though the heading above depends only on
      // the table not being empty.
      if (err) out += Sprintf("\n%s\t%s\n", name, err.Message());
    }
  }
  std::vector<const PlaylistFile*> list = playlists;
  // Either setting narrows the list to one playlist; BigPlaylistOnly also changes how
  // SelectMainPlaylist ranks them.
  if ((settings.MainPlaylistOnly || settings.BigPlaylistOnly) && !list.empty()) {
    list = SelectMainPlaylist(list, settings);
  }
  for (const PlaylistFile* p : byFileSize(std::move(list))) {
    // Applied after the selection, so a playlist that was chosen only because no valid one existed
    // is still left out here.
    if (settings.FilterLoopingPlaylists && !p->IsValid()) continue;
    writePlaylist(out, disc, *p, settings);
  }
  // Must come last, as it works on the finished text. The disc lines, notes and warnings stand
  // outside the markers and drop out, unless no complete block exists and the text is kept whole.
  if (settings.ForumsOnly) out = ExtractForumsBlocks(out);
  return r;
}

}  // namespace pomex::bdinfo::report
