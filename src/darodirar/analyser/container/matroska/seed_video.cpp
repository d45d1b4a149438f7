/*
 * Turns a Matroska video track's container facts and parsed codec configuration into the field
 * list a report starts from. matroskaVideoCanonicalSeed picks a seed function by format name; that
 * function creates a builder, passes it by reference through small steps that write fields, and
 * returns the entries of its snapshot. The seeds share one head and one tail, with codec details
 * written between them and buffer limits after them. Zero numbers and empty strings in the input
 * mostly mean that the fact is unknown.
 */
#include "darodirar/analyser/container/matroska/seed_video.h"

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/codec/vc1_report.h"
#include "darodirar/analyser/container/matroska/codec_mapping.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

std::string videoYesNo(bool flag) { return flag ? "Yes" : "No"; }

// The common head. It writes identity fields before any codec step runs, so they come first in
// every video seed.
canonicalStreamBuilder newMatroskaVideoCanonicalBuilder(const matroskaVideoSeedInput& in) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  b.Fill("Format", in.format, "Format", in.format);
  if (in.trackNumber != 0) b.Fill("ID", std::to_string(in.trackNumber), "ID", std::to_string(in.trackNumber));
  if (in.compression == 3) b.Fill("MuxingMode", "Header stripping", "Muxing mode", "Header stripping");
  b.Fill("CodecID", in.codecID, "Codec ID", in.codecID);
  b.Text("Format/Info", mapMatroskaFormatInfo(in.format));
  return b;
}

// The common tail, run after the codec-specific fields: duration, bit rate, geometry, timing,
// colour, then library, title, language and flags.
void applyMatroskaVideoCanonicalTail(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  if (in.trackUID != 0) b.Structured("UniqueID", std::to_string(in.trackUID));
  if (in.segmentDuration > 0) {
    double seconds = in.segmentDuration;
    int decimals = 9;
    // Timestamps no finer than milliseconds cannot support more digits, so 1.2346 s becomes 1.235
    // with 3 decimals. Finer precision keeps the value and writes 9 decimals.
    if (in.durationPrecision <= 3) {
      seconds = roundedToMilliseconds(seconds);
      decimals = 3;
    }
    // The conversion can yield nothing, and then Duration is left out altogether. The text row is
    // formatted from the unrounded segment duration.
    if (const std::optional<std::string> ms = decimalSecondsToMilliseconds(formatFixed(seconds, decimals))) {
      b.Fill("Duration", *ms, "Duration", formatDuration(in.segmentDuration));
      b.SetStructuredDecimals("Duration", static_cast<uint8_t>(decimals));
    }
  }
  if (in.bitRate != 0) {
    b.Fill("BitRate", std::to_string(in.bitRate), "Bit rate", formatBitrate(static_cast<double>(in.bitRate)));
  }
  applyMatroskaStaticVideoGeometry(b, in);
  applyMatroskaStaticVideoTiming(b, in);
  applyMatroskaStaticVideoBitRateDensity(b, in);
  applyMatroskaStaticVideoColor(b, in);
  b.Structured("Delay", "0.000");
  b.Structured("Delay_Source", "Container");
  if (in.codecName.find("Lavc") != std::string::npos) {
    b.Fill("Encoded_Library", canonicalEncodedLibrary(in.codecName), "Writing library", in.codecName);
  }
  b.Fill("Title", in.title, "Title", in.title);
  // The structured field takes the prepared language while the text row is formatted from
  // languageRaw; the test is on the prepared one only.
  if (!in.language.empty()) b.Fill("Language", in.language, "Language", formatLanguage(in.languageRaw));
  if (!in.serviceKinds.empty()) b.Structured("ServiceKind", strings::Join(in.serviceKinds, " / "));
  b.Fill("Default", videoYesNo(in.isDefault), "Default", videoYesNo(in.isDefault));
  b.Fill("Forced", videoYesNo(in.isForced), "Forced", videoYesNo(in.isForced));
}

