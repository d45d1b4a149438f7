#include "darodirar/analyser/container/dvd/dvd_measure.h"

#include "darodirar/analyser/container/dvd/dvd_corrections.h"
#include "darodirar/analyser/container/dvd/dvd_merge.h"
#include "darodirar/analyser/container/dvd/dvd_normalize.h"
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"
#include "darodirar/analyser/report/json_values.h"

namespace pomex::darodirar::analyser {

namespace {

// Above this rate the measured timing of a set cannot be right (DVD's ceiling with margin).
constexpr double kMaxPlausibleDVDBitRate = 10080000;

}  // namespace

// The reader of several VOBs as one program stream is not in this build yet: no title set
// parses, and its information file is reported from its declarations.
dvdProgramStreamParse parseDVDTitleSetProgramStream(const Context&, const std::vector<std::string>&, int64_t, double) {
  return {};
}

dvdTitleSetMeasurement measureDVDTitleSet(const dvdTitleSetDeclarations& d) {
  dvdTitleSetMeasurement m;
  dvdTitleSet set = dvdTitleSetVOBs(d.ifoPath);
  if (set.paths.empty() || set.totalSize <= 0) return m;
  int64_t total = set.totalSize;
  // Without the backup copy the later VOBs cannot be trusted to belong to the same set.
  if (!d.hasBackup && set.paths.size() > 1) {
    set.paths.resize(1);
    if (const int64_t first = fileSizeBytes(set.paths.front()); first > 0) total = first;
  }
  const int64_t ifoSize = fileSizeBytes(d.ifoPath);
  const int64_t setSize = ifoSize > 0 ? ifoSize + total : total;
  dvdProgramStreamParse ps = parseDVDTitleSetProgramStream(d.ctx, set.paths, setSize, d.parseSpeed);
  if (!ps.ok) return m;
  m.ranToEnd = true;
  m.total = total;
  m.setSize = setSize;
  m.psDuration = ps.info.DurationSeconds;
  std::vector<Stream> streams = mergeDVDTitleSetStreams(std::move(ps.streams), d.source);
  overlayDVDDeclaredLanguages(streams, d.audio, d.subs);
  streams = mergeDVDDeclaredStreams(std::move(streams), d.audio, d.subs, d.ifoDuration, d.source);
  double payload = dvdPayloadCanonicalDuration(streams);
  if (normalizeDVDConstantVideoClock(streams, d.ifoDuration)) payload = d.ifoDuration;
  bool useIFO = false;
  if (!(total > 0 && payload > 0 && double(total) * 8 / payload <= kMaxPlausibleDVDBitRate)) {
    if (d.timelineTotal > 0) {
      useIFO = true;
      payload = d.timelineTotal;
    } else if (d.ifoDuration > 0) {
      useIFO = true;
      payload = d.ifoDuration;
    }
  }
  deriveDVDPSVideoBitRateAndSize(streams, total, useIFO, payload);
  const dvdStreamStats stats = dvdJSONStreamStats(streams);
  m.frameCount = stats.frameCount;
  m.streamBytes = stats.streamSizes;
  m.payloadDuration = payload;
  m.useIFODuration = useIFO;
  m.streams = std::move(streams);
  return m;
}

}  // namespace pomex::darodirar::analyser
