/*
 * Turns the payload of one Matroska TrackEntry into a parsed track: report fields, deferred facts,
 * a canonical seed and codec data for later stages. readMatroskaTrackEntry collects the raw
 * elements into one matroskaTrackEntry, and parseCanonicalMatroskaTrackEntry maps its codec and
 * passes that same mutable entry through the helpers above it. The order of those calls matters:
 * early steps rewrite the codec ID, format and SPS facts that later ones test, and many fields are
 * placed relative to fields already in the list. The finished field list is copied into both the
 * stream and the seed input, so changes to it have to come before that.
 */
#include "darodirar/analyser/container/matroska/track_entry.h"

#include "darodirar/analyser/container/matroska/seed_audio.h"
#include "darodirar/analyser/container/matroska/seed_video.h"
#include "darodirar/analyser/codec/hevc_config.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/aac_report.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/avc_report.h"
#include "darodirar/analyser/codec/flac_metadata.h"
#include "darodirar/analyser/codec/vc1_report.h"
#include "darodirar/analyser/container/matroska/codec_mapping.h"
#include "darodirar/analyser/container/matroska/deferred_facts.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/track_seed.h"
#include "darodirar/analyser/container/matroska/track_subelements.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {

namespace {

// The first SPS NAL unit of an avcC record; the zero record when there is none.
h264SPSInfo matroskaFirstAVCConfigSPS(std::span<const uint8_t> record) {
  // The low five bits of byte 5 count the SPS units, and the first one follows its big-endian
  // length in bytes 6 and 7. A length of 00 19 means 25 bytes from byte 8 on, so the record must
  // hold at least 33; a shorter one gives the zero record instead of a read past its end.
  if (record.size() < 8 || (record[5] & 0x1F) == 0) return {};
  const size_t len = (size_t{record[6]} << 8) | record[7];
  if (len == 0 || 8 + len > record.size()) return {};
  return parseH264SPS(record.subspan(8, len));
}

// The IDs are written with their EBML length marker bits still in place, so the walker has to
// report e.id in that same form for the switch in readMatroskaTrackEntry to match.
constexpr uint64_t kIDTrackNumber = 0xD7;
constexpr uint64_t kIDTrackUID = 0x73C5;
constexpr uint64_t kIDTrackType = 0x83;
constexpr uint64_t kIDName = 0x536E;
constexpr uint64_t kIDLanguage = 0x22B59C;
constexpr uint64_t kIDLanguageIETF = 0x22B59D;
constexpr uint64_t kIDCodecID = 0x86;
constexpr uint64_t kIDCodecPrivate = 0x63A2;
constexpr uint64_t kIDCodecName = 0x258688;
constexpr uint64_t kIDCodecDelay = 0x56AA;
constexpr uint64_t kIDSeekPreRoll = 0x56BB;
constexpr uint64_t kIDTrackOffset = 0x537F;
constexpr uint64_t kIDDefaultDuration = 0x23E383;
constexpr uint64_t kIDNominalBitRate = 0x6264;
constexpr uint64_t kIDFlagDefault = 0x88;
constexpr uint64_t kIDFlagForced = 0x55AA;
constexpr uint64_t kIDFlagHearingImpaired = 0x55AB;
constexpr uint64_t kIDFlagOriginal = 0x55AE;
constexpr uint64_t kIDFlagCommentary = 0x55AF;
constexpr uint64_t kIDContentEncodings = 0x6D80;
constexpr uint64_t kIDVideo = 0xE0;
constexpr uint64_t kIDAudio = 0xE1;

constexpr uint64_t kCompHeaderStripping = 3;
// 16 bytes in front of the four-character code plus the 4 bytes of the code itself.
constexpr size_t kFourCCMinimum = 20;
constexpr std::string_view kNativeMPEG4Prefix = "V_MPEG4/ISO/";
// applyACM reads up to byte 15, the second byte of the sample size at offset 14.
constexpr size_t kACMMinimum = 16;
constexpr uint64_t kStereoBothEyesLaced = 13;
// An SPS bit rate below this is treated as unusable, and the buffer sizes go with it. The rule is
// applied in firstFields, in videoFacts and in the video seed input, and the three must agree or
// fields and seed will differ.
constexpr int64_t kAVCBitRateFloor = 10000;
constexpr double kNanosPerSecond = 1e9;
// About 23.976024. The frame rate rules need it apart from the rounded 23.976, so they compare
// with tolerances as small as 1e-9.
constexpr double kNTSCFilm = 24000.0 / 1001.0;

// Neither reader checks the size; the caller must have made sure that all the bytes from at
// onwards exist.
uint16_t le16(std::span<const uint8_t> p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
uint32_t le32(std::span<const uint8_t> p, size_t at) {
  return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
}

std::string trimmedName(std::span<const uint8_t> data) {
  return std::string(strings::TrimSpace(mkvTextCutNUL(data)));
}

// Only the first field with the label counts. If that one is present but empty the answer is
// false, and appendUnlessValue will then add a second field with the same label.
bool hasValue(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return !f.Value.empty();
  }
  return false;
}

// A missing field and an empty one look the same to the caller.
std::string textOf(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

std::string dec(uint64_t v) { return std::to_string(v); }

// Refines the Video for Windows codec ID by the four-character code at bytes 16 to 19 of the
// private data. The code is appended, so the ID becomes "V_MS/VFW/FOURCC / XVID"; an unlisted code
// leaves both the ID and the mapped format as they were.
void applyFourCC(matroskaTrackEntry& t) {
  if (t.kind != "Video" || t.CodecID != "V_MS/VFW/FOURCC" || t.CodecPrivate.size() < kFourCCMinimum) return;
  std::string fourcc(reinterpret_cast<const char*>(t.CodecPrivate.data()) + 16, 4);
  while (!fourcc.empty() && (fourcc.back() == '\0' || fourcc.back() == ' ')) fourcc.pop_back();
  // Comparing in upper case lets "divx" and "DIVX" match alike, and the upper-case form is what
  // goes into the codec ID.
  const std::string upper = strings::ToUpper(fourcc);
  if (upper == "WVC1") {
    t.CodecID += " / WVC1";
    t.vc1 = parseVC1MetaFacts(t.CodecPrivate);
    t.format = "VC-1";
  } else if (upper == "XVID" || upper == "DIVX" || upper == "DX50") {
    t.CodecID += " / " + upper;
    t.format = "MPEG-4 Visual";
  }
}

// MPEG-4 Part 2 in native mode (V_MPEG4/ISO/SP, ASP, AP): the same stream as in VfW mode, its
// headers in the CodecPrivate.
void applyNativeMPEG4Visual(matroskaTrackEntry& t) {
  // AVC shares the prefix, so it has to be excluded by its full ID or it would be relabelled here.
  if (t.kind != "Video" || !t.CodecID.starts_with(kNativeMPEG4Prefix) || t.CodecID == "V_MPEG4/ISO/AVC") return;
  t.format = "MPEG-4 Visual";
}

// Reads the wave format header that ACM tracks keep in their private data. Only format tag 1,
// plain PCM, is taken over; other tags keep the format the codec mapping gave them.
void applyACM(matroskaTrackEntry& t) {
  if (t.kind != "Audio" || t.CodecID != "A_MS/ACM" || t.CodecPrivate.size() < kACMMinimum ||
      le16(t.CodecPrivate, 0) != 1) {
    return;
  }
  const auto p = t.CodecPrivate;
  // The header's value replaces the one from the Audio element, but a zero is ignored so that it
  // can't erase a known count. Rate and sample size follow the same rule.
  if (const uint16_t channels = le16(p, 2); channels > 0) {
    t.Channels = channels;
    t.audioSeen = true;
  }
  if (const uint32_t rate = le32(p, 4); rate > 0) t.samplingRate = t.SamplingFrequency = rate;
  // The header stores bytes per second: 176400 becomes 1411200 bit/s. Widening before the
  // multiplication keeps a large 32-bit value from wrapping.
  t.acmBitRate = uint64_t{le32(p, 8)} * 8;
  if (const uint16_t bits = le16(p, 14); bits > 0) t.BitDepth = bits;
  t.format = "PCM";
  // audioFactsAB recognises these tracks by the start of this text, so the two must change
  // together.
  t.CodecID = "A_MS/ACM / 00000001-0000-0010-8000-00AA00389B71";
}

// Reads the codec's own setup data for audio. It needs the format and codec ID as left by
// applyACM, and it changes both for AAC, so it must run before firstFields prints them.
void applyAudioPrivate(matroskaTrackEntry& t) {
  if (t.kind != "Audio") return;
  if (t.format == "E-AC-3" && !t.CodecPrivate.empty()) {
    t.eac3Dec3 = parseEAC3Dec3Facts(t.CodecPrivate);
    if (!t.eac3Dec3.ok && !t.eac3Dec3.parsed) t.eac3Dec3 = {};
  }
  if (t.format == "FLAC" && !t.CodecPrivate.empty()) {
    t.flac = parseMatroskaFLACPrivate(t.CodecPrivate);
    if (t.flac.ok) {
      // The stream's own header only fills gaps here: a channel count or rate given by the
      // container stays.
      if (t.Channels == 0) t.Channels = t.flac.channels;
      if (t.samplingRate == 0) t.samplingRate = t.flac.sampleRate;
    } else {
      t.flac = {};
    }
  }
  if (t.format == "Vorbis" && !t.CodecPrivate.empty()) t.vorbis = parseMatroskaVorbisPrivate(t.CodecPrivate);
  if (t.format == "AAC") {
    if (t.CodecPrivate.empty()) return;
    t.aacProfile = parseMatroskaAACProfile(t.CodecPrivate);
    matroskaAACProfile& a = t.aacProfile;
    // Object type 2 is AAC LC. When nothing signals SBR but the track plays at about twice the
    // core rate, SBR is inferred: with a core of 24000 the threshold is 45600, so a track at 48000
    // qualifies. The factor 1.9 leaves room for rates slightly under double.
    if (a.sbr.empty() && a.objectType == 2 && a.coreSamplingRate > 0 && t.samplingRate >= 1.9 * a.coreSamplingRate) {
      a.sbr = "Yes (Implicit)";
    }
    // From here on the format reads "AAC LC" for that profile, and audioFields compares against
    // exactly this text.
    if (!a.profile.empty()) t.format = "AAC " + a.profile;
    // Only the bare ID gets the suffix, as in "A_AAC-2"; an ID that already names a profile is
    // kept.
    if (t.CodecID == "A_AAC" && a.objectType > 0) t.CodecID = Sprintf("A_AAC-%d", a.objectType);
  }
}

void appendAll(std::vector<Field>& fields, const std::vector<Field>& more) {
  fields.insert(fields.end(), more.begin(), more.end());
}

// Besides starting the field list this reads the AVC, HEVC and AV1 configuration, which sets the
// SPS facts, the NAL length size and the HDR format. prepareVideo and deriveVideo depend on those,
// so it must run before them. The whole payload is passed in for the Dolby Vision lookup.
void firstFields(matroskaTrackEntry& t, std::span<const uint8_t> payload) {
  auto& f = t.Fields;
  f.push_back({"Format", t.format});
  if (t.TrackNumber > 0) f.push_back({"ID", dec(t.TrackNumber)});
  if (!t.CodecID.empty()) f.push_back({"Codec ID", t.CodecID});
  // Algorithm 0 is a real method, zlib, so the number alone can't show that a track is compressed.
  // The zlib branch therefore also asks for HasContentEncoding.
  if (t.ContentCompAlgo == kCompHeaderStripping) {
    insertFieldBefore(f, "Muxing mode", "Header stripping", "Codec ID");
  } else if (t.kind == "Text" && t.HasContentEncoding && t.ContentCompAlgo == 0) {
    insertFieldBefore(f, "Muxing mode", "zlib", "Codec ID");
  }
  if (t.CodecID == "S_TEXT/UTF8") f.push_back({"Codec ID/Info", "UTF-8 Plain Text"});
  if (std::string info = mapMatroskaFormatInfo(t.format); !info.empty()) f.push_back({"Format/Info", info});
  if (t.kind == "Audio" && (t.format == "AC-3" || t.format == "E-AC-3"))
    f.push_back({"Commercial name", ac3CommercialName(t.format, false)});
  if (t.kind == "Audio" && t.aacProfile.profile == "LC") {
    // Set rather than appended, because the mapping above may already have added a Format/Info
    // line for this format.
    setFieldValue(f, "Format/Info", aacFormatInfo(t.aacProfile.profile));
    if (t.aacProfile.sbr.starts_with("Yes")) setFieldValue(f, "Commercial name", "HE-AAC");
  }
  if (t.kind == "Video" && t.CodecID == "V_MPEG4/ISO/AVC" && !t.CodecPrivate.empty()) {
    const codecConfigFields avc = avcConfigFields(t.CodecPrivate);
    appendAll(f, avc.fields);
    // spsInfo keeps the SPS as it was read, while mkvH264SPS is the working copy that may lose its
    // rate facts just below.
    t.spsInfo = t.mkvH264SPS = avc.sps;
    // A rate under the floor takes the constant-rate flag and all buffer sizes with it, since they
    // come from the same set of values. avcBitRateDropped remembers this, because videoFields then
    // prints the frame rate in its plain form.
    if (avc.sps.HasBitRate && avc.sps.BitRate < kAVCBitRateFloor) {
      t.mkvH264SPS.HasBitRate = t.mkvH264SPS.HasBitRateCBR = false;
      t.mkvH264SPS.HasBufferSize = t.mkvH264SPS.HasBufferSizeNAL = t.mkvH264SPS.HasBufferSizeVCL = false;
      t.avcBitRateDropped = true;
    }
    // The low two bits hold the length size minus one, so 0xFF gives 4 bytes.
    if (t.CodecPrivate.size() >= 5) t.nalLengthSize = (t.CodecPrivate[4] & 3) + 1;
    if (t.Video.StereoMode == kStereoBothEyesLaced) setFieldValue(f, "Format profile", "Stereo High@L4.1 / High@L4.1");
  }
  if (t.kind == "Video" && t.CodecID == "V_AV1" && t.CodecPrivate.size() >= 3) {
    const uint8_t b1 = t.CodecPrivate[1];
    const uint8_t b2 = t.CodecPrivate[2];
    const int profile = b1 >> 5;
    const int level = b1 & 0x1F;
    const char* name = profile == 0 ? "Main" : profile == 1 ? "High" : profile == 2 ? "Professional" : nullptr;
    if (name != nullptr) f.push_back({"Format profile", Sprintf("%s@L%d.%d", name, 2 + level / 4, level % 4)});
    f.push_back({"Color space", "YUV"});
    // Both subsampling bits must be set for 4:2:0; other combinations add no line.
    if ((b2 & 0x0C) == 0x0C) f.push_back({"Chroma subsampling", "4:2:0"});
    // The 12-bit flag is tested first since it outranks the 10-bit one. A byte of 0x4C means 10
    // bits and 4:2:0.
    const int depth = (b2 & 0x20) ? 12 : (b2 & 0x40) ? 10 : 8;
    f.push_back({"Bit depth", Sprintf("%d bits", depth)});
  }
  if (t.kind == "Video" && t.format == "VC-1") {
    for (const videoReportField& v : vc1Fields(t.vc1, true)) f.push_back({v.label, v.text});
  }
  if (t.kind == "Video" && t.CodecID == "V_MPEGH/ISO/HEVC" && !t.CodecPrivate.empty()) {
    const codecConfigFields hevc = hevcConfigFields(t.CodecPrivate);
    appendAll(f, hevc.fields);
    t.spsInfo = hevc.sps;
    // HEVC keeps its length size in byte 21, coded the same way as for AVC.
    if (t.CodecPrivate.size() > 21) t.nalLengthSize = (t.CodecPrivate[21] & 3) + 1;
    // An SPS that yielded neither a size nor colour primaries is not taken over, so the entry
    // keeps its zero SPS and the container's values are used.
    if (hevc.sps.Width > 0 || hevc.sps.CodedWidth > 0 || !hevc.sps.ColorPrimaries.empty()) t.mkvH264SPS = hevc.sps;
    // The Dolby Vision configuration may lie outside the private data, so the search widens to the
    // whole track entry when the first look finds nothing.
    t.hdrFormat = dolbyVisionHDRFormat(t.CodecPrivate);
    if (t.hdrFormat.empty()) t.hdrFormat = dolbyVisionHDRFormat(payload);
    if (textOf(f, "Format profile") == "Main@L0.0" && textOf(f, "Chroma subsampling") == "4:0:0") {
      setFieldValue(f, "Format profile", "Main@L5");
      setFieldValue(f, "Chroma subsampling", "4:2:0");
    }
  }
}

// Merges one colour property of the stream into the container's. The container's value wins when
// both exist; equal values are credited to both, and differing ones leave value and source
// untouched. A matrix taken from the stream is credited to both as soon as the container carries
// colour information.
void mergeColour(bool present, const std::string& stream_value, std::string* value, std::string* source,
                 bool matrix, const matroskaVideoSettings& v) {
  if (!present) return;
  if (value->empty()) {
    *value = stream_value;
    *source = matrix && matroskaHasContainerColor(v) ? "Container / Stream" : "Stream";
  } else if (source->find("Container") != std::string::npos && *value == stream_value) {
    *source = "Container / Stream";
  }
}

// Completes the container's video settings from the SPS. The coded size of the stream replaces
// what is there, while the display size only fills a zero.
void prepareVideo(matroskaTrackEntry& t) {
  matroskaVideoSettings& v = t.Video;
  const codecSPSFacts& s = t.mkvH264SPS;
  if (s.CodedWidth > 0) v.codedWidth = s.CodedWidth;
  if (s.CodedHeight > 0) v.codedHeight = s.CodedHeight;
  if (v.DisplayWidth == 0 && s.Width > 0) v.DisplayWidth = s.Width;
  if (v.DisplayHeight == 0 && s.Height > 0) v.DisplayHeight = s.Height;
  mergeColour(s.HasColorRange, s.ColorRange, &v.colourRange, &v.colourRangeSource, false, v);
  mergeColour(!s.ColorPrimaries.empty(), s.ColorPrimaries, &v.colourPrimaries, &v.colourPrimariesSource, false, v);
  mergeColour(!s.TransferCharacteristics.empty(), s.TransferCharacteristics, &v.transferCharacteristics,
              &v.transferCharacteristicsSource, false, v);
  mergeColour(!s.MatrixCoefficients.empty(), s.MatrixCoefficients, &v.matrixCoefficients,
              &v.matrixCoefficientsSource, true, v);
  // The renaming comes after the merges because mergeColour compares the names as text. Renaming
  // one side earlier would make equal values look different and lose the shared source.
  if (v.colourPrimaries == "SMPTE 170M") v.colourPrimaries = "BT.601 NTSC";
  if (v.matrixCoefficients == "SMPTE 170M") v.matrixCoefficients = "BT.601";
}

// Sizes and rates shared by the field, fact and seed steps. width and height are the shown size,
// the stored pair is the coded size including cropped parts, and 0 means unknown for every member.
struct videoValues {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t storedWidth = 0;
  uint64_t storedHeight = 0;
  double fps = 0;
  int64_t frameCountEstimate = 0;
};

videoValues deriveVideo(const matroskaTrackEntry& t, double segment_duration) {
  videoValues x;
  // The SPS size is preferred to the container's, and the stored size falls back to the shown one
  // when no coded size is known.
  x.width = t.mkvH264SPS.Width > 0 ? t.mkvH264SPS.Width : t.Video.PixelWidth;
  x.height = t.mkvH264SPS.Height > 0 ? t.mkvH264SPS.Height : t.Video.PixelHeight;
  x.storedWidth = t.Video.codedWidth > 0 ? t.Video.codedWidth : x.width;
  x.storedHeight = t.Video.codedHeight > 0 ? t.Video.codedHeight : x.height;
  if (t.DefaultDuration > 0) {
    x.fps = kNanosPerSecond / static_cast<double>(t.DefaultDuration);
    // The estimate uses the rate rounded to three decimals. A default duration of 41708333 ns is
    // 23.976024 fps, rounded to 23.976, so 100 seconds give 2397.6 and thus 2398 frames. A count
    // that can't be represented becomes 0, which reads as no estimate.
    const double rounded = roundedToMilliseconds(x.fps);
    if (segment_duration > 0 && rounded > 0) x.frameCountEstimate = roundedCount(rounded * segment_duration).value_or(0);
  }
  return x;
}

// Lets values that the codec configuration already put into the list win over the ones passed in
// here.
void appendUnlessValue(std::vector<Field>& f, std::string_view label, const std::string& value) {
  if (value.empty() || hasValue(f, label)) return;
  f.push_back({std::string(label), value});
}

// Appends the video lines. It must follow prepareVideo and deriveVideo, whose results it prints,
// and precede videoFacts, which reads "Frame rate mode" back and may replace "Bit rate".
void videoFields(matroskaTrackEntry& t, const videoValues& x) {
  auto& f = t.Fields;
  const matroskaVideoSettings& v = t.Video;
  const codecSPSFacts& s = t.mkvH264SPS;
  if (x.width > 0) f.push_back({"Width", formatPixels(static_cast<int64_t>(x.width))});
  if (x.height > 0) f.push_back({"Height", formatPixels(static_cast<int64_t>(x.height))});
  uint64_t dw = v.DisplayWidth;
  uint64_t dh = v.DisplayHeight;
  // The display size is given up when half of it is missing, or when its ratio is within 0.005 of
  // the pixel ratio. For 1920x1080 shown as 1280x720 both ratios are 1.778, so the aspect ratio is
  // worked out from 1920x1080.
  if (dw == 0 || dh == 0 ||
      (x.width > 0 && x.height > 0 &&
       std::fabs(static_cast<double>(x.width) / static_cast<double>(x.height) -
                 static_cast<double>(dw) / static_cast<double>(dh)) < 0.005)) {
    dw = x.width;
    dh = x.height;
  }
  // A non-square sample aspect ratio in the stream overrides the container's display size. At
  // 720x480 with 32:27 the pair becomes 23040 by 12960, which is 16:9.
  if (s.HasSAR && s.SARWidth > 0 && s.SARHeight > 0 && !(s.SARWidth == 1 && s.SARHeight == 1)) {
    dw = s.SARWidth * x.width;
    dh = s.SARHeight * x.height;
  }
  if (std::string dar = formatAspectRatio(dw, dh); !dar.empty()) f.push_back({"Display aspect ratio", dar});
  // The frame size decides the standard only where the codec configuration didn't name one.
  if (!hasValue(f, "Standard")) {
    if (x.width == 720 && x.height == 480) f.push_back({"Standard", "NTSC"});
    if (x.width == 720 && x.height == 576) f.push_back({"Standard", "PAL"});
  }
  if (t.DefaultDuration > 0) {
    f.push_back({"Frame rate mode", "Constant"});
    f.push_back({"Frame rate", formatFrameRateWithRatio(x.fps)});
    if (t.avcBitRateDropped) setFieldValue(f, "Frame rate", formatFrameRate(x.fps));
    // The stream claims exactly 24 while the container runs at 24000/1001. The container's rate is
    // printed, and videoFacts keeps the 24 as the original rate.
    if (std::fabs(s.FrameRate - 24) < 1e-9 && std::fabs(x.fps - kNTSCFilm) < 0.005) {
      setFieldValue(f, "Frame rate", formatFrameRate(kNTSCFilm));
    }
    // Catches a stream rate near 23.976 that equals neither 23.976 nor 24000/1001, such as
    // 23.9765. The stream's own value is then printed instead of the container's.
    if (s.FrameRate > 0 && std::fabs(s.FrameRate - 23.976) < 0.001 && std::fabs(s.FrameRate - 23.976) >= 1e-9 &&
        std::fabs(s.FrameRate - kNTSCFilm) >= 1e-9) {
      setFieldValue(f, "Frame rate", formatFrameRate(s.FrameRate));
    }
  }
  const bool cbr = s.HasBitRateCBR && s.BitRateCBR;
  if (t.NominalBitRate > 0) {
    f.push_back({"Bit rate", formatBitrate(static_cast<double>(t.NominalBitRate))});
    if (s.HasBitRateCBR) f.push_back({"Bit rate mode", cbr ? "Constant" : "Variable"});
    // Uses the stored size, so cropped rows count too: 1080 shown rows coded as 1088 go in as
    // 1088.
    if (t.DefaultDuration > 0 && x.storedWidth > 0 && x.storedHeight > 0) {
      appendUnlessValue(f, "Bits/(Pixel*Frame)",
                        formatBitsPerPixelFrame(x.storedWidth, x.storedHeight, static_cast<double>(t.NominalBitRate),
                                                x.fps));
    }
  }
  // Without a nominal bit rate the mode is still known from the SPS, so it gets its line here; the
  // check avoids repeating the one from the branch above.
  if (s.HasBitRateCBR && !hasValue(f, "Bit rate mode")) f.push_back({"Bit rate mode", cbr ? "Constant" : "Variable"});
  appendUnlessValue(f, "Color range", v.colourRange);
  appendUnlessValue(f, "Color primaries", v.colourPrimaries);
  appendUnlessValue(f, "Transfer characteristics", v.transferCharacteristics);
  appendUnlessValue(f, "Matrix coefficients", v.matrixCoefficients);
  if (v.hasMastering) {
    appendUnlessValue(f, "Mastering display color primaries", v.masteringPrimaries);
    // The luminance line needs both ends of the range; one of them alone is not printed.
    if (v.masteringLuminanceMin > 0 && v.masteringLuminanceMax > 0) {
      appendUnlessValue(f, "Mastering display luminance",
                        formatMasteringLuminance(v.masteringLuminanceMin, v.masteringLuminanceMax));
    }
  }
  if (v.MaxCLL > 0) appendUnlessValue(f, "Maximum Content Light Level", Sprintf("%d cd/m2", v.MaxCLL));
  if (v.MaxFALL > 0) appendUnlessValue(f, "Maximum Frame-Average Light Level", Sprintf("%d cd/m2", v.MaxFALL));
  if (!t.hdrFormat.empty() && !hasValue(f, "HDR format")) insertFieldBefore(f, "HDR format", t.hdrFormat, "Codec ID");
  const bool any_colour = !v.colourRange.empty() || !v.colourPrimaries.empty() || !v.transferCharacteristics.empty() ||
                          !v.matrixCoefficients.empty();
  // AVC and HEVC are reported as YUV when their configuration gave no colour space. Other codecs
  // need a colour value and evidence that it came from the stream.
  if (!hasValue(f, "Color space") && (t.CodecID == "V_MPEG4/ISO/AVC" || t.CodecID == "V_MPEGH/ISO/HEVC" ||
                                      (any_colour && matroskaHasStreamColor(v)))) {
    f.push_back({"Color space", "YUV"});
  }
}

// FLAC and six-channel Opus get a fixed order of their own; other counts and formats fall through
// to the general table.
std::string audioLayout(const matroskaTrackEntry& t) {
  if (t.format == "FLAC") {
    if (t.Channels == 1) return "M";
    if (t.Channels == 2) return "L R";
    if (t.Channels == 6) return "L R C LFE Ls Rs";
  }
  if (t.format == "Opus" && t.Channels == 6) return "L R C Lb Rb LFE";
  return channelLayout(t.Channels);
}

void audioFields(matroskaTrackEntry& t, double segment_duration) {
  auto& f = t.Fields;
  if (t.Channels > 0) {
    f.push_back({"Channel(s)", formatChannels(t.Channels)});
    const std::string layout = audioLayout(t);
    // The layout is left out when the FLAC data marks it as omitted and for three formats
    // regardless of their channel count. An empty text means that the count has no known layout.
    if (!layout.empty() && !t.flac.layoutOmitted && t.format != "Vorbis" && t.format != "MPEG Audio" &&
        t.format != "PCM") {
      f.push_back({"Channel layout", layout});
    }
  }
  if (t.samplingRate > 0) {
    f.push_back({"Sampling rate", formatSampleRate(t.samplingRate)});
    if (t.format == "AAC LC") {
      double spf = 1024;
      // With SBR a frame yields 2048 output samples instead of 1024, so 48000 Hz gives 23.4375
      // frames a second rather than 46.8750. An output rate above the core rate counts as SBR even
      // when the profile doesn't say so.
      if (t.aacProfile.sbr.starts_with("Yes") || (t.SamplingFrequency > 0 && t.samplingRate > t.SamplingFrequency)) {
        spf = 2048;
      }
      f.push_back({"Frame rate", Sprintf("%.4f FPS (%.0f SPF)", t.samplingRate / spf, spf)});
    }
  }
  // The depth from the FLAC header goes first. The container's depth is printed only for PCM and
  // E-AC-3.
  if (t.flac.bitsPerSample > 0) {
    f.push_back({"Bit depth", Sprintf("%d bits", t.flac.bitsPerSample)});
  } else if (t.BitDepth > 0 && (t.format == "PCM" || t.format == "E-AC-3")) {
    f.push_back({"Bit depth", Sprintf("%d bits", t.BitDepth)});
  }
  // The track's own nominal rate outranks the one from the ACM header. FLAC is variable in either
  // case and still gets its mode line when no rate is known.
  if (t.NominalBitRate > 0) {
    f.push_back({"Bit rate mode", t.format == "FLAC" ? "Variable" : "Constant"});
    f.push_back({"Bit rate", formatBitrate(static_cast<double>(t.NominalBitRate))});
  } else if (t.acmBitRate > 0) {
    f.push_back({"Bit rate mode", "Constant"});
    f.push_back({"Bit rate", formatBitrate(static_cast<double>(t.acmBitRate))});
  } else if (t.format == "FLAC") {
    f.push_back({"Bit rate mode", "Variable"});
  }
  if (t.format == "Vorbis") {
    f.push_back({"Bit rate mode", "Variable"});
    if (t.vorbis.bitrateNominal >= 1) {
      f.push_back({"Bit rate", formatBitrate(static_cast<double>(t.vorbis.bitrateNominal))});
    }
    if (!t.vorbis.vendor.empty()) f.push_back({"Writing library", t.vorbis.vendor});
    if (!t.vorbis.encoder.empty()) f.push_back({"Writing application", t.vorbis.encoder});
  }
  // Audio gets the full segment length here, before any codec delay is taken off; video gets its
  // duration line at the end of parseCanonicalMatroskaTrackEntry.
  if (segment_duration > 0) addStreamDuration(f, segment_duration);
  if (t.format == "AAC LC" || t.format == "Vorbis" || t.format == "Opus") f.push_back({"Compression mode", "Lossy"});
  if (t.format == "FLAC" || t.format == "TrueHD") f.push_back({"Compression mode", "Lossless"});
  if (t.CodecName.find("Lavc") != std::string::npos) f.push_back({"Writing library", t.CodecName});
  if (!t.flac.vendor.empty()) f.push_back({"Writing library", t.flac.vendor});
}

// Sets the sample facts of PCM, reading byte order and sign from parts of the codec ID:
// "A_PCM/INT/LIT" is signed and little-endian. ACM tracks have no such parts, so their values are
// set by the ID prefix that applyACM wrote.
void audioFactsAB(const matroskaTrackEntry& t, matroskaDeferredFacts& d) {
  if (t.BitDepth > 0 && (t.format == "PCM" || t.format == "E-AC-3")) d.Set("BitDepth", dec(t.BitDepth));
  if (t.format != "PCM") return;
  d.Set("BitRate_Mode", "CBR");
  if (t.CodecID.find("/LIT") != std::string::npos) {
    d.Set("Format_Settings_Endianness", "Little");
  } else if (t.CodecID.find("/BIG") != std::string::npos) {
    d.Set("Format_Settings_Endianness", "Big");
  }
  if (t.CodecID.find("/INT/") != std::string::npos) d.Set("Format_Settings_Sign", "Signed");
  if (t.CodecID.starts_with("A_MS/ACM / 00000001-")) {
    d.Set("Format_Settings_Endianness", "Little");
    d.Set("Format_Settings_Sign", "Signed");
    if (t.acmBitRate > 0) d.Set("BitRate", dec(t.acmBitRate));
  }
  if (t.BitDepth > 0) d.Set("BitDepth", dec(t.BitDepth));
}

void pcmFrameFacts(const matroskaTrackEntry& t, matroskaDeferredFacts& d, double segment_duration) {
  if (t.format != "PCM" || t.DefaultDuration == 0 || t.samplingRate <= 0) return;
  // Samples in one block: 48000 Hz with a default duration of 40000000 ns gives 1920, hence 25
  // frames a second. A result below 1 ends the function, which also keeps the division below from
  // dividing by zero.
  const int64_t spf = roundedCount(t.samplingRate * static_cast<double>(t.DefaultDuration) / kNanosPerSecond).value_or(0);
  if (spf < 1) return;
  d.Set("SamplesPerFrame", std::to_string(spf));
  const double rate = t.samplingRate / static_cast<double>(spf);
  d.Set("FrameRate", Sprintf("%.3f", rate));
  // A numerator and denominator are written only for a rate that is whole within 0.0005, such as
  // 25 over 1.
  if (std::fabs(rate - static_cast<double>(roundHalfAway(rate))) < 0.0005) {
    d.Set("FrameRate_Num", std::to_string(roundHalfAway(rate)));
    d.Set("FrameRate_Den", "1");
  }
  if (segment_duration > 0) {
    // Counts of a duration too long for them are left out.
    const std::optional<int64_t> n = roundedCount(segment_duration * rate);
    // Ten seconds at 25 frames give 250 frames and, with 1920 samples in each, 480000 samples. If
    // the product overflows, neither count is written, so the two can't disagree.
    const std::optional<int64_t> samples = n ? checkedProduct(*n, spf) : std::nullopt;
    if (!samples) return;
    d.Set("FrameCount", std::to_string(*n));
    d.Set("SamplingCount", std::to_string(*samples));
  }
}

// Reports SBR and PS for AAC; an empty SBR text means there is nothing to say and also suppresses
// PS.
void audioFactsD(const matroskaTrackEntry& t, matroskaDeferredFacts& d) {
  const matroskaAACProfile& a = t.aacProfile;
  if (a.sbr.empty()) return;
  d.Set("Format_Settings_SBR", a.sbr);
  if (a.sbr.starts_with("Yes")) {
    d.Set("SamplesPerFrame", "2048");
    d.Set("Format_AdditionalFeatures", "LC SBR");
    d.Set("Format_Commercial_IfAny", "HE-AAC");
  }
  if (!a.ps.empty()) {
    // Explicitly signalled SBR with no word on PS is reported as an explicit no. With implicit SBR
    // the question stays open and no PS fact is set.
    d.Set("Format_Settings_PS", a.ps);
  } else if (a.sbr == "Yes (Explicit)") {
    d.Set("Format_Settings_PS", "No (Explicit)");
  }
}

// Covers FLAC first and then Vorbis. A FLAC track is recognised by a sample rate from its header,
// since applyAudioPrivate resets the FLAC facts when parsing fails.
void audioFactsEF(const matroskaTrackEntry& t, matroskaDeferredFacts& d, double segment_duration) {
  const matroskaFLACFacts& fl = t.flac;
  if (fl.sampleRate > 0) {
    d.Set("BitRate_Mode", "VBR");
    if (fl.bitsPerSample > 0) {
      // The detected depth is given only when the vendor text is empty or names libFLAC.
      if (fl.vendor.empty() || fl.vendor.find("libFLAC") != std::string::npos) {
        d.Set("BitDepth_Detected", std::to_string(fl.bitsPerSample));
      }
      d.Set("BitDepth", std::to_string(fl.bitsPerSample));
    }
    // A duration too long for a count leaves the counts out.
    const int64_t samples = segment_duration > 0 ? roundedCount(segment_duration * fl.sampleRate).value_or(0) : 0;
    if (fl.maxBlockSize > 0) {
      d.Set("SamplesPerFrame", std::to_string(fl.maxBlockSize));
      d.Set("FrameRate", Sprintf("%.3f", static_cast<double>(fl.sampleRate) / fl.maxBlockSize));
      // Rounds up because the last block may be short: 480000 samples in blocks of 4096 are 117.19
      // blocks, counted as 118.
      if (samples > 0) d.Set("FrameCount", std::to_string(ceilDiv(samples, fl.maxBlockSize)));
    }
    if (samples > 0) d.Set("SamplingCount", std::to_string(samples));
    if (!fl.vendor.empty()) {
      d.Set("Encoded_Library", fl.vendor);
      const flacLibraryParts parts = splitFLACEncodedLibrary(fl.vendor);
      if (!parts.name.empty()) {
        d.Set("Encoded_Library_Name", parts.name);
        d.Set("Encoded_Library_Version", parts.version);
        d.Set("Encoded_Library_Date", parts.date);
      }
    }
  }
  if (t.format != "Vorbis") return;
  const matroskaVorbisInfo& v = t.vorbis;
  d.Set("BitRate_Mode", "VBR");
  d.Set("Compression_Mode", "Lossy");
  d.Set("Format_Settings_Floor", "1");
  if (v.bitrateNominal >= 1) {
    d.Set("BitRate", std::to_string(v.bitrateNominal));
    if (segment_duration > 0) {
      // The factor 0.125 turns bits into bytes: 10 seconds at 192000 bit/s are 240000 bytes.
      if (auto size = roundedCount(segment_duration * static_cast<double>(v.bitrateNominal) * 0.125)) {
        d.Set("StreamSize", std::to_string(*size));
      }
    }
  }
  if (v.bitrateMaximum >= 1) d.Set("BitRate_Maximum", std::to_string(v.bitrateMaximum));
  if (v.bitrateMinimum >= 1) d.Set("BitRate_Minimum", std::to_string(v.bitrateMinimum));
  if (!v.vendor.empty()) {
    d.Set("Encoded_Library", v.vendor);
    const vorbisLibraryParts parts = splitMatroskaVorbisLibrary(v.vendor);
    d.Set("Encoded_Library_Name", parts.name);
    d.Set("Encoded_Library_Version", parts.version);
    d.Set("Encoded_Library_Date", parts.date);
  }
  d.Set("Encoded_Application", v.encoder);
  // The range is checked first, so a duration too long for a count leaves the fact out.
  if (t.samplingRate > 0 && segment_duration > 0 && fitsCount(segment_duration * t.samplingRate)) {
    d.Set("SamplingCount", Sprintf("%.0f", std::nearbyint(segment_duration * t.samplingRate)));
  }
}

// Writes the video facts and may also replace the "Bit rate" line in Fields. That is why t is not
// const, and why the call must come before Fields is copied into the stream and the seed.
void videoFacts(matroskaTrackEntry& t, videoValues x, matroskaDeferredFacts& d) {
  const matroskaVideoSettings& v = t.Video;
  const codecSPSFacts& s = t.mkvH264SPS;
  if (v.StereoMode == kStereoBothEyesLaced) {
    d.Set("MultiView_Count", "2");
    d.Set("MultiView_Layout", "Both Eyes laced in one block (left eye first)");
  }
  // A size left at 0 has no stored line.
  const std::vector<videoReportField> stored = videoStoredSizeFields(x.width, x.height,
                                                                     {.width = x.width > 0 ? x.storedWidth : 0,
                                                                      .height = x.height > 0 ? x.storedHeight : 0,
                                                                      .macroblocks = t.CodecID == "V_MPEG4/ISO/AVC"});
  for (const videoReportField& f : stored) d.Set(f.key, f.value);
  // Applies to non-square samples only. par * ratio is the display ratio the stream asks for:
  // 32:27 at 720x480 is 1.185 times 1.5, or 1.778.
  if (s.HasSAR && s.SARWidth > 0 && s.SARHeight > 0 && s.SARWidth != s.SARHeight && x.height > 0) {
    const double par = static_cast<double>(s.SARWidth) / s.SARHeight;
    const double ratio = static_cast<double>(x.width) / static_cast<double>(x.height);
    const double sar_dar = par * ratio;
    const double container_dar = v.DisplayWidth > 0 && v.DisplayHeight > 0
                                     ? static_cast<double>(v.DisplayWidth) / static_cast<double>(v.DisplayHeight)
                                     : 0;
    // The height compares as stored, in whole macroblocks where the writer rounded it.
    const bool resized = x.storedWidth != x.width || std::ranges::any_of(stored, [](const videoReportField& f) {
                           return f.key == "Stored_Height";
                         });
    // When the stored size differs and the container disagrees with the stream, the container's
    // ratio becomes the main value and the stream's is kept as the original. With a container
    // ratio of 1.85 over 720x480, the pixel ratio becomes 1.85 / 1.5, or 1.233, beside an original
    // of 1.185.
    if (resized && container_dar > 0 && std::fabs(container_dar - sar_dar) >= 0.001) {
      d.Set("PixelAspectRatio", formatJSONFloat(container_dar / ratio));
      d.Set("PixelAspectRatio_Original", formatJSONFloat(par));
      d.Set("DisplayAspectRatio", formatJSONFloat(container_dar));
      d.Set("DisplayAspectRatio_Original", formatJSONFloat(sar_dar));
    } else {
      d.Set("PixelAspectRatio", formatJSONFloat(par));
      // A sample ratio within 0.01 of square, such as 200:199, is reported as square when the
      // stored size matches the shown one.
      if (!resized && std::fabs(par - 1) < 0.01) {
        d.Set("PixelAspectRatio", "1.000");
        d.Set("DisplayAspectRatio", formatJSONFloat(ratio));
      }
    }
  }
  if (std::fabs(s.FrameRate - 24) < 1e-9 && t.DefaultDuration > 0 && std::fabs(x.fps - kNTSCFilm) < 0.005) {
    d.Set("FrameRate_Num", "23976");
    d.Set("FrameRate_Den", "1000");
    d.Set("FrameRate_Original", "24.000");
  }
  // The stream allows a variable rate although the container gives a constant frame duration, so
  // the stream's mode is noted as the original one.
  if (s.HasFixedFrameRate && !s.FixedFrameRate && textOf(t.Fields, "Frame rate mode") == "Constant") {
    d.Set("FrameRate_Mode_Original", "VFR");
  }
  if (t.CodecID == "V_MPEG4/ISO/AVC" && s.FrameRate > 0 && std::fabs(s.FrameRate - kNTSCFilm) < 1e-9) {
    d.Set("FrameRate_Num", "24000");
    d.Set("FrameRate_Den", "1001");
  }
  videoColourOptions colourOptions;
  colourOptions.rangeAloneIsDescription = false;
  colourOptions.absentSourcesFromStream = true;
  for (const videoReportField& f : videoColourFields(matroskaVideoColourOf(v), colourOptions)) d.Set(f.key, f.value);
  // firstFields clears the low-rate facts for AVC only. An SPS from HEVC arrives here unfiltered,
  // and this check holds it to the same floor.
  const bool usable = !(s.HasBitRate && s.BitRate < kAVCBitRateFloor);
  if (usable && s.HasBufferSize && s.BufferSize >= 1) {
    d.Set("BufferSize", std::to_string(s.BufferSize));
    // When the NAL and VCL buffer sizes are both known, the pair is reported in that order instead
    // of the single value.
    if (s.HasBufferSizeNAL && s.HasBufferSizeVCL) {
      d.Set("BufferSize", std::to_string(s.BufferSizeNAL) + " / " + std::to_string(s.BufferSizeVCL));
    }
  }
  if (s.HasBitRate && s.BitRate >= kAVCBitRateFloor) {
    // A constant rate is the actual bit rate and replaces the printed line; otherwise the SPS
    // value is only an upper limit.
    if (s.HasBitRateCBR && s.BitRateCBR) {
      setFieldValue(t.Fields, "Bit rate", formatBitrate(static_cast<double>(s.BitRate)));
      d.Set("BitRate", std::to_string(s.BitRate));
    } else {
      d.Set("BitRate_Maximum", std::to_string(s.BitRate));
    }
  }
  // The estimate steps in only if no earlier rule has given a frame count.
  if (x.frameCountEstimate >= 1 && d.Value("FrameCount").empty()) d.Set("FrameCount", std::to_string(x.frameCountEstimate));
}

}  // namespace

// Collects the raw values of a track entry without judging the codec; kind and format are left for
// the caller to set. A repeated simple element overwrites the earlier one. The defaults are
// applied after the loop, when it is known which elements were present.
matroskaTrackEntry readMatroskaTrackEntry(std::span<const uint8_t> payload) {
  matroskaTrackEntry t;
  ebmlWalker walk(payload);
  ebmlElement e;
  // An unreadable number leaves the field as it was, so a damaged element can't reset a value to
  // 0.
  auto setU = [](std::span<const uint8_t> data, uint64_t* field) {
    if (const ebmlNumber n = readUnsigned(data); n.ok) *field = n.value;
  };
  auto setFlag = [](std::span<const uint8_t> data, bool* field) {
    if (const ebmlNumber n = readUnsigned(data); n.ok) *field = n.value != 0;
  };
  // Keeps a missing flag apart from a stored 0. The callers supply the default for a missing one:
  // yes for Default, no for Forced.
  auto setOptional = [](std::span<const uint8_t> data, std::optional<bool>* field) {
    if (const ebmlNumber n = readUnsigned(data); n.ok) *field = n.value != 0;
  };
  bool audio_present = false;
  bool channels_given = false;
  bool sampling_given = false;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    switch (e.id) {
      case kIDTrackNumber: setU(data, &t.TrackNumber); break;
      case kIDTrackUID: setU(data, &t.TrackUID); break;
      case kIDTrackType: setU(data, &t.TrackType); break;
      case kIDName: t.Name = trimmedName(data); break;
      case kIDLanguage: t.Language = mkvTextCutNUL(data); break;
      case kIDLanguageIETF: t.LanguageIETF = mkvTextCutNUL(data); break;
      case kIDCodecID: t.CodecID = mkvText(data); break;
      case kIDCodecPrivate: t.CodecPrivate = data; break;
      case kIDCodecName: t.CodecName = mkvText(data); break;
      case kIDCodecDelay: setU(data, &t.CodecDelay); break;
      case kIDSeekPreRoll: setU(data, &t.SeekPreRoll); break;
      case kIDTrackOffset:
        if (const ebmlSigned n = readSigned(data); n.ok) t.TrackOffset = n.value;
        break;
      case kIDDefaultDuration: setU(data, &t.DefaultDuration); break;
      case kIDNominalBitRate: setU(data, &t.NominalBitRate); break;
      case kIDFlagDefault: setOptional(data, &t.FlagDefault); break;
      case kIDFlagForced: setOptional(data, &t.FlagForced); break;
      case kIDFlagHearingImpaired: setFlag(data, &t.FlagHearingImpaired); break;
      case kIDFlagOriginal: setFlag(data, &t.FlagOriginal); break;
      case kIDFlagCommentary: setFlag(data, &t.FlagCommentary); break;
      case kIDContentEncodings: {
        matroskaCompression c = parseMatroskaTrackCompression(data);
        // If the encodings can't be parsed the track counts as not encoded, and none of the
        // compression values are touched.
        if (c.ok) {
          t.HasContentEncoding = true;
          t.ContentCompAlgo = c.algo;
          t.ContentEncodingScope = c.scope;
          t.ContentCompSettings = std::move(c.settings);
        }
        break;
      }
      case kIDVideo: t.Video = parseMatroskaVideo(data); break;
      case kIDAudio: {
        const matroskaAudioSettings a = parseMatroskaAudio(data);
        audio_present = true;
        // These flags add up over repeated Audio elements, so a value given in one of them keeps
        // the default from being applied afterwards.
        channels_given = channels_given || a.hasChannels;
        sampling_given = sampling_given || a.hasSamplingFrequency;
        if (a.Channels > 0) {
          t.Channels = a.Channels;
          t.audioSeen = true;
        }
        if (a.BitDepth > 0) t.BitDepth = a.BitDepth;
        // samplingRate is the rate that is played and SamplingFrequency the core rate. With SBR
        // they can be 48000 and 24000, a difference that audioFields uses to find the frame
        // length.
        if (a.OutputSamplingFrequency > 0) {
          t.samplingRate = a.OutputSamplingFrequency;
        } else if (a.SamplingFrequency > 0) {
          t.samplingRate = a.SamplingFrequency;
        }
        if (a.SamplingFrequency > 0) t.SamplingFrequency = a.SamplingFrequency;
        break;
      }
      default: break;
    }
  }
  // Writers leave out what equals the format's default (mkvmerge writes no Channels for one
  // channel): an Audio element without the value stands for the default.
  if (audio_present && !channels_given) {
    t.Channels = kMatroskaDefaultChannels;
    t.audioSeen = true;
  }
  if (audio_present && !sampling_given) {
    t.SamplingFrequency = kMatroskaDefaultSamplingFrequency;
    // An output rate given on its own stays; only the core rate then takes the default.
    if (t.samplingRate == 0) t.samplingRate = kMatroskaDefaultSamplingFrequency;
  }
  // The default language applies only when both language elements are missing or empty, so a track
  // with just an IETF tag is not labelled "eng".
  if (t.Language.empty() && t.LanguageIETF.empty()) t.Language = "eng";
  t.language = t.Language.empty() ? t.LanguageIETF : t.Language;
  // A frame shorter than any real one is damage: the block times stand instead.
  if (t.DefaultDuration > 0 && !possibleFrameRate(kNanosPerSecond / static_cast<double>(t.DefaultDuration)))
    t.DefaultDuration = 0;
  return t;
}

