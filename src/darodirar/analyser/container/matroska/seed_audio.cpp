/*
 * Turns the facts of one Matroska audio track into the list of report fields that its stream
 * starts with. matroskaAudioCanonicalSeed copies the facts, stamps the format on them and picks
 * the builder for that format. A builder fills a fresh canonicalStreamBuilder, mixing its codec's
 * own fields with those of the shared matroska_seed helpers, and ends with a snapshot that yields
 * the list. Missing facts mostly show up as zero or empty values, for which many helpers add no
 * field. The one piece of state that outlives a call is the table of FLAC bit depth corrections,
 * which a scoped object can swap and restore.
 */
#include "darodirar/analyser/container/matroska/seed_audio.h"

#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/aac_report.h"
#include "darodirar/analyser/codec/flac_metadata.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/container/matroska/codec_mapping.h"
#include "darodirar/analyser/container/matroska/seed_audio_frame.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace matroska_seed {

canonicalStreamBuilder newAudioSeedBuilder() { return newCanonicalStreamBuilder("Audio"); }

// Must come last: the returned list is taken from a snapshot, so later additions to b are not in
// it.
std::vector<fieldEntry> finishAudioSeed(canonicalStreamBuilder& b) {
  return b.Snapshot(false, false, false, false).canonicalSeed;
}

std::string dec(uint64_t n) { return std::to_string(n); }

std::string channelsText(uint64_t n) { return n == 1 ? "1 channel" : Sprintf("%d channels", n); }

// Precision -1 asks for the fewest digits that still give the same number, so 48000.0 becomes
// "48000" and a fractional rate keeps its fraction.
std::string shortestRate(double rate) { return FormatFloat(rate, 'f', -1, 64); }

// A precision above 3 keeps the finer digits: 12.3456789 s is formatted with nine decimals as
// 12.345678900. Otherwise it is rounded to 12.346 first and the default number of decimals
// applies. If the conversion fails, milliseconds stays empty, which addDuration treats as no
// duration.
durationText durationMilliseconds(double seconds, int64_t precision) {
  durationText out;
  double d = seconds;
  if (precision > 3) {
    out.decimals = 9;
  } else {
    d = roundedToMilliseconds(d);
  }
  if (std::optional<std::string> ms = decimalSecondsToMilliseconds(formatFixed(d, out.decimals))) {
    out.milliseconds = *ms;
  }
  return out;
}

void addID(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  if (f.trackNumber != 0) b.Fill("ID", dec(f.trackNumber), "ID", dec(f.trackNumber));
}

// Matroska's compression algorithm 3 is header stripping; with another value no muxing mode is
// reported.
void addMuxingMode(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  if (f.compressionAlgorithm == 3) b.Fill("MuxingMode", "Header stripping", "Muxing mode", "Header stripping");
}

void addCodecID(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  b.Fill("CodecID", f.codecID, "Codec ID", f.codecID);
}

// A UID of zero counts as absent, and the value has no text line.
void addUniqueID(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  if (f.trackUID != 0) b.Structured("UniqueID", dec(f.trackUID));
}

// seconds gives the structured value and text_seconds the readable line, so a caller can show a
// different duration than it stores. The negated test also turns away NaN, which a plain "seconds
// <= 0" would let through.
void addDuration(canonicalStreamBuilder& b, double seconds, int64_t precision, double text_seconds) {
  if (!(seconds > 0)) return;
  const durationText d = durationMilliseconds(seconds, precision);
  if (d.milliseconds.empty()) return;
  b.Fill("Duration", d.milliseconds, "Duration", formatDuration(text_seconds));
  // The decimals are attached by field name, so this follows the Fill that adds Duration.
  b.SetStructuredDecimals("Duration", static_cast<uint8_t>(d.decimals));
}

// A known rate is reported as constant here. FLAC, which is variable, and PCM, which keeps the
// mode out of the text at this point, therefore write their own rate fields.
void addBitRate(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  if (f.bitRate == 0) return;
  b.Fill("BitRate_Mode", "Constant", "Bit rate mode", "Constant");
  b.Fill("BitRate", dec(f.bitRate), "Bit rate", formatBitrate(static_cast<double>(f.bitRate)));
}

void addChannels(canonicalStreamBuilder& b, uint64_t channels) {
  if (channels != 0) b.Fill("Channels", dec(channels), "Channel(s)", channelsText(channels));
}

