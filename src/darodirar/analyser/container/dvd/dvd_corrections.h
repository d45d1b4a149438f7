// Audio and timing corrections of the streams measured from DVD VOBs: the payload duration, the
// two-frame audio lead, stray audio delays, the primary audio of a long title, the last AC-3
// frame and the audio of a one-picture title. The streams change in place.
#pragma once

#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The longest duration in seconds of the video and of the audio with a first packet, each taken
// from its frame or sample count when that agrees; 0 when none.
double dvdPayloadCanonicalDuration(const std::vector<Stream>& streams);
// Moves an audio lead of exactly two video frames into the video's delay.
void normalizeDVDPayloadDelay(std::vector<Stream>& streams);
// Drops audio delays that are not positive, or implausibly large on a short stream.
void clearDVDShortAudioTiming(std::vector<Stream>& streams);
// Gives the primary audio the video's duration when it was measured over a tenth of it or less.
void expandDVDPrimaryAudioDuration(std::vector<Stream>& streams, bool addSourceMembers);
// Adds the last AC-3 frame (two with a one-picture video) that a short measurement misses.
void extendDVDShortAC3Frame(std::vector<Stream>& streams);
// A one-picture title: fixed video facts, and every audio stream as long as the longest.
void alignDVDHeaderAudioStreams(std::vector<Stream>& streams);

}  // namespace pomex::darodirar::analyser
