/*
 * Turns layout texts, channel counts and a stream's stored fields into the small values and texts
 * that the probe writers need. The functions keep no state and leave the stream as it is. Input
 * that can't be read has a fixed answer: an empty text, 0, or the yes or no that suits the
 * caller's question.
 */
#include "darodirar/analyser/codec/probe_helpers.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <vector>

#include "base/strings.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

std::string dtsXChannelLayout(std::string_view layout) {
  // Without this exit an empty layout would come out as the lone word "Objects".
  if (layout.empty()) return std::string(layout);
  std::istringstream in{std::string(layout)};
  std::string item;
  std::string out;
  // Words are compared whole and put back with one space after each, so the last space already
  // parts them from "Objects".
  while (in >> item) {
    if (item == "Lsr") item = "Lb";
    if (item == "Rsr") item = "Rb";
    out += item;
    out += ' ';
  }
  out += "Objects";
  return out;
}

std::string normalizeDTSHDChannelLayout(std::string_view layout) {
  std::string out(layout);
  // The pair must stand together in this order: "C L R Lsr Rsr" comes back unchanged.
  if (out.find("Lss Rss") == std::string::npos) return out;
  auto replaceAll = [&out](std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement is not scanned again.
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  };
  replaceAll("Lsr", "Lb");
  replaceAll("Rsr", "Rb");
  return out;
}

std::string formatComprRaw(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

uint64_t streamTrackNumber(const Stream& stream) {
  const std::string id = matroskaStreamScalar("ID", stream);
  if (std::optional<uint64_t> n = parseDecimalUint(id)) return *n;
  // All digits but too long for 64 bits: the largest number.
  const bool digits = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
  return digits ? std::numeric_limits<uint64_t>::max() : 0;
}

bool dtsBitRatesEquivalent(int64_t bit_rate, const Stream& stream) {
  if (bit_rate <= 0) return false;
  const std::optional<std::string> value = canonicalSeedValue(stream, "BitRate");
  if (!value) return false;
  const int64_t stream_rate = parseInt(*value).value_or(0);
  if (stream_rate <= 0) return false;
  // Both rates are positive here, so the difference can't overflow.
  const int64_t diff = stream_rate > bit_rate ? stream_rate - bit_rate : bit_rate - stream_rate;
  return diff <= 1;
}

bool h264GOPNeedsExplicitRate(int64_t n, const Stream& stream) {
  std::string text = matroskaStreamDisplay("Frame rate", stream);
  // "23.976 (24000/1001) FPS": the leading number is the rate.
  const size_t end = text.find_first_not_of("0123456789.");
  const std::optional<double> rate = parseDecimalFloat(text.substr(0, end));
  // A rate that can't be read counts as a mismatch, so the caller names the rate itself.
  if (!rate || *rate <= 0) return true;
  // 23.976 against n = 24 is 0.024 off and gives true; 25.000 against 25 gives false.
  return std::fabs(*rate - static_cast<double>(n)) >= 0.001;
}

std::string audioCountedChannelLayout(uint64_t channels) {
  static const char* const kLayouts[] = {
      "M", "L R", "C L R", "L R Ls Rs", "C L R Ls Rs", "C L R Ls Rs LFE", "C L R Ls Rs Lb Rb", "C L R Ls Rs Lb Rb LFE"};
  if (channels < 1 || channels > 8) return "";
  // The check above keeps the index within 0 to 7.
  return kLayouts[channels - 1];
}

std::string audioCommonChannelPositions(uint64_t channels) {
  switch (channels) {
    case 1:
      return "Front: C";
    case 2:
      return "Front: L R";
    case 6:
      return "Front: L C R, Side: L R, LFE";
    default:
      return "";
  }
}

std::string audioProbedChannelPositions(uint64_t channels) {
  switch (channels) {
    case 3:
      return "Front: L C R";
    case 5:
      return "Front: L C R, Side: L R";
    default:
      return audioCommonChannelPositions(channels);
  }
}

}  // namespace pomex::darodirar::analyser
