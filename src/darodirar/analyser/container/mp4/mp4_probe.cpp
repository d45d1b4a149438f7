#include "darodirar/analyser/container/mp4/mp4_probe.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/video_frame_probes.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_format.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/finalize.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr int kMP4AudioProbeSamples = 32;
constexpr int kMP4AVCProbeSamples = 128;

// Samples of chunk index j (0-based) by the sample-to-chunk runs; 0 when no run covers it.
uint64_t mp4SamplesPerChunk(const MP4Track& track, size_t j) {
  uint64_t count = 0;
  for (const mp4SampleToChunkEntry& run : track.sampleToChunk) {
    if (run.firstChunk > j + 1) break;
    count = run.samplesPerChunk;
  }
  return count;
}

void mp4GeneratedStructured(canonicalStreamBuilder* b, std::string_view key, std::string_view value) {
  if (b->store && !value.empty()) fillGeneratedStructured(*b->store, b->ref, key, value);
}

}  // namespace

std::vector<std::vector<uint8_t>> readMP4SampleHead(mediaFile* file, int limit, const MP4Track& track) {
  std::vector<std::vector<uint8_t>> out;
  if (file == nullptr || limit <= 0 || track.SampleSizeHead.empty() || track.chunkOffsetsHead.empty()) return out;
  const size_t n = std::min<size_t>(static_cast<size_t>(limit), track.SampleSizeHead.size());
  // A damaged size table must not allocate what the file cannot hold.
  const auto fileSize = file->Size();
  const uint64_t end = fileSize && *fileSize > 0 ? static_cast<uint64_t>(*fileSize) : 0;
  size_t k = 0;
  uint64_t total = 0;
  for (size_t j = 0; j < track.chunkOffsetsHead.size() && k < n && total < kMP4ProbeMaxBytes; ++j) {
    uint64_t position = track.chunkOffsetsHead[j];
    uint64_t inChunk = mp4SamplesPerChunk(track, j);
    if (inChunk == 0) {
      if (j != 0) break;
      inChunk = n;  // no usable table: every sample counts as lying in the first chunk
    }
    for (uint64_t s = 0; s < inChunk && k < n; ++s, ++k) {
      const uint32_t size = track.SampleSizeHead[k];
      if (size == 0) continue;
      if (size > kMP4ProbeMaxBytes - total) return out;
      if (position >= end) return out;
      std::vector<uint8_t> sample(std::min<uint64_t>(size, end - position));
      auto read = file->ReadAt(position, sample);
      const size_t got = read ? *read : 0;
      if (got > 0) {
        sample.resize(got);
        out.push_back(std::move(sample));
        total += got;
      }
      if (!read || got < size) return out;
      position += size;
    }
  }
  return out;
}

mp4AC3Probe probeMP4AC3(mediaFile* file, const MP4Track& track) {
  mp4AC3Probe out;
  const bool enhanced = track.sampleEntryType == "ec-3";
  for (const auto& sample : readMP4SampleHead(file, kMP4AudioProbeSamples, track)) {
    for (size_t at = 0; sample.size() - at >= 7;) {
      const std::span<const uint8_t> rest(sample.data() + at, sample.size() - at);
      const ac3FrameResult frame = enhanced ? parseEAC3FrameWithOptions(rest, true) : parseAC3Frame(rest);
      if (!frame.ok || frame.frameSize < 1) break;
      mergeFrame(out.info, frame.info);
      out.found = true;
      at += static_cast<size_t>(frame.frameSize);
      if (at > sample.size()) break;
    }
  }
  return out;
}

hevcHDRInfo probeMP4HEVC(mediaFile* file, const MP4Track& track) {
  hevcHDRInfo info = track.hevcSEI;
  if (track.hevcNALLengthSize <= 0) return info;
  for (const auto& sample : readMP4SampleHead(file, kMP4AudioProbeSamples, track)) {
    parseHEVCSampleHDR(sample, track.hevcNALLengthSize, &info);
    if (info.hasMastering && info.maxCLL != 0 && info.maxFALL != 0 && info.x265Seen) break;
  }
  return info;
}

