// Readers of display values back into machine values ("5 000 kb/s" to 5000000), the splitters
// of compound display texts, and the number formatters of the JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

std::string extractLeadingNumber(std::string_view text);
std::string extractVersionNumber(std::string_view text);
std::optional<double> parseDurationSeconds(std::string_view text);
std::optional<int64_t> parseBitrateBps(std::string_view text);
std::optional<int64_t> parseSizeBytes(std::string_view text);
std::optional<int64_t> parseSampleRate(std::string_view text);
std::optional<double> parseFloatValue(std::string_view text);
std::optional<double> parseRatioFloat(std::string_view text);

struct frameRateRatio {
  int64_t Num = 0;
  int64_t Den = 0;
};
std::optional<frameRateRatio> parseFrameRateRatio(std::string_view text);
frameRateRatio rationalizeFrameRate(double rate);

struct textPair {
  std::string First;
  std::string Second;
};
textPair splitCodecID(std::string_view text);       // id, info
textPair splitProfileLevel(std::string_view text);  // profile, level
textPair splitAACFormat(std::string_view text);     // format, additional features
textPair splitEncodedLibrary(std::string_view text);  // name, version

std::string mapBitrateMode(std::string_view text);
std::string channelPositionsFromCount(std::string_view count);

std::string formatJSONSeconds(double seconds);
std::string formatJSONFloat(double value);
std::string trimFloat(double value);

// The file's size in bytes, 0 when it cannot be examined.
int64_t fileSizeBytes(std::string_view path);

}  // namespace pomex::darodirar::analyser