namespace {

// Gathers the inputs of the audio seed. duration may have the codec delay taken off, while
// segment_duration goes in unchanged as the display duration.
matroskaAudioTrackFacts matroskaAudioFactsOf(const matroskaTrackEntry& t, const std::string& normalized,
                                             const std::vector<std::string>& service_kinds, double duration,
                                             double segment_duration, int duration_precision) {
  matroskaAudioTrackFacts a;
  a.codecID = t.CodecID;
  a.codecName = t.CodecName;
  a.title = t.Name;
  a.languageCode = normalized;
  a.storedLanguage = t.language;
  a.trackNumber = t.TrackNumber;
  a.trackUID = t.TrackUID;
  // The algorithm is passed on only with a parsed encoding; isn't-compressed and zlib are both 0
  // here.
  a.compressionAlgorithm = t.HasContentEncoding ? t.ContentCompAlgo : 0;
  a.channels = t.Channels;
  a.samplingRate = t.samplingRate;
  a.bitRate = t.NominalBitRate > 0 ? t.NominalBitRate : t.acmBitRate;
  a.duration = duration;
  a.durationPrecision = duration_precision;
  a.isDefault = t.FlagDefault.value_or(true);
  a.isForced = t.FlagForced.value_or(false);
  a.serviceKinds = service_kinds;
  a.format = t.format;
  a.bitDepth = t.BitDepth;
  a.aacProfile = t.aacProfile.profile;
  a.aacCoreSamplingRate = t.SamplingFrequency;
  a.aacSBR = t.aacProfile.sbr;
  a.aacPS = t.aacProfile.ps;
  a.defaultDurationNs = t.DefaultDuration;
  a.channelsDeclared = t.audioSeen;
  a.flacLayoutOmitted = t.flac.layoutOmitted;
  a.flacMaxBlockSize = static_cast<uint16_t>(t.flac.maxBlockSize);
  a.flacSampleRate = t.flac.sampleRate;
  a.flacBitsPerSample = static_cast<uint8_t>(t.flac.bitsPerSample);
  a.flacMD5 = t.flac.md5;
  a.flacVendor = t.flac.vendor;
  a.displayDuration = segment_duration;
  a.vorbisMaximumBitRate = t.vorbis.bitrateMaximum;
  a.vorbisNominalBitRate = t.vorbis.bitrateNominal;
  a.vorbisMinimumBitRate = t.vorbis.bitrateMinimum;
  a.vorbisVendorLibrary = t.vorbis.vendor;
  a.vorbisWritingApplication = t.vorbis.encoder;
  a.vorbisEncoderURL = t.vorbis.encoderURL;
  return a;
}

// The seed reads the SPS of the configuration record itself: the track rules keep only the facts
// they print.
matroskaVideoSeedInput matroskaVideoSeedInputOf(const matroskaTrackEntry& t, const std::string& normalized,
                                                const std::vector<std::string>& service_kinds,
                                                double segment_duration, int duration_precision) {
  matroskaVideoSeedInput in;
  in.format = t.format;
  in.codecID = t.CodecID;
  in.codecName = t.CodecName;
  if (t.format == "VP8" || t.format == "AV1") in.codecPrivate.assign(t.CodecPrivate.begin(), t.CodecPrivate.end());
  in.title = t.Name;
  in.language = normalized;
  in.languageRaw = t.language;
  in.trackNumber = t.TrackNumber;
  in.trackUID = t.TrackUID;
  in.compression = t.HasContentEncoding ? static_cast<int>(t.ContentCompAlgo) : 0;
  in.defaultDurationNs = t.DefaultDuration;
  in.segmentDuration = segment_duration;
  // The seed gets one of two precisions: 9 decimals when more than 3 were asked for, otherwise 3.
  in.durationPrecision = duration_precision > 3 ? 9 : 3;
  in.bitRate = t.NominalBitRate;
  in.video = t.Video;
  in.vc1 = t.vc1;
  in.hdrFormat = t.hdrFormat;
  in.isDefault = t.FlagDefault.value_or(true);
  in.isForced = t.FlagForced.value_or(false);
  in.serviceKinds = service_kinds;
  if (t.format == "AVC" && !t.CodecPrivate.empty()) {
    const avcConfigDetails avc = parseAVCConfigDetails(t.CodecPrivate);
    in.avcConfig = avc.config;
    // spsFull keeps the SPS as parsed, while sps loses its rate and buffer facts under the floor;
    // hrdDropped records that this happened.
    in.spsFull = in.sps = avc.sps;
    if (avc.sps.HasBitRate && avc.sps.BitRate < kAVCBitRateFloor) {
      in.sps.HasBitRate = in.sps.HasBitRateCBR = false;
      in.sps.HasBufferSize = in.sps.HasBufferSizeNAL = in.sps.HasBufferSizeVCL = false;
      in.hrdDropped = true;
    }
  } else if (t.format == "HEVC" && !t.CodecPrivate.empty()) {
    const hevcConfig hevc = parseHEVCConfig(t.CodecPrivate);
    in.hevcProfile = hevc.info.profile;
    in.hevcLevel = hevc.info.level;
    in.hevcTier = hevc.info.tier;
    in.hevcChroma = hevc.info.chromaFormat;
    in.hevcBitDepth = hevc.info.bitDepth;
    in.spsFull = hevc.info.sps;
    const h264SPSInfo& s = hevc.info.sps;
    // The same test as in firstFields, so the seed and the report fields accept or reject an HEVC
    // SPS alike.
    if (s.Width > 0 || s.CodedWidth > 0 || !s.ColorPrimaries.empty()) in.sps = s;
  }
  // Fills only what the container left at 0. It has to come after the branches above, which decide
  // what in.sps holds.
  if (in.video.codedWidth == 0) in.video.codedWidth = in.sps.CodedWidth;
  if (in.video.codedHeight == 0) in.video.codedHeight = in.sps.CodedHeight;
  if (in.video.DisplayWidth == 0) in.video.DisplayWidth = in.sps.Width;
  if (in.video.DisplayHeight == 0) in.video.DisplayHeight = in.sps.Height;
  return in;
}

}  // namespace

