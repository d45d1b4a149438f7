/*
 * Turns the program chains of a title set's information tables into titles with durations and
 * chapter times, start delays, stream numbers and menu streams. parseDVDPrograms reads the titles
 * through parseDVDProgramEntries, dvdPGCTimeline orders the chains by sector, and
 * buildDVDMenuStreams joins the two results. Tables may be cut short, so reads are checked against
 * the byte counts held in PartialChain, and what lies before the cut is still used. Chain, program
 * and cell numbers in the tables start at 1, while the vectors here start at 0.
 */
#include "darodirar/analyser/container/dvd/dvd_programs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "base/format.h"
#include "darodirar/analyser/container/dvd/dvd_declared.h"
#include "darodirar/analyser/container/dvd/dvd_declared_streams.h"
#include "darodirar/analyser/container/dvd/dvd_values.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

namespace ifo = dvdvideo::ifo;
namespace pgc = dvdvideo::ifo::pgc;

// Ticks per second of the playback times, so 90 ticks make a millisecond.
constexpr int64_t kDVDClock = 90000;
constexpr int64_t kPGCTimingBytes = int64_t(pgc::kCellPlayback) + 2;  // through the cell playback table offset
constexpr int64_t kPGCControlBytes = int64_t(pgc::kNext);             // through the sub-picture controls
constexpr int64_t kCellEntryBytes = pgc::kCellBytes;

// For n = 3 gives "0 / 1 / 2", or "0 / 0 / 0" with zeros; an n of 0 or less gives an empty string.
std::string joinNumbers(int n, bool zeros) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += " / ";
    out += std::to_string(zeros ? 0 : i);
  }
  return out;
}

}  // namespace

int64_t dvdTimeToTicks(dvdBytes time) { return ifo::NominalTicks(time); }

// Reads one title from the chain its first part names. The result fills in stages, so an early
// return hands back what was found until then, such as a duration without chapters.
dvdProgramEntries parseDVDProgramEntries(const ifo::TitleTables& tables, const std::vector<ifo::PartOfTitle>& parts) {
  dvdProgramEntries out;
  if (parts.empty()) return out;
  const int chain = parts.front().Chain;
  if (chain < 1 || chain > tables.Chains()) return out;
  const ifo::PartialChain c = tables.Chain(chain);
  // The top bit of EntryID marks an entry chain; others give no title. The byte count ensures that
  // the playback time and the cell table offset were in the file.
  if ((c.Chain.EntryID & 0x80) == 0 || c.HeaderBytes < kPGCTimingBytes) return out;
  if (const int64_t ticks = c.Chain.PlaybackTime.NominalTicks(); ticks > 0) {
    // Whole-number division drops the part of a millisecond: 5,400,045 ticks is 60000.5 ms and
    // gives 60.000 s. Fewer than 90 ticks give 0, and the title then counts as untimed.
    out.duration = double(ticks * 1000 / kDVDClock) / 1000;
  }
  out.timed = out.duration > 0;
  const int programs = c.Chain.Programs;
  const std::vector<uint8_t>& map = c.Chain.ProgramMap();
  const std::vector<ifo::CellPlayback>& cells = c.Chain.CellPlayback();
  // Without programs, cells or a complete program map there is nothing to place chapters with, but
  // the duration already set is returned.
  if (programs == 0 || c.Chain.Cells == 0 || int64_t(map.size()) < programs || c.CellPlaybackAt > tables.Size()) {
    return out;
  }
  const int g = parts.front().Program;
  if (g >= 1 && g <= programs) {
    // The map turns a program number into the number of its first cell, with 0 for none.
    const int e = map[size_t(g - 1)];
    // The first sector lies before the last 12 bytes of a cell entry, so an entry cut within those
    // still serves.
    if (e > 0 && e <= int(cells.size()) && c.CellPlaybackBytes >= int64_t(e) * kCellEntryBytes - 12) {
      out.firstSector = cells[size_t(e - 1)].FirstSector;
    }
  }
  // The start of each cell: the sum of the cells' times before it, for the cells in the file.
  std::vector<int64_t> starts{0};
  // A cell's time ends 8 bytes into its entry, so that much of entry i is enough. Cells of 900,000
  // and 450,000 ticks give starts of 0, 900,000 and 1,350,000.
  for (size_t i = 0; i < cells.size() && c.CellPlaybackBytes >= int64_t(i) * kCellEntryBytes + 8; ++i) {
    starts.push_back(starts.back() + cells[i].PlaybackTime.NominalTicks());
  }
  for (const ifo::PartOfTitle& part : parts) {
    const int program = part.Program;
    // Chapter times count from the start of this chain, so parts that lie in another chain cannot
    // be placed and are left out.
    if (part.Chain != chain || program == 0 || program > programs) continue;
    const int cell = map[size_t(program - 1)];
    // A start depends on the earlier cells alone, so a cell whose own time is cut off can still
    // begin a chapter.
    if (cell == 0 || int64_t(starts.size()) - 1 < cell - 1) continue;
    const int64_t start = starts[size_t(cell - 1)];
    // Rounds to the nearest millisecond, where the duration above is cut: 6006 ticks is 66.73 ms
    // and gives 67.
    out.chapters.push_back(start > 0 ? (start * 1000 + kDVDClock / 2) / kDVDClock : 0);
  }
  return out;
}

