// Small operations on the public report model: text-field lists, channel lines, stream order,
// stream-size sums and overall bit rates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Replaces the value of the first field named label, or appends a new field.
std::vector<Field>& setFieldValue(std::vector<Field>& fields, std::string_view label, std::string_view value);
// The before label matters just when label is not in the list yet.
std::vector<Field>& insertFieldBefore(std::vector<Field>& fields, std::string_view label, std::string_view value,
                                      std::string_view before);
// kind chooses the order table and must be the stream's own kind.
void sortFields(std::string_view kind, std::vector<Field>& fields);
std::vector<Stream> orderTracks(const std::vector<Stream>& streams);
// Streams of equal rank keep their relative order.
void sortStreams(std::vector<Stream>& streams);
// Does nothing for NaN, zero or negative seconds.
std::vector<Field>& addStreamDuration(std::vector<Field>& fields, double seconds);
std::vector<Field>& addStreamBitrate(std::vector<Field>& fields, double bps);
// Beyond eight channels the count is added without a layout line.
std::vector<Field>& appendChannelFields(std::vector<Field>& fields, uint64_t count);
std::string channelLayout(uint64_t count);
int64_t sumCanonicalStreamSizes(const std::vector<Stream>& streams);
// Empty when the sizes add up to more than the file.
std::optional<std::string> remainingStreamSizeValue(int64_t file_size, int64_t stream_sizes);
// Whole bits per second as decimal text, empty when the duration or the rate is not plausible.
std::optional<std::string> overallBitRateValue(int64_t file_size, double seconds);

}  // namespace pomex::darodirar::analyser
