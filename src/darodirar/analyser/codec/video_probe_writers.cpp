// The video halves of the probe writers: AVC, MPEG video, MPEG-4 Visual, VP9 and HEVC facts,
// then the HDR and colour rules every probed video stream goes through.
#include <cmath>
#include <cstdio>
#include <string>

#include "base/strings.h"
#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/hdr_format_text.h"
#include "darodirar/analyser/codec/library_xvid.h"
#include "darodirar/analyser/codec/mpeg4_visual_report.h"
#include "darodirar/analyser/codec/mpeg_video_report.h"
#include "darodirar/analyser/codec/probe_fill.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

namespace {

// Turns the facts a frame probe gathered for a track into report fields of its stream. The entry
// point at the end pairs video streams with probes by track number, runs the writer for the
// probe's codec and then the shared HDR and colour rules. A fact can have a text line under a
// label, a structured value under a key, or both. Writers read text lines back to decide what to
// keep, so they see what earlier steps and the container wrote, and their order matters. The HDR10
// field builders return rows instead and leave the stream alone.
std::string videoText(const Stream& s, std::string_view label) { return matroskaStreamDisplay(label, s); }

// An empty half of the split is not written, so a text without a version leaves the stream's
// version field as it was.
void setLibraryNameVersion(Stream* s, std::string_view library) {
  const textPair nv = splitEncodedLibrary(library);
  if (!nv.First.empty()) overrideCanonicalSeedStructured(s, "Encoded_Library_Name", nv.First);
  if (!nv.Second.empty()) overrideCanonicalSeedStructured(s, "Encoded_Library_Version", nv.Second);
}

void applyAVCProbe(Stream* s, const streamProbeFacts& extras, const videoFrameProbe& p) {
  // Zero stands for no active format found, so nothing is written for it.
  if (p.activeFormat > 0) {
    probeFill(s, "ActiveFormatDescription", std::to_string(p.activeFormat));
    // For this format on a picture of about 2.35:1 the two ratios are fixed texts, not computed
    // from the picture size.
    if (p.activeFormat == 8 && afd8MatchesCinemaGeometry(*s)) {
      probeFill(s, "PixelAspectRatio", "0.999");
      probeFill(s, "DisplayAspectRatio", "2.350");
    }
  }
  if (!p.writingLib.empty()) {
    // The stream's own library text takes over when the container gave none or just a general one:
    // "AVC Coding", a "Lavc" prefix, or ffmpeg or libx264 anywhere in any case. Any other
    // container text is kept as the more specific one.
    const std::string w = videoText(*s, "Writing library");
    const std::string lower = strings::ToLower(w);
    if (w.empty() || w == "AVC Coding" || w.starts_with("Lavc") || lower.find("ffmpeg") != std::string::npos ||
        lower.find("libx264") != std::string::npos) {
      // The structured value and the text line differ: "x264 core 164" is stored as "x264 - core
      // 164" but shown unchanged.
      const std::string lib = dashedEncoderLibrary(p.writingLib, "x264");
      replaceCanonicalSeedFill(s, "Encoded_Library", lib, "Writing library", p.writingLib);
      setLibraryNameVersion(s, lib);
    }
  }
  if (!p.encoding.empty() && videoText(*s, "Encoding settings").empty()) {
    probeFillBoth(s, "Encoded_Library_Settings", p.encoding, "Encoding settings");
  }
  // A single slice is the plain case and is not reported.
  if (p.sliceCount > 1) probeFill(s, "Format_Settings_SliceCount", std::to_string(p.sliceCount));
  const h264GOP gop = inferH264GOP(p.avcAnnexB);
  static constexpr int64_t kGOPLengths[] = {12, 15, 24, 25, 30, 48, 50, 60};
  // The list lookup runs even if no GOP could be inferred; the result counts just when gop.ok
  // holds in the condition below.
  const bool n_known = std::find(std::begin(kGOPLengths), std::end(kGOPLengths), gop.N) != std::end(kGOPLengths);
  // The GOP is reported when all of these hold: it was inferred, there is a time code or stereo
  // mode 13, the scan type is not MBAFF, the length is in the list, and the rate rule asks for it.
  // A length of 24 can pass, while 250 is dropped.
  if (gop.ok && (!p.timeCode.empty() || extras.stereoMode == 13) && videoText(*s, "Scan type") != "MBAFF" &&
      n_known && h264GOPNeedsExplicitRate(gop.N, *s)) {
    probeFillBoth(s, "Format_Settings_GOP", formatH264GOPSetting(gop), "Format settings, GOP");
  }
  // Stereo mode 13 lets the GOP through without a time code, but keeps the time code itself out of
  // the report.
  if (!p.timeCode.empty() && extras.stereoMode != 13) {
    probeFillBoth(s, "TimeCode_FirstFrame", p.timeCode, "Time code of first frame");
  }
  // Reads back the text line, whether it came from the container or from the replacement above,
  // and derives the structured value, name and version from it. It has to follow that replacement,
  // or these fields would describe the old library.
  if (const std::string v = videoText(*s, "Writing library"); !v.empty()) {
    const std::string lib = canonicalEncodedLibrary(v);
    replaceCanonicalSeedFill(s, "Encoded_Library", lib, "Writing library", v);
    setLibraryNameVersion(s, lib);
  }
  // Gives settings that came from the container their structured value too, not just those filled
  // in above.
  if (const std::string v = videoText(*s, "Encoding settings"); !v.empty()) {
    probeFillBoth(s, "Encoded_Library_Settings", v, "Encoding settings");
  }
}

void applyMPEGVideoProbe(Stream* s, videoFrameProbe& p) {
  writeMPEG2Probe(s, &p.mpeg2);
  if (p.writingLib.empty()) return;
  static constexpr std::string_view kTMPGEnc = "encoded by TMPGEnc ";
  std::string lib = p.writingLib;
  // The prefix is added before the test below, so a library text that came without it still gets
  // its name and version fields. The version is everything after the prefix.
  if (lib.find("Video Mastering Works") != std::string::npos && !lib.starts_with(kTMPGEnc)) {
    lib = std::string(kTMPGEnc) + lib;
  }
  probeFillBoth(s, "Encoded_Library", lib, "Writing library");
  if (lib.starts_with(kTMPGEnc)) {
    probeFill(s, "Encoded_Library_Name", "TMPGEnc");
    probeFill(s, "Encoded_Library_Version", lib.substr(kTMPGEnc.size()));
  }
}

void applyVP9Probe(Stream* s, const vp9FrameInfo& v) {
  // The profile is written even when it is 0, a valid VP9 profile; the other facts are skipped
  // when empty or zero.
  probeFillBoth(s, "Format_Profile", std::to_string(v.profile), "Format profile");
  if (!v.colorSpace.empty()) probeFillBoth(s, "ColorSpace", v.colorSpace, "Color space");
  if (!v.chroma.empty()) probeFillBoth(s, "ChromaSubsampling", v.chroma, "Chroma subsampling");
  if (v.bitDepth > 0) {
    replaceCanonicalSeedFill(s, "BitDepth", std::to_string(v.bitDepth), "Bit depth",
                             std::to_string(v.bitDepth) + " bits");
  }
}

void applyHEVCProbe(Stream* s, const hevcHDRInfo& h) {
  // An x265 text comes first; the general encoder fields are used just when there is none.
  if (!h.x265Library.empty()) {
    const std::string lib = dashedEncoderLibrary(h.x265Library, "x265");
    replaceCanonicalSeedFill(s, "Encoded_Library", lib, "Writing library", h.x265Library);
    probeFill(s, "Encoded_Library_Name", "x265");
    const std::string version = splitEncodedLibrary(lib).Second;
    if (!version.empty()) {
      probeFill(s, "Encoded_Library_Version", version);
    } else {
      // Without this, a version left by the container for some other library would stand next to
      // the name x265.
      clearCanonicalSeedField(s, "Encoded_Library_Version", "");
    }
    if (!h.x265Settings.empty()) probeFillBoth(s, "Encoded_Library_Settings", h.x265Settings, "Encoding settings");
  } else if (!h.encoderLibrary.empty()) {
    probeFillBoth(s, "Encoded_Library", h.encoderLibrary, "Writing library");
    if (!h.encoderName.empty()) probeFill(s, "Encoded_Library_Name", h.encoderName);
    if (!h.encoderVersion.empty()) probeFill(s, "Encoded_Library_Version", h.encoderVersion);
  }
  if (!h.timeCode.empty()) probeFillBoth(s, "TimeCode_FirstFrame", h.timeCode, "Time code of first frame");
}

// Empty items keep their place: "1.0" and an empty text give "1.0 / ". The HDR version list relies
// on this to stay in step with the format list.
std::string joinSlash(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += " / ";
    out += items[i];
  }
  return out;
}

