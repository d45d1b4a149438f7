// Measuring a title set behind its information file: which VOBs the program-stream parser reads
// and how big the set is, and what becomes of the streams it measured there, merged with what
// the information file declares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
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

// What an information file declares about its title set, for measuring it.
struct dvdTitleSetDeclared {
  std::vector<dvdAudioAttrs> audio;  // after the backup fills and the stream controls
  std::vector<dvdSubpicAttrs> subpictures;
  double ifoSeconds = 0;       // the kept titles
  double timelineSeconds = 0;  // every chain of the timeline
  std::string source;          // the set's first title VOB name
  // False when the information file is damaged: the VOBs are then read as a program stream of
  // their own, whose timing no declaration corrects.
  bool trusted = true;
};

struct dvdTitleSetMeasured {
  dvdTitleSetVOBPlan plan;
  bool parsed = false;   // the program-stream parser found the VOBs' streams
  double psSeconds = 0;  // the program stream's own duration
  dvdTitleSetStreams result;
};
// The VOBs of the IFO's title set parsed as one program stream and finished with the declared
// facts; result.streams is empty when nothing was measured.
dvdTitleSetMeasured measureDVDTitleSetVOBs(const Context& ctx, std::string_view ifoPath, bool hasBackup,
                                           const dvdTitleSetDeclared& declared, double parseSpeed);

}  // namespace pomex::darodirar::analyser
