/*
 * Turns an MP3 file into an audio stream, a cover image stream when the tag has pictures, and
 * General facts. parseMP3 reads the ID3v2 tag first, because its size says where the audio starts,
 * takes off a closing ID3v1 tag, and has findMP3Header look for the first frame. Frame count and
 * duration come from the Xing information when it is plausible, otherwise from the bit rate and
 * the audio bytes. canonicalMP3AudioStream then writes the gathered values out. Until a frame is
 * found, each failure returns an empty result.
 */
#include "darodirar/analyser/container/mpegaudio/mp3.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "darodirar/analyser/container/mpegaudio/id3.h"
#include "darodirar/analyser/embedded_image.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/json_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace mp3read {

// These are the raw codes of the frame header, not the version and layer numbers themselves.
constexpr int kVersion1 = 3;
constexpr int kLayer3 = 1;
constexpr int64_t kID3v1Bytes = 128;
constexpr int64_t kHeaderBytes = 4;  // the least a frame takes

}  // namespace mp3read

mp3FirstFrame findMP3Header(mediaFile& file, uint64_t offset) {
  mp3FirstFrame out;
  out.window.resize(kMP3SearchWindow);
  // Shrinks the window to the bytes really read, so a short read near the end of the file leaves
  // no zero tail to search.
  out.window.resize(file.ReadFullAt(offset, out.window));
  const std::span<const uint8_t> w = out.window;
  const mp3FrameAt at = findMPEGAudioFrame(w);
  if (!at.found) return out;
  out.header = at.header;
  // Counted from the start of the window, not of the file.
  out.offset = at.offset;
  out.tag = findXingTag(w.subspan(at.offset), at.header);
  out.found = true;
  return out;
}

// An ID3v1 tag is the last 128 bytes and starts with "TAG". The size check keeps the offset from
// going negative before the unsigned cast.
bool hasID3v1(mediaFile& file, int64_t size) {
  if (size < mp3read::kID3v1Bytes) return false;
  std::array<uint8_t, 3> tag{};
  return file.ReadFullAt(static_cast<uint64_t>(size - mp3read::kID3v1Bytes), tag) == tag.size() && tag[0] == 'T' &&
         tag[1] == 'A' && tag[2] == 'G';
}

// Writes the values twice, as stream fields through fill and as structured facts through
// generated. Both take the same rate and channel strings, so the two agree.
Stream canonicalMP3AudioStream(const mp3AudioValues& v) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  fieldStore& store = *b.store;
  const mp3HeaderInfo& h = v.header;
  auto fill = [&](std::string_view key, const std::string& value) {
    if (!value.empty()) store.Fill(b.ref, key, value, fillOverwrite);
  };
  // A variable stream's rate is its bytes over its duration, not its first frame's rate (the
  // Xing frame is often written at the lowest rate).
  std::string bit_rate = h.bitRate > 0 ? std::to_string(int64_t{h.bitRate} * 1000) : "";
  if (v.mode == "Variable" && v.streamSize > 0 && v.duration > 0) {
    // 4,000,000 bytes over 200 seconds give 160000 bits per second.
    bit_rate = std::to_string(roundHalfAway(8.0 * static_cast<double>(v.streamSize) / v.duration));
  }
  const std::string channels = h.channels > 0 ? std::to_string(h.channels) : "";
  const std::string rate = h.sampleRate > 0 ? std::to_string(h.sampleRate) : "";
  fill("Format", "MPEG Audio");
  // Milliseconds here; the structured Duration below is in seconds.
  if (v.duration > 0) fill("Duration", std::to_string(roundHalfAway(v.duration * 1000)));
  fill("BitRate_Mode", v.mode);
  fill("BitRate", bit_rate);
  fill("Channels", channels);
  fill("SamplingRate", rate);

  std::vector<std::pair<std::string, std::string>> generated = {
      {"BitRate_Mode", mapBitrateMode(v.mode)},
      {"Compression_Mode", "Lossy"},
      {"Format_Profile", std::string(mp3LayerName(h))},
      {"SamplesPerFrame", std::to_string(v.samplesPerFrame)},
      {"BitRate", bit_rate},
      {"SamplingRate", rate},
      {"Channels", channels},
  };
  if (h.versionID == mp3read::kVersion1) generated.emplace_back("Format_Version", "1");
  if (v.streamSize > 0) generated.emplace_back("StreamSize", std::to_string(v.streamSize));
  if (v.duration > 0) generated.emplace_back("Duration", formatJSONSeconds(v.duration));
  if (v.frameCount > 0) {
    generated.emplace_back("FrameCount", std::to_string(v.frameCount));
    generated.emplace_back("SamplingCount", std::to_string(v.frameCount * v.samplesPerFrame));
    if (v.duration > 0)
      generated.emplace_back("FrameRate", formatJSONFloat(static_cast<double>(v.frameCount) / v.duration));
  }
  generated.emplace_back("Format_Settings_Mode", v.channelMode);
  generated.emplace_back("Format_Settings_ModeExtension", v.modeExtension);
  generated.emplace_back("Encoded_Library", v.library);
  // Optional facts are appended as they become known, so sorting by key keeps the order
  // independent of which ones are present.
  std::stable_sort(generated.begin(), generated.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
  for (const auto& [key, value] : generated) b.Structured(key, value);
  return b.Snapshot(true, true, false, false);
}