// Identifiers 0, 3 and 5 have no name and, like those past the table's end, give an empty text,
// which the caller leaves out.
std::string dvCompatibilityName(uint8_t id) {
  static const char* const kNames[] = {"", "HDR10", "SDR", "", "HLG", "", "Blu-ray"};
  return id < std::size(kNames) ? kNames[id] : "";
}

// The order of the tests matters: 0 and 1 are taken by the first line, so the second covers 2 to
// 8. For an unlisted profile the empty result makes the caller skip profile, level and layers.
std::string dvProfileCodec(uint8_t profile) {
  if (profile <= 1 || profile == 9) return "dvav";
  if (profile <= 8) return "dvhe";
  if (profile == 10) return "dav1";
  if (profile == 20) return "dvh1";
  if (profile == 32) return "davc";
  if (profile == 34) return "dvh8";
  return "";
}

// The HDR format line is placed ahead of these labels.
const std::vector<std::string> kHDRFormatAnchors = {"Format tier", "Codec ID"};

}  // namespace

// A stated display ratio near 2.35 is enough. One that is missing or different does not decide the
// matter; the stored width and height are tried next, so 1920x816 (2.353) passes and 1920x800
// (2.4) does not. Missing or zero sizes give false.
bool afd8MatchesCinemaGeometry(const Stream& s) {
  if (auto dar = parseDecimalFloat(matroskaStreamScalar("DisplayAspectRatio", s)); dar && std::fabs(*dar - 2.35) < 0.01) {
    return true;
  }
  const auto w = parseDecimalFloat(matroskaStreamScalar("Width", s));
  const auto h = parseDecimalFloat(matroskaStreamScalar("Height", s));
  return w && h && *w > 0 && *h > 0 && std::fabs(*w / *h - 2.35) < 0.01;
}

