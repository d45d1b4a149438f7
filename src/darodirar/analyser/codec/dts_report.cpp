/*
 * Turns what was parsed from a DTS stream into report fields. The label and channel helpers are
 * pure lookups; applyDTSCanonicalProbe uses them while it rewrites the stream's canonical seed in
 * place. It settles format and extension names first, then channels, depth and rate, then bit
 * rate, compression and sample count. Later steps depend on earlier ones: the rate chosen feeds
 * the frame rate and sample count, and seed values that a step would overwrite are read
 * beforehand.
 */
#include "darodirar/analyser/codec/dts_report.h"

#include <optional>

#include "base/format.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/probe_seed_writers.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

dtsFormatLabels dtsHDFormatLabels(const dtsHDExtensions& e) {
  if (!e.hd) return {};
  // The most specific case comes first: the lossless marker scan sets dtsX along with imax, so
  // testing dtsX earlier would hide IMAX.
  if (e.xll && e.imax) return {"DTS XLL X IMAX", "DTS-HD MA + IMAX Enhanced", "XLL X IMAX"};
  if (e.xll && e.dtsX) return {"DTS XLL X", "DTS-HD MA + DTS:X", "XLL X"};
  if (e.xll) return {"DTS XLL", "DTS-HD Master Audio", "XLL"};
  if (e.xbr) return {"DTS XBR", "DTS-HD High Resolution Audio", "XBR"};
  return {"DTS", "DTS-HD", ""};
}

dtsChannelTexts dtsHDMaskChannels(uint16_t mask, bool dtsX) {
  dtsChannelTexts out{normalizeDTSHDChannelLayout(dtsHDSpeakerActivityMaskChannelLayout(mask)),
                      dtsHDSpeakerActivityMask(mask)};
  // Empty texts stay empty, so that objects are not reported without any speaker positions beside
  // them.
  if (dtsX && !out.layout.empty()) out.layout = dtsXChannelLayout(out.layout);
  if (dtsX && !out.positions.empty()) out.positions += ", Objects";
  return out;
}

