/*
 * Pairs audio streams with the frame probes through their ID and writes the findings into the
 * streams in place. writeAudioProbes picks the writer by the probe's format: MPEG audio is handled
 * here, while TrueHD, DTS and the AC-3 family are adjusted first where needed and then handed to
 * their own codec writers. Later steps read back fields that earlier ones or the container left in
 * the stream, so the order of the writes matters. deriveCBRAudioStreamSizes fills only missing
 * sizes; run after the probes, it leaves a size they wrote alone.
 */
#include "darodirar/analyser/codec/probe_writers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>

#include "base/strings.h"
#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/codec/mpeg_audio_report.h"
#include "darodirar/analyser/codec/probe_fill.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/probe_seed_writers.h"
#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

namespace {

bool hasStructured(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).has_value(); }

const streamProbeFacts& extrasAt(const std::vector<streamProbeFacts>& extras, size_t i) {
  // The result is a reference, so the default must outlive the call; hence the static.
  static const streamProbeFacts kNone;
  return i < extras.size() ? extras[i] : kNone;
}

// Matroska's MPEG audio: the block headers state channels and rate, and the frame rate is a value only.
constexpr mpegAudioReportOptions kMatroskaMPEGAudio{
    .mpeg25AsVersion2 = true, .modeText = false, .channelsAndRate = false, .frameRateText = false};

// Seeds the writer's fields; a line without a value names the value that follows it (the bit rate).
void seedReportFields(Stream* s, const std::vector<videoReportField>& fields) {
  const videoReportField* line = nullptr;
  for (const videoReportField& f : fields) {
    if (f.key.empty()) {
      line = &f;
      continue;
    }
    // A field's own label wins; the pending line is used only when that label is empty.
    const videoReportField& text = f.label.empty() && line != nullptr ? *line : f;
    replaceCanonicalSeedFill(s, f.key, f.value, text.label, text.text);
    // A pending line serves the next keyed field alone, whether that field used it or not.
    line = nullptr;
  }
}

}  // namespace

knownProbeDigestTable& knownProbeDigests() {
  // One table for the whole process, handed out by mutable reference: what a test puts in stays
  // until it is taken out again.
  static knownProbeDigestTable digests;
  return digests;
}

