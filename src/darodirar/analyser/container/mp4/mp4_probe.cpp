/*
 * Gathers facts from the first samples of MP4 tracks and writes them into report streams. Each
 * probeMP4 function runs a feed function on a sink of its own, and the matching Facts function
 * reduces the resulting probe to a plain record, also accepting a null probe. The apply functions
 * then write such a record into a stream builder, as text lines and structured values. Chapter
 * tracks take another path: buildMP4ChapterMenu reads their samples itself and returns a finished
 * Menu stream.
 */
#include "darodirar/analyser/container/mp4/mp4_probe.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/hdr_format_text.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/codec/video_names.h"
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

void mp4GeneratedStructured(canonicalStreamBuilder* b, std::string_view key, std::string_view value) {
  // Empty values are dropped here, so callers need not test what they pass. The builder itself is
  // dereferenced unchecked and must not be null.
  if (b->store && !value.empty()) fillGeneratedStructured(*b->store, b->ref, key, value);
}

}  // namespace

std::vector<std::vector<uint8_t>> readMP4SampleHead(mediaFile* file, int limit, const MP4Track& track) {
  std::vector<std::vector<uint8_t>> out;
  forEachMP4SampleHead(file, limit, track, [&](size_t, std::span<const uint8_t> sample) {
    // The span is valid only during the callback, so the bytes are copied. The walk's byte cap
    // also bounds what is held here, at 16 MiB.
    out.emplace_back(sample.begin(), sample.end());
    return true;
  });
  return out;
}

mp4AC3Probe mp4AC3Facts(const audioFrameProbe* probe) {
  mp4AC3Probe out;
  if (probe == nullptr) return out;
  out.info = probe->info;
  out.found = probe->ok;
  return out;
}

mp4AC3Probe probeMP4AC3(mediaFile* file, const MP4Track& track) {
  // The sink is local, so the facts are copied out of the probe before it goes away; no probe
  // pointer leaves this function.
  frameSink sink;
  return mp4AC3Facts(feedMP4AudioTrack(file, track, 0, sink));
}

hevcHDRInfo mp4HEVCFacts(const videoFrameProbe* probe, const MP4Track& track) {
  // A probe's hdrInfo started as a copy of track.hevcSEI, so it includes the facts from the
  // configuration record. Without a probe, for instance when the track has no NAL length size,
  // those stored facts are the answer.
  return probe != nullptr ? probe->hdrInfo : track.hevcSEI;
}

hevcHDRInfo probeMP4HEVC(mediaFile* file, const MP4Track& track) {
  frameSink sink;
  return mp4HEVCFacts(feedMP4VideoTrack(file, track, 0, sink), track);
}

mp4AVCProbe mp4AVCFacts(const videoFrameProbe* probe) {
  mp4AVCProbe out;
  if (probe == nullptr) return out;
  out.library = probe->writingLib;
  out.settings = probe->encoding;
  out.timeCode = probe->timeCode;
  // avcAnnexB begins with the parameter sets that feedMP4VideoTrack stored. gopM and gopN count
  // only when gopKnown is set.
  const h264GOP gop = inferH264GOP(probe->avcAnnexB);
  out.gopM = gop.M;
  out.gopN = gop.N;
  out.gopKnown = gop.ok;
  return out;
}

mp4AVCProbe probeMP4AVC(mediaFile* file, const MP4Track& track) {
  frameSink sink;
  return mp4AVCFacts(feedMP4VideoTrack(file, track, 0, sink));
}