// Builds the complete result for one track entry. segment_duration is in seconds, and 0 or less
// means unknown: durations and the counts derived from them are then left out.
matroskaParsedTrack parseCanonicalMatroskaTrackEntry(std::span<const uint8_t> payload, int duration_precision,
                                                     double segment_duration) {
  matroskaTrackEntry t = readMatroskaTrackEntry(payload);
  const matroskaCodecKind mapped = mapMatroskaCodecID(t.CodecID, t.TrackType);
  // A codec ID and track type that map to no kind end here with a default result, on which
  // accepted has not been set.
  if (mapped.kind.empty()) return {};
  t.kind = mapped.kind;
  t.format = mapped.format;
  // These four settle the final format and codec ID and may change channels and rates. firstFields
  // prints those values, so it can't move ahead of them.
  applyFourCC(t);
  applyNativeMPEG4Visual(t);
  applyACM(t);
  applyAudioPrivate(t);
  firstFields(t, payload);

  prepareVideo(t);
  const videoValues x = deriveVideo(t, segment_duration);
  if (t.kind == "Video") videoFields(t, x);
  if (t.kind == "Audio") audioFields(t, segment_duration);

  const bool default_flag = t.FlagDefault.value_or(true);
  const bool forced_flag = t.FlagForced.value_or(false);
  // The IETF tag is preferred for the normalised code, while the stored language above prefers the
  // older element.
  std::string normalized = normalizeLanguageCode(t.LanguageIETF);
  if (normalized.empty()) normalized = normalizeLanguageCode(t.Language);
  std::vector<std::string> service_kinds;
  if (t.FlagHearingImpaired) service_kinds.emplace_back("HI");
  if (t.FlagOriginal) service_kinds.emplace_back("O");
  if (t.FlagCommentary) service_kinds.emplace_back("C");
  auto& f = t.Fields;
  f.push_back({"Default", default_flag ? "Yes" : "No"});
  f.push_back({"Forced", forced_flag ? "Yes" : "No"});
  // Language goes in before Title because Title uses it as its anchor. Both end up in front of
  // "Default", with Title first.
  if (std::string lang = formatLanguage(t.language); !lang.empty()) insertFieldBefore(f, "Language", lang, "Default");
  if (!t.Name.empty()) insertFieldBefore(f, "Title", t.Name, normalized.empty() ? "Default" : "Language");

  auto facts = std::make_shared<matroskaDeferredFacts>();
  matroskaDeferredFacts& d = *facts;
  if (t.kind == "Audio") audioFactsAB(t, d);
  if (t.kind == "Audio") pcmFrameFacts(t, d, segment_duration);
  if (t.kind == "Video" && t.format == "VC-1" && t.vc1.bufferSize >= 1) d.Set("BufferSize", std::to_string(t.vc1.bufferSize));
  // Stream order counts from 0, so track number 1 becomes 0.
  if (t.TrackNumber > 0) d.Set("StreamOrder", dec(t.TrackNumber - 1));
  if (t.kind == "Audio" && t.format == "Opus" && t.Channels == 6) {
    d.Set("ChannelLayout", "L R C Lb Rb LFE");
    d.Set("ChannelPositions", "Front: L C R, Back: L R, LFE");
  }
  if (t.TrackUID > 0) d.Set("UniqueID", dec(t.TrackUID));
  // Video is left out because videoFacts sets its bit rate facts from the SPS.
  if (t.NominalBitRate > 0 && t.kind != "Video") d.Set("BitRate", dec(t.NominalBitRate));
  d.Set("Language", normalized);
  d.Set("ServiceKind", strings::Join(service_kinds, " / "));
  if (t.kind == "Audio") audioFactsD(t, d);
  if (t.kind == "Text" && t.HasContentEncoding && t.ContentCompAlgo == 0) d.Set("MuxingMode", "zlib");
  if (t.kind == "Audio") audioFactsEF(t, d, segment_duration);
  if (t.kind == "Video" || t.kind == "Audio") {
    d.Set("Delay", "0.000");
    d.Set("Delay_Source", "Container");
    if (t.kind == "Audio") d.Set("Video_Delay", "0.000");
  }
  if (t.kind == "Video") videoFacts(t, x, d);
  double duration = 0;
  if ((t.kind == "Video" || t.kind == "Audio") && segment_duration > 0) {
    duration = segment_duration;
    if (t.kind == "Audio" && t.format == "MPEG Audio") {
      // For MPEG audio the codec delay and pre-roll are taken off the duration: 25000000 ns
      // shorten it by 0.025 seconds. The size of the track offset is added whatever its sign, but
      // only when there is a delay to begin with.
      uint64_t delay = t.CodecDelay + t.SeekPreRoll;
      if (delay > 0 && t.TrackOffset != 0) {
        delay += static_cast<uint64_t>(t.TrackOffset < 0 ? -t.TrackOffset : t.TrackOffset);
      }
      if (delay > 0) duration -= static_cast<double>(delay) / kNanosPerSecond;
    }
    if (duration > 0) {
      if (duration_precision > 3) {
        d.Set("Duration", Sprintf("%.9f", duration));
      } else {
        // At the lower precision the rounded value also goes on into the video line and the seed,
        // so they match the fact.
        duration = roundedToMilliseconds(duration);
        d.Set("Duration", Sprintf("%.3f", duration));
      }
      if (t.kind == "Video") addStreamDuration(f, duration);
    }
  }
  if (t.kind == "Text" && (t.CodecID == "S_TEXT/ASS" || t.CodecID == "S_TEXT/SSA")) {
    insertFieldBefore(f, "Compression mode", "Lossless", "Default");
    d.Set("Compression_Mode", "Lossless");
  }

  matroskaParsedTrack out;
  out.accepted = true;
  out.stream.Kind = t.kind;
  // Copies the list, so a later change to t.Fields would no longer reach the stream.
  out.stream.Fields = t.Fields;
  if (t.ContentCompAlgo == kCompHeaderStripping && !t.ContentCompSettings.empty()) {
    out.stream.mkvHeaderStripBytes = t.ContentCompSettings;
  }
  if (t.format == "MPEG-4 Visual" && t.CodecID.starts_with(kNativeMPEG4Prefix))
    out.mpeg4Config.assign(t.CodecPrivate.begin(), t.CodecPrivate.end());
  if (t.format == "HEVC" && !t.CodecPrivate.empty()) parseHEVCConfigSEI(t.CodecPrivate, &out.hevcConfigSEI);
  // Bit 0 of the scope says that the encoding covers the frames; zlib applied to other parts only
  // doesn't set this.
  out.stream.mkvZlibFrames = t.HasContentEncoding && t.ContentCompAlgo == 0 && (t.ContentEncodingScope & 1) != 0;
  matroskaSeedInput seed;
  seed.kind = t.kind;
  seed.format = t.format;
  seed.codecID = t.CodecID;
  seed.trackNumber = t.TrackNumber;
  seed.trackUID = t.TrackUID;
  seed.title = t.Name;
  seed.language = normalized;
  seed.defaultFlag = default_flag;
  seed.forcedFlag = forced_flag;
  seed.width = t.kind == "Video" ? x.width : 0;
  seed.height = t.kind == "Video" ? x.height : 0;
  seed.frameRate = t.kind == "Video" ? x.fps : 0;
  seed.channels = t.kind == "Audio" ? t.Channels : 0;
  seed.samplingRate = t.kind == "Audio" ? t.samplingRate : 0;
  seed.bitRate = t.NominalBitRate > 0 ? t.NominalBitRate : t.acmBitRate;
  seed.durationSeconds = duration;
  seed.durationPrecision = duration_precision;
  seed.fields = t.Fields;
  // The general seed stands for kinds without a builder of their own; audio, video and text
  // replace it below.
  out.stream.canonicalSeed = matroskaTrackCanonicalSeed(seed);
  if (t.kind == "Audio") {
    out.stream.canonicalSeed = matroskaAudioCanonicalSeed(t.format, matroskaAudioFactsOf(t, normalized, service_kinds,
                                                                                         duration, segment_duration,
                                                                                         duration_precision));
  } else if (t.kind == "Video") {
    out.stream.canonicalSeed = matroskaVideoCanonicalSeed(
        matroskaVideoSeedInputOf(t, normalized, service_kinds, segment_duration, duration_precision));
  } else if (t.kind == "Text") {
    matroskaTextTrackFacts text;
    text.format = t.format;
    text.codecID = t.CodecID;
    text.trackNumber = t.TrackNumber;
    text.trackUID = t.TrackUID;
    text.compressionAlgorithm = t.HasContentEncoding ? t.ContentCompAlgo : 0;
    text.compressed = t.HasContentEncoding;
    text.isDefault = default_flag;
    text.isForced = forced_flag;
    text.title = t.Name;
    text.languageCode = normalized;
    text.storedLanguage = t.language;
    text.serviceKinds = service_kinds;
    out.stream.canonicalSeed = matroskaTextCanonicalSeed(text);
  }
  out.stream.matroskaDeferredFacts = facts;
  out.nalLengthSize = t.nalLengthSize;
  out.sps = t.mkvH264SPS;
  out.eac3Dec3 = t.eac3Dec3;
  out.trackOffsetNs = t.TrackOffset;
  out.stereoMode = t.Video.StereoMode;
  out.trackNumber = t.TrackNumber;
  out.trackUID = t.TrackUID;
  if (t.kind == "Video" && t.CodecID == "V_MPEG4/ISO/AVC") {
    out.avcSPS = matroskaFirstAVCConfigSPS(t.CodecPrivate);
    out.stream.mkvH264SPSFrameRate = t.mkvH264SPS.FrameRate;
  }
  if (t.kind == "Video") {
    dolbyVisionConfigResult dv = parseDolbyVisionConfigFromPrivateRaw(t.CodecPrivate);
    // The same fallback as for the HDR format: private data first, then the whole entry.
    if (!dv.ok) dv = parseDolbyVisionConfigFromPrivateRaw(payload);
    out.hasDolbyVision = dv.ok;
    out.dolbyVision = dv.config;
  }
  return out;
}

// A stored rate of 0 means that the SPS gave none, and the caller gets no value instead of a zero.
std::optional<double> matroskaH264SPSFrameRate(const Stream& stream) {
  if (stream.mkvH264SPSFrameRate > 0) return stream.mkvH264SPSFrameRate;
  return std::nullopt;
}

}  // namespace pomex::darodirar::analyser