void fillVideoBitDepth(canonicalStreamBuilder& b, int64_t depth) {
  if (depth > 0) b.Fill("BitDepth", std::to_string(depth), "Bit depth", std::to_string(depth) + " bits");
}

void fillVideoChroma(canonicalStreamBuilder& b, const std::string& chroma, const h264SPSInfo& sps) {
  // Returning here also skips the sample position, which has no meaning without a subsampling
  // format.
  if (chroma.empty()) return;
  b.Fill("ChromaSubsampling", chroma, "Chroma subsampling", chroma);
  if (sps.HasChromaLoc) {
    const std::string loc = Sprintf("Type %d", sps.ChromaSampleLoc);
    b.Fill("ChromaSubsampling_Position", loc, "Chroma subsampling position", loc);
  }
}

void applyMatroskaH264CanonicalColorModel(canonicalStreamBuilder& b, const h264SPSInfo& sps) {
  b.Fill("ColorSpace", "YUV", "Color space", "YUV");
  fillVideoChroma(b, sps.ChromaFormat, sps);
  fillVideoBitDepth(b, sps.BitDepth);
  if (sps.HasVideoFmt) {
    static const char* const kStandards[] = {"Component", "PAL", "NTSC", "SECAM", "MAC"};
    // The range test protects the array index. Values above 4 leave Standard unset.
    if (sps.VideoFormat >= 0 && sps.VideoFormat <= 4) {
      b.Fill("Standard", kStandards[sps.VideoFormat], "Standard", kStandards[sps.VideoFormat]);
    }
  }
}

void applyMatroskaH264CanonicalScan(canonicalStreamBuilder& b, const h264SPSInfo& sps) {
  // Without a known scan type nothing is written, so that a missing fact is not reported as
  // Interlaced.
  if (!sps.HasScanType) return;
  const char* scan = sps.Progressive ? "Progressive" : sps.MBAFF ? "MBAFF" : "Interlaced";
  b.Fill("ScanType", scan, "Scan type", scan);
  if (sps.MBAFF) b.Fill("ScanOrder", "TFF", "Scan order", "TFF");
}

void applyMatroskaAVCCanonicalCodec(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  std::string profile = in.avcConfig.profile;
  // The bit of value 8 marks High profile streams limited to progressive frames. Only "High" is
  // renamed; other profiles keep their name whatever the flags say.
  if (profile == "High" && (in.sps.ConstraintFlags & 8) != 0) profile = "Progressive High";
  const std::string& level = in.avcConfig.level;
  // Mode 13 is Matroska's value for both eyes laced in one block, left eye first. Such a track
  // gets a fixed two-view profile string, its level goes to JSON only, and the view count and
  // layout are added.
  const bool stereo = in.video.StereoMode == 13;
  if (stereo) {
    b.Fill("Format_Profile", "Stereo High@L4.1 / High@L4.1", "Format profile", "Stereo High@L4.1 / High@L4.1");
  } else if (!profile.empty()) {
    b.Fill("Format_Profile", profile, "Format profile", level.empty() ? profile : profile + "@" + level);
  }
  const std::string level_number = std::string(strings::TrimPrefix(level, "L"));
  if (stereo) {
    b.StructuredJSONOnly("Format_Level", level_number);
    b.Structured("MultiView_Count", "2");
    b.Structured("MultiView_Layout", "Both Eyes laced in one block (left eye first)");
  } else {
    b.Structured("Format_Level", level_number);
  }
  applyMatroskaH264CanonicalColorModel(b, in.sps);
  applyMatroskaH264CanonicalScan(b, in.sps);
  const int64_t refs = in.sps.RefFrames;
  if (refs > 0) {
    b.Fill("Format_Settings_RefFrames", std::to_string(refs), "Format settings, Reference frames",
           std::to_string(refs) + " frames");
  }
  // The cabac setting is optional and has three states: unset writes nothing, while true and false
  // both write a Yes or No. With 4 reference frames the summary reads "CABAC / 4 Ref Frames" or "4
  // Ref Frames"; with none known, it is written only when CABAC is on.
  if (in.avcConfig.cabac) {
    const bool cabac = *in.avcConfig.cabac;
    b.Fill("Format_Settings_CABAC", videoYesNo(cabac), "Format settings, CABAC", videoYesNo(cabac));
    if (refs > 0) {
      b.Text("Format settings", cabac ? Sprintf("CABAC / %d Ref Frames", refs) : Sprintf("%d Ref Frames", refs));
    } else if (cabac) {
      b.Text("Format settings", "CABAC");
    }
  }
}