void applyMP4HEVCProbe(canonicalStreamBuilder* builder, const hevcHDRInfo& info, const MP4Track& track) {
  if (builder == nullptr) return;
  canonicalStreamBuilder& b = *builder;
  if (!info.x265Library.empty()) {
    const std::string value = dashedEncoderLibrary(info.x265Library, "x265");
    // The structured value gets the dashed form, while the text line keeps the library string as
    // found.
    b.Fill("Encoded_Library", value, "Writing library", info.x265Library);
    mp4GeneratedStructured(builder, "Encoded_Library_Name", "x265");
    mp4GeneratedStructured(builder, "Encoded_Library_Version", splitEncodedLibrary(value).Second);
    // Nested on purpose of order: settings are reported only together with a library.
    if (!info.x265Settings.empty()) {
      b.Fill("Encoded_Library_Settings", info.x265Settings, "Encoding settings", info.x265Settings);
    }
  }
  const std::string source = track.hevcContainerMastering ? "Container / Stream" : "Stream";
  if (track.hasDolbyVision) {
    const dolbyVisionConfig& dv = track.dolbyVision;
    std::vector<std::string> formats = {"Dolby Vision"};
    std::vector<std::string> compatibility = {dolbyVisionCompatibilityName(dv.compatibilityID)};
    // Container and stream metadata each add an entry, so with both present the format reads
    // "Dolby Vision / SMPTE ST 2086 / SMPTE ST 2086".
    for (const bool present : {track.hevcContainerMastering, info.hasMastering}) {
      if (!present) continue;
      formats.push_back("SMPTE ST 2086");
      compatibility.push_back("HDR10");
    }
    const std::string format = strings::Join(formats, " / ");
    b.Fill("HDR_Format", format, "HDR format", format);
    // Must follow the Fill above, whose text it replaces. All entries but the first are mastering
    // ones, so three formats give mastering = 2.
    b.ReplaceText("HDR format",
                  hdrFormatText("", {.dolbyVision = &dv, .mastering = static_cast<int>(formats.size()) - 1}));
    b.ReplaceText("Codec configuration box", "hvcC+dvvC");
    // In these slash-separated values the first place belongs to Dolby Vision, and the trailing
    // separator leaves the next one empty: version 1.0 becomes "1.0 / " and level 6 becomes "06 /
    // ".
    mp4GeneratedStructured(builder, "HDR_Format_Version", Sprintf("%d.%d / ", dv.versionMajor, dv.versionMinor));
    mp4GeneratedStructured(builder, "HDR_Format_Profile",
                           Sprintf("%s.%02d / ", dolbyVisionProfilePrefix(dv.profile), dv.profile));
    mp4GeneratedStructured(builder, "HDR_Format_Level", Sprintf("%02d / ", dv.level));
    mp4GeneratedStructured(builder, "HDR_Format_Settings", dolbyVisionLayers(dv) + " / ");
    mp4GeneratedStructured(builder, "HDR_Format_Compression", "None / ");
    std::vector<std::string> named;
    for (const std::string& c : compatibility) {
      // The compatibility name may be empty; joining it would leave a stray separator at the
      // front.
      if (!c.empty()) named.push_back(c);
    }
    mp4GeneratedStructured(builder, "HDR_Format_Compatibility", strings::Join(named, " / "));
    b.OverrideStructuredNode("extra", structuredObjectFromKVs({{"CodecConfigurationBox", "hvcC+dvvC", false}}));
  }
  hdr10FieldOptions o;
  // A Dolby Vision track already has its HDR_Format from the block above, so the HDR10 fields are
  // asked for without one.
  o.format = track.hasDolbyVision ? hdr10FieldOptions::formatFrom::none : hdr10FieldOptions::formatFrom::mastering;
  o.masteringSource = source;
  o.lightSource = track.hevcContainerCLL || track.hasDolbyVision ? "Container" : "Stream";
  for (const videoReportField& f : hdr10StaticFields(info, o)) {
    // A field without a label has no text line and goes to the structured output alone.
    if (f.label.empty()) {
      mp4GeneratedStructured(builder, f.key, f.value);
    } else {
      b.Fill(f.key, f.value, f.label, f.text);
    }
  }
  // The track records only that a clli box is present, not its values, so when the stream gave no
  // MaxCLL just the source is named. The MaxFALL source is written only when both values are zero.
  if (track.hevcContainerCLL && info.maxCLL == 0) {
    mp4GeneratedStructured(builder, "MaxCLL_Source", "Container");
    if (info.maxFALL == 0) mp4GeneratedStructured(builder, "MaxFALL_Source", "Container");
  }
}