mp4AVCProbe probeMP4AVC(mediaFile* file, const MP4Track& track) {
  mp4AVCProbe out;
  if (track.avcNALLengthSize <= 0) return out;
  std::vector<uint8_t> stream;
  stream.reserve(1 << 20);
  stream = track.avcParameterSets;
  int x264Samples = 0;
  for (const auto& sample : readMP4SampleHead(file, kMP4AVCProbeSamples, track)) {
    const std::vector<uint8_t> annexB = h264LengthPrefixedToAnnexB(sample, track.avcNALLengthSize);
    if (x264Samples < 2) {
      const x264Info x264 = findLastX264InfoLengthPrefixed(sample, track.avcNALLengthSize);
      if (!x264.library.empty() || !x264.settings.empty()) {
        out.library = x264.library;
        out.settings = x264.settings;
        ++x264Samples;
      }
    }
    if (out.timeCode.empty()) out.timeCode = h264TimeCodeFromAnnexB(annexB, track.avcSPS);
    if (stream.size() >= kMP4ProbeMaxBytes) break;
    const size_t room = kMP4ProbeMaxBytes - stream.size();
    stream.insert(stream.end(), annexB.begin(),
                  annexB.begin() + static_cast<std::ptrdiff_t>(std::min(room, annexB.size())));
  }
  const h264GOP gop = inferH264GOP(stream);
  out.gopM = gop.M;
  out.gopN = gop.N;
  out.gopKnown = gop.ok;
  return out;
}