// Collects the titles that have a duration, then keeps those at least half as long as the longest.
// This takes two passes because the longest is known only after the first.
dvdPrograms parseDVDPrograms(const ifo::TitleTables& tables) {
  dvdPrograms out;
  if (tables.ChainTable() <= 0) return out;
  std::vector<dvdProgram> found;
  double longest = 0;
  for (const std::vector<ifo::PartOfTitle>& parts : tables.TitleChainParts()) {
    dvdProgramEntries e = parseDVDProgramEntries(tables, parts);
    if (e.duration <= 0) continue;
    longest = std::max(longest, e.duration);
    found.push_back(dvdProgram{e.duration, std::move(e.chapters), e.firstSector});
  }
  int64_t totalMs = 0;
  for (dvdProgram& title : found) {
    // With a longest title of 3600 s, one of 1800 s stays and one of 1799 s goes.
    if (longest > 2 * title.duration) continue;
    // Summed in whole milliseconds so that fractions of a second do not build up an error over
    // many titles.
    totalMs += roundHalfAway(title.duration * 1000);
    out.titles.push_back(std::move(title));
  }
  out.total = double(totalMs) / 1000;
  return out;
}

// Lists the timed chains in the order of their first sector, not of their number. pos keeps the
// zero-based chain number.
std::vector<dvdPGCTimelineEntry> dvdPGCTimeline(const ifo::TitleTables& tables) {
  std::map<uint32_t, dvdPGCTimelineEntry> bySector;
  for (int k = 0; k < tables.DeclaredChains(); ++k) {
    const ifo::PartialChain c = tables.Chain(k + 1);
    if (c.HeaderBytes < kPGCTimingBytes) continue;
    const int64_t ticks = c.Chain.PlaybackTime.NominalTicks();
    const int cells = c.Chain.Cells;
    // Asks for the complete cell table, since the last cell is read below; a count of 0 must be
    // refused before front and back are used.
    if (ticks == 0 || cells == 0 || c.CellPlaybackBytes < int64_t(cells) * kCellEntryBytes) continue;
    if (c.Chain.CellPlayback().back().LastSector == 0) continue;
    // Chains that begin at the same sector share one entry, and the later chain replaces the
    // earlier, so that stretch is timed once.
    bySector[c.Chain.CellPlayback().front().FirstSector] = dvdPGCTimelineEntry{k, ticks};
  }
  std::vector<dvdPGCTimelineEntry> out;
  out.reserve(bySector.size());
  for (const auto& [sector, entry] : bySector) out.push_back(entry);
  return out;
}

// Gives the start of each timeline entry as the sum of the durations before it, stored at index
// pos. Titles that no entry points to keep 0.
std::vector<double> dvdProgramStartDelays(const std::vector<dvdPGCTimelineEntry>& timeline,
                                          const std::vector<dvdProgram>& titles) {
  std::vector<double> delays(titles.size(), 0);
  int64_t sum = 0;
  for (const dvdPGCTimelineEntry& e : timeline) {
    // Ticks over 90 are milliseconds: after an entry of 900,000 ticks the next starts at 10.000 s.
    // An entry beyond the titles stores nothing, but its duration still moves the later ones on.
    if (e.pos >= 0 && size_t(e.pos) < delays.size())
      delays[size_t(e.pos)] = double(roundHalfAway(double(sum) / 90)) / 1000;
    sum += e.duration;
  }
  return delays;
}