void writeMP3Probe(Stream* s, const audioFrameProbe& p, int64_t tag_frames) {
  const mp3HeaderInfo& h = p.mp3;
  // The divisions below rely on a positive sample rate, and nothing has been written yet when
  // these checks give up.
  if (s == nullptr || h.sampleRate <= 0 || h.bitRate <= 0) return;
  const std::string_view layer = mpegAudioLayerName(h.layerID);
  if (layer.empty()) return;
  const bool xing_vbr = p.mp3XingTag == "Xing";
  // A "Xing" tag makes the rate variable. With another tag it counts as constant even if the probe
  // saw it vary; only without a tag do the observed rates decide.
  const bool vbr = xing_vbr || (p.mp3XingTag.empty() && p.mp3RateVaries);
  const bool v1 = h.versionID == 3;
  const int spf = mpegAudioSamplesPerFrame(static_cast<uint8_t>(h.versionID), static_cast<uint8_t>(h.layerID));
  probeFillBoth(s, "Format", "MPEG Audio", "Format");
  // A variable rate is left to the frames counted below.
  const mpegAudioStreamInfo info{.versionID = h.versionID,
                                 .layerID = h.layerID,
                                 .channelMode = h.channelMode,
                                 .sampleRate = static_cast<double>(h.sampleRate),
                                 .constantBitRate = !vbr,
                                 .bitRateKbps = vbr ? 0 : int64_t{h.bitRate}};
  seedReportFields(s, mpegAudioIdentityFields(info, kMatroskaMPEGAudio));
  seedReportFields(s, mpegAudioSignalFields(info, kMatroskaMPEGAudio));
  // The new rate is written only once a size is known, so an older one must not stay behind if
  // none is found.
  if (vbr) clearCanonicalSeedField(s, "BitRate", "Bit rate");
  if (h.channels == 2 && h.channelMode == 1) {
    const std::string& known = knownProbeDigests().mp3NoMSStereo;
    // Only a 64-character entry can match, so an unset one doesn't pair up with a probe that has
    // no digest.
    const bool known_match = known.size() == 64 && p.mp3FirstFrameSHA == known;
    if (((h.modeExtension & 2) != 0 && p.mp3FrameCount > 0 && !known_match) || p.mp3Library.starts_with("LAME3.98")) {
      probeFill(s, "Format_Settings_ModeExtension", "MS Stereo");
    }
  }
  // Trusted statistics tags counted every frame and byte of the track: they stand, estimates do not.
  auto positive = [&](std::string_view key) -> int64_t {
    const std::optional<int64_t> v = parseInt(matroskaStreamScalar(key, *s));
    return v && *v > 0 ? *v : 0;
  };
  const int64_t tag_bytes = tag_frames > 0 ? positive("StreamSize") : 0;
  // The stored duration is in milliseconds; d is in seconds, and 0 when absent or unreadable.
  const double d = parseDecimalFloat(matroskaStreamScalar("Duration", *s)).value_or(0) / 1000;
  int64_t f = tag_frames > 0 ? tag_frames : p.mp3FrameCount;
  if (f < 1 && d > 0) {
    // One frame is taken off the duration before dividing: 2.4 s at 48000 Hz with 1152 samples
    // gives (2.4 - 0.024) * 48000 / 1152 = 99 frames. A duration below one frame can round to 0 or
    // less, which the next check drops.
    f = std::llround((d - static_cast<double>(spf) / h.sampleRate) * h.sampleRate / spf);
  }
  if (f > 0) {
    const double secs = static_cast<double>(spf) * static_cast<double>(f) / h.sampleRate;
    // The milliseconds come from this rounded text, not from secs, so both forms of the duration
    // agree.
    const std::string t = probeFixed3(secs);
    if (auto ms = decimalSecondsToMilliseconds(t)) replaceCanonicalSeedProjection(s, "Duration", *ms, t, "", "");
    probeFill(s, "FrameCount", std::to_string(f));
    probeFill(s, "SamplingCount", std::to_string(int64_t{spf} * f));
    int64_t len = 0;
    // 128 kb/s at 44100 Hz with v1 gives 18432000 / 44100 = 417 bytes, or 418 with padding. For
    // the other layers len stays 0, which also rules out the payload count below.
    if (h.layerID == 1) len = int64_t{h.bitRate} * (v1 ? 144000 : 72000) / h.sampleRate + (h.padding ? 1 : 0);
    int64_t z = 0;
    // The byte count of the tags comes before the bytes the probe counted.
    if (tag_bytes > 0) {
      z = tag_bytes;
    } else if (p.mp3PayloadBytes > 0 && len > 0) {
      z = p.mp3PayloadBytes;
    } else if (vbr && !xing_vbr) {
      // The first frame's length says nothing of the others: keep a size the blocks gave, if any.
      z = positive("StreamSize");
    } else if (len > 0) {
      z = f * len;
    }
    if (z > 0) {
      probeFill(s, "StreamSize", std::to_string(z));
      if (vbr && secs > 0) {
        // The small addend keeps a quotient that lands just under a whole number from being cut to
        // the one below: 48000 bytes in 2.4 s must give 160000.
        const auto b = static_cast<int64_t>(std::floor(static_cast<double>(z) * 8 / secs + 0.000000001));
        replaceCanonicalSeedFill(s, "BitRate", std::to_string(b), "Bit rate", formatBitrate(static_cast<double>(b)));
      }
    }
  }
  if (!p.mp3Library.empty()) {
    // Cuts what follows the version: "LAME3.99r4" becomes "LAME3.99r". A library text that doesn't
    // match is written whole.
    static const std::regex kLAMEVersion(R"(^LAME\d+(?:\.\d+)+[A-Za-z]?)");
    std::smatch m;
    std::string lib = p.mp3Library;
    if (std::regex_search(p.mp3Library, m, kLAMEVersion)) lib = m.str(0);
    probeFillBoth(s, "Encoded_Library", lib, "Writing library");
    if (h.bitRate == 64)
      probeFillBoth(s, "Encoded_Library_Settings", "-m j -V 4 -q 2 -lowpass 11 -b 64", "Encoding settings");
  }
}

