/*
 * Merges what is known of one transport-stream record into a single report stream. collectFacts
 * starts from a copy of the caller's facts, adds what identityFacts, videoFacts and audioFacts
 * derive from the record, and last takes over text fields. factList lets the earliest non-empty
 * value stand, so the order of those calls is the order of precedence. buildCanonicalMPEGTSStream
 * then writes the ordered facts, pairs them with their text through kLabels, and adds the text
 * fields not yet shown as plain lines.
 */
#include "darodirar/analyser/container/mpegts/ts_canonical.h"

#include <cmath>
#include <map>

#include "base/format.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/truehd_sync.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/report/decimal_digits.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegts {

namespace {

// Facts whose values arrive in seconds; canonicalMPEGTSStructuredValue turns them into
// milliseconds, so a new seconds-valued fact must be listed here to be converted.
constexpr std::string_view kDurationNames[] = {
    "Duration",           "Duration_End",         "Duration_Start",         "Source_Duration",
    "Duration_Start2End", "Duration_End_Command", "Duration_Start_Command", "Source_Duration_LastFrame"};

// Ties a structured fact name to the label of its text line. copied says whether the text itself
// may serve as the fact's value when no better source gave one; rows without it serve the label
// lookup alone.
struct labelRow {
  std::string_view name;
  std::string_view label;
  bool copied;
};
// Searched in both directions: by label when collectFacts copies text into facts, and by name when
// a fact looks for its text line. Both columns must stay free of duplicates, and a label must
// match the text field's name exactly. A fact with no row here is written without a text line.
constexpr labelRow kLabels[] = {
    {"ID", "ID", false},
    {"Title", "Title", false},
    {"Width", "Width", false},
    {"Height", "Height", false},
    {"Format", "Format", true},
    {"MenuID", "Menu ID", false},
    {"BitRate", "Bit rate", false},
    {"CodecID", "Codec ID", true},
    {"Language", "Language", true},
    {"ScanType", "Scan type", true},
    {"Standard", "Standard", true},
    {"BitDepth", "Bit depth", false},
    {"Channels", "Channel(s)", false},
    {"Duration", "Duration", false},
    {"FrameRate", "Frame rate", false},
    {"LawRating", "Law rating", false},
    {"ScanOrder", "Scan order", true},
    {"ColorSpace", "Color space", true},
    {"MuxingMode", "Muxing mode", true},
    {"StreamSize", "Stream size", false},
    {"Format_Tier", "Format tier", true},
    {"ServiceType", "Service type", true},
    {"ServiceKind", "Service kind", true},
    {"ServiceName", "Service name", true},
    {"Format_Level", "Format level", true},
    {"SamplingRate", "Sampling rate", false},
    {"BitRate_Mode", "Bit rate mode", true},
    {"Duration_End", "End time", false},
    {"ChannelLayout", "Channel layout", true},
    {"Format_Profile", "Format profile", true},
    {"Format_Version", "Format version", true},
    {"Duration_Start", "Start time", false},
    {"Gop_OpenClosed", "GOP, Open/Closed", true},
    {"Encoded_Library", "Writing library", true},
    {"ServiceProvider", "Service provider", true},
    {"TimeCode_Source", "Time code source", true},
    {"BitRate_Maximum", "Maximum bit rate", false},
    {"BitRate_Nominal", "Nominal bit rate", false},
    {"Compression_Mode", "Compression mode", true},
    {"ChromaSubsampling", "Chroma subsampling", true},
    {"FirstDisplay_Type", "Type of the first event", false},
    {"DisplayAspectRatio", "Display aspect ratio", false},
    {"Duration_Start2End", "Duration of the visible content", false},
    {"Format_Settings_GOP", "Format settings, GOP", true},
    {"MuxingMode_MoreInfo", "Muxing mode, more info", true},
    {"TimeCode_FirstFrame", "Time code of first frame", true},
    {"Format_Settings_BVOP", "Format settings, BVOP", true},
    {"Format_Settings_CABAC", "Format settings, CABAC", true},
    {"Format_Settings_Matrix", "Format settings, Matrix", true},
    {"Format_Commercial_IfAny", "Commercial name", true},
    {"Encoded_Library_Settings", "Encoding settings", true},
    {"FirstDisplay_Delay_Frames", "Count of frames before first event", false},
    {"Format_Settings_RefFrames", "Format settings, Reference frames", false},
    {"Gop_OpenClosed_FirstFrame", "GOP, Open/Closed of first frame", true},
    {"ChromaSubsampling_Position", "Chroma subsampling position", true},
    {"Format_Settings_PictureStructure", "Format settings, Picture structure", true},
};

// The facts with set-if-missing: the earliest source wins.
struct factList {
  // A reference, so values set through the list are at once visible to code that reads the
  // underlying facts, as audioFacts does with Duration and ChannelLayout.
  canonicalStructuredFacts& f;
  void set(std::string_view name, std::string_view value) {
    if (name.empty() || value.empty() || !f.Canonical(name).empty()) return;
    // Derived facts carry no projection of their own.
    for (canonicalStructuredFact& fact : f.values) {
      // An entry that exists with an empty canonical value is filled in place instead of getting a
      // second entry of the same name.
      if (fact.name == name) {
        fact.canonical = std::string(value);
        fact.projection.clear();
        return;
      }
    }
    f.values.push_back({std::string(name), std::string(value), ""});
  }
};

std::string dec(int64_t v) { return std::to_string(v); }
std::string dec(uint64_t v) { return std::to_string(v); }

// Takes the channel count as decimal text. Counts without a fixed arrangement here, such as 4 or
// 8, give an empty string, which factList::set ignores.
std::string positionsFromCount(std::string_view channels) {
  if (channels == "1") return "Front: C";
  if (channels == "2") return "Front: L R";
  if (channels == "3") return "Front: L C R";
  if (channels == "5") return "Front: L C R, Side: L R";
  if (channels == "6") return "Front: L C R, Side: L R, LFE";
  return {};
}

void identityFacts(factList& out, const tsStream& s, std::string_view kind, bool bdav) {
  std::string format = s.format;
  // Tested before the audio branch, so a TrueHD record is never relabelled by the AC-3 or AAC
  // rules below.
  if (bdav && (s.hasTrueHD || s.streamType == 0x83)) {
    format = "MLP FBA";
  } else if (kind == "Audio") {
    // Object audio takes precedence over an AAC profile. In the AAC case the profile moves to its
    // own fact and the format is reduced to the plain family name.
    if (ac3ObjectAudio(format, s.ac3)) {
      format = kAC3JOCFormat;
    } else if (!s.audioProfile.empty()) {
      out.set("Format_AdditionalFeatures", s.audioProfile);
      format = "AAC";
    }
  }
  out.set("Format", format);
  if (kind == "Audio" && !s.audioProfile.empty() && s.audioMPEGVersion > 0)
    out.set("Format_Version", dec(s.audioMPEGVersion));
  if (kind == "Video" && s.hasMPEG2Info) {
    std::string_view v = s.mpeg2Info.Version;
    if (v.starts_with("Version ")) v.remove_prefix(8);
    out.set("Format_Version", v);
    // The MPEG-2 profile text holds profile and level around an '@': "Main@High" gives profile
    // "Main" and level "High". Without an '@' the whole text is the profile and the level stays
    // empty, so no Format_Level is set.
    const std::string& p = s.mpeg2Info.Profile;
    const size_t at = p.find('@');
    std::string level = at == std::string::npos ? "" : p.substr(at + 1);
    if (level.starts_with("L")) level.erase(0, 1);
    out.set("Format_Profile", p.substr(0, at));
    out.set("Format_Level", level);
  }
  // Stream type 0 means there is no codec number to report, so CodecID is left for the text fields
  // to supply.
  if (s.streamType == 0) return;
  std::string codec = dec(int64_t{s.streamType});
  if (kind == "Audio" && s.format == "DTS") codec = bdav && s.dtsHD ? "134" : "130";
  // An audio object type is appended to the stream type: type 15 with object 2 gives "15-2". Type
  // 0x11 without a known object is given object 2, hence "17-2".
  if (kind == "Audio") {
    if (s.audioObject > 0) {
      codec += "-" + dec(s.audioObject);
    } else if (s.streamType == 0x11) {
      codec += "-2";
    }
  }
  out.set("CodecID", codec);
}

void videoFacts(factList& out, const tsStream& s) {
  if (s.videoFrameRate > 0) {
    out.set("FrameRate", Sprintf("%.3f", s.videoFrameRate));
    // The ratio is set only when both parts are positive. If it cannot be found, the MPEG-2
    // sequence values further down may still supply FrameRate_Num and FrameRate_Den.
    frameRateRatio r = rationalizeFrameRate(s.videoFrameRate);
    if (r.Num > 0 && r.Den > 0) {
      out.set("FrameRate_Num", dec(r.Num));
      out.set("FrameRate_Den", dec(r.Den));
    }
  }
  // Shared by the AVC and HEVC branches. The colour space is stated only together with a known
  // chroma format, so a set without one leaves both facts open.
  auto colourFacts = [&](const h264SPSInfo& sps) {
    if (sps.BitDepth > 0) out.set("BitDepth", dec(sps.BitDepth));
    if (!sps.ChromaFormat.empty()) {
      out.set("ColorSpace", "YUV");
      out.set("ChromaSubsampling", sps.ChromaFormat);
    }
  };
  if (s.hasH264SPS) {
    const h264SPSInfo& sps = s.h264SPS;
    static const std::map<int, std::string_view> kProfiles = {{66, "Baseline"},
                                                              {77, "Main"},
                                                              {88, "Extended"},
                                                              {100, "High"},
                                                              {110, "High 10"},
                                                              {122, "High 4:2:2"},
                                                              {244, "High 4:4:4 Predictive"}};
    // A profile number outside the map sets nothing, which lets the "Format profile" text field
    // fill the fact later. Flag bit 0x08 changes plain High alone; the other profiles ignore it.
    if (auto it = kProfiles.find(sps.ProfileID); it != kProfiles.end()) {
      out.set("Format_Profile", it->second == "High" && (sps.ConstraintFlags & 8) ? "Progressive High" : it->second);
    }
    std::string level = formatAVCLevel(sps.LevelID);
    if (level.starts_with("L")) level.erase(0, 1);
    out.set("Format_Level", level);
    if (sps.RefFrames > 0) out.set("Format_Settings_RefFrames", dec(sps.RefFrames));
    colourFacts(sps);
  }
  if (s.hasHEVCSPS) {
    const h264SPSInfo& sps = s.hevcSPS;
    static const std::map<int, std::string_view> kProfiles = {
        {1, "Main"}, {2, "Main 10"}, {3, "Main Still"}, {4, "Range Extensions"}, {5, "High Throughput"}};
    if (auto it = kProfiles.find(sps.ProfileID); it != kProfiles.end()) out.set("Format_Profile", it->second);
    out.set("Format_Level", hevcLevelName(sps.LevelID));
    out.set("Format_Tier", sps.HEVCTier);
    colourFacts(sps);
  }
  // Runs after the general frame rate, so the sequence header's rate is used only where none was
  // set: 30000 over 1001 gives "29.970". A zero numerator or denominator is skipped, which also
  // avoids the division by zero.
  if (s.hasMPEG2Info) {
    const mpeg2VideoInfo& m = s.mpeg2Info;
    if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) {
      out.set("FrameRate", Sprintf("%.3f", double(m.FrameRateNumer) / double(m.FrameRateDenom)));
      out.set("FrameRate_Num", dec(uint64_t{m.FrameRateNumer}));
      out.set("FrameRate_Den", dec(uint64_t{m.FrameRateDenom}));
    }
    std::string_view depth = m.BitDepth;
    if (depth.ends_with(" bits")) depth.remove_suffix(5);
    out.set("BitDepth", depth);
    out.set("ColorSpace", m.ColorSpace);
    out.set("ChromaSubsampling", m.ChromaSubsampling);
    out.set("ScanType", m.ScanType);
    out.set("ScanOrder", m.ScanOrder);
  }
  if (s.vc1Parsed) out.set("BitDepth", "8");
  // The nominal rate is read out of the encoder's settings text and rounded to whole bits per
  // second. HEVC records are left out of this search.
  if (!s.encoding.empty() && s.format != "HEVC") {
    if (x264BitrateResult r = findX264Bitrate(s.encoding); r.Found)
      out.set("BitRate_Nominal", dec(static_cast<int64_t>(std::llround(r.BitsPerSecond))));
  }
}