dvdMenuLists dvdMenuListsForAspect(const std::string& aspect, int audioCount, int subCount) {
  dvdMenuLists l;
  l.audio = dvdIndexList(audioCount);
  const bool wide = aspect == "16:9";
  l.subs43 = wide ? dvdZeroList(subCount) : dvdIndexList(subCount);
  l.subsWide = wide ? dvdIndexList(subCount) : dvdZeroList(subCount);
  l.subsLetterbox = l.subsWide;
  l.subsPanScan = dvdZeroList(subCount);
  return l;
}

// Numbers the declared streams from the controls of the first title's chain and builds the menu
// lists from the same words.
dvdStreamControls applyDVDPGCStreamControls(const ifo::TitleTables& tables, std::vector<dvdAudioAttrs> audio,
                                            const dvdVideoAttrs& video, std::vector<dvdSubpicAttrs> subs) {
  dvdStreamControls out;
  // The streams the first title's chain enables.
  const int chain = tables.FirstPartChain();
  const ifo::PartialChain c = chain >= 1 && chain <= tables.Chains() ? tables.Chain(chain) : ifo::PartialChain{};
  // Controls not wholly in the file are not used in part: the streams go back with the numbers
  // they came with, and read is not set.
  if (c.HeaderBytes < kPGCControlBytes) {
    out.lists = dvdMenuListsForAspect(video.aspect, int(audio.size()), int(subs.size()));
    out.audio = std::move(audio);
    out.subs = std::move(subs);
    return out;
  }
  std::vector<int> audioList, s43, sWide, sLetter, sPan;
  for (size_t j = 0; j < audio.size(); ++j) {
    // -1 stands for a stream the chain does not enable, including those past the control table.
    audio[j].StreamID = -1;
    if (j >= size_t(ifo::header::kAudioStreams)) continue;
    const uint16_t w = c.Chain.AudioControl[j];
    if ((w & 0x8000) == 0) continue;
    // Bit 15 enables the stream and bits 8 to 10 hold its number, so 0x8100 gives 1.
    audio[j].StreamID = (w >> 8) & 7;
    audioList.push_back(audio[j].StreamID);
  }
  // With at most four tracks, an AC-3 track that was not enabled takes its position as its number.
  // audioList is already complete, so the menu list does not name it.
  if (audio.size() <= 4) {
    for (size_t j = 0; j < audio.size(); ++j) {
      if (audio[j].StreamID == -1 && audio[j].Format == "AC-3") audio[j].StreamID = int(j);
    }
  }
  for (size_t o = 0; o < subs.size(); ++o) {
    subs[o].StreamID = -1;
    if (o >= size_t(ifo::header::kSubpicStreams)) continue;
    const uint32_t w = c.Chain.SubpictureControl[o];
    if ((w & 0x80000000) == 0) continue;
    // One byte for each display mode, with the enable bit masked off the first: 0x80010203 gives 0
    // for 4:3, 1 for wide, 2 for letterbox and 3 for pan and scan.
    s43.push_back(int(w >> 24) & 0x7F);
    sWide.push_back(int(w >> 16) & 0x7F);
    sLetter.push_back(int(w >> 8) & 0x7F);
    sPan.push_back(int(w) & 0x7F);
    subs[o].StreamID = video.aspect == "16:9" ? sWide.back() : 0;
  }
  out.lists = dvdMenuLists{dvdJoinIndexes(audioList), dvdJoinIndexes(s43), dvdJoinIndexes(sWide),
                           dvdJoinIndexes(sLetter), dvdJoinIndexes(sPan)};
  out.audio = std::move(audio);
  out.subs = std::move(subs);
  out.read = true;
  return out;
}

std::string dvdIndexList(int n) { return joinNumbers(n, false); }
std::string dvdZeroList(int n) { return joinNumbers(n, true); }

// No values give an empty string, which dvdMenuExtraNode then leaves out.
std::string dvdJoinIndexes(const std::vector<int>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += " / ";
    out += std::to_string(values[i]);
  }
  return out;
}

// 3,723,045 ms gives 01:02:03.045. Negative times count as 0, and hours above 99 simply take more
// digits.
std::string formatDVDChapterTimeMs(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  const int64_t h = ms / 3600000, rest = ms % 3600000;
  return Sprintf("%02d:%02d:%02d.%03d", h, rest / 60000, (rest % 60000) / 1000, rest % 1000);
}

std::string formatDVDFrameRate(double fps) {
  if (!(fps > 0)) return "";
  // Rates strictly between 29 and 30 are written as the ratio 29970/1000, whatever their exact
  // value.
  if (fps > 29 && fps < 30) return formatFrameRateRatio(29970, 1000);
  return formatFrameRateWithRatio(fps);
}

