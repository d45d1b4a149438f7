// Corrections of the streams the program-stream parser measures in DVD VOBs: stream order,
// caption and sub-picture timing, the video's standard, aspect, field order, GOP and time-code
// delay, and for a title set read from its IFO the video clock, bit rate and stream size. The
// streams change in place; a rule that finds nothing to work on changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The streams of a title VOB or a title set analysed from its VOBs.
void normalizeDVDVOBStreams(std::vector<Stream>& streams);
// The streams of a menu VOB; they are not re-sorted.
void normalizeDVDMenuVOBStreams(std::vector<Stream>& streams);

void cleanupDVDTextStreams(std::vector<Stream>& streams, bool removeDurations, bool eia608Present);
void normalizeDVDVideoFields(std::vector<Stream>& streams);
void suppressDVDShortVideoScan(std::vector<Stream>& streams);
void normalizeDVDPCMVideoClock(std::vector<Stream>& streams);
// True when the IFO program duration (seconds) is to stand as the payload duration.
bool normalizeDVDConstantVideoClock(std::vector<Stream>& streams, double ifoSeconds);
// The video bit rate and stream size from the title's bytes and duration (seconds).
void deriveDVDPSVideoBitRateAndSize(std::vector<Stream>& streams, int64_t payloadBytes, bool useIFODuration,
                                    double seconds);

// Any Text stream carries EIA-608 captions.
bool hasDVDCaptionStream(const std::vector<Stream>& streams);
// Clears or sets the stream order of a title VOB's audio and text streams.
void applyDVDStreamOrderPolicy(Stream& stream);

}  // namespace pomex::darodirar::analyser