void audioFacts(factList& out, const tsStream& s, bool bdav) {
  uint64_t channels = s.audioChannels;
  const bool trueHD = bdav && (s.hasTrueHD || s.streamType == 0x83);
  if (trueHD) {
    // TrueHD is taken as at least 8 channels until its channel map is known; a non-zero map then
    // replaces that figure, even with a smaller one.
    channels = std::max<uint64_t>(channels, 8);
    if (s.hasTrueHDInfo && s.trueHD.channelMap != 0) {
      channels = static_cast<uint64_t>(trueHDChannels(s.trueHD.channelMap));
    }
  }
  // In BDAV, DTS without the dtsHDX mark is reported with at most 6 channels, whatever larger
  // count the record holds.
  if (bdav && s.format == "DTS" && !s.dtsHDX && channels > 6) channels = 6;
  if (channels != 0) {
    out.set("Channels", dec(channels));
    // Positions accompany a layout that is already known. A layout that comes from the text fields
    // arrives later, so collectFacts makes the same check again after copying them.
    if (!out.f.Canonical("ChannelLayout").empty()) out.set("ChannelPositions", positionsFromCount(dec(channels)));
  }
  double rate = s.audioRate;
  int64_t spf = s.audioSpf;
  // The AC-3 header fills only what the record lacks, rate and samples per frame separately. This
  // must come before both are used below.
  if (s.hasAC3) {
    if (rate == 0) rate = s.ac3.sampleRate;
    if (spf <= 0) spf = s.ac3.spf;
  }
  if (rate > 0) out.set("SamplingRate", dec(static_cast<int64_t>(std::llround(rate))));
  if (spf > 0) {
    out.set("SamplesPerFrame", dec(spf));
    // The audio frame rate is the sampling rate over the samples in a frame: 48000 / 1536 gives
    // "31.250".
    if (rate > 0) out.set("FrameRate", Sprintf("%.3f", rate / double(spf)));
  }
  if (s.audioBitRateKbps > 0) out.set("BitRate", dec(s.audioBitRateKbps * 1000));
  if (s.audioBitDepth > 0) out.set("BitDepth", dec(s.audioBitDepth));
  // Needs Duration among the caller's facts, in milliseconds: 10000 ms at 48000 Hz gives 480000
  // samples. The text fields cannot supply it, as their Duration row is not copied.
  if (std::optional<double> ms = parseFloatValue(out.f.Canonical("Duration"));
      ms && *ms > 0 && rate > 0 && s.format.starts_with("AAC")) {
    out.set("SamplingCount", dec(static_cast<int64_t>(std::llround(*ms / 1000.0 * rate))));
  }
}

}  // namespace