// Both ':' and ';' separate the parts, and there must be four numbers, or the result is empty.
// "01:00:00:12" at 25 frames a second gives 3600 + 12/25 = 3600.48.
std::optional<double> mpeg2TimeCodeSeconds(std::string_view time_code, double frame_rate) {
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : time_code) {
    if (c == ':' || c == ';') {
      if (!cur.empty()) pieces.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  if (pieces.size() != 4) return std::nullopt;
  int64_t v[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<int64_t> n = parseDecimalInt(pieces[static_cast<size_t>(i)]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  double secs = static_cast<double>(v[0] * 3600 + v[1] * 60 + v[2]);
  // Without a known frame rate the frame part is left out, which also avoids dividing by zero.
  if (frame_rate > 0) secs += static_cast<double>(v[3]) / frame_rate;
  return secs;
}

namespace {

// A codec writer's fields: text-only lines, structured-only values, and fills.
void applyProbeFields(Stream* s, const std::vector<videoReportField>& fields) {
  for (const videoReportField& f : fields) {
    // A row without a key has no structured value and goes to the text line alone.
    if (f.key.empty()) {
      replaceCanonicalSeedText(s, f.label, f.text);
    } else {
      replaceCanonicalSeedFill(s, f.key, f.value, f.label, f.text);
    }
  }
}

}  // namespace

void writeMPEG2Probe(Stream* s, mpeg2VideoParser* parser) {
  if (s == nullptr || parser == nullptr) return;
  // Read before finalize, so the count is the one from parsing even if finalize changes the
  // parser.
  const int progressive = parser->progressiveFrames;
  const mpeg2VideoInfo i = parser->finalize();
  // With no version, profile or width nothing useful was parsed, and the stream stays as it was,
  // its format included.
  if (i.Version.empty() && i.Profile.empty() && i.Width == 0) return;
  probeFillBoth(s, "Format", "MPEG Video", "Format");
  mpegVideoFormatOptions format;
  format.settings = mpegVideoFormatOptions::settingsLine::bvop;
  format.levelDropsL = false;
  format.gop = formatMPEG2GOPSetting(i);
  // A setting that gives just the GOP length gets a fixed M: "N=15" becomes "M=3, N=15".
  if (format.gop.starts_with("N=")) format.gop = "M=3, " + format.gop;
  // Picture structure is asked for when not one progressive frame was counted; the text line below
  // also needs an interlaced scan type.
  format.pictureStructure = progressive == 0;
  applyProbeFields(s, mpegVideoFormatFields(i, format));
  if (format.pictureStructure && i.ScanType == "Interlaced" && !i.PictureStructure.empty()) {
    insertCanonicalSeedTextBefore(s, "Format settings, Picture structure", i.PictureStructure,
                                  {"Source", "Original source medium"});
  }
  if (!i.AspectRatio.empty() && i.Width != 0 && i.Height != 0) {
    struct darRow {
      std::string_view text;
      double ratio;
      std::string_view structured;
    };
    static constexpr darRow kRows[] = {{"4:3", 4.0 / 3.0, "1.333"}, {"16:9", 16.0 / 9.0, "1.778"},
                                       {"2.21:1", 2.21, "2.210"}};
    for (const darRow& r : kRows) {
      // Just the three listed ratios are written; for another text both ratio fields are left
      // alone.
      if (r.text != i.AspectRatio) continue;
      replaceCanonicalSeedFill(s, "DisplayAspectRatio", r.structured, "Display aspect ratio", i.AspectRatio);
      // The pixel ratio is the display ratio divided by the frame's own: 16:9 on 720x576 is 1.778
      // / 1.25, written as 1.422.
      probeFill(s, "PixelAspectRatio",
                probeFixed3(r.ratio / (static_cast<double>(i.Width) / static_cast<double>(i.Height))));
    }
  }
  // A stated maximum is taken to mean variable bit rate. The structured value is in bits and the
  // text in kb/s, so 9800 is stored as 9800000.
  if (i.MaxBitRateKbps > 0) {
    replaceCanonicalSeedFill(s, "BitRate_Mode", "VBR", "Bit rate mode", "Variable");
    replaceCanonicalSeedFill(s, "BitRate_Maximum", std::to_string(i.MaxBitRateKbps * 1000), "Maximum bit rate",
                             formatThousands(i.MaxBitRateKbps) + " kb/s");
  }
  applyProbeFields(s, mpegVideoPictureFields(i, {}));
  if (!i.TimeCode.empty()) {
    probeFillBoth(s, "TimeCode_FirstFrame", i.TimeCode, "Time code of first frame");
    probeFill(s, "TimeCode_Source", i.TimeCodeSource);
    // The delay is the time code in seconds, so all three delay fields are skipped when it does
    // not parse.
    if (auto secs = mpeg2TimeCodeSeconds(i.TimeCode, i.FrameRate)) {
      probeFill(s, "Delay_Original", probeFixed3(*secs));
      // An unknown drop-frame flag is reported as "No".
      probeFill(s, "Delay_Original_DropFrame", i.GOPDropFrame.value_or(false) ? "Yes" : "No");
      probeFill(s, "Delay_Original_Source", "Stream");
    }
  }
  for (const videoReportField& f : mpegVideoGOPClosureFields(i, false)) probeFill(s, f.key, f.value);
  if (!i.MatrixData.empty()) probeFill(s, "Format_Settings_Matrix_Data", i.MatrixData);
  if (i.BufferSize > 0) probeFill(s, "BufferSize", std::to_string(i.BufferSize));
  if (i.IntraDCPrecision > 0) {
    appendCanonicalSeedObjectMembers(s, "extra", {{"intra_dc_precision", stringNode(std::to_string(i.IntraDCPrecision))}});
  }
  applyProbeFields(s, mpegVideoColourFields(i, true));
  if (i.Width > 720) probeFillBoth(s, "Standard", "Component", "Standard");
}

void writeMPEG4VisualProbe(Stream* s, const mpeg4VisualInfo& m) {
  if (s == nullptr) return;
  probeFillBoth(s, "Format", "MPEG-4 Visual", "Format");
  applyProbeFields(s, mpeg4VisualFormatFields(m, {}));
  applyProbeFields(s, mpeg4VisualPictureFields(m));
  if (!m.WritingLibrary.empty()) {
    probeFillBoth(s, "Encoded_Library", m.WritingLibrary, "Writing library");
    const libraryVersionDate x = xvidLibraryVersionDate(m.WritingLibrary);
    // Name, version and date come from the Xvid lookup; for an unrecognised library just the full
    // text is reported.
    if (x.Found) {
      probeFill(s, "Encoded_Library_Name", "XviD");
      probeFill(s, "Encoded_Library_Version", x.Version);
      if (!x.Date.empty()) probeFill(s, "Encoded_Library_Date", x.Date);
    }
  }
}

std::vector<videoReportField> hdr10StaticFields(const hevcHDRInfo& h, const hdr10FieldOptions& o) {
  std::vector<videoReportField> out;
  using from = hdr10FieldOptions::formatFrom;
  // The caller chooses what proves HDR10: named primaries or mastering data. With another choice
  // no format rows are made, though the rows below may still follow.
  const bool named =
      (o.format == from::primaries && !h.masteringPrimaries.empty()) || (o.format == from::mastering && h.hasMastering);
  if (named) {
    out.push_back({"HDR_Format", "SMPTE ST 2086", "HDR format", hdrFormatText("", {.mastering = 1})});
    out.push_back({"HDR_Format_Compatibility", "HDR10", "", ""});
  }
  if (!h.masteringPrimaries.empty()) {
    out.push_back({"MasteringDisplay_ColorPrimaries", h.masteringPrimaries, "Mastering display color primaries",
                   h.masteringPrimaries});
    out.push_back({"MasteringDisplay_ColorPrimaries_Source", o.masteringSource, "", ""});
  }
  // A usable range has a minimum of zero or more and a maximum above zero. Callers that do not ask
  // for it get the luminance rows even when both values are zero.
  const bool ranged = h.masteringLuminanceMin >= 0 && h.masteringLuminanceMax > 0;
  if (h.hasMastering && (ranged || !o.luminanceNeedsRange)) {
    const std::string luminance = formatMasteringLuminance(h.masteringLuminanceMin, h.masteringLuminanceMax);
    out.push_back({"MasteringDisplay_Luminance", luminance, "Mastering display luminance", luminance});
    out.push_back({"MasteringDisplay_Luminance_Source", o.masteringSource, "", ""});
    out.push_back({"MasteringDisplay_Luminance_Min", formatHDRLuminance(h.masteringLuminanceMin), "", ""});
    // For a maximum of 0 the option gives "0", where the plain formatter would give "0.0000".
    out.push_back({"MasteringDisplay_Luminance_Max",
                   o.maximumPrintsZero ? formatHDRLuminanceMaximum(h.masteringLuminanceMax)
                                       : formatHDRLuminance(h.masteringLuminanceMax),
                   "", ""});
  }
  // Zero means that no light level was given, here and for the frame average, so the row and its
  // source are left out together.
  if (h.maxCLL != 0) {
    const std::string v = std::to_string(h.maxCLL);
    out.push_back({"MaxCLL", v, "Maximum Content Light Level", v + " cd/m2"});
    out.push_back({"MaxCLL_Source", o.lightSource, "", ""});
  }
  if (h.maxFALL != 0) {
    const std::string v = std::to_string(h.maxFALL);
    out.push_back({"MaxFALL", v, "Maximum Frame-Average Light Level", v + " cd/m2"});
    out.push_back({"MaxFALL_Source", o.lightSource, "", ""});
  }
  return out;
}

// Takes the HDR format from the primaries, accepts luminance without a usable range, and adds the
// time code as a structured value with no text line.
std::vector<videoReportField> hevcStreamFields(const hevcHDRInfo& h) {
  hdr10FieldOptions o;
  o.format = hdr10FieldOptions::formatFrom::primaries;
  o.luminanceNeedsRange = false;
  o.maximumPrintsZero = true;
  std::vector<videoReportField> out = hdr10StaticFields(h, o);
  if (!h.timeCode.empty()) out.push_back({"TimeCode_FirstFrame", h.timeCode, "", ""});
  return out;
}

void writeHDRColour(Stream* s, const streamProbeFacts& extras, const hevcHDRInfo& h) {
  if (s == nullptr) return;
  const std::string& p = h.masteringPrimaries;
  if (!p.empty()) {
    const std::string current = videoText(*s, "Mastering display color primaries");
    // A container text starting with "R:" is kept in preference to the stream's name for the
    // primaries, and the source field says which of the two was used.
    const bool container = current.size() >= 2 && current.starts_with("R:");
    const std::string value = container ? current : p;
    probeFillBoth(s, "MasteringDisplay_ColorPrimaries", value, "Mastering display color primaries");
    probeFill(s, "MasteringDisplay_ColorPrimaries_Source", container ? "Container" : "Stream");
  }
  // Mastering data counts from here on just when its range is usable; with a maximum of 0 neither
  // the luminance nor the ST 2086 format is written.
  const bool mastering = h.hasMastering && h.masteringLuminanceMin >= 0 && h.masteringLuminanceMax > 0;
  if (mastering) {
    probeFillBoth(s, "MasteringDisplay_Luminance", formatMasteringLuminance(h.masteringLuminanceMin, h.masteringLuminanceMax),
                  "Mastering display luminance");
    probeFill(s, "MasteringDisplay_Luminance_Min", formatHDRLuminance(h.masteringLuminanceMin));
    probeFill(s, "MasteringDisplay_Luminance_Max", formatHDRLuminance(h.masteringLuminanceMax));
    probeFill(s, "MasteringDisplay_Luminance_Source", "Stream");
  }
  if (h.maxCLL != 0) {
    replaceCanonicalSeedFill(s, "MaxCLL", std::to_string(h.maxCLL), "Maximum Content Light Level",
                             std::to_string(h.maxCLL) + " cd/m2");
    probeFill(s, "MaxCLL_Source", "Stream");
  }
  if (h.maxFALL != 0) {
    replaceCanonicalSeedFill(s, "MaxFALL", std::to_string(h.maxFALL), "Maximum Frame-Average Light Level",
                             std::to_string(h.maxFALL) + " cd/m2");
    probeFill(s, "MaxFALL_Source", "Stream");
  }
  const bool hdr10plus = h.hdr10Plus;
  const std::string plus_profile = h.hdr10PlusToneMapping ? "HDR10+ Profile B" : "HDR10+ Profile A";
  const bool dv = extras.hasDolbyVision;
  const dolbyVisionConfig& c = extras.dolbyVision;
  // The text names what HDR_Format below names, as MP4 and MPEG-TS do: HDR10 alone as well, and
  // the mastering display after Dolby Vision (HDR10+ takes the mastering display's place).
  const hdrFormatFacts named{.dolbyVision = dv ? &c : nullptr,
                             .mastering = mastering && !hdr10plus ? 1 : 0,
                             .hdr10Plus = hdr10plus,
                             .hdr10PlusVersion = h.hdr10PlusVersion,
                             .hdr10PlusToneMapping = h.hdr10PlusToneMapping};
  // Any text already there is passed in to be built upon. Dolby Vision alone does not come through
  // here, so its existing line stays as it is until the last step of this method.
  if (const std::string e = videoText(*s, "HDR format"); named.mastering > 0 || hdr10plus) {
    insertCanonicalSeedTextBefore(s, "HDR format", hdrFormatText(e, named), kHDRFormatAnchors);
  }
  if (dv || mastering || hdr10plus) {
    std::vector<std::string> f;
    std::vector<std::string> v;
    std::vector<std::string> compat;
    // Stands for the empty place of the second format in the Dolby Vision fields, which that
    // format does not fill. Profile 8 at level 6 followed by HDR10 gives "dvhe.08 / " and "06 / ".
    const std::string tail = (mastering || hdr10plus) ? " / " : "";
    if (dv) {
      f.push_back("Dolby Vision");
      v.push_back(std::to_string(c.versionMajor) + "." + std::to_string(c.versionMinor));
      if (const std::string name = dvCompatibilityName(c.compatibilityID); !name.empty()) compat.push_back(name);
      if (const std::string codec = dvProfileCodec(c.profile); !codec.empty()) {
        char prof[32];
        std::snprintf(prof, sizeof prof, "%s.%02d", codec.c_str(), c.profile);
        char level[16];
        std::snprintf(level, sizeof level, "%02d", c.level);
        probeFill(s, "HDR_Format_Profile", std::string(prof) + tail);
        probeFill(s, "HDR_Format_Level", std::string(level) + tail);
        if (const std::string layers = dolbyVisionLayers(c); !layers.empty()) {
          probeFill(s, "HDR_Format_Settings", layers + tail);
        }
      }
    }
    // HDR10+ is tested first and replaces the ST 2086 entry, so a stream with both lists just
    // HDR10+ after any Dolby Vision.
    if (hdr10plus) {
      f.push_back("SMPTE ST 2094 App 4");
      if (h.hdr10PlusVersion > 0) v.push_back(std::to_string(h.hdr10PlusVersion));
      compat.push_back(plus_profile);
    } else if (mastering) {
      f.push_back("SMPTE ST 2086");
      // The empty version holds the place of ST 2086, which has none: after Dolby Vision 1.0 the
      // joined text is "1.0 / ". On its own it is a single empty item, and the test below then
      // writes no version.
      v.push_back("");
      compat.push_back("HDR10");
    }
    if (!f.empty()) probeFill(s, "HDR_Format", joinSlash(f));
    if (v.size() > 1 || (v.size() == 1 && !v[0].empty())) probeFill(s, "HDR_Format_Version", joinSlash(v));
    if (!compat.empty()) probeFill(s, "HDR_Format_Compatibility", joinSlash(compat));
    if (dv && (mastering || hdr10plus)) probeFill(s, "HDR_Format_Compression", "None / ");
  }
  // Profile 5 gets this fixed set of colour facts, whatever the stream itself signalled.
  if (dv && c.profile == 5) {
    static const std::pair<const char*, const char*> kProfile5[] = {
        {"HDR_Format_Compression", "None"},
        {"colour_description_present", "Yes"},
        {"colour_description_present_Source", "Stream"},
        {"colour_primaries", "BT.2020"},
        {"colour_primaries_Source", "Container"},
        {"colour_primaries_Original_Source", "Stream"},
        {"transfer_characteristics", "PQ"},
        {"transfer_characteristics_Source", "Container"},
        {"transfer_characteristics_Original_Source", "Stream"},
        {"matrix_coefficients", "IPT-PQ-C2"},
        {"matrix_coefficients_Source", "Container"},
        {"matrix_coefficients_Original_Source", "Stream"}};
    for (const auto& [k, val] : kProfile5) probeFill(s, k, val);
    // Runs after the fills so that entries they add are found too, and marks three of them to be
    // shown in XML.
    for (fieldEntry& e : s->canonicalSeed) {
      if (isStructuredMatch(e, "colour_description_present") ||
          isStructuredMatch(e, "colour_description_present_Source") ||
          isStructuredMatch(e, "transfer_characteristics_Source")) {
        e.Options.ShowXML = true;
      }
    }
  }
  // Either spelling of the BT.2020 10-bit transfer selects the HLG rows, with or without HDR
  // metadata, and the rows give it in the bracketed spelling.
  const std::string tc = matroskaStreamScalar("transfer_characteristics", *s);
  if (tc == "BT.2020 10-bit" || tc == "BT.2020 (10-bit)") {
    static const std::pair<const char*, const char*> kHLG[] = {
        {"transfer_characteristics_Original_Source", "Stream"},
        {"transfer_characteristics_Source", "Container"},
        {"colour_description_present", "Yes"},
        {"colour_description_present_Source", "Container / Stream"},
        {"colour_range", "Limited"},
        {"colour_range_Source", "Stream"},
        {"colour_primaries_Source", "Container / Stream"},
        {"matrix_coefficients", "BT.2020 non-constant"},
        {"matrix_coefficients_Source", "Container / Stream"},
        {"transfer_characteristics", "BT.2020 (10-bit)"},
        {"transfer_characteristics_Original", "HLG / BT.2020 (10-bit)"}};
    for (const auto& [k, val] : kHLG) probeFill(s, k, val);
    probeFillBoth(s, "Standard", "Component", "Standard");
  }
  // Primaries, a light level or HDR10+ mark the stream as HDR for the defaults below. Mastering
  // luminance without named primaries does not.
  const bool b = !p.empty() || h.maxCLL != 0 || hdr10plus;
  // Fills text lines alone, and just those still empty, so colour facts already reported win over
  // these assumed ones.
  auto fillMissing = [s](std::string_view label, std::string_view value) {
    if (videoText(*s, label).empty()) replaceCanonicalSeedText(s, label, value);
  };
  if (!p.empty()) fillMissing("Color primaries", p);
  if (b) fillMissing("Transfer characteristics", "PQ");
  if (p == "BT.2020") fillMissing("Matrix coefficients", "BT.2020 non-constant");
  if (b) fillMissing("Color range", "Limited");
  // One colour line with text is enough to assume YUV. This comes after the fills above, so the
  // lines they added count as well.
  if (videoText(*s, "Color space").empty()) {
    for (const char* label : {"Color range", "Color primaries", "Transfer characteristics", "Matrix coefficients"}) {
      if (!videoText(*s, label).empty()) {
        replaceCanonicalSeedText(s, "Color space", "YUV");
        break;
      }
    }
  }
  // Places the line again with the same text, which also moves a Dolby Vision line that the step
  // above left alone.
  if (const std::string hdr = videoText(*s, "HDR format"); !hdr.empty()) {
    insertCanonicalSeedTextBefore(s, "HDR format", hdr, kHDRFormatAnchors);
  }
}

void writeVideoProbes(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& extras,
                              videoFrameProbeMap& probes) {
  // The two inputs are matched differently: probes by track number and extras by position in the
  // stream list, so extras must keep the order of the streams.
  if (streams == nullptr || probes.empty()) return;
  static const streamProbeFacts kNone;
  for (size_t i = 0; i < streams->size(); ++i) {
    Stream* s = &(*streams)[i];
    if (s->Kind != "Video") continue;
    auto it = probes.find(streamTrackNumber(*s));
    if (it == probes.end()) continue;
    videoFrameProbe& p = it->second;
    // The extras list may be shorter than the streams; those beyond its end share one empty set of
    // facts.
    const streamProbeFacts& x = i < extras.size() ? extras[i] : kNone;
    if (p.codec == "AVC") {
      applyAVCProbe(s, x, p);
    } else if (p.codec == "MPEG Video") {
      applyMPEGVideoProbe(s, p);
    } else if (p.codec == "MPEG-4 Visual" && p.mpeg4Seen) {
      // Here and for VP9 the codec name is not enough: the probe must also have seen a header, or
      // default values would be reported as facts.
      writeMPEG4VisualProbe(s, p.mpeg4Visual);
    } else if (p.codec == "VP9" && p.vp9Seen) {
      applyVP9Probe(s, p.vp9);
    } else if (p.codec == "HEVC") {
      applyHEVCProbe(s, p.hdrInfo);
    }
    // Runs for each stream that has a probe, even when no branch matched its codec, and comes last
    // because it reads and completes what the codec writers wrote.
    writeHDRColour(s, x, p.hdrInfo);
  }
}

}  // namespace pomex::darodirar::analyser
