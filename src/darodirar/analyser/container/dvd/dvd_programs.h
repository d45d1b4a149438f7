// The titles of a DVD title set: its part-of-title table and program chains read into title
// durations and chapter starts, the chains laid on the title set's timeline, the streams the
// first title's chain enables, and the Menu streams that carry the chapters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "darodirar/analyser/container/dvd/dvd_ifo.h"

namespace pomex::darodirar::analyser {

struct dvdProgram {
  double duration = 0;            // seconds, whole milliseconds
  std::vector<int64_t> chapters;  // chapter starts in ms from the chain's start
  uint32_t firstSector = 0;
};

struct dvdPGCTimelineEntry {
  int pos = 0;           // index of the chain in its table
  int64_t duration = 0;  // 90 kHz ticks
};

// Audio, then sub-pictures for 4:3, wide, letterbox and pan and scan.
struct dvdMenuLists {
  std::string audio;
  std::string subs43;
  std::string subsWide;
  std::string subsLetterbox;
  std::string subsPanScan;
};

struct dvdPrograms {
  std::vector<dvdProgram> titles;
  double total = 0;  // seconds
};

struct dvdProgramEntries {
  std::vector<int64_t> chapters;
  uint32_t firstSector = 0;
  bool timed = false;
  double duration = 0;
};

struct dvdStreamControls {
  std::vector<dvdAudioAttrs> audio;
  std::vector<dvdSubpicAttrs> subs;
  dvdMenuLists lists;
  bool read = false;
};

int64_t dvdTimeToTicks(dvdBytes time);
dvdPrograms parseDVDPrograms(const dvdvideo::ifo::TitleTables& tables);
dvdProgramEntries parseDVDProgramEntries(const dvdvideo::ifo::TitleTables& tables,
                                         const std::vector<dvdvideo::ifo::PartOfTitle>& parts);
std::vector<dvdPGCTimelineEntry> dvdPGCTimeline(const dvdvideo::ifo::TitleTables& tables);
// Each title's start on the timeline, in seconds.
std::vector<double> dvdProgramStartDelays(const std::vector<dvdPGCTimelineEntry>& timeline,
                                          const std::vector<dvdProgram>& titles);
dvdStreamControls applyDVDPGCStreamControls(const dvdvideo::ifo::TitleTables& tables, std::vector<dvdAudioAttrs> audio,
                                            const dvdVideoAttrs& video, std::vector<dvdSubpicAttrs> subs);
// The same over the tables at these offsets of data.
inline dvdPrograms parseDVDPrograms(dvdBytes data, int64_t partTable, int64_t pgcTable) {
  return parseDVDPrograms(dvdvideo::ifo::TitleTables(data, partTable, pgcTable));
}
inline std::vector<dvdPGCTimelineEntry> dvdPGCTimeline(dvdBytes data, int64_t pgcTable) {
  return dvdPGCTimeline(dvdvideo::ifo::TitleTables(data, 0, pgcTable));
}
inline std::vector<double> dvdProgramStartDelays(dvdBytes data, int64_t pgcTable,
                                                 const std::vector<dvdProgram>& titles) {
  return dvdProgramStartDelays(dvdPGCTimeline(data, pgcTable), titles);
}
inline dvdStreamControls applyDVDPGCStreamControls(dvdBytes data, int64_t partTable, int64_t pgcTable,
                                                   std::vector<dvdAudioAttrs> audio, const dvdVideoAttrs& video,
                                                   std::vector<dvdSubpicAttrs> subs) {
  return applyDVDPGCStreamControls(dvdvideo::ifo::TitleTables(data, partTable, pgcTable), std::move(audio), video,
                                   std::move(subs));
}
dvdMenuLists dvdMenuListsForAspect(const std::string& aspect, int audioCount, int subCount);
std::string dvdIndexList(int n);
std::string dvdZeroList(int n);
std::string dvdJoinIndexes(const std::vector<int>& values);

std::string formatDVDChapterTimeMs(int64_t ms);
std::string formatDVDFrameRate(double fps);
// seconds x 1,000 in the shortest decimal form that reads back exactly ("5400000", "1500.5").
std::string dvdMillisecondsText(double seconds);
structuredNode dvdMenuExtraNode(const std::vector<int64_t>& chapters, const dvdMenuLists& lists);

// One Menu stream per title with chapters and a duration. source is the measured title set's
// first VOB name (empty when not measured).
std::vector<Stream> buildDVDMenuStreams(const std::vector<dvdPGCTimelineEntry>& timeline,
                                        const std::vector<dvdProgram>& titles, const std::string& standard,
                                        const dvdMenuLists& lists, int audioCount, int subCount,
                                        const std::string& source);

}  // namespace pomex::darodirar::analyser
