/*
 * Bit-rate modes are brought to the words "Constant" and "Variable" where they can be, combined
 * per stream kind and then across video and audio, and the result goes to the General stream.
 * Scalar values and displayed texts are combined separately: the scalars decide whether anything
 * is written, the texts only whether a visible line is added. No state is kept between calls.
 */
#include "darodirar/analyser/bitrate_mode.h"

#include "base/strings.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kConstant = "Constant";
constexpr std::string_view kVariable = "Variable";

// M = A, unless V is set and A is not "Variable".
std::string combineVideoAudio(const std::string& video, const std::string& audio) {
  // "Variable" on either side wins: video "Constant" with audio "Variable" gives "Variable", and
  // so does the reverse. An empty video mode leaves the audio mode, which may be empty too.
  if (!video.empty() && audio != kVariable) return video;
  return audio;
}

}  // namespace

std::string normalizedBitRateMode(std::string_view mode) {
  const std::string upper = strings::ToUpper(mode);
  if (upper == "CBR") return std::string(kConstant);
  if (upper == "VBR") return std::string(kVariable);
  return std::string(mode);
}

std::string streamBitRateMode(const Stream& stream) {
  return normalizedBitRateMode(matroskaStreamScalar("BitRate_Mode", stream));
}

std::string overallBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind) {
  std::string first;
  for (const Stream& s : streams) {
    if (s.Kind != kind) continue;
    std::string mode = streamBitRateMode(s);
    if (mode == kVariable) return mode;
    // An empty mode does not settle the result, so a later stream of the kind that states one
    // still can.
    if (first.empty()) first = std::move(mode);
  }
  return first;
}

std::string matroskaTextBitRateModeForKind(const std::vector<Stream>& streams, std::string_view kind) {
  bool constant = false;
  for (const Stream& s : streams) {
    if (s.Kind != kind) continue;
    const std::string mode = normalizedBitRateMode(matroskaStreamDisplay("Bit rate mode", s));
    if (mode == kVariable) return mode;
    // Other words are passed over here, whereas overallBitRateModeForKind can return them.
    if (mode == kConstant) constant = true;
  }
  return constant ? std::string(kConstant) : std::string();
}

void applyMatroskaOverallBitRateMode(Stream* general, const std::vector<Stream>& streams) {
  if (general == nullptr) return;
  const std::string m =
      combineVideoAudio(overallBitRateModeForKind(streams, "Video"), overallBitRateModeForKind(streams, "Audio"));
  if (m != kVariable) return;
  const std::string t = combineVideoAudio(matroskaTextBitRateModeForKind(streams, "Video"),
                                          matroskaTextBitRateModeForKind(streams, "Audio"));
  if (t == kVariable) {
    bool present = false;
    for (const Field& f : general->Fields) present = present || f.Name == "Overall bit rate mode";
    if (!present) general->Fields.push_back({"Overall bit rate mode", std::string(kVariable)});
  }
  // Reached even when no text line was added, because it depends on the scalar mode alone.
  replaceCanonicalSeedFill(general, "OverallBitRate_Mode", mapBitrateMode(m), "", "");
}

structuredNode overallBitRatePrecisionExtra(int64_t minimum, int64_t maximum) {
  return structuredObjectFromKVs({{"OverallBitRate_Precision_Min", std::to_string(minimum), false},
                                  {"OverallBitRate_Precision_Max", std::to_string(maximum), false}});
}

}  // namespace pomex::darodirar::analyser
