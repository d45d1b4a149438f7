#include "darodirar/analyser/container/dvd/dvd_measure.h"

#include "darodirar/analyser/container/dvd/dvd_title_set_measure.h"

namespace pomex::darodirar::analyser {

// The reader of several VOBs as one program stream is not in this build yet: no title set
// parses, and its information file is reported from its declarations.
dvdProgramStreamParse parseDVDTitleSetProgramStream(const Context&, const std::vector<std::string>&, int64_t, double) {
  return {};
}

dvdTitleSetMeasurement measureDVDTitleSet(const dvdTitleSetDeclarations& d) {
  dvdTitleSetMeasurement m;
  const dvdTitleSetVOBPlan plan = planDVDTitleSetVOBs(d.ifoPath, d.hasBackup);
  if (plan.paths.empty()) return m;
  dvdProgramStreamParse ps = parseDVDTitleSetProgramStream(d.ctx, plan.paths, plan.setSize, d.parseSpeed);
  if (!ps.ok) return m;
  m.ranToEnd = true;
  m.total = plan.total;
  m.setSize = plan.setSize;
  m.psDuration = ps.info.DurationSeconds;
  dvdTitleSetStreams merged = finishDVDTitleSetStreams(std::move(ps.streams), plan.total, d.audio, d.subs,
                                                       d.ifoDuration, d.timelineTotal, d.source);
  m.streams = std::move(merged.streams);
  m.payloadDuration = merged.payloadDuration;
  m.useIFODuration = merged.useIFODuration;
  m.frameCount = std::move(merged.frameCount);
  m.streamBytes = merged.streamBytes;
  return m;
}

}  // namespace pomex::darodirar::analyser
