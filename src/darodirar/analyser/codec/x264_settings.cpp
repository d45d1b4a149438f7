#include "darodirar/analyser/codec/x264_settings.h"

#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

x264BitrateResult findX264Bitrate(std::string_view settings) {
  constexpr std::string_view kKey = "bitrate=";
  // x264 writes the rate in kilobits per second.
  constexpr double kBitsPerKilobit = 1000;
  const size_t at = settings.find(kKey);
  if (at == std::string_view::npos) return {};
  const size_t start = at + kKey.size();
  size_t end = start;
  while (end < settings.size() && ((settings[end] >= '0' && settings[end] <= '9') || settings[end] == '.')) ++end;
  if (end == start) return {};
  auto value = parseDecimalFloat(settings.substr(start, end - start));
  if (!value || !(*value > 0)) return {};
  return {true, *value * kBitsPerKilobit};
}

}  // namespace pomex::darodirar::analyser