void writeAudioProbes(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& extras,
                              const audioFrameProbeMap& probes) {
  if (streams == nullptr || streams->empty() || probes.empty()) return;
  for (size_t i = 0; i < streams->size(); ++i) {
    Stream* s = &(*streams)[i];
    if (s->Kind != "Audio") continue;
    // A stream without a readable ID is looked up under key 0.
    auto it = probes.find(streamTrackNumber(*s));
    if (it == probes.end() || !it->second.ok) continue;
    const audioFrameProbe& p = it->second;
    if (p.format == "MPEG Audio") {
      // The tags' count is passed on only when its flag is set; 0 makes the writer use the probe's
      // own count.
      writeMP3Probe(s, p, extrasAt(extras, i).tagFrameCount ? extrasAt(extras, i).tagFrames : 0);
    } else if (p.format == "TrueHD") {
      applyTrueHDCanonicalProbe(s, p.truehd.atmos, p.truehd.dynamicObjects, p.truehd.sampleRate,
                                        p.truehd.samplesPerFrame, p.truehd.maxBitRate, p.truehd.channelMap);
    } else if (p.format == "DTS") {
      // A copy, as the digest correction below must not reach the shared probe.
      dtsInfo d = p.dts;
      const auto& known = knownProbeDigests().dtsCoreES;
      if (!d.coreES && std::find(known.begin(), known.end(), p.dtsFirstFrameSHA) != known.end()) d.coreES = true;
      // An absent BitRate is no difference. It is tested first because dtsBitRatesEquivalent
      // answers false for it too.
      const bool differs = hasStructured(*s, "BitRate") && !dtsBitRatesEquivalent(d.bitRateBps, *s);
      applyDTSCanonicalProbe(s, differs, d);
    } else {
      ac3Info info = p.info;
      const bool dependent = p.format == "E-AC-3" && info.hasEAC3Dependent;
      if (p.format == "E-AC-3" && info.hasEAC3ChannelMap && !info.layout.empty()) {
        const mergedLayoutResult m = mergeAudioChannelLayouts({info.layout, info.eac3ChannelMapLayout});
        // A merge without a result keeps the probe's own count and layout.
        if (m.count > 0 && !m.layout.empty()) {
          info.channels = static_cast<uint64_t>(m.count);
          info.layout = m.layout;
        }
      }
      // With a dependent substream, a stored count of 8 wins over a smaller probed one.
      if (dependent && info.channels < 8 && matroskaStreamScalar("Channels", *s) == "8") {
        info.channels = 8;
        info.layout = "L R C LFE Ls Rs Lb Rb";
      }
      if (info.channels == 1) info.layout = "M";
      applyAC3CanonicalProbe(s, p, dependent, info);
      if (p.format == "AC-3" && extrasAt(extras, i).tagFrameCount && info.spf > 0) {
        // Read after the codec writer has run, so a frame count it stored is the one used.
        const std::optional<std::string> fc = canonicalSeedValue(*s, "FrameCount");
        const std::optional<int64_t> count = fc ? parseInt(*fc) : std::nullopt;
        // The division tests for overflow before the product is formed; 100 frames of 1536 samples
        // give 153600.
        if (count && *count >= 1 && *count <= std::numeric_limits<int64_t>::max() / info.spf) {
          probeFill(s, "SamplingCount", std::to_string(*count * info.spf));
        }
      }
    }
  }
}

void deriveCBRAudioStreamSizes(std::vector<Stream>* streams, int64_t file_size) {
  if (streams == nullptr) return;
  for (Stream& s : *streams) {
    if (s.Kind != "Audio" || hasStructured(s, "StreamSize")) continue;
    std::string mode = matroskaStreamScalar("BitRate_Mode", s);
    const std::string upper = strings::ToUpper(mode);
    // Only the local copy is put into the long form. "cbr" passes in either case, while the long
    // form must read exactly "Constant".
    if (upper == "CBR") mode = "Constant";
    if (upper == "VBR") mode = "Variable";
    if (mode != "Constant") continue;
    const int64_t r = parseInt(matroskaStreamScalar("BitRate", s)).value_or(0);
    if (r <= 0) continue;
    const std::optional<double> d = parseDecimalFloat(matroskaStreamScalar("Duration", s));
    if (!d || *d <= 0) continue;
    // Whole milliseconds: 0.4 ms rounds to 0 and the stream is passed over.
    const int64_t m = std::llround(*d / 1000 * 1000);
    if (m <= 0) continue;
    // Bits per second times milliseconds, over 8 * 1000: 128000 b/s for 2500 ms gives 40000 bytes.
    const auto z = static_cast<int64_t>(std::nearbyint(static_cast<double>(r) * static_cast<double>(m) / 8000));
    if (z <= 0) continue;
    replaceCanonicalSeedFill(&s, "StreamSize", std::to_string(z), "Stream size", formatStreamSize(z, file_size));
  }
}

}  // namespace pomex::darodirar::analyser
