/*
 * Builds the report rows of an MPEG audio stream in two groups: identity (version, layer, stereo
 * mode) and signal (rates, channels, frame facts). A row has a machine half, key and value, and a
 * display half, label and text, and either may be blank. The options choose which halves and rows
 * appear, and facts that cannot be derived are left out.
 */
#include "darodirar/analyser/codec/mpeg_audio_report.h"

#include <cmath>
#include <string>

#include "base/format.h"
#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"

namespace pomex::darodirar::analyser {

namespace {

// Rounds to the nearest whole number first, so the output has no decimal places.
std::string mpegAudioDecimal(double v) { return std::to_string(static_cast<int64_t>(std::llround(v))); }

}  // namespace

// The header code counts down as the layer number goes up, so 3 is Layer 1. Other codes give an
// empty name, which makes the identity row disappear.
std::string_view mpegAudioLayerName(int layerID) {
  static constexpr std::string_view kNames[] = {"", "Layer 3", "Layer 2", "Layer 1"};
  return layerID >= 1 && layerID <= 3 ? kNames[layerID] : "";
}

// Every code other than 3 and 2 falls through to "2.5".
std::string_view mpegAudioVersionNumber(int versionID) { return versionID == 3 ? "1" : versionID == 2 ? "2" : "2.5"; }

std::string_view mpegAudioModeName(int channelMode) { return channelMode == 1 ? "Joint stereo" : ""; }

std::vector<videoReportField> mpegAudioIdentityFields(const mpegAudioStreamInfo& info,
                                                      const mpegAudioReportOptions& o) {
  std::vector<videoReportField> out;
  // Drops a row with an empty value, and also one whose two halves are both switched off. The
  // display half needs both the general identityTexts option and the row's own withText.
  auto add = [&](std::string_view key, std::string_view value, std::string_view label, std::string text,
                 bool withText = true, bool withValue = true) {
    if (value.empty()) return;
    const bool line = o.identityTexts && withText;
    if (!line && !withValue) return;
    out.push_back({withValue ? std::string(key) : "", withValue ? std::string(value) : "",
                   line ? std::string(label) : "", line ? std::move(text) : ""});
  };
  const std::string_view version =
      o.mpeg25AsVersion2 && info.versionID != 3 ? "2" : mpegAudioVersionNumber(info.versionID);
  if (!o.versionMPEG1Only || info.versionID == 3)
    add("Format_Version", version, "Format version", "Version " + std::string(version));
  const std::string_view layer = mpegAudioLayerName(info.layerID);
  add("Format_Profile", layer, "Format profile", std::string(layer));
  const std::string_view mode = mpegAudioModeName(info.channelMode);
  add("Format_Settings_Mode", mode, "Format settings", std::string(mode), o.modeText, o.modeValue);
  return out;
}

std::vector<videoReportField> mpegAudioSignalFields(const mpegAudioStreamInfo& info, const mpegAudioReportOptions& o) {
  std::vector<videoReportField> out;
  // Tests the display text, not the value, so a fact without a printable form leaves no row.
  auto fill = [&](std::string key, std::string value, std::string label, std::string text) {
    if (!text.empty()) out.push_back({std::move(key), std::move(value), std::move(label), std::move(text)});
  };
  const std::string mode = info.constantBitRate ? "Constant" : "Variable";
  fill("BitRate_Mode", o.modeCodes ? (info.constantBitRate ? "CBR" : "VBR") : mode, "Bit rate mode", mode);
  std::string rate, rateText;
  // A nominal rate takes precedence, scaled from kb/s: 128 gives "128000". The measured rate
  // serves only when there is none, and with neither both rate rows are omitted.
  if (info.bitRateKbps > 0) {
    rate = std::to_string(info.bitRateKbps * 1000);
    rateText = formatBitrateKbps(info.bitRateKbps);
  } else if (info.measuredBitRate > 0) {
    rate = mpegAudioDecimal(info.measuredBitRate);
    rateText = formatBitrate(info.measuredBitRate);
  }
  if (!rate.empty()) {
    out.push_back({"", "", "Bit rate", rateText});
    out.push_back({"BitRate", rate, "", ""});
  }
  if (o.channelsAndRate) {
    fill("Channels", std::to_string(info.channels), "Channel(s)", formatChannels(info.channels));
    fill("SamplingRate", mpegAudioDecimal(info.sampleRate), "Sampling rate", formatSampleRate(info.sampleRate));
  }
  // An unknown layer gives 0 here, which suppresses the frame rate and SamplesPerFrame rows and
  // avoids a division by zero.
  const int64_t spf =
      mpegAudioSamplesPerFrame(static_cast<uint8_t>(info.versionID), static_cast<uint8_t>(info.layerID));
  if (spf >= 1 && info.sampleRate > 0) {
    // Each frame holds a fixed number of samples, so 44100 Hz over 1152 is 38.28125 frames per
    // second, displayed as "38.281 FPS (1152 SPF)".
    const double fps = info.sampleRate / double(spf);
    if (o.frameRateText) {
      fill("FrameRate", formatJSONFloat(fps), "Frame rate", Sprintf("%.3f FPS (%d SPF)", fps, spf));
    } else {
      out.push_back({"FrameRate", formatJSONFloat(fps), "", ""});
    }
  }
  fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  if (spf >= 1) out.push_back({"SamplesPerFrame", std::to_string(spf), "", ""});
  return out;
}

}  // namespace pomex::darodirar::analyser
