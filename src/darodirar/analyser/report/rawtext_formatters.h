// Small pure formatters that spell stored values (bit rates in bits per second, durations in
// milliseconds, ratios, codes) and display texts as the raw text report prints them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

// A stream's plain structured values by structured key; a missing key reads as empty.
using rawTextValueTable = std::map<std::string, std::string, std::less<>>;
std::string rawTextS(const rawTextValueTable& table, std::string_view key);

// Number readers of the raw rules: a 64-bit float; an unsigned decimal integer (digits only).
std::optional<double> rawTextNumber(std::string_view text);
std::optional<uint64_t> rawTextUnsigned(std::string_view text);

std::string formatRawTextBitRate(std::string_view text);
std::string formatRawTextDerivedBitRate(std::string_view text);
std::string formatRawTextPCMBitRate(std::string_view text);
std::string stripRawTextDigitGrouping(std::string_view text);

struct rawTextX264Target {
  bool Found = false;
  double BitsPerSecond = 0;
};
rawTextX264Target rawTextX264TargetBitRate(const rawTextValueTable& table);

std::string formatRawTextDuration(double milliseconds);
std::string formatRawTextDelay(std::string_view seconds);
std::string formatRawTextByteUnits(std::string_view kind, std::string_view size, std::string_view element_count);
std::string formatRawTextAspectRatio(std::string_view ratio);
std::string formatRawTextAVIAspectRatio(std::string_view ratio);
bool rawTextAVIVisual(const rawTextValueTable& table);
std::string formatRawTextProfile(std::string_view kind, const rawTextValueTable& table, std::string_view profile);
std::string formatRawTextLanguage(std::string_view code, std::string_view fallback);
std::string formatRawTextServiceKind(std::string_view service_kind);
std::string trimRawTextHexPadding(std::string_view text);

}  // namespace pomex::darodirar::analyser