h264SAR tsStreamSampleAspect(const tsStream& s) {
  // The format is tested as well as the flag, so a parameter set of the other codec left in the
  // record does not decide the shape.
  if (s.format == "AVC" && s.hasH264SPS) return nonSquareSAR(s.h264SPS);
  if (s.format == "HEVC" && s.hasHEVCSPS) return nonSquareSAR(s.hevcSPS);
  return {};
}

namespace {

// The order of the steps sets the precedence: given facts, then the record, then text fields.
// given is copied and stays unchanged; without a record only the given facts and the text fields
// count.
canonicalStructuredFacts collectFacts(std::string_view kind, const tsStream* s, const std::vector<Field>& fields,
                                      const mpegTSStructuredFacts* given, bool bdav) {
  canonicalStructuredFacts facts;
  if (given != nullptr) facts = given->facts;
  factList out{facts};
  auto legacy = [&] {
    for (const Field& f : fields) {
      for (const labelRow& row : kLabels) {
        if (!row.copied || row.label != f.Name) continue;
        if (row.name == "Encoded_Library") {
          // The writing library is normalised first and then split, so name and version come from
          // the same form that is stored as the whole.
          const std::string lib = canonicalEncodedLibrary(f.Value);
          out.set(row.name, lib);
          if (textPair parts = splitEncodedLibrary(lib); !parts.First.empty()) {
            out.set("Encoded_Library_Name", parts.First);
            out.set("Encoded_Library_Version", parts.Second);
          }
        } else {
          out.set(row.name, f.Value);
        }
      }
    }
  };
  if (s == nullptr) {
    legacy();
    return facts;
  }
  identityFacts(out, *s, kind, bdav);
  // A picture's size is a video stream's alone: a PID a later table names audio keeps none.
  const bool picture = kind == "Video";
  if (picture && s->width != 0) out.set("Width", dec(s->width));
  if (picture && s->height != 0) out.set("Height", dec(s->height));
  if (picture && s->width != 0 && s->height != 0) {
    // Starts from the coded size. For MPEG Video a readable aspect ratio from the sequence header
    // replaces it outright. For AVC and HEVC the sample shape multiplies it: 1440x1080 is 1.333,
    // and 4:3 samples make it 1.778, with 1.333 as the pixel aspect ratio.
    double dar = double(s->width) / double(s->height);
    if (s->format == "MPEG Video" && s->hasMPEG2Info) {
      if (std::optional<double> r = parseRatioFloat(s->mpeg2Info.AspectRatio); r && *r > 0) dar = *r;
    }
    // AVC and HEVC leave the display shape to the stream's sample aspect ratio.
    if (h264SAR sar = tsStreamSampleAspect(*s); sar.ok) {
      const double par = double(sar.width) / double(sar.height);
      dar *= par;
      out.set("PixelAspectRatio", Sprintf("%.3f", par));
    }
    out.set("DisplayAspectRatio", Sprintf("%.3f", dar));
  }
  if (kind == "Video") videoFacts(out, *s);
  if (kind == "Audio") audioFacts(out, *s, bdav);
  legacy();
  // Second chance for the positions, now that the layout may have come from a text field.
  if (kind == "Audio" && !facts.Canonical("ChannelLayout").empty() && facts.Canonical("ChannelPositions").empty()) {
    out.set("ChannelPositions", positionsFromCount(facts.Canonical("Channels")));
  }
  return facts;
}

}  // namespace

