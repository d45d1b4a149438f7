// Values a Matroska file often lacks, derived from what the parser and the probes found: frame
// counts and exact frame-rate ratios, the video bit rate and size, the General stream size, and
// the retained General values restored at the end of the analysis.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

void applyLegacyMatroskaFrameRateRatio(std::string_view writing_application, std::vector<Stream>* streams);
void deriveMatroskaVideoBitRateAndSize(std::vector<Stream>* streams, int64_t file_size, const Stream* general);
bool matroskaPayloadStreamSizesKnown(const std::vector<Stream>& streams);
// Rebuilds the General StreamSize (JSON-only) from the streams when all their sizes are known.
void applyMatroskaGeneralStreamSize(Stream* general, const std::vector<Stream>& streams, int64_t file_size);
void normalizeMatroskaDeclaredFrameRates(std::vector<Stream>* streams);
void normalizeMatroskaMPEG4VisualSettings(std::vector<Stream>* streams);
void restoreMatroskaRetainedFields(Stream* general, std::vector<Stream>* streams, std::string_view stream_size,
                                   bool had_stream_size, bool had_overall_bit_rate_mode);

}  // namespace pomex::darodirar::analyser
