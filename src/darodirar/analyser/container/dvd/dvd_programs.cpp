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
namespace table = dvdvideo::ifo::table;

constexpr int64_t kDVDClock = 90000;
constexpr int64_t kPGCTimingBytes = int64_t(pgc::kCellPlayback) + 2;  // through the cell playback table offset
constexpr int64_t kPGCControlBytes = int64_t(pgc::kNext);             // through the sub-picture controls
constexpr int64_t kCellEntryBytes = pgc::kCellBytes;

struct dvdChainView {
  int64_t at = 0;
  int programs = 0;
  int cells = 0;
  int64_t map = 0;
  int64_t cellTable = 0;
};

dvdChainView chainView(dvdBytes data, int64_t c) {
  dvdChainView v;
  v.at = c;
  v.programs = data[size_t(c) + pgc::kPrograms];
  v.cells = data[size_t(c) + pgc::kCells];
  v.map = c + dvdU16(data, size_t(c) + pgc::kProgramMap);
  v.cellTable = c + dvdU16(data, size_t(c) + pgc::kCellPlayback);
  return v;
}

int64_t chainTicks(dvdBytes data, int64_t c) { return ifo::NominalTicks(data.subspan(size_t(c) + pgc::kTime, 4)); }

// The chain that search pointer number (1-based) of the table at p points at.
int64_t chainAt(dvdBytes data, int64_t p, int64_t number) {
  return p + dvdU32(data, size_t(table::Entry(p, number)) + table::kEntryTarget);
}

// The number of chains whose search pointers the table really holds: its count, cut to the
// table's declared end and to the data.
int64_t chainPointerLimit(dvdBytes data, int64_t p) {
  const int64_t count = dvdU16(data, size_t(p));
  int64_t end = int64_t(data.size());
  if (const uint32_t last = dvdU32(data, size_t(p) + table::kLastByte); last >= 7) {
    end = std::min(end, p + int64_t(last) + 1);
  }
  return std::clamp<int64_t>((end - p - table::kEntries) / table::kEntryBytes, 0, count);
}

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

dvdProgramEntries parseDVDProgramEntries(dvdBytes data, int64_t p, const std::vector<uint32_t>& entries) {
  dvdProgramEntries out;
  if (entries.empty() || !dvdHas(data, p, 8)) return out;
  const int chain = int(entries.front() & 0xFFFF);
  if (chain < 1 || chain > dvdU16(data, size_t(p))) return out;
  const int64_t ptr = table::Entry(p, chain);
  if (!dvdHas(data, ptr, table::kEntryBytes) || (data[size_t(ptr)] & 0x80) == 0) return out;
  const int64_t c = chainAt(data, p, chain);
  if (!dvdHas(data, c, kPGCTimingBytes)) return out;
  if (const int64_t ticks = chainTicks(data, c); ticks > 0) out.duration = double(ticks * 1000 / kDVDClock) / 1000;
  out.timed = out.duration > 0;
  const dvdChainView v = chainView(data, c);
  if (v.programs == 0 || v.cells == 0 || !dvdHas(data, v.map, v.programs) || v.cellTable > int64_t(data.size())) {
    return out;
  }
  const int g = int(entries.front() >> 16);
  if (g >= 1 && g <= v.programs) {
    const int e = data[size_t(v.map + g - 1)];
    if (e > 0 && dvdHas(data, v.cellTable, int64_t(e) * kCellEntryBytes - 12)) {
      out.firstSector = dvdU32(data, size_t(v.cellTable + int64_t(e - 1) * kCellEntryBytes) + pgc::kCellFirstSector);
    }
  }
  std::vector<int64_t> times;
  for (int i = 0; i < v.cells; ++i) {
    const int64_t cell = v.cellTable + int64_t(i) * kCellEntryBytes;
    if (!dvdHas(data, cell, 8)) break;
    times.push_back(ifo::NominalTicks(data.subspan(size_t(cell) + pgc::kCellTime, 4)));
  }
  for (uint32_t entry : entries) {
    const int program = int(entry >> 16);
    if (int(entry & 0xFFFF) != chain || program == 0 || program > v.programs) continue;
    const int cell = data[size_t(v.map + program - 1)];
    if (cell == 0 || int64_t(times.size()) < cell - 1) continue;
    int64_t start = 0;
    for (int i = 0; i < cell - 1; ++i) start += times[size_t(i)];
    out.chapters.push_back(start > 0 ? (start * 1000 + kDVDClock / 2) / kDVDClock : 0);
  }
  return out;
}

