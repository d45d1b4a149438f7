#include "darodirar/analyser/container/dvd/dvd_measure.h"

#include "darodirar/analyser/container/dvd/dvd_title_set_measure.h"
#include "darodirar/analyser/container/mpegps/ps_files.h"
#include "darodirar/analyser/container/mpegps/ps_finalize.h"

namespace pomex::darodirar::analyser {

dvdProgramStreamParse parseDVDTitleSetProgramStream(const Context& ctx, const std::vector<std::string>& paths,
                                                    int64_t size, double parseSpeed) {
  mpegps::mpegPSOptions options;
  options.dvdIFO = true;
  options.vob = true;
  options.parseSpeed = parseSpeed;
  mpegps::psFileSetParse set = mpegps::readMPEGPSFileSet(paths, size, options, ctx);
  if (!set.found || !set.parser) return {};
  mpegps::psParseResult r = mpegps::finalizeMPEGPS(*set.parser, size, set.options);
  if (!r.found) return {};
  return dvdProgramStreamParse{r.info, std::move(r.streams), true};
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