mp3Result parseMP3(mediaFile& file, int64_t size) {
  embeddedAssetBudget budget;
  id3Tag tag = parseID3v2(file, size, &budget);
  if (!tag.ok) return {};
  const int64_t t = tag.size;
  // A tag that claims the whole file or more leaves no audio to look for.
  if (size - t <= 0) return {};
  int64_t audio = size - t;
  // From here audio is the byte count between the two tags; it bounds the Xing frame count and
  // feeds the bit rate estimate.
  if (hasID3v1(file, size)) audio -= mp3read::kID3v1Bytes;
  if (audio <= 0) return {};
  const mp3FirstFrame first = findMP3Header(file, static_cast<uint64_t>(t));
  if (!first.found) return {};
  const mp3HeaderInfo& h = first.header;
  const std::span<const uint8_t> window = first.window;
  // Only "Xing" counts as variable; any other tag, or none, is reported as constant.
  const bool vbr = first.tag == "Xing";
  const int64_t spf = mp3SamplesPerFrame(h);

  int64_t frames = 0;
  int64_t bytes = 0;
  double duration = 0;
  const int64_t frame_len = mp3FrameLengthBytes(h);
  if (!first.tag.empty() && first.offset < window.size()) {
    const xingCounts x = parseXingInfo(window.subspan(first.offset), first.tag, h);
    // Every frame takes at least its header: a count the audio bytes cannot hold is damage, and
    // the bit rate over those bytes stands instead.
    if (x.ok && x.frames >= 1 && x.frames <= audio / mp3read::kHeaderBytes) {
      frames = x.frames;
      bytes = x.bytes;
      // The frame with the Xing information carries no music, so its length comes off the byte
      // count.
      if (frame_len > 0 && frame_len < bytes) {
        bytes -= frame_len;
      } else if (frame_len > 0 && bytes == 0) {
        // With no byte count, it is estimated from the frames: 1000 frames of 417 bytes give
        // 417000, less one frame, 416583.
        bytes = frames * frame_len;
        if (bytes > frame_len) bytes -= frame_len;
      }
      // 1000 frames of 1152 samples at 44100 Hz last about 26.12 seconds.
      duration = static_cast<double>(frames) * static_cast<double>(spf) / h.sampleRate;
    }
  }
  // Kept apart because rounding to whole frames below changes duration alone; out.info gets this
  // unrounded value.
  double container_duration = duration;
  if (duration == 0 && h.bitRate > 0) {
    // 4,000,000 bytes at 128 kbit/s give 250 seconds.
    container_duration = static_cast<double>(audio) * 8 / (h.bitRate * 1000.0);
    duration = container_duration;
  }
  if (frames == 0 && duration > 0) {
    // 250 seconds at 44100 Hz and 1152 samples a frame is 9570.3 frames, rounded to 9570. The
    // duration is then worked out again from that count, about 249.99 seconds.
    frames = roundHalfAway(h.sampleRate * duration / static_cast<double>(spf));
    if (frames > 0) duration = static_cast<double>(frames) * static_cast<double>(spf) / h.sampleRate;
  }
  const std::string library = findLAMELibrary(window);

  std::string mode_text;
  std::string extension_text;
  if (h.channels == 2) {
    int channel_mode = h.channelMode;
    int extension = h.modeExtension;
    const auto next = static_cast<size_t>(frame_len) + first.offset;
    // The next frame's stereo mode is preferred, but only if its four header bytes are in the
    // window and its rates, channels, version and layer equal the first frame's. Otherwise the
    // first frame's mode stands.
    if (frame_len > 0 && next + 4 <= window.size()) {
      const mp3HeaderResult second = parseMPEGAudioFrameHeader(window.subspan(next, 4));
      if (second.ok && second.header.sampleRate == h.sampleRate && second.header.bitRate == h.bitRate &&
          second.header.channels == h.channels && second.header.versionID == h.versionID &&
          second.header.layerID == h.layerID) {
        channel_mode = second.header.channelMode;
        extension = second.header.modeExtension;
      }
    }
    if (channel_mode == 1) {
      mode_text = "Joint stereo";
      // In Layers I and II the extension is a sub-band bound, not a choice of stereo coding.
      const bool layer3 = h.layerID == mp3read::kLayer3;
      // Bit 2 is tested before bit 1, so an extension of 3, with both set, is reported as MS
      // Stereo.
      if (layer3 && (extension & 2) != 0) {
        extension_text = "MS Stereo";
      } else if (layer3 && (extension & 1) != 0) {
        extension_text = "Intensity Stereo";
      }
    }
  }

  mp3Result out;
  if (!library.empty()) out.facts.SetSame("Encoded_Library", library);
  // The stream size is the Xing byte count when there is one, otherwise all bytes between the
  // tags.
  out.streams.push_back(canonicalMP3AudioStream({h, duration, spf, vbr ? "Variable" : "Constant", frames,
                                                 bytes > 0 ? bytes : audio, mode_text, extension_text, library}));
  if (!tag.pictures.empty()) {
    // The first picture stands in unless one is marked as a front cover, type 3; the first of
    // those wins.
    const id3Picture* cover = &tag.pictures.front();
    for (const id3Picture& p : tag.pictures) {
      if (p.Type == 3) {
        cover = &p;
        break;
      }
    }
    // DataHead may be just the start of the image, so the full size is passed beside it.
    mp3ImageStream image = canonicalMP3ImageStream(cover->MIME, cover->DataHead, cover->DataSize);
    out.streams.push_back(std::move(image.stream));
    out.facts.SetSame("Cover", "Yes");
    if (cover->Type == 3) out.facts.SetSame("Cover_Type", "Cover (front)");
    if (cover->Type == 4) out.facts.SetSame("Cover_Type", "Cover (back)");
    if (!cover->Description.empty()) out.facts.SetSame("Cover_Description", cover->Description);
    // The type found by the image reader goes before the one the tag declares.
    const std::string mime = !image.mime.empty() ? image.mime : cover->MIME;
    if (!mime.empty()) out.facts.SetSame("Cover_Mime", mime);
  }
  std::vector<jsonKV> extra;
  if (tag.text) applyID3TextToGeneralFacts(&out.facts, &extra, *tag.text);
  // Must follow the cover block, since a reported cover suppresses this fact. out.info carries the
  // mode either way.
  if (!first.tag.empty() && out.facts.Projection("Cover").empty()) {
    out.facts.Set("OverallBitRate_Mode", vbr ? "Variable" : "Constant", vbr ? "VBR" : "CBR");
  }
  if (!extra.empty()) out.extra = structuredObjectFromKVs(extra);
  out.info.DurationSeconds = container_duration;
  out.info.OverallBitRateMode = vbr ? "Variable" : "Constant";
  // Everything outside the audio: a 267-byte ID3v2 tag and an ID3v1 tag give 395.
  out.info.OverheadBytes = std::max<int64_t>(size - audio, 0);
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