void applyMP4HEVCProbe(canonicalStreamBuilder* builder, const hevcHDRInfo& info, const MP4Track& track) {
  if (builder == nullptr) return;
  canonicalStreamBuilder& b = *builder;
  if (!info.x265Library.empty()) {
    std::string value = info.x265Library;
    if (value.starts_with("x265 ") && !value.starts_with("x265 - ")) value = "x265 - " + value.substr(5);
    b.Fill("Encoded_Library", value, "Writing library", info.x265Library);
    mp4GeneratedStructured(builder, "Encoded_Library_Name", "x265");
    mp4GeneratedStructured(builder, "Encoded_Library_Version", splitEncodedLibrary(value).Second);
    if (!info.x265Settings.empty()) {
      b.Fill("Encoded_Library_Settings", info.x265Settings, "Encoding settings", info.x265Settings);
    }
  }
  const std::string source = track.hevcContainerMastering ? "Container / Stream" : "Stream";
  if (track.hasDolbyVision) {
    const dolbyVisionConfig& dv = track.dolbyVision;
    std::vector<std::string> formats = {"Dolby Vision"};
    std::vector<std::string> compatibility = {dolbyVisionCompatibilityName(dv.compatibilityID)};
    for (const bool present : {track.hevcContainerMastering, info.hasMastering}) {
      if (!present) continue;
      formats.push_back("SMPTE ST 2086");
      compatibility.push_back("HDR10");
    }
    const std::string format = strings::Join(formats, " / ");
    b.Fill("HDR_Format", format, "HDR format", format);
    std::string text = formatDolbyVisionHDR(dv);
    for (size_t i = 1; i < formats.size(); ++i) text += " / SMPTE ST 2086, Version HDR10, HDR10 compatible";
    b.ReplaceText("HDR format", text);
    b.ReplaceText("Codec configuration box", "hvcC+dvvC");
    mp4GeneratedStructured(builder, "HDR_Format_Version", Sprintf("%d.%d / ", dv.versionMajor, dv.versionMinor));
    mp4GeneratedStructured(builder, "HDR_Format_Profile",
                           Sprintf("%s.%02d / ", dolbyVisionProfilePrefix(dv.profile), dv.profile));
    mp4GeneratedStructured(builder, "HDR_Format_Level", Sprintf("%02d / ", dv.level));
    mp4GeneratedStructured(builder, "HDR_Format_Settings", dolbyVisionLayers(dv) + " / ");
    mp4GeneratedStructured(builder, "HDR_Format_Compression", "None / ");
    std::vector<std::string> named;
    for (const std::string& c : compatibility) {
      if (!c.empty()) named.push_back(c);
    }
    mp4GeneratedStructured(builder, "HDR_Format_Compatibility", strings::Join(named, " / "));
    b.OverrideStructuredNode("extra", structuredObjectFromKVs({{"CodecConfigurationBox", "hvcC+dvvC", false}}));
  } else if (info.hasMastering) {
    b.Fill("HDR_Format", "SMPTE ST 2086", "HDR format", "SMPTE ST 2086, HDR10 compatible");
    mp4GeneratedStructured(builder, "HDR_Format_Compatibility", "HDR10");
  }
  if (!info.masteringPrimaries.empty()) {
    b.Fill("MasteringDisplay_ColorPrimaries", info.masteringPrimaries, "Mastering display color primaries",
           info.masteringPrimaries);
    mp4GeneratedStructured(builder, "MasteringDisplay_ColorPrimaries_Source", source);
  }
  if (info.hasMastering && info.masteringLuminanceMin >= 0 && info.masteringLuminanceMax > 0) {
    const std::string luminance = formatMasteringLuminance(info.masteringLuminanceMin, info.masteringLuminanceMax);
    b.Fill("MasteringDisplay_Luminance", luminance, "Mastering display luminance", luminance);
    mp4GeneratedStructured(builder, "MasteringDisplay_Luminance_Source", source);
    mp4GeneratedStructured(builder, "MasteringDisplay_Luminance_Min", formatHDRLuminance(info.masteringLuminanceMin));
    mp4GeneratedStructured(builder, "MasteringDisplay_Luminance_Max", formatHDRLuminance(info.masteringLuminanceMax));
  }
  const std::string lightSource = track.hevcContainerCLL || track.hasDolbyVision ? "Container" : "Stream";
  if (info.maxCLL != 0) {
    b.Fill("MaxCLL", Sprintf("%d", info.maxCLL), "Maximum Content Light Level", Sprintf("%d cd/m2", info.maxCLL));
    mp4GeneratedStructured(builder, "MaxCLL_Source", lightSource);
  }
  if (info.maxFALL != 0) {
    b.Fill("MaxFALL", Sprintf("%d", info.maxFALL), "Maximum Frame-Average Light Level",
           Sprintf("%d cd/m2", info.maxFALL));
    mp4GeneratedStructured(builder, "MaxFALL_Source", lightSource);
  }
  if (track.hevcContainerCLL && info.maxCLL == 0) {
    mp4GeneratedStructured(builder, "MaxCLL_Source", "Container");
    if (info.maxFALL == 0) mp4GeneratedStructured(builder, "MaxFALL_Source", "Container");
  }
}