// Unlike addChannels this has no test for zero, so with zero channels the result depends on what
// the layout lookup returns.
void addChannelLayout(canonicalStreamBuilder& b, uint64_t channels) {
  const std::string layout = matroskaCommonChannelLayout(channels);
  b.Fill("ChannelLayout", layout, "Channel layout", layout);
}

void addChannelPositions(canonicalStreamBuilder& b, uint64_t channels) {
  b.Structured("ChannelPositions", audioCommonChannelPositions(channels));
}

void addSamplingRate(canonicalStreamBuilder& b, double rate) {
  if (rate > 0) b.Fill("SamplingRate", shortestRate(rate), "Sampling rate", formatSampleRate(rate));
}

// Fixed values that use no fact of the track: the seed states a delay of zero with the container
// as its source.
void addDelays(canonicalStreamBuilder& b) {
  b.Structured("Delay", "0.000");
  b.Structured("Delay_Source", "Container");
  b.Structured("Video_Delay", "0.000");
}

// The codec name is taken as a writing library only if it contains "Lavc". The structured field
// gets the canonical form, the text line the name as stored.
void addEncodedLibrary(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  if (f.codecName.find("Lavc") == std::string::npos) return;
  b.Fill("Encoded_Library", canonicalEncodedLibrary(f.codecName), "Writing library", f.codecName);
}

// languageCode decides whether a language is reported at all, while the text line is made from
// storedLanguage. Default and Forced are written in both states, so "No" is explicit.
void addTail(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  b.Fill("Title", f.title, "Title", f.title);
  if (!f.languageCode.empty()) b.Fill("Language", f.languageCode, "Language", formatLanguage(f.storedLanguage));
  if (!f.serviceKinds.empty()) b.Structured("ServiceKind", strings::Join(f.serviceKinds, " / "));
  b.Fill("Default", f.isDefault ? "Yes" : "No", "Default", f.isDefault ? "Yes" : "No");
  b.Fill("Forced", f.isForced ? "Yes" : "No", "Forced", f.isForced ? "Yes" : "No");
}

void addCountedChannels(canonicalStreamBuilder& b, uint64_t channels) {
  addChannels(b, channels);
  addChannelLayout(b, channels);
  addChannelPositions(b, channels);
}

// The common ending of the builders. FLAC does these steps itself because its library fields
// differ and its "extra" node comes after the tail.
std::vector<fieldEntry> finishWithTail(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  addDelays(b);
  addEncodedLibrary(b, f);
  addTail(b, f);
  return finishAudioSeed(b);
}

// text_format receives the rate and then spf, so it needs a floating-point conversion followed by
// an integer one. The caller must rule out an spf of zero. With 48000 Hz and 1024 samples the rate
// is 46.875.
void addFrameRate(canonicalStreamBuilder& b, double rate, int64_t spf, const char* text_format) {
  const double v = rate / static_cast<double>(spf);
  b.Fill("FrameRate", Sprintf("%.3f", v), "Frame rate", Sprintf(text_format, v, spf));
}

}  // namespace matroska_seed

namespace mseed = matroska_seed;

std::string matroskaCommonChannelLayout(uint64_t channels) { return audioCountedChannelLayout(channels); }

namespace {

// Created empty on first use and shared by the whole process. There is no lock, so the rows may be
// replaced only while no other thread builds a FLAC seed.
std::vector<matroskaFLACBitDepthCorrection>& flacCorrectionRows() {
  static std::vector<matroskaFLACBitDepthCorrection> rows;
  return rows;
}

// Builders whose fields sit between Format/Info and Duration in the common order.
void addAudioSeedHeadIDs(canonicalStreamBuilder& b, const matroskaAudioTrackFacts& f) {
  mseed::addID(b, f);
  mseed::addMuxingMode(b, f);
  mseed::addCodecID(b, f);
}

}  // namespace

const std::vector<matroskaFLACBitDepthCorrection>& matroskaFLACBitDepthCorrections() { return flacCorrectionRows(); }

// The current rows move into saved before the new ones are installed, so the previous table
// survives for the destructor.
scopedMatroskaFLACBitDepthCorrections::scopedMatroskaFLACBitDepthCorrections(
    std::vector<matroskaFLACBitDepthCorrection> rows)
    : saved(std::move(flacCorrectionRows())) {
  flacCorrectionRows() = std::move(rows);
}

