/*
 * Passes a title set's declarations to the VOB measurement and flattens the outcome into one
 * record.
 */
#include "darodirar/analyser/container/dvd/dvd_measure.h"

#include "darodirar/analyser/container/dvd/dvd_title_set_measure.h"

namespace pomex::darodirar::analyser {

dvdTitleSetMeasurement measureDVDTitleSet(const dvdTitleSetDeclarations& d) {
  dvdTitleSetMeasured measured = measureDVDTitleSetVOBs(
      d.ctx, d.ifoPath, d.hasBackup,
      dvdTitleSetDeclared{d.audio, d.subs, d.ifoDuration, d.timelineTotal, d.source, d.trusted}, d.parseSpeed);
  dvdTitleSetMeasurement m;
  // A program stream that could not be parsed gives the default record: no streams, zero sizes and
  // ranToEnd false, so callers can test that flag first.
  if (!measured.parsed) return m;
  m.ranToEnd = true;
  m.total = measured.plan.total;
  m.setSize = measured.plan.setSize;
  m.psDuration = measured.psSeconds;
  m.streams = std::move(measured.result.streams);
  m.payloadDuration = measured.result.payloadDuration;
  m.useIFODuration = measured.result.useIFODuration;
  m.frameCount = std::move(measured.result.frameCount);
  m.streamBytes = measured.result.streamBytes;
  return m;
}

}  // namespace pomex::darodirar::analyser