std::string dvdMillisecondsText(double seconds) {
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 1.5 s gives "1500" with no trailing zeros.
  auto r = std::to_chars(buf, buf + sizeof buf, seconds * 1000, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Chapters come first, then the lists that are not empty. A chapter at 330,000 ms gets the key
// "_00_05_30_000", and chapters at the same time get the same key.
structuredNode dvdMenuExtraNode(const std::vector<int64_t>& chapters, const dvdMenuLists& lists) {
  std::vector<jsonKV> kvs;
  for (size_t i = 0; i < chapters.size(); ++i) {
    std::string name = "_" + formatDVDChapterTimeMs(chapters[i]);
    std::replace(name.begin(), name.end(), ':', '_');
    std::replace(name.begin(), name.end(), '.', '_');
    kvs.push_back({name, Sprintf("Chapter %d", i + 1), false});
  }
  const std::pair<const char*, const std::string*> named[] = {{"List_Audio", &lists.audio},
                                                              {"List_Subtitles_4_3", &lists.subs43},
                                                              {"List_Subtitles_Wide", &lists.subsWide},
                                                              {"List_Subtitles_Letterbox", &lists.subsLetterbox},
                                                              {"List_Subtitles_PanScan", &lists.subsPanScan}};
  for (const auto& [key, value] : named)
    if (!value->empty()) kvs.push_back({key, *value, false});
  return structuredObjectFromKVs(kvs);
}

// Makes one menu stream for each title that has chapters and a duration, once as display fields
// and once as plain values.
std::vector<Stream> buildDVDMenuStreams(const std::vector<dvdPGCTimelineEntry>& timeline,
                                        const std::vector<dvdProgram>& titles, const std::string& standard,
                                        const dvdMenuLists& lists, int audioCount, int subCount,
                                        const std::string& source) {
  std::vector<Stream> out;
  // Delays are matched to titles by index, so the loop skips a title without chapters instead of
  // removing it first.
  const std::vector<double> delays = dvdProgramStartDelays(timeline, titles);
  const bool ntsc = standard == "NTSC";
  // Whole frame rates: a 60 s title has 1800 frames in NTSC and 1500 otherwise. Any standard but
  // "NTSC", an empty one included, counts as 25.
  const double fps = ntsc ? 30 : 25;
  for (size_t i = 0; i < titles.size(); ++i) {
    const dvdProgram& title = titles[i];
    if (title.chapters.empty() || title.duration <= 0) continue;
    const std::string frameCount = std::to_string(roundHalfAway(title.duration * fps));
    std::vector<Field> fields = {{"Duration", formatDVDDuration(title.duration)},
                                 {"Delay", formatDelayMs(roundHalfAway(delays[i] * 1000))},
                                 {"Frame rate", Sprintf("%.3f FPS", fps)},
                                 {"Frame count", frameCount}};
    for (size_t k = 0; k < title.chapters.size(); ++k)
      fields.push_back({formatDVDChapterTimeMs(title.chapters[k]), Sprintf("Chapter %d", k + 1)});
    // The display lists are made from the stream counts, while those in extra come from the lists
    // argument.
    if (audioCount > 0) fields.push_back({"List (Audio)", dvdIndexList(audioCount)});
    if (subCount > 0) {
      fields.push_back({"List (Subtitles 4/3)", dvdIndexList(subCount)});
      fields.push_back({"List (Subtitles Wide)", dvdZeroList(subCount)});
      fields.push_back({"List (Subtitles Letterbox)", dvdZeroList(subCount)});
      fields.push_back({"List (Subtitles Pan&Scan)", dvdZeroList(subCount)});
    }
    if (!source.empty()) fields.push_back({"Source", source});
    canonicalStructuredFacts facts;
    facts.Set("Duration", dvdMillisecondsText(title.duration), Sprintf("%.3f", title.duration));
    facts.SetSame("Delay", Sprintf("%.3f", delays[i]));
    facts.SetSame("FrameRate", Sprintf("%.3f", fps));
    facts.SetSame("FrameRate_Num", ntsc ? "30" : "25");
    facts.SetSame("FrameRate_Den", "1");
    facts.SetSame("FrameCount", frameCount);
    structuredNode extra = dvdMenuExtraNode(title.chapters, lists);
    // Added after the chapters and lists so that Source is the last member of extra.
    if (!source.empty()) extra.Object.push_back({"Source", stringNode(source)});
    out.push_back(buildCanonicalDVDMenuStream(fields, facts, extra));
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
