// The frame every Matroska audio seed builder shares: a one-stream builder and the shared rules.
#pragma once

#include <string>

#include "darodirar/analyser/container/matroska/seed_audio.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser::matroska_seed {

canonicalStreamBuilder newAudioSeedBuilder();
std::vector<fieldEntry> finishAudioSeed(canonicalStreamBuilder& b);

std::string dec(uint64_t n);
std::string channelsText(uint64_t n);
std::string shortestRate(double rate);
// The seconds text of the Duration rule, with k decimals; empty when it cannot be made.
struct durationText {
  std::string milliseconds;
  int decimals = 3;
};
durationText durationMilliseconds(double seconds, int64_t precision);

void addID(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
void addMuxingMode(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
void addCodecID(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
void addUniqueID(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
// text_seconds is the duration whose formatDuration the text shows.
void addDuration(canonicalStreamBuilder& b, double seconds, int64_t precision, double text_seconds);
void addBitRate(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
void addChannels(canonicalStreamBuilder& b, uint64_t channels);
void addChannelLayout(canonicalStreamBuilder& b, uint64_t channels);
void addChannelPositions(canonicalStreamBuilder& b, uint64_t channels);
void addSamplingRate(canonicalStreamBuilder& b, double rate);
void addDelays(canonicalStreamBuilder& b);
void addEncodedLibrary(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
// Title, Language, ServiceKind, Default, Forced.
void addTail(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
// Channels, the common layout and the common positions.
void addCountedChannels(canonicalStreamBuilder& b, uint64_t channels);
// Delays, Encoded_Library and the tail, then the snapshot's seed.
std::vector<fieldEntry> finishWithTail(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f);
void addFrameRate(canonicalStreamBuilder& b, double rate, int64_t spf, const char* text_format);

}  // namespace pomex::darodirar::analyser::matroska_seed
