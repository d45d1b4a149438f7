// Measuring a title set behind its information file: which VOBs the program-stream parser reads
// and how big the set is, and what becomes of the streams it measured there, merged with what
// the information file declares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/dvd/dvd_attributes.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct dvdTitleSetVOBPlan {
  std::vector<std::string> paths;  // empty: nothing to measure
  int64_t total = 0;               // bytes of the listed VOBs
  int64_t setSize = 0;             // with the information file's own size
};
// The VOBs of the IFO's title set; only the first one when there is no backup copy, since the
// cell addresses past it cannot be cross-checked.
dvdTitleSetVOBPlan planDVDTitleSetVOBs(std::string_view ifoPath, bool hasBackup);

struct dvdTitleSetStreams {
  std::vector<Stream> streams;
  double payloadDuration = 0;   // seconds
  bool useIFODuration = false;  // the VOB timing was implausible for the bytes
  std::string frameCount;       // of the last Video stream, for General
  int64_t streamBytes = 0;      // summed stream sizes
};
// The measured streams prepared, merged with the declared ones and given the title's duration,
// bit rate and size. ifoSeconds is the program duration, timelineSeconds that of every chain.
dvdTitleSetStreams finishDVDTitleSetStreams(std::vector<Stream> measured, int64_t total,
                                            const std::vector<dvdAudioAttrs>& audio,
                                            const std::vector<dvdSubpicAttrs>& subpictures, double ifoSeconds,
                                            double timelineSeconds, std::string_view source);

}  // namespace pomex::darodirar::analyser