dvdPrograms parseDVDPrograms(dvdBytes data, int64_t t, int64_t p) {
  dvdPrograms out;
  if (t <= 0 || p <= 0 || !dvdHas(data, t, 12) || !dvdHas(data, p, 8)) return out;
  const int n = dvdU16(data, size_t(t));
  const uint32_t endAddress = dvdU32(data, size_t(t) + 4);
  if (n == 0 || !dvdHas(data, t + 8, 4 * int64_t(n)) || endAddress < 8) return out;
  const int64_t tableEnd = std::min<int64_t>(int64_t(data.size()), t + int64_t(endAddress) + 1);
  std::vector<dvdProgram> found;
  double longest = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t start = t + dvdU32(data, size_t(t + 8 + 4 * i));
    int64_t stop = i + 1 < n ? t + dvdU32(data, size_t(t + 8 + 4 * (i + 1))) : tableEnd;
    stop = std::min(stop, tableEnd);
    if (start < t || start >= stop) continue;
    std::vector<uint32_t> entries;
    for (int64_t at = start; at + 4 <= stop; at += 4) {
      const uint16_t pgc = dvdU16(data, size_t(at));
      const uint16_t program = dvdU16(data, size_t(at) + 2);
      if (pgc > 0 && program > 0) entries.push_back(uint32_t(pgc) | (uint32_t(program) << 16));
    }
    dvdProgramEntries e = parseDVDProgramEntries(data, p, entries);
    if (e.duration <= 0) continue;
    longest = std::max(longest, e.duration);
    found.push_back(dvdProgram{e.duration, std::move(e.chapters), e.firstSector});
  }
  int64_t totalMs = 0;
  for (dvdProgram& title : found) {
    if (longest > 2 * title.duration) continue;
    totalMs += roundHalfAway(title.duration * 1000);
    out.titles.push_back(std::move(title));
  }
  out.total = double(totalMs) / 1000;
  return out;
}

std::vector<dvdPGCTimelineEntry> dvdPGCTimeline(dvdBytes data, int64_t p) {
  if (p < 1 || !dvdHas(data, p, 8)) return {};
  std::map<uint32_t, dvdPGCTimelineEntry> bySector;
  const int64_t chains = chainPointerLimit(data, p);
  for (int64_t k = 0; k < chains; ++k) {
    const int64_t c = chainAt(data, p, k + 1);
    if (!dvdHas(data, c, kPGCTimingBytes)) continue;
    const int64_t ticks = chainTicks(data, c);
    const dvdChainView v = chainView(data, c);
    if (ticks == 0 || v.cells == 0 || !dvdHas(data, v.cellTable, int64_t(v.cells) * kCellEntryBytes)) continue;
    if (dvdU32(data, size_t(v.cellTable + int64_t(v.cells - 1) * kCellEntryBytes) + pgc::kCellLastSector) == 0)
      continue;
    bySector[dvdU32(data, size_t(v.cellTable) + pgc::kCellFirstSector)] = dvdPGCTimelineEntry{int(k), ticks};
  }
  std::vector<dvdPGCTimelineEntry> out;
  out.reserve(bySector.size());
  for (const auto& [sector, entry] : bySector) out.push_back(entry);
  return out;
}

std::vector<double> dvdProgramStartDelays(dvdBytes data, int64_t p, const std::vector<dvdProgram>& titles) {
  std::vector<double> delays(titles.size(), 0);
  int64_t sum = 0;
  for (const dvdPGCTimelineEntry& e : dvdPGCTimeline(data, p)) {
    if (e.pos >= 0 && size_t(e.pos) < delays.size())
      delays[size_t(e.pos)] = double(roundHalfAway(double(sum) / 90)) / 1000;
    sum += e.duration;
  }
  return delays;
}