structuredNode applyMP4AC3Probe(canonicalStreamBuilder* builder, mp4StructuredFacts* facts, std::string_view format,
                                const ac3Info& info) {
  // The values below go to the builder for the report and to facts for the caller. If either is
  // null, nothing is written and the node comes back empty.
  if (builder == nullptr || facts == nullptr) return {};
  canonicalStreamBuilder& b = *builder;
  if (info.channels != 0) {
    const std::string count = Sprintf("%d", info.channels);
    b.Fill("Channels", count, "Channel(s)", info.channels == 1 ? "1 channel" : Sprintf("%d channels", info.channels));
    facts->Set("Channels", count);
  }
  if (!info.layout.empty()) {
    // A single channel is reported as "M" whatever name the layout carries.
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
    // 48000 Hz with 1536 samples per frame gives "31.250 FPS (1536 SPF)". Without a
    // samples-per-frame count the text is empty and only the structured value is given.
    b.Fill("FrameRate", rate, "Frame rate",
           info.spf >= 1 ? Sprintf("%.3f FPS (%d SPF)", info.frameRate, info.spf) : std::string());
    facts->Set("FrameRate", rate);
  }
  if (info.spf > 0) {
    mp4GeneratedStructured(builder, "SamplesPerFrame", Sprintf("%d", info.spf));
    facts->Set("SamplesPerFrame", Sprintf("%d", info.spf));
  }
  const std::string commercial = ac3CommercialName(format, false);
  b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
  mp4GeneratedStructured(builder, "Format_Settings_Endianness", "Big");
  facts->Set("Format_Settings_Endianness", "Big");
  if (const std::string kind = ac3ServiceKindCode(info.bsmod); !kind.empty()) {
    facts->Set("ServiceKind", kind);
    mp4GeneratedStructured(builder, "ServiceKind", kind);
  }
  writeAC3TextLines(builder, info);
  // ac3ExtraFields wants a probe, but only the parsed info is at hand, so one carrying just the
  // format is made up for the call.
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
    // Fill stored milliseconds; this replaces the structured value with seconds and so must come
    // second. 90.5 s goes in as 90500 and ends as "90.500".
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
  // A chapter needs a start time, so no more samples are requested than there are starts. With
  // none, the limit is 0 and nothing is read.
  const auto samples = readMP4SampleHead(file, static_cast<int>(track.sampleStartsHead.size()), track);
  for (size_t i = 0; i < samples.size() && i < track.sampleStartsHead.size(); ++i) {
    const std::vector<uint8_t>& sample = samples[i];
    if (sample.size() < 2) break;
    // A text sample opens with a 16-bit big-endian byte count: 00 05 is followed by five bytes of
    // title. Bytes after the title are ignored.
    const size_t length = (size_t{sample[0]} << 8) | sample[1];
    // The size test above keeps the subtraction from wrapping. An empty title or a count beyond
    // the sample skips this chapter only, whereas a sample under two bytes ends the list. A zero
    // timescale must not reach the division below.
    if (length == 0 || length > sample.size() - 2 || track.Timescale == 0) continue;
    const std::string title(reinterpret_cast<const char*>(sample.data() + 2), length);
    // Multiplying first keeps the milliseconds: 45000 ticks at 600 give 75000 ms.
    const auto ms = static_cast<int64_t>(track.sampleStartsHead[i] * 1000 / track.Timescale);
    b.Text(formatMP4ChapterTimeText(ms), title);
    extra.push_back({"_" + formatMP4ChapterTimeKey(ms), title, false});
  }
  // Added last, once the dates, the menu reference and the chapters have been collected in that
  // order.
  b.StructuredNode("extra", structuredObjectFromKVs(extra));
  return canonicalStreamSnapshot(b.store.get(), b.ref, false, false, false, false);
}

}  // namespace pomex::darodirar::analyser