void applyMatroskaHEVCCanonicalCodec(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  std::string level = in.hevcLevel;
  std::string chroma = in.hevcChroma;
  // Main profile is defined for 4:2:0 video, so level 0.0 together with 4:0:0 does not describe a
  // real stream. Both values are replaced, and the profile text becomes "Main@L5". The changes are
  // made on local copies, leaving the input as it was.
  if (in.hevcProfile == "Main" && level == "0.0" && chroma == "4:0:0") {
    level = "5";
    chroma = "4:2:0";
  }
  if (!in.hevcProfile.empty()) {
    b.Fill("Format_Profile", in.hevcProfile, "Format profile",
           level.empty() ? in.hevcProfile : in.hevcProfile + "@L" + level);
  }
  b.Structured("Format_Level", level);
  b.Fill("Format_Tier", in.hevcTier, "Format tier", in.hevcTier);
  b.Fill("ColorSpace", "YUV", "Color space", "YUV");
  // The chroma format comes from the HEVC facts, but the sample position is still read from
  // in.sps.
  fillVideoChroma(b, chroma, in.sps);
  fillVideoBitDepth(b, in.hevcBitDepth);
}

// Tells whether a parameter set was ever filled in, judged by a selection of its fields. A field
// missing from this list does not count as content.
bool spsIsZero(const h264SPSInfo& s) {
  return s.Width == 0 && s.Height == 0 && s.CodedWidth == 0 && s.BitRate == 0 && !s.HasBitRate && !s.HasBufferSize &&
         !s.HasBitRateCBR && s.ChromaFormat.empty() && s.ProfileID == 0;
}

// Writes the buffer and bit rate limits signalled in the codec's parameter set. It runs after the
// tail, which may already have written BitRate from the container.
void applyMatroskaVideoHRD(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  // The full parameter set supplies the limits when it holds data, otherwise the ordinary one
  // does. The reference p is always the ordinary one, and it alone decides the visible mode and
  // rate below.
  const h264SPSInfo& s = spsIsZero(in.spsFull) ? in.sps : in.spsFull;
  const h264SPSInfo& p = in.sps;
  // When the limits were dropped from the stream, they are still noted for JSON, and the return
  // keeps them out of the normal BitRate fields and text rows.
  if (in.hrdDropped) {
    if (s.HasBufferSize && s.BufferSize > 0) b.StructuredJSONOnly("BufferSize", std::to_string(s.BufferSize));
    if (s.HasBitRate && s.BitRate > 0) b.StructuredJSONOnly("BitRate_Maximum", std::to_string(s.BitRate));
    if (s.HasBitRateCBR) b.StructuredJSONOnly("BitRate_Mode", s.BitRateCBR ? "CBR" : "VBR");
    return;
  }
  // Depends on an AVC profile being present, so a track without one gets no JSON-only maximum
  // here.
  if (!in.avcConfig.profile.empty() && s.BitRate > 0)
    b.StructuredJSONOnly("BitRate_Maximum", std::to_string(s.BitRate));
  if (p.HasBitRateCBR) {
    b.Fill("BitRate_Mode", p.BitRateCBR ? "CBR" : "VBR", "Bit rate mode", p.BitRateCBR ? "Constant" : "Variable");
  }
  applyVideoReportFields(b, avcBufferSizeFields(p));
  if (p.BitRate > 0) {
    // Under constant bit rate the signalled value is the actual rate and goes into BitRate;
    // otherwise it is only an upper limit and goes into BitRate_Maximum.
    if (p.HasBitRateCBR && p.BitRateCBR) {
      b.Fill("BitRate", std::to_string(p.BitRate), "Bit rate", formatBitrate(static_cast<double>(p.BitRate)));
    } else {
      b.DirectStructured("BitRate_Maximum", std::to_string(p.BitRate));
    }
  }
}

