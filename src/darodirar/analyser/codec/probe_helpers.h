// Small helpers the Matroska probe writers share with the other parsers: DTS layouts, AC-3 gain
// texts and the track lookups of a seeded stream. (parseInt and streamTrackUID live in
// value_helpers.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

// "C L R Lss Rss Lsr Rsr LFE" to "C L R Lss Rss Lb Rb LFE Objects"; "" stays "".
std::string dtsXChannelLayout(std::string_view layout);
// Lsr/Rsr to Lb/Rb, only in a layout that also has "Lss Rss".
std::string normalizeDTSHDChannelLayout(std::string_view layout);
// A compression gain with exactly two decimals.
std::string formatComprRaw(double x);
// The channel layout by count (1 to 8) the probes and seeds write; empty outside the table.
std::string audioCountedChannelLayout(uint64_t channels);
// The common channel positions by count (1, 2 and 6); empty outside the table.
std::string audioCommonChannelPositions(uint64_t channels);
// The positions the probes write by count: the common ones plus 3 and 5 channels.
std::string audioProbedChannelPositions(uint64_t channels);
// The structured "ID" as an unsigned number; 0 when absent or not a number.
uint64_t streamTrackNumber(const Stream& stream);
// A DTS core rate within 1 b/s of the stream's structured BitRate.
bool dtsBitRatesEquivalent(int64_t bit_rate, const Stream& stream);
// Whether a GOP of n frames must name its rate: the text "Frame rate" is unusable or not n.
bool h264GOPNeedsExplicitRate(int64_t n, const Stream& stream);

}  // namespace pomex::darodirar::analyser