// Puts back the rows that were active at construction. Nested objects have to end in reverse
// order, as block scope ensures, or an inner table would come back after the outer one was
// restored.
scopedMatroskaFLACBitDepthCorrections::~scopedMatroskaFLACBitDepthCorrections() {
  flacCorrectionRows() = std::move(saved);
}

std::vector<fieldEntry> matroskaAACCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = mseed::newAudioSeedBuilder();
  // The profile appears only in the text: "LC" gives "AAC LC" there, while the structured format
  // stays "AAC".
  b.Fill("Format", "AAC", "Format", f.aacProfile.empty() ? std::string("AAC") : "AAC " + f.aacProfile);
  addAudioSeedHeadIDs(b, f);
  b.Text("Format/Info", aacFormatInfo(f.aacProfile));
  // Any value that begins with "Yes" counts, including "Yes (Explicit)".
  const bool sbr = f.aacSBR.size() >= 3 && f.aacSBR.starts_with("Yes");
  std::string features = f.aacProfile;
  if (sbr) {
    b.Fill("Format_Commercial_IfAny", "HE-AAC", "Commercial name", "HE-AAC");
    const std::string with_sbr = f.aacProfile + " SBR";
    // With an empty profile the joined text is " SBR", so the trim leaves "SBR"; a profile of "LC"
    // gives "LC SBR".
    features = std::string(strings::Trim(with_sbr, " "));
  }
  b.Structured("Format_Settings_SBR", f.aacSBR);
  // A known PS value wins. Without one, explicitly signalled SBR means PS is reported as
  // explicitly absent, and other SBR values leave the field out.
  if (!f.aacPS.empty()) {
    b.Structured("Format_Settings_PS", f.aacPS);
  } else if (f.aacSBR == "Yes (Explicit)") {
    b.Structured("Format_Settings_PS", "No (Explicit)");
  }
  b.Structured("Format_AdditionalFeatures", features);
  mseed::addUniqueID(b, f);
  mseed::addDuration(b, f.duration, f.durationPrecision, f.duration);
  mseed::addBitRate(b, f);
  mseed::addCountedChannels(b, f.channels);
  // SBR doubles the output samples of a 1024-sample frame. A core rate below the output rate
  // counts as the same sign even if aacSBR does not say so: a 24000 Hz core with 48000 Hz output
  // gives 2048 samples and 23.4375 frames per second.
  const int64_t spf = (sbr || (f.aacCoreSamplingRate > 0 && f.aacCoreSamplingRate < f.samplingRate)) ? 2048 : 1024;
  if (f.samplingRate > 0) {
    mseed::addSamplingRate(b, f.samplingRate);
    mseed::addFrameRate(b, f.samplingRate, spf, "%.4f FPS (%d SPF)");
    b.Structured("SamplesPerFrame", mseed::dec(spf));
    if (f.duration > 0) {
      // The count is left out if roundedCount has no result; 48000 Hz over 2.5 s gives 120000.
      if (auto n = roundedCount(f.samplingRate * f.duration)) b.Structured("SamplingCount", std::to_string(*n));
    }
  }
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  return mseed::finishWithTail(b, f);
}

// Takes the formats without a builder of their own. It writes no compression mode, because the
// format name alone does not settle whether the audio is lossy.
std::vector<fieldEntry> matroskaFallbackAudioCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = mseed::newAudioSeedBuilder();
  b.Fill("Format", f.format, "Format", f.format);
  addAudioSeedHeadIDs(b, f);
  b.Text("Format/Info", mapMatroskaFormatInfo(f.format));
  mseed::addUniqueID(b, f);
  mseed::addDuration(b, f.duration, f.durationPrecision, f.duration);
  mseed::addBitRate(b, f);
  mseed::addCountedChannels(b, f.channels);
  mseed::addSamplingRate(b, f.samplingRate);
  return mseed::finishWithTail(b, f);
}