// Writes HDR metadata stored in the container. The accompanying _Source fields say "Container", so
// the origin of these values stays visible.
void applyMatroskaVideoContainerHDR(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  const matroskaVideoSettings& v = in.video;
  b.Fill("HDR_Format", in.hdrFormat, "HDR format", in.hdrFormat);
  if (v.hasMastering) {
    if (!v.masteringPrimaries.empty()) {
      b.Fill("MasteringDisplay_ColorPrimaries", v.masteringPrimaries, "Mastering display color primaries",
             v.masteringPrimaries);
      b.Structured("MasteringDisplay_ColorPrimaries_Source", "Container");
    }
    // Both ends of the range must be above zero; if either is missing, no luminance field is
    // written.
    if (v.masteringLuminanceMin > 0 && v.masteringLuminanceMax > 0) {
      const std::string lum = formatMasteringLuminance(v.masteringLuminanceMin, v.masteringLuminanceMax);
      b.Fill("MasteringDisplay_Luminance", lum, "Mastering display luminance", lum);
      b.Structured("MasteringDisplay_Luminance_Min", formatHDRLuminance(v.masteringLuminanceMin));
      b.Structured("MasteringDisplay_Luminance_Max", formatHDRLuminance(v.masteringLuminanceMax));
      b.Structured("MasteringDisplay_Luminance_Source", "Container");
    }
  }
  if (v.MaxCLL != 0) {
    b.Fill("MaxCLL", std::to_string(v.MaxCLL), "Maximum Content Light Level", std::to_string(v.MaxCLL) + " cd/m2");
    b.Structured("MaxCLL_Source", "Container");
  }
  if (v.MaxFALL != 0) {
    b.Fill("MaxFALL", std::to_string(v.MaxFALL), "Maximum Frame-Average Light Level",
           std::to_string(v.MaxFALL) + " cd/m2");
    b.Structured("MaxFALL_Source", "Container");
  }
}

void applyMatroskaStaticVideoCodecFacts(canonicalStreamBuilder& b, const matroskaVideoSeedInput& in) {
  // Only AV1 has facts to read here, so VP8 passes through unchanged. The size test covers the
  // reads of bytes 1 and 2 below.
  if (in.format != "AV1" || in.codecPrivate.size() <= 2) return;
  const uint8_t b1 = in.codecPrivate[1];
  const uint8_t b2 = in.codecPrivate[2];
  static const char* const kProfiles[] = {"Main", "High", "Professional"};
  const int seq_profile = b1 >> 5;
  const std::string level = Sprintf("%d.%d", 2 + ((b1 >> 2) & 7), b1 & 3);
  // Three bits allow values up to 7 but only 0 to 2 have names, so the test also keeps the array
  // index in range.
  if (seq_profile <= 2) {
    const std::string profile = kProfiles[seq_profile];
    b.Fill("Format_Profile", profile, "Format profile", profile + "@L" + level);
    b.Structured("Format_Level", level);
  }
  b.Fill("ColorSpace", "YUV", "Color space", "YUV");
  // The two bits flag horizontal and vertical subsampling. Both must be set for 4:2:0; for other
  // combinations the field is left out.
  if ((b2 & 0x0C) == 0x0C) b.Fill("ChromaSubsampling", "4:2:0", "Chroma subsampling", "4:2:0");
  // The 12-bit flag has to be tested first, since 12-bit streams set the high bit depth flag as
  // well: 0x60 gives 12, 0x40 gives 10, and neither bit gives 8.
  fillVideoBitDepth(b, (b2 & 0x20) != 0 ? 12 : (b2 & 0x40) != 0 ? 10 : 8);
}