structuredNode applyMP4AC3Probe(canonicalStreamBuilder* builder, mp4StructuredFacts* facts, std::string_view format,
                                const ac3Info& info) {
  if (builder == nullptr || facts == nullptr) return {};
  canonicalStreamBuilder& b = *builder;
  if (info.channels != 0) {
    const std::string count = Sprintf("%d", info.channels);
    b.Fill("Channels", count, "Channel(s)", info.channels == 1 ? "1 channel" : Sprintf("%d channels", info.channels));
    facts->Set("Channels", count);
  }
  if (!info.layout.empty()) {
    const std::string layout = info.channels == 1 ? "M" : info.layout;
    b.Fill("ChannelLayout", layout, "Channel layout", layout);
    facts->Set("ChannelLayout", layout);
  }
  if (info.sampleRate > 0) {
    const std::string rate = Sprintf("%d", static_cast<int64_t>(info.sampleRate));
    b.Fill("SamplingRate", rate, "Sampling rate", formatSampleRate(info.sampleRate));
    facts->Set("SamplingRate", rate);
  }
  if (info.frameRate > 0) {
    const std::string rate = Sprintf("%.3f", info.frameRate);
    b.Fill("FrameRate", rate, "Frame rate",
           info.spf >= 1 ? Sprintf("%.3f FPS (%d SPF)", info.frameRate, info.spf) : std::string());
    facts->Set("FrameRate", rate);
  }
  if (info.spf > 0) {
    mp4GeneratedStructured(builder, "SamplesPerFrame", Sprintf("%d", info.spf));
    facts->Set("SamplesPerFrame", Sprintf("%d", info.spf));
  }
  const std::string commercial = format == "E-AC-3" ? "Dolby Digital Plus" : "Dolby Digital";
  b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
  mp4GeneratedStructured(builder, "Format_Settings_Endianness", "Big");
  facts->Set("Format_Settings_Endianness", "Big");
  if (info.bsmod >= 0 && info.bsmod <= 7) {
    static constexpr std::string_view kKinds[] = {"CM", "ME", "VI", "HI", "D", "C", "E", "VO"};
    const std::string_view kind = kKinds[info.bsmod];
    facts->Set("ServiceKind", kind);
    mp4GeneratedStructured(builder, "ServiceKind", kind);
  }
  writeAC3TextLines(builder, info);
  audioFrameProbe probe;
  probe.format = std::string(format);
  return structuredObjectFromKVs(ac3ExtraFields(probe, false, "", info));
}

Stream buildMP4ChapterMenu(mediaFile* file, const MP4Track& track) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Menu");
  if (track.ID != 0) b.Fill("ID", Sprintf("%d", track.ID), "ID", Sprintf("%d", track.ID));
  b.Fill("Format", "Timed Text", "Format", "Timed Text");
  b.Fill("CodecID", track.sampleEntryType, "Codec ID", track.sampleEntryType);
  if (track.DurationSeconds > 0) {
    b.Fill("Duration", FormatFloat(track.DurationSeconds * 1000, 'f', -1, 64), "Duration",
           formatDuration(track.DurationSeconds));
    b.OverrideStructured("Duration", Sprintf("%.3f", track.DurationSeconds));
  }
  std::vector<jsonKV> extra;
  for (const auto& [label, when] : {std::pair<std::string_view, uint64_t>{"Encoded_Date", track.CreationTime},
                                    {"Tagged_Date", track.ModificationTime}}) {
    if (const std::string date = formatMP4UTCTime(when); !date.empty()) {
      b.Text(label, date);
      extra.push_back({std::string(label), date, false});
    }
  }
  if (track.menuForTrackID != 0) {
    const std::string id = Sprintf("%d", track.menuForTrackID);
    b.Text("Menu For", id);
    extra.push_back({"Menu_For", id, false});
  }
  const auto samples = readMP4SampleHead(file, static_cast<int>(track.sampleStartsHead.size()), track);
  for (size_t i = 0; i < samples.size() && i < track.sampleStartsHead.size(); ++i) {
    const std::vector<uint8_t>& sample = samples[i];
    if (sample.size() < 2) break;
    const size_t length = (size_t{sample[0]} << 8) | sample[1];
    if (length == 0 || length > sample.size() - 2 || track.Timescale == 0) continue;
    const std::string title(reinterpret_cast<const char*>(sample.data() + 2), length);
    const auto ms = static_cast<int64_t>(track.sampleStartsHead[i] * 1000 / track.Timescale);
    b.Text(formatMP4ChapterTimeText(ms), title);
    extra.push_back({"_" + formatMP4ChapterTimeKey(ms), title, false});
  }
  b.StructuredNode("extra", structuredObjectFromKVs(extra));
  return canonicalStreamSnapshot(b.store.get(), b.ref, false, false, false, false);
}

}  // namespace pomex::darodirar::analyser
