/*
 * Turns what a TrueHD major sync says into report values. trueHDAtmosOf makes a presentation whose
 * ok flag then decides the commercial name and whether there are Atmos members for "extra". The
 * probe pass makes its own presentation from loose arguments and edits a canonical seed in place.
 * It writes the plain TrueHD values first and the Atmos ones over the same keys, so that order
 * must stay.
 */
#include "darodirar/analyser/codec/truehd_report.h"

#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/codec/probe_seed_writers.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

// Only the atmos flag and the object count shape the result today; the other arguments are passed
// along but ignored by the callee. A stream with the flag set and no count read still gets 11
// objects.
trueHDAtmosPresentation trueHDAtmosOf(const trueHDInfo& i) {
  return trueHDAtmosPresentationInfo(i.atmos, i.dynamicObjects, i.sampleRate, i.samplesPerFrame, i.maxBitRate,
                                     i.channelMap);
}

// Looks at ok alone, so a default presentation is enough to get the plain name.
std::string trueHDCommercialName(const trueHDAtmosPresentation& atmos) {
  return atmos.ok ? "Dolby TrueHD with Dolby Atmos" : "Dolby TrueHD";
}

// Numbers go out as text: 13 objects give "13", "1" and "LFE". The probe pass copies the same
// members into its seed, so a change here reaches both.
std::vector<jsonKV> trueHDAtmosExtraFields(const trueHDAtmosPresentation& atmos) {
  if (!atmos.ok) return {};
  return {{"NumberOfDynamicObjects", std::to_string(atmos.dynamicObjects)},
          {"BedChannelCount", std::to_string(atmos.bedChannelCount)},
          {"BedChannelConfiguration", atmos.bedLayout}};
}

namespace {

void applyTrueHDCanonicalLayout(Stream* stream, std::string_view layout, std::string_view positions) {
  replaceCanonicalSeedFill(stream, "ChannelLayout", layout, "Channel layout", layout);
  replaceCanonicalSeedFill(stream, "ChannelPositions", positions, "", "");
}

}  // namespace