std::vector<fieldEntry> matroskaPCMCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = mseed::newAudioSeedBuilder();
  b.Fill("Format", "PCM", "Format", "PCM");
  addAudioSeedHeadIDs(b, f);
  b.Text("Format/Info", "PCM");
  mseed::addUniqueID(b, f);
  mseed::addDuration(b, f.duration, f.durationPrecision, f.duration);
  if (f.bitRate != 0) {
    b.Structured("BitRate_Mode", "Constant");
    b.Fill("BitRate", mseed::dec(f.bitRate), "Bit rate", formatBitrate(static_cast<double>(f.bitRate)));
  }
  mseed::addChannels(b, f.channels);
  // Layout and positions are reported only if the track declared its channel count, and then only
  // in the JSON.
  if (f.channelsDeclared) {
    b.StructuredJSONOnly("ChannelLayout", matroskaCommonChannelLayout(f.channels));
    b.StructuredJSONOnly("ChannelPositions", audioCommonChannelPositions(f.channels));
  }
  mseed::addSamplingRate(b, f.samplingRate);
  if (f.defaultDurationNs != 0 && f.samplingRate > 0) {
    // The block duration gives the samples per frame: 10000000 ns at 48000 Hz is 480. A missing or
    // zero result skips all frame fields, which also protects the division below.
    const int64_t spf = roundedCount(static_cast<double>(f.defaultDurationNs) * f.samplingRate / 1e9).value_or(0);
    if (spf > 0) {
      b.Structured("SamplesPerFrame", std::to_string(spf));
      const double v = f.samplingRate / static_cast<double>(spf);
      b.Structured("FrameRate", Sprintf("%.3f", v));
      // The ratio is written only if the rate is within 0.0005 of a whole number: 48000 / 480
      // gives 100/1, while 46.875 gets none.
      if (std::abs(v - static_cast<double>(roundHalfAway(v))) < 0.0005) {
        b.Structured("FrameRate_Num", std::to_string(roundHalfAway(v)));
        b.Structured("FrameRate_Den", "1");
      }
      // Samples come from the rounded frame count, so they are a multiple of spf: 100 frames per
      // second over 2.5 s is 250 frames and 120000 samples. If either number cannot be
      // represented, both fields are left out.
      const std::optional<int64_t> frames = f.duration > 0 ? roundedCount(v * f.duration) : std::nullopt;
      if (const std::optional<int64_t> samples = frames ? checkedProduct(*frames, spf) : std::nullopt) {
        b.Structured("FrameCount", std::to_string(*frames));
        b.Structured("SamplingCount", std::to_string(*samples));
      }
    }
  }
  if (f.bitDepth != 0) b.Fill("BitDepth", mseed::dec(f.bitDepth), "Bit depth", Sprintf("%d bits", f.bitDepth));
  b.StructuredJSONOnly("Compression_Mode", "Lossless");
  b.Structured("BitRate_Mode", "CBR");
  // Byte order and sign are read from the codec ID: "A_PCM/INT/LIT" is little-endian and signed,
  // while "A_PCM/FLOAT/IEEE" matches none of these searches.
  if (f.codecID.find("/LIT") != std::string::npos) {
    b.Structured("Format_Settings_Endianness", "Little");
  } else if (f.codecID.find("/BIG") != std::string::npos) {
    b.Structured("Format_Settings_Endianness", "Big");
  }
  if (f.codecID.find("/INT/") != std::string::npos) b.Structured("Format_Settings_Sign", "Signed");
  // This prefix contains neither "/LIT" nor "/INT/", so the searches above do not find it and both
  // fields are set here.
  if (f.codecID.starts_with("A_MS/ACM / 00000001-")) {
    b.Structured("Format_Settings_Endianness", "Little");
    b.Structured("Format_Settings_Sign", "Signed");
  }
  return mseed::finishWithTail(b, f);
}

