// Bit-rate modes: one stream's mode in normal form ("Constant", "Variable"), the combined mode
// of a kind, the Matroska overall mode, and the precision bounds of an overall bit rate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

std::string normalizedBitRateMode(std::string_view mode);
std::string streamBitRateMode(const Stream& stream);
std::string overallBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind);
std::string matroskaTextBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind);
// Writes the General overall mode of a Matroska file when the streams make it "Variable".
void applyMatroskaOverallBitRateMode(Stream* general, const std::vector<Stream>& streams);
structuredNode overallBitRatePrecisionExtra(int64_t minimum, int64_t maximum);

}  // namespace pomex::darodirar::analyser