// Converts listed durations from seconds to milliseconds. Text that cannot be converted, and the
// value of any other name, is returned unchanged, so a caller cannot tell a failed conversion from
// an ordinary value.
std::string canonicalMPEGTSStructuredValue(std::string_view name, std::string_view value) {
  for (std::string_view d : kDurationNames) {
    if (d != name) continue;
    if (std::optional<std::string> ms = decimalSecondsToMilliseconds(value)) return *ms;
    break;
  }
  return std::string(value);
}

std::string mpegTSStructuredTextLabel(std::string_view name) {
  for (const labelRow& row : kLabels)
    if (row.name == name) return std::string(row.label);
  return {};
}

// Stores the converted value together with the text as given, which Projection returns. An empty
// value leaves an existing fact alone instead of clearing it; Delete is the way to remove one.
void mpegTSStructuredFacts::Set(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return;
  const std::string canonical = canonicalMPEGTSStructuredValue(name, value);
  if (canonical.empty()) return;
  facts.Set(name, canonical, value);
}

void mpegTSStructuredFacts::Delete(std::string_view name) {
  if (name.empty()) return;
  std::erase_if(facts.values, [&](const canonicalStructuredFact& f) { return f.name == name; });
}

// Writes facts first, then the extra node, then leftover text. The last step compares against what
// the builder already holds, so it has to follow the facts.
Stream buildCanonicalMPEGTSStream(std::string_view kind, const tsStream* stream, const std::vector<Field>& fields,
                                  const mpegTSStructuredFacts* facts, const structuredNode* extra, bool bdav) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(StreamKind(kind));
  const canonicalStructuredFacts collected = collectFacts(kind, stream, fields, facts, bdav);
  for (const canonicalStructuredFact& f : collected.ordered(kind)) {
    const std::string label = mpegTSStructuredTextLabel(f.name);
    std::string value;
    // The first text field with the fact's label supplies its text, even when that text is empty;
    // a later field of the same label is not tried.
    for (const Field& lf : fields) {
      if (!label.empty() && lf.Name == label) {
        value = lf.Value;
        break;
      }
    }
    // With both a label and text, the fact and its line go in as one entry; otherwise the fact is
    // structured only.
    if (!label.empty() && !value.empty()) {
      b.Fill(f.name, f.canonical, label, value);
    } else {
      b.DirectStructured(f.name, f.canonical);
    }
    // A duration given with more than three decimals keeps that precision: a projection of
    // "1.234567" has six. Facts set through factList have no projection and keep the default.
    if (fieldSpecLookup spec = structuredFieldSpec(kind, f.name); spec.Found && spec.Spec.Measure == measureDuration) {
      if (int64_t d = decimalFractionDigits(f.projection); d > 3)
        b.SetStructuredDecimals(f.name, static_cast<uint8_t>(d));
    }
  }
  if (extra != nullptr) b.StructuredNode("extra", *extra);
  // Label and text must both match for a field to count as shown, so a second field with the same
  // label but other text still gets its own line.
  for (const Field& lf : fields) {
    if (lf.Value.empty()) continue;
    bool shown = false;
    if (const storedStream* st = b.store->At(b.ref)) {
      for (const fieldEntry& e : st->Fields) {
        if (e.Options.ShowText && e.TextLabel == lf.Name && e.Value.Text == lf.Value) {
          shown = true;
          break;
        }
      }
    }
    if (!shown) b.Text(lf.Name, lf.Value);
  }
  return b.Snapshot(false, false, false, false);
}

// Changes one fact of a finished stream. The refresh is given nothing but the stream, so the seed
// must be edited before it for the new value to be seen. Empty values are refused, so this cannot
// blank a field.
void replaceMPEGTSCanonicalSnapshotField(Stream* stream, std::string_view name, std::string_view value,
                                         std::string_view label, std::string_view text) {
  if (stream == nullptr || name.empty() || value.empty()) return;
  replaceCanonicalSeedFill(stream, name, value, label, text);
  refreshCanonicalCompatibilitySnapshot(stream);
}

}  // namespace pomex::darodirar::analyser::mpegts
