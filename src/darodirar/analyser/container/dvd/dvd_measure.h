// The measurement of a title set's VOBs behind its information file: the VOBs of the set are
// parsed as one program stream and the declared attributes merged into the measured streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/container/dvd/dvd_ifo.h"

namespace pomex::darodirar::analyser {

// What the information file declares that the measurement needs.
struct dvdTitleSetDeclarations {
  Context ctx;  // ends the VOB reads when done
  std::string ifoPath;
  bool hasBackup = false;  // without a backup copy only the first VOB is measured
  std::vector<dvdAudioAttrs> audio;
  std::vector<dvdSubpicAttrs> subs;
  double ifoDuration = 0;    // seconds of the kept titles
  double timelineTotal = 0;  // seconds of every chain on the timeline
  double parseSpeed = 0;
  std::string source;  // the set's first VOB name
  bool trusted = true;  // false: the information file is damaged, nothing it declares is used
};

struct dvdTitleSetMeasurement {
  std::vector<Stream> streams;  // merged and corrected; empty when nothing was measured
  int64_t total = 0;            // VOB bytes measured
  int64_t setSize = 0;          // the information file and the VOBs
  double psDuration = 0;        // the program stream's own duration
  double payloadDuration = 0;
  bool useIFODuration = false;  // the VOB timing was implausible
  bool ranToEnd = false;        // the program stream was parsed
  std::string frameCount;       // of the streams' structured values, for General
  int64_t streamBytes = 0;      // their summed stream sizes
};

dvdTitleSetMeasurement measureDVDTitleSet(const dvdTitleSetDeclarations& declared);

}  // namespace pomex::darodirar::analyser