std::vector<fieldEntry> finishVideoSeed(canonicalStreamBuilder& b) {
  return b.Snapshot(false, false, false, false).canonicalSeed;
}

}  // namespace

// Container HDR fields go in before the codec's own, and the HRD step comes last, after the tail.
// The HEVC seed keeps the same order.
std::vector<fieldEntry> matroskaAVCCanonicalSeed(matroskaVideoSeedInput in) {
  canonicalStreamBuilder b = newMatroskaVideoCanonicalBuilder(in);
  applyMatroskaVideoContainerHDR(b, in);
  applyMatroskaAVCCanonicalCodec(b, in);
  applyMatroskaVideoCanonicalTail(b, in);
  applyMatroskaVideoHRD(b, in);
  return finishVideoSeed(b);
}

std::vector<fieldEntry> matroskaHEVCCanonicalSeed(matroskaVideoSeedInput in) {
  canonicalStreamBuilder b = newMatroskaVideoCanonicalBuilder(in);
  applyMatroskaVideoContainerHDR(b, in);
  applyMatroskaHEVCCanonicalCodec(b, in);
  applyMatroskaVideoCanonicalTail(b, in);
  applyMatroskaVideoHRD(b, in);
  return finishVideoSeed(b);
}

std::vector<fieldEntry> matroskaStaticVideoCanonicalSeed(matroskaVideoSeedInput in) {
  canonicalStreamBuilder b = newMatroskaVideoCanonicalBuilder(in);
  applyMatroskaStaticVideoCodecFacts(b, in);
  applyMatroskaVideoCanonicalTail(b, in);
  return finishVideoSeed(b);
}

// Has only the head and tail, for formats with no codec configuration step in the seed.
std::vector<fieldEntry> matroskaProbedVideoCanonicalSeed(matroskaVideoSeedInput in) {
  canonicalStreamBuilder b = newMatroskaVideoCanonicalBuilder(in);
  applyMatroskaVideoCanonicalTail(b, in);
  return finishVideoSeed(b);
}

std::vector<fieldEntry> matroskaVC1CanonicalSeed(matroskaVideoSeedInput in) {
  canonicalStreamBuilder b = newMatroskaVideoCanonicalBuilder(in);
  applyVideoReportFields(b, vc1Fields(in.vc1, true));
  applyMatroskaVideoCanonicalTail(b, in);
  // Added after the tail, and only when the VC-1 header gave a size above zero.
  if (in.vc1.bufferSize > 0) b.Structured("BufferSize", std::to_string(in.vc1.bufferSize));
  return finishVideoSeed(b);
}

// The format name must match exactly. Any name not listed gets the same head-and-tail seed as MPEG
// video, so an unknown codec still reports its container facts.
std::vector<fieldEntry> matroskaVideoCanonicalSeed(const matroskaVideoSeedInput& in) {
  if (in.format == "VP8" || in.format == "AV1") return matroskaStaticVideoCanonicalSeed(in);
  if (in.format == "VC-1") return matroskaVC1CanonicalSeed(in);
  if (in.format == "MPEG Video" || in.format == "MPEG-4 Visual") return matroskaProbedVideoCanonicalSeed(in);
  if (in.format == "AVC") return matroskaAVCCanonicalSeed(in);
  if (in.format == "HEVC") return matroskaHEVCCanonicalSeed(in);
  return matroskaProbedVideoCanonicalSeed(in);
}

}  // namespace pomex::darodirar::analyser