namespace {

std::string replaceAllItems(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Fills the structured value alone, with an empty label and text for the readable report.
void setDTSStructured(Stream* stream, std::string_view key, std::string_view value) {
  replaceCanonicalSeedFill(stream, key, value, "", "");
}

}  // namespace

void applyDTSCanonicalProbe(Stream* stream, bool bit_rate_differs, const dtsInfo& dts) {
  // An empty seed is left alone; this pass edits an existing one and does not start one.
  if (stream == nullptr || stream->canonicalSeed.empty()) return;
  auto commercial = [stream](std::string_view name) {
    replaceCanonicalSeedFill(stream, "Format_Commercial_IfAny", name, "Commercial name", name);
  };
  if (dts.lbr) {
    replaceCanonicalSeedFill(stream, "Format", "DTS LBR", "Format", "DTS LBR");
    commercial("DTS Express");
  }
  if (dts.hd) {
    dtsFormatLabels l =
        dtsHDFormatLabels({.hd = true, .xll = dts.hdXLL, .xbr = dts.hdXBR, .dtsX = dts.hdDTSX, .imax = dts.hdIMAX});
    // A seed names the core's own extensions before a plain lossless one.
    if (dts.hdXLL && !dts.hdIMAX && !dts.hdDTSX) {
      // With coreES and coreXCh both set, "XLL" becomes "ES XCh XLL".
      l.features = std::string(dts.coreES ? "ES " : "") + (dts.coreXCh ? "XCh " : "") + l.features;
    }
    // A substream with neither extension keeps the seed's Format as it is and gets only the
    // commercial name.
    if (dts.hdXLL || dts.hdXBR) {
      replaceCanonicalSeedFill(stream, "Format", "DTS", "Format", l.format);
      setDTSStructured(stream, "Format_AdditionalFeatures", l.features);
    }
    commercial(l.commercial);
  }
  if (!dts.hd && dts.coreES) {
    // Both values are read before the fields are cleared below, then written back through the
    // JSON-only call.
    const std::string layout0 = canonicalSeedValue(*stream, "ChannelLayout").value_or("");
    const std::string positions0 = canonicalSeedValue(*stream, "ChannelPositions").value_or("");
    setDTSStructured(stream, "Format_AdditionalFeatures", dts.coreXCh ? "ES XCh" : "ES");
    commercial(dts.coreXCh ? "DTS-ES Discrete" : "DTS-ES");
    // The original count includes the extra back centre: 6 core channels are reported as 7.
    setDTSStructured(stream, "Channels_Original", std::to_string(dts.channels + 1));
    setDTSStructured(stream, "ChannelLayout_Original", "C L R Ls Rs Cb LFE");
    setDTSStructured(stream, "ChannelPositions_Original", "Front: L C R, Side: L R, Back: C, LFE");
    clearCanonicalSeedField(stream, "ChannelLayout", "Channel layout");
    clearCanonicalSeedField(stream, "ChannelPositions", "");
    replaceCanonicalSeedJSONOnly(stream, "ChannelLayout", layout0);
    replaceCanonicalSeedJSONOnly(stream, "ChannelPositions", positions0);
  }
  // The extension's figures win when they are positive; a missing one, left at 0, falls back to
  // the core's.
  const int64_t depth = dts.hd && dts.hdBitDepth > 0 ? dts.hdBitDepth : dts.bitDepth;
  const int64_t channels = dts.hd && dts.hdChannels > 0 ? dts.hdChannels : dts.channels;
  const int64_t rate = dts.hd && dts.hdSampleRate > 0 ? dts.hdSampleRate : dts.sampleRate;
  if (channels > 0) {
    replaceCanonicalSeedFill(stream, "Channels", std::to_string(channels), "Channel(s)",
                             formatChannels(static_cast<uint64_t>(channels)));
    std::string structured;
    std::string text;
    std::string positions;
    if (dts.hd && dts.hasSpeakerMask) {
      const dtsChannelTexts mask = dtsHDMaskChannels(dts.hdSpeakerMask, dts.hdDTSX);
      const std::string& layout = mask.layout;
      if (dts.coreXCh || dts.coreES) {
        structured = text = replaceAllItems(layout, "Cs", "Cb");
      } else if (channels == 4) {
        // With four channels the two forms differ: the structured value says Cb while the readable
        // text keeps Cs.
        structured = replaceAllItems(layout, "Cs", "Cb");
        text = layout;
      } else {
        structured = text = layout;
      }
      positions = mask.positions;
    } else if (dts.lbr) {
      structured = text = dts.lbrLayout;
      positions = dts.lbrPositions;
    } else if (!dts.coreES) {
      text = audioCountedChannelLayout(static_cast<uint64_t>(channels));
      positions = audioProbedChannelPositions(static_cast<uint64_t>(channels));
      // Modes 4 and 7 override what the channel count alone would give; the readable layout text
      // still comes from the count.
      if (dts.coreAudioMode == 4) {
        structured = "Lt Rt";
        positions = "Front: L R";
      } else if (dts.coreAudioMode == 7) {
        structured = "C L R Cb";
        positions = "Front: L C R, Back: C";
      } else {
        structured = text;
      }
    }
    if (!structured.empty()) replaceCanonicalSeedFill(stream, "ChannelLayout", structured, "Channel layout", text);
    if (!positions.empty()) setDTSStructured(stream, "ChannelPositions", positions);
  }
  if (depth > 0) {
    replaceCanonicalSeedFill(stream, "BitDepth", std::to_string(depth), "Bit depth", std::to_string(depth) + " bits");
  }
  if (rate > 0) {
    replaceCanonicalSeedFill(stream, "SamplingRate", std::to_string(rate), "Sampling rate",
                             formatSampleRate(static_cast<double>(rate)));
    if (dts.samplesPerFrame > 0) {
      // At 48000 Hz with 512 samples per frame this gives 93.750 frames per second.
      const double fps = static_cast<double>(rate) / static_cast<double>(dts.samplesPerFrame);
      replaceCanonicalSeedFill(stream, "FrameRate", Sprintf("%.3f", fps), "Frame rate",
                               Sprintf("%.3f FPS (%d SPF)", fps, dts.samplesPerFrame));
      setDTSStructured(stream, "SamplesPerFrame", std::to_string(dts.samplesPerFrame));
    }
  }
  // These are taken before the branches below write or clear the same fields; had_mode in
  // particular must tell a mode that was there from one added here.
  const bool had_stream_size = canonicalSeedValue(*stream, "StreamSize").has_value();
  const bool had_bit_rate = canonicalSeedValue(*stream, "BitRate").has_value();
  const bool had_mode = canonicalSeedValue(*stream, "BitRate_Mode").has_value();
  if (dts.hd) {
    replaceCanonicalSeedProjection(stream, "BitRate_Mode", "Variable", "VBR", "Bit rate mode", "Variable");
    // The seed's bit rate survives for DTS:X, or when a stream size came with it.
    if (had_bit_rate && !dts.hdDTSX && !had_stream_size) clearCanonicalSeedField(stream, "BitRate", "Bit rate");
  } else if (dts.bitRateBps > 0 && !bit_rate_differs) {
    replaceCanonicalSeedProjection(stream, "BitRate_Mode", "Constant", "CBR", "Bit rate mode", "Constant");
    replaceCanonicalSeedFill(stream, "BitRate", std::to_string(dts.bitRateBps), "Bit rate",
                             formatBitrate(static_cast<double>(dts.bitRateBps)));
  } else if (had_bit_rate && !canonicalSeedValue(*stream, "BitRate_Mode").has_value()) {
    replaceCanonicalSeedProjection(stream, "BitRate_Mode", "Constant", "CBR", "Bit rate mode", "Constant");
  }
  if (dts.lbr && !had_mode) {
    // Removes the readable mode entry that a branch above may just have added.
    std::erase_if(stream->canonicalSeed, [](const fieldEntry& e) { return isTextMatch(e, "Bit rate mode"); });
  }
  const char* compression = dts.hd && dts.hdXLL ? "Lossless" : "Lossy";
  replaceCanonicalSeedFill(stream, "Compression_Mode", compression, "Compression mode", compression);
  setDTSStructured(stream, "Format_Settings_Endianness", "Big");
  setDTSStructured(stream, "Format_Settings_Mode", "16");
  if (rate >= 1) {
    if (const std::optional<std::string> d = canonicalSeedValue(*stream, "Duration")) {
      if (const std::optional<double> ms = parseDecimalFloat(*d); ms && *ms > 0) {
        // Duration is taken as milliseconds: 10000 at 48000 Hz gives 480000 samples.
        setDTSStructured(stream, "SamplingCount",
                         std::to_string(roundHalfAway(*ms * static_cast<double>(rate) / 1000)));
      }
    }
  }
}

}  // namespace pomex::darodirar::analyser