int64_t dvdReferencedPGCBase(dvdBytes data, int64_t t, int64_t p) {
  if (t <= 0 || p <= 0 || !dvdHas(data, t, 12) || !dvdHas(data, p, 16)) return -1;
  const int64_t list = t + dvdU32(data, size_t(t) + 8);
  if (!dvdHas(data, list, 2)) return -1;
  const int chain = dvdU16(data, size_t(list));
  if (chain < 1 || chain > dvdU16(data, size_t(p))) return -1;
  if (!dvdHas(data, table::Entry(p, chain), table::kEntryBytes)) return -1;
  const int64_t c = chainAt(data, p, chain);
  return c < int64_t(data.size()) ? c : -1;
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

dvdStreamControls applyDVDPGCStreamControls(dvdBytes data, int64_t t, int64_t p, std::vector<dvdAudioAttrs> audio,
                                            const dvdVideoAttrs& video, std::vector<dvdSubpicAttrs> subs) {
  dvdStreamControls out;
  const int64_t c = dvdReferencedPGCBase(data, t, p);
  if (c < 0 || !dvdHas(data, c, kPGCControlBytes)) {
    out.lists = dvdMenuListsForAspect(video.aspect, int(audio.size()), int(subs.size()));
    out.audio = std::move(audio);
    out.subs = std::move(subs);
    return out;
  }
  std::vector<int> audioList, s43, sWide, sLetter, sPan;
  for (size_t j = 0; j < audio.size(); ++j) {
    audio[j].StreamID = -1;
    if (j >= size_t(ifo::header::kAudioStreams)) continue;
    const uint16_t w = dvdU16(data, size_t(c) + pgc::kAudioControl + 2 * j);
    if ((w & 0x8000) == 0) continue;
    audio[j].StreamID = (w >> 8) & 7;
    audioList.push_back(audio[j].StreamID);
  }
  if (audio.size() <= 4) {
    for (size_t j = 0; j < audio.size(); ++j) {
      if (audio[j].StreamID == -1 && audio[j].Format == "AC-3") audio[j].StreamID = int(j);
    }
  }
  for (size_t o = 0; o < subs.size(); ++o) {
    subs[o].StreamID = -1;
    if (o >= size_t(ifo::header::kSubpicStreams)) continue;
    const size_t at = size_t(c) + pgc::kSubpicControl + 4 * o;
    if ((data[at] & 0x80) == 0) continue;
    s43.push_back(data[at] & 0x7F);
    sWide.push_back(data[at + 1] & 0x7F);
    sLetter.push_back(data[at + 2] & 0x7F);
    sPan.push_back(data[at + 3] & 0x7F);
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

std::string dvdJoinIndexes(const std::vector<int>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += " / ";
    out += std::to_string(values[i]);
  }
  return out;
}

std::string formatDVDChapterTimeMs(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  const int64_t h = ms / 3600000, rest = ms % 3600000;
  return Sprintf("%02d:%02d:%02d.%03d", h, rest / 60000, (rest % 60000) / 1000, rest % 1000);
}

std::string formatDVDFrameRate(double fps) {
  if (!(fps > 0)) return "";
  if (fps > 29 && fps < 30) return formatFrameRateRatio(29970, 1000);
  return formatFrameRateWithRatio(fps);
}

std::string dvdMillisecondsText(double seconds) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, seconds * 1000, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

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

std::vector<Stream> buildDVDMenuStreams(dvdBytes data, int64_t p, const std::vector<dvdProgram>& titles,
                                        const std::string& standard, const dvdMenuLists& lists, int audioCount,
                                        int subCount, const std::string& source) {
  std::vector<Stream> out;
  const std::vector<double> delays = dvdProgramStartDelays(data, p, titles);
  const bool ntsc = standard == "NTSC";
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
    if (!source.empty()) extra.Object.push_back({"Source", stringNode(source)});
    out.push_back(buildCanonicalDVDMenuStream(fields, facts, extra));
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