void applyTrueHDCanonicalProbe(Stream* stream, bool atmos, int dynamic_objects, int sample_rate, int samples_per_frame,
                               int64_t max_bit_rate, uint16_t channel_map) {
  // The null test must come first, as the second test reads through the pointer.
  if (stream == nullptr || stream->canonicalSeed.empty()) return;
  replaceCanonicalSeedFill(stream, "Format", "MLP FBA", "Format", "MLP FBA");
  replaceCanonicalSeedText(stream, "Format/Info", "Dolby TrueHD");
  const std::string plain = trueHDCommercialName({});
  replaceCanonicalSeedFill(stream, "Format_Commercial_IfAny", plain, "Commercial name", plain);
  // The seed holds the count as text. A missing count becomes "" and matches neither case, so the
  // layout already in the seed stays, as it does for counts other than 6 and 8.
  const std::string channels = canonicalSeedValue(*stream, "Channels").value_or("");
  if (channels == "6") applyTrueHDCanonicalLayout(stream, "L R C LFE Ls Rs", "Front: L C R, Side: L R, LFE");
  if (channels == "8") {
    applyTrueHDCanonicalLayout(stream, "L R C LFE Ls Rs Lb Rb", "Front: L C R, Side: L R, Back: L R, LFE");
  }
  const trueHDAtmosPresentation p =
      trueHDAtmosPresentationInfo(atmos, dynamic_objects, sample_rate, samples_per_frame, max_bit_rate, channel_map);
  // From here the Atmos values replace the plain ones written above under the same keys.
  if (p.ok) {
    // The value stays "MLP FBA" while the display text grows to "MLP FBA 16-ch".
    replaceCanonicalSeedFill(stream, "Format", "MLP FBA", "Format", "MLP FBA " + p.presentation);
    replaceCanonicalSeedText(stream, "Format/Info", "Meridian Lossless Packing FBA with 16-channel presentation");
    const std::string commercial = trueHDCommercialName(p);
    replaceCanonicalSeedFill(stream, "Format_Commercial_IfAny", commercial, "Commercial name", commercial);
    replaceCanonicalSeedFill(stream, "Format_AdditionalFeatures", p.presentation, "", "");
    replaceCanonicalSeedText(stream, "Number of dynamic objects", std::to_string(p.dynamicObjects));
    replaceCanonicalSeedText(stream, "Bed channel count", formatChannels(static_cast<uint64_t>(p.bedChannelCount)));
    replaceCanonicalSeedText(stream, "Bed channel configuration", p.bedLayout);
    // This applies whatever "Channels" says, so a six-channel seed that was given the 5.1 layout
    // above ends with the eight-channel one.
    applyTrueHDCanonicalLayout(stream, "L R C LFE Ls Rs Lb Rb", "Front: L C R, Side: L R, Back: L R, LFE");
    std::vector<structuredMember> members;
    for (const jsonKV& kv : trueHDAtmosExtraFields(p)) members.push_back({kv.Key, stringNode(kv.Val)});
    appendCanonicalSeedObjectMembers(stream, "extra", members);
  }
  // Zero means no peak rate is known, as when the sample rate code was 15; the seed then keeps
  // what it has.
  if (max_bit_rate > 0) {
    replaceCanonicalSeedFill(stream, "BitRate_Maximum", std::to_string(max_bit_rate), "Maximum bit rate",
                             formatBitrate(static_cast<double>(max_bit_rate)));
  }
  replaceCanonicalSeedFill(stream, "BitRate_Mode", "Variable", "Bit rate mode", "Variable");
  // Both must be positive: one is the divisor below, and a zero rate would give a false frame
  // rate. 48000 Hz with 40 samples gives 1200.000.
  if (sample_rate > 0 && samples_per_frame > 0) {
    const double rate = static_cast<double>(sample_rate) / samples_per_frame;
    replaceCanonicalSeedFill(stream, "FrameRate", Sprintf("%.3f", rate), "Frame rate",
                             Sprintf("%.3f FPS (%d SPF)", rate, samples_per_frame));
    // Keeps the fraction exact: 48000 / 40 divides evenly and is written 1200 / 1, while 44100 /
    // 40 is 1102.5 and stays 44100 / 40.
    const bool even = sample_rate % samples_per_frame == 0;
    replaceCanonicalSeedFill(stream, "FrameRate_Num",
                             std::to_string(even ? sample_rate / samples_per_frame : sample_rate), "", "");
    replaceCanonicalSeedFill(stream, "FrameRate_Den", even ? std::string("1") : std::to_string(samples_per_frame), "",
                             "");
    replaceCanonicalSeedFill(stream, "SamplesPerFrame", std::to_string(samples_per_frame), "", "");
    // The seed's duration is taken as milliseconds. With 2000 at 48000 Hz and 40 samples per
    // frame, the sampling count is 96000 and the frame count 2400.
    if (const std::optional<std::string> d = canonicalSeedValue(*stream, "Duration")) {
      if (const std::optional<double> ms_value = parseDecimalFloat(*d); ms_value && *ms_value > 0) {
        const double seconds = *ms_value / 1000;
        replaceCanonicalSeedFill(stream, "SamplingCount", std::to_string(roundHalfAway(sample_rate * seconds)), "", "");
        // A frame count already in the seed wins over this estimate, which drops a partial last
        // frame.
        if (!canonicalSeedValue(*stream, "FrameCount")) {
          replaceCanonicalSeedFill(stream, "FrameCount",
                                   std::to_string(static_cast<int64_t>(std::floor(seconds * rate))), "", "");
        }
      }
    }
  }
  replaceCanonicalSeedFill(stream, "Compression_Mode", "Lossless", "Compression mode", "Lossless");
}

}  // namespace pomex::darodirar::analyser
