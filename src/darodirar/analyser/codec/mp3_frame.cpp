/*
 * Reads MPEG audio frame headers, searches data for a frame that belongs to a stream, and reads
 * the tags of a first frame. parseMPEGAudioFrameHeader tries the Layer III parser first and falls
 * back to the general one, and both fill the same record. The two searches accept a header when
 * further headers of the same stream follow at the computed frame lengths. The Xing functions
 * expect data to begin at the frame header and find the tag through sideInfoOffset.
 */
#include "darodirar/analyser/codec/mp3_frame.h"

#include <algorithm>

#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/codec/mpeg_audio_report.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace mp3frame {

constexpr int kVersion1 = 3;
constexpr int kLayer3 = 1;
constexpr size_t kLAMEMaxLength = 12;
constexpr size_t kLAMESuffixMax = 4;

// Bytes from the end of the 4-byte header to the Xing or Info word; 0 for other layers.
size_t sideInfoOffset(const mp3HeaderInfo& h) {
  if (h.layerID != kLayer3) return 0;
  const bool mono = h.channels == 1;
  // The side information takes 32 bytes in MPEG-1 stereo and 17 in mono; the lower sampling rate
  // versions use 17 and 9.
  const size_t s = h.versionID == kVersion1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  // A checksum of two bytes stands between header and side information, so MPEG-1 stereo goes from
  // 32 to 34.
  return h.hasCRC ? s + 2 : s;
}

// There is no bounds check: the caller must have made sure that at + 4 bytes exist. The wide
// result keeps values from 2^31 up positive.
int64_t be32(std::span<const uint8_t> d, size_t at) { return static_cast<int64_t>(bytes::internal::LoadBE<4>(&d[at])); }

bool isDigitOrDot(uint8_t c) { return (c >= '0' && c <= '9') || c == '.'; }
bool isAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace mp3frame

mp3HeaderResult parseMP3Header(std::span<const uint8_t> data) {
  if (data.size() < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return {};
  const int version = (data[1] >> 3) & 3;
  const int layer = (data[1] >> 1) & 3;
  const int rate_index = data[2] >> 4;
  const int freq_index = (data[2] >> 2) & 3;
  // Version 1 and sampling rate 3 are reserved codes, bit rate 15 is forbidden, and 0 is free
  // format, whose frame length the header does not tell.
  if (version == 1 || layer != mp3frame::kLayer3 || rate_index == 0 || rate_index == 15 || freq_index == 3) return {};
  const mpegAudioHeader h = parseMPEGAudioHeader(data.first(4));
  if (!h.ok || h.bitRate <= 0 || h.sampleRate <= 0) return {};
  mp3HeaderInfo out;
  out.bitRate = h.bitRate;
  out.sampleRate = h.sampleRate;
  out.channels = data[3] >= 0xC0 ? 1 : 2;
  out.channelMode = data[3] >> 6;
  out.modeExtension = (data[3] >> 4) & 3;
  out.versionID = version;
  out.layerID = layer;
  out.hasCRC = (data[1] & 1) == 0;
  out.padding = (data[2] >> 1) & 1;
  return {out, true};
}

mp3HeaderResult parseMPEGAudioFrameHeader(std::span<const uint8_t> data) {
  if (mp3HeaderResult h = parseMP3Header(data); h.ok) return h;
  const mpegAudioHeader h = parseMPEGAudioHeader(data);
  if (!h.ok || data.size() < 4) return {};
  mp3HeaderInfo out;
  out.bitRate = h.bitRate;
  out.sampleRate = h.sampleRate;
  out.channels = h.channels;
  out.channelMode = h.channelMode;
  out.modeExtension = (data[3] >> 4) & 3;
  out.versionID = h.version;
  out.layerID = h.layer;
  out.padding = h.padding;
  out.hasCRC = (data[1] & 1) == 0;
  return {out, true};
}

int64_t mp3FrameLengthBytes(const mp3HeaderInfo& h) {
  return mpegAudioFrameLengthBytes(static_cast<uint8_t>(h.versionID), static_cast<uint8_t>(h.layerID), h.bitRate,
                                   h.sampleRate, h.padding ? 1 : 0);
}

int64_t mp3SamplesPerFrame(const mp3HeaderInfo& h) {
  return mpegAudioSamplesPerFrame(static_cast<uint8_t>(h.versionID), static_cast<uint8_t>(h.layerID));
}

std::string_view mp3LayerName(const mp3HeaderInfo& h) { return mpegAudioLayerName(h.layerID); }

bool sameMPEGAudioStream(const mp3HeaderInfo& a, const mp3HeaderInfo& b) {
  return a.versionID == b.versionID && a.layerID == b.layerID && a.sampleRate == b.sampleRate;
}

namespace mp3frame {

// Whether the frame of h at i is followed by two more headers of its stream (one when data ends
// inside the third frame; none when data ends right behind the frame).
bool confirmedFrame(std::span<const uint8_t> data, size_t i, const mp3HeaderInfo& h) {
  constexpr int kFollowers = 2;
  mp3HeaderInfo cur = h;
  size_t at = i;
  for (int seen = 0; seen < kFollowers; ++seen) {
    const auto len = static_cast<size_t>(mp3FrameLengthBytes(cur));
    // A length below the header size cannot lead to a next header, and 0 would not advance at all.
    if (len < 4) return false;
    const size_t next = at + len;
    if (next == data.size()) return true;
    // The next header is cut off: one confirmed follower is then enough, none is not.
    if (next + 4 > data.size()) return seen > 0;
    const mp3HeaderResult n = parseMPEGAudioFrameHeader(data.subspan(next, 4));
    if (!n.ok || !sameMPEGAudioStream(h, n.header)) return false;
    // The next length comes from the follower's own header, as bit rate and padding may change
    // within a stream.
    cur = n.header;
    at = next;
  }
  return true;
}

}  // namespace mp3frame

mp3FrameAt findMPEGAudioFrame(std::span<const uint8_t> data) {
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    if (data[i] != 0xFF) continue;
    const mp3HeaderResult h = parseMPEGAudioFrameHeader(data.subspan(i, 4));
    if (h.ok && mp3frame::confirmedFrame(data, i, h.header)) return {h.header, i, true};
  }
  return {};
}