std::vector<fieldEntry> matroskaFLACCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = mseed::newAudioSeedBuilder();
  b.Fill("Format", "FLAC", "Format", "FLAC");
  addAudioSeedHeadIDs(b, f);
  b.Text("Format/Info", "Free Lossless Audio Codec");
  mseed::addUniqueID(b, f);
  mseed::addDuration(b, f.duration, f.durationPrecision, f.duration);
  // The mode is reported even when the rate itself is unknown.
  b.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
  if (f.bitRate != 0)
    b.Fill("BitRate", mseed::dec(f.bitRate), "Bit rate", formatBitrate(static_cast<double>(f.bitRate)));
  mseed::addChannels(b, f.channels);
  // Normally layout and positions go into the full report. With flacLayoutOmitted they are kept to
  // the JSON, and only if the channel count was declared. Six channels use a fixed order instead
  // of the common layout.
  if (!f.flacLayoutOmitted) {
    const std::string layout =
        f.channels == 6 ? std::string("L R C LFE Ls Rs") : matroskaCommonChannelLayout(f.channels);
    b.Fill("ChannelLayout", layout, "Channel layout", layout);
    mseed::addChannelPositions(b, f.channels);
  } else if (f.channelsDeclared) {
    b.StructuredJSONOnly("ChannelLayout", matroskaCommonChannelLayout(f.channels));
    b.StructuredJSONOnly("ChannelPositions", audioCommonChannelPositions(f.channels));
  }
  mseed::addSamplingRate(b, f.samplingRate);
  // The counts use the rate from the FLAC facts, not the track's samplingRate.
  if (f.flacSampleRate != 0) {
    // A duration too long for a count leaves the counts out.
    const int64_t samples = f.duration > 0 ? std::max<int64_t>(roundedCount(f.duration * f.flacSampleRate).value_or(0), 0) : 0;
    if (f.flacMaxBlockSize != 0) {
      b.Structured("SamplesPerFrame", mseed::dec(f.flacMaxBlockSize));
      b.Structured("FrameRate", Sprintf("%.3f", static_cast<double>(f.flacSampleRate) / f.flacMaxBlockSize));
      // Rounding up counts a short last block as a frame: 480000 samples in blocks of 4096 make
      // 118 frames, not 117.
      if (samples != 0) b.Structured("FrameCount", std::to_string(ceilDiv(samples, f.flacMaxBlockSize)));
    }
    if (samples != 0) b.Structured("SamplingCount", mseed::dec(samples));
  }
  if (f.flacBitsPerSample != 0) {
    const uint64_t bits = f.flacBitsPerSample;
    b.Fill("BitDepth", mseed::dec(bits), "Bit depth", mseed::dec(bits) + " bits");
    // A detected depth is given only for a stream without a vendor string or with one that names
    // libFLAC.
    if (f.flacVendor.empty() || f.flacVendor.find("libFLAC") != std::string::npos) {
      uint64_t detected = bits;
      for (const matroskaFLACBitDepthCorrection& row : matroskaFLACBitDepthCorrections()) {
        // The declared depth stands unless a row has the stream's MD5; if several rows match, the
        // last one wins. An empty MD5 matches none.
        if (!f.flacMD5.empty() && row.md5 == f.flacMD5) detected = row.bitDepth;
      }
      b.Structured("BitDepth_Detected", mseed::dec(detected));
    }
  }
  b.Fill("Compression_Mode", "Lossless", "Compression mode", "Lossless");
  mseed::addDelays(b);
  // With a vendor string present, the codec name adds only a text line and the structured library
  // comes from the vendor below. Without one, the codec name supplies both.
  if (f.codecName.find("Lavc") != std::string::npos) {
    if (!f.flacVendor.empty()) {
      b.Text("Writing library", f.codecName);
    } else {
      mseed::addEncodedLibrary(b, f);
    }
  }
  if (!f.flacVendor.empty()) {
    b.Fill("Encoded_Library", f.flacVendor, "Writing library", f.flacVendor);
    const flacLibraryParts parts = splitFLACEncodedLibrary(f.flacVendor);
    b.Structured("Encoded_Library_Name", parts.name);
    b.Structured("Encoded_Library_Version", parts.version);
    b.Structured("Encoded_Library_Date", parts.date);
  }
  mseed::addTail(b, f);
  if (!f.flacMD5.empty()) {
    structuredNode extra;
    extra.Kind = structuredNodeObject;
    extra.Object.push_back({"MD5_Unencoded", stringNode(f.flacMD5)});
    b.StructuredNode("extra", extra);
  }
  return mseed::finishAudioSeed(b);
}

std::vector<fieldEntry> matroskaMPEGAudioCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = mseed::newAudioSeedBuilder();
  b.Fill("Format", "MPEG Audio", "Format", "MPEG Audio");
  int64_t spf = 0;
  std::string layer;
  if (f.codecID == "A_MPEG/L2") layer = "Layer 2";
  if (f.codecID == "A_MPEG/L3") layer = "Layer 3";
  if (!layer.empty()) {
    const bool l3 = layer == "Layer 3";
    const double r = f.samplingRate;
    std::string version;
    // Set for both layers before the rate is examined; only Layer 3 at 24000 Hz or less is halved
    // to 576. A codec ID other than L2 or L3 leaves spf at 0, and with it the version, profile and
    // frame fields out.
    spf = 1152;
    // The sampling rate tells the version: 44100 Hz is version 1, 22050 Hz version 2 and 11025 Hz
    // version 2.5. Exactly 24000 and 16000 both belong to version 2. Without a rate no version is
    // written.
    if (r > 24000) {
      version = "1";
    } else if (r >= 16000) {
      version = "2";
      spf = l3 ? 576 : 1152;
    } else if (r > 0) {
      version = "2.5";
      spf = l3 ? 576 : 1152;
    }
    if (!version.empty()) b.Fill("Format_Version", version, "Format version", "Version " + version);
    b.Fill("Format_Profile", layer, "Format profile", layer);
  }
  addAudioSeedHeadIDs(b, f);
  b.Text("Format/Info", "MPEG Audio");
  mseed::addUniqueID(b, f);
  // displayDuration, when known, changes only the text line; the structured value stays on
  // duration.
  mseed::addDuration(b, f.duration, f.durationPrecision, f.displayDuration > 0 ? f.displayDuration : f.duration);
  mseed::addBitRate(b, f);
  mseed::addChannels(b, f.channels);
  if (f.channelsDeclared) {
    b.StructuredJSONOnly("ChannelLayout", matroskaCommonChannelLayout(f.channels));
    b.StructuredJSONOnly("ChannelPositions", audioCommonChannelPositions(f.channels));
  }
  if (f.samplingRate > 0) {
    mseed::addSamplingRate(b, f.samplingRate);
    // Guards the division in addFrameRate for codec IDs without a known layer. Layer 3 at 22050 Hz
    // gives 38.281 frames per second.
    if (spf != 0) {
      mseed::addFrameRate(b, f.samplingRate, spf, "%.3f FPS (%d SPF)");
      b.Structured("SamplesPerFrame", std::to_string(spf));
    }
  }
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  return mseed::finishWithTail(b, f);
}

std::vector<fieldEntry> matroskaOpusCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = mseed::newAudioSeedBuilder();
  b.Fill("Format", "Opus", "Format", "Opus");
  addAudioSeedHeadIDs(b, f);
  b.Text("Format/Info", "Opus");
  mseed::addUniqueID(b, f);
  mseed::addDuration(b, f.duration, f.durationPrecision, f.duration);
  mseed::addBitRate(b, f);
  mseed::addChannels(b, f.channels);
  // Six channels get a fixed order with the back pair before the LFE, and the positions below name
  // the same speakers. The two must be changed together.
  const std::string layout = f.channels == 6 ? std::string("L R C Lb Rb LFE") : matroskaCommonChannelLayout(f.channels);
  b.Fill("ChannelLayout", layout, "Channel layout", layout);
  const std::string positions =
      f.channels == 6 ? std::string("Front: L C R, Back: L R, LFE") : audioProbedChannelPositions(f.channels);
  b.Structured("ChannelPositions", positions);
  mseed::addSamplingRate(b, f.samplingRate);
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  return mseed::finishWithTail(b, f);
}

std::vector<fieldEntry> matroskaAudioCanonicalSeed(const std::string& format, const matroskaAudioTrackFacts& facts) {
  // A copy, so that the format argument can replace the one in the caller's facts, which stay
  // untouched.
  matroskaAudioTrackFacts f = facts;
  f.format = format;
  if (format == "PCM") return matroskaPCMCanonicalSeed(f);
  if (format == "Opus") return matroskaOpusCanonicalSeed(f);
  if (format == "FLAC") return matroskaFLACCanonicalSeed(f);
  if (format == "MPEG Audio") return matroskaMPEGAudioCanonicalSeed(f);
  // A prefix test, so a name with a profile such as "AAC LC" also lands here; the other formats
  // must match exactly or they fall through to the fallback.
  if (format.starts_with("AAC")) return matroskaAACCanonicalSeed(f);
  if (format == "DTS") return matroskaDTSCanonicalSeed(f);
  if (format == "AC-3" || format == "E-AC-3") return matroskaAC3CanonicalSeed(f);
  if (format == "TrueHD") return matroskaTrueHDCanonicalSeed(f);
  if (format == "Vorbis") return matroskaVorbisCanonicalSeed(f);
  return matroskaFallbackAudioCanonicalSeed(f);
}

}  // namespace pomex::darodirar::analyser