mp3FrameAt findLayer3Frame(std::span<const uint8_t> data) {
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    const mp3HeaderResult h = parseMP3Header(data.subspan(i, 4));
    if (!h.ok || h.header.layerID != mp3frame::kLayer3 || h.header.bitRate <= 0 || h.header.sampleRate <= 0) continue;
    // Bit rates are in kbit/s, so 144 * 1000 applies to MPEG-1 and half of it to the other
    // versions: 128 at 44100 Hz gives 417 bytes, or 418 with padding.
    const int64_t factor = h.header.versionID == mp3frame::kVersion1 ? 144000 : 72000;
    const auto len = static_cast<size_t>(h.header.padding + int64_t{h.header.bitRate} * factor / h.header.sampleRate);
    // Unlike in findMPEGAudioFrame, a frame with no whole header behind it is passed over, even
    // where data ends exactly with it.
    if (len == 0 || i + len + 4 > data.size()) continue;
    const mp3HeaderResult next = parseMP3Header(data.subspan(i + len, 4));
    if (next.ok && next.header.versionID == h.header.versionID && next.header.layerID == h.header.layerID &&
        next.header.sampleRate == h.header.sampleRate) {
      return {h.header, i, true};
    }
  }
  return {};
}

std::string findXingTag(std::span<const uint8_t> data, const mp3HeaderInfo& header) {
  if (header.layerID != mp3frame::kLayer3) return "";
  const size_t s = mp3frame::sideInfoOffset(header);
  // 4 header bytes, s bytes and the 4 tag bytes: for MPEG-1 stereo without checksum the tag is at
  // 36 and 40 bytes are needed.
  if (data.size() < s + 8) return "";
  const std::string_view tag(reinterpret_cast<const char*>(data.data() + 4 + s), 4);
  return tag == "Xing" || tag == "Info" ? std::string(tag) : "";
}

xingCounts parseXingInfo(std::span<const uint8_t> data, std::string_view tag, const mp3HeaderInfo& header) {
  using mp3frame::be32;
  if (header.layerID != mp3frame::kLayer3 || tag.size() != 4) return {};
  const size_t s = mp3frame::sideInfoOffset(header);
  if (data.size() < s + 12 || std::string_view(reinterpret_cast<const char*>(data.data() + 4 + s), 4) != tag) {
    return {};
  }
  const int64_t flags = be32(data, s + 8);
  // The optional fields are packed: the byte count is at s + 16 when a frame count precedes it and
  // at s + 12 otherwise.
  size_t at = s + 12;
  xingCounts out;
  if ((flags & 1) != 0) {
    if (data.size() < at + 4) return {};
    out.frames = be32(data, at);
    at += 4;
  }
  if ((flags & 2) != 0) {
    if (data.size() < at + 4) return {};
    out.bytes = be32(data, at);
  }
  out.ok = out.frames != 0;
  return out;
}

std::string findLAMELibrary(std::span<const uint8_t> data) {
  static constexpr std::string_view kLAME = "LAME";
  const auto it = std::search(data.begin(), data.end(), kLAME.begin(), kLAME.end());
  if (it == data.end() || data.end() - it < 8) return "";
  size_t at = static_cast<size_t>(it - data.begin()) + kLAME.size();
  std::string out(kLAME);
  // The limit of 12 counts the LAME prefix, so at most 8 digits and dots follow.
  while (at < data.size() && out.size() < mp3frame::kLAMEMaxLength && mp3frame::isDigitOrDot(data[at])) {
    out += static_cast<char>(data[at++]);
  }
  if (out.size() == kLAME.size()) return "";
  std::string suffix;
  bool terminated = false;
  while (at < data.size() && suffix.size() < mp3frame::kLAMESuffixMax) {
    if (data[at] == 0) {
      terminated = true;
      break;
    }
    suffix += static_cast<char>(data[at++]);
  }
  // A suffix of the full 4 bytes ends the loop before its NUL is seen, so that byte is looked at
  // here.
  if (!terminated && at < data.size() && data[at] == 0) terminated = true;
  // The suffix counts only when a NUL closes it: r5 and a zero byte turn LAME3.99 into LAME3.99r5,
  // while unclosed bytes leave LAME3.99.
  if (!suffix.empty() && terminated && mp3frame::isAlnum(static_cast<uint8_t>(suffix[0]))) {
    // Each byte is one ISO-8859-1 character.
    for (char c : suffix) {
      const auto b = static_cast<uint8_t>(c);
      if (b < 0x80) {
        out += c;
      } else {
        // From 0x80 up a character becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
