/*
 * Collects EIA-608 caption facts from MPEG-2 video user data, sorted into two tracks.
 * consumeMPEG2Captions joins the carried bytes with the new payload, counts pictures and hands
 * each user data block to the parsers, which reduce it to one ccParseState. ccTouchTrack then
 * writes that state into a track, stamped with the current picture count and PTS. Payloads must
 * come in stream order, since the carry and the picture count run on from call to call.
 */
#include "darodirar/analyser/codec/mpeg_video_captions.h"

#include <algorithm>
#include <string_view>

#include "darodirar/analyser/codec/mpeg_video_parser.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr size_t kCCCarryBytes = 3;
constexpr uint8_t kCCEndOfCaption = 0x2F;
constexpr std::string_view kGA94Tag = "GA94";
constexpr uint8_t kGA94CCType = 0x03;

// The byte after the tag must be present too, so a tag cut off at the end of the data is no match.
bool ccMatchAt(std::span<const uint8_t> data, size_t at, std::string_view tag, uint8_t next) {
  if (at + tag.size() + 1 > data.size()) return false;
  for (size_t k = 0; k < tag.size(); ++k) {
    if (data[at + k] != static_cast<uint8_t>(tag[k])) return false;
  }
  return data[at + tag.size()] == next;
}

void ccTouchTrack(ccTrack& track, const ccParseState& state, int64_t frame, uint64_t pts, bool hasPTS) {
  if (!track.found) {
    track.found = true;
    if (hasPTS) track.firstPTS = pts;
  }
  if (track.firstFrame < 0) track.firstFrame = frame;
  track.lastFrame = frame;
  if (hasPTS) track.lastPTS = pts;
  // Zero means not yet set here, so the first stamped block with a command fixes the value.
  if (hasPTS && state.command && track.firstCommandPTS == 0) track.firstCommandPTS = pts;
  if (state.popOn && track.firstType.empty()) {
    if (hasPTS) track.firstDisplayPTS = pts;
    // The first end-of-caption code moves firstFrame on from the first pair to this picture;
    // firstType, set next, blocks a second move.
    track.firstFrame = frame;
    track.firstType = "PopOn";
  }
}

}  // namespace

bool isCCCommand(uint8_t c, uint8_t d) {
  const uint8_t cc = c & 0x7F;
  const uint8_t dd = d & 0x7F;
  // Example: 0x94 0x2F loses its parity bits, becomes 0x14 0x2F and is accepted.
  return (cc == 0x14 || cc == 0x15 || cc == 0x1C || cc == 0x1D) && dd >= 0x20 && dd <= 0x2F;
}

void ccParseState::apply(bool field2, uint8_t c, uint8_t d) {
  found = true;
  if (field2) secondField = true;
  if (isCCCommand(c, d)) {
    command = true;
    if ((d & 0x7F) == kCCEndOfCaption) popOn = true;
  }
}

bool hasMPEG2CaptionHeader(std::span<const uint8_t> data) {
  for (size_t i = 0; i < data.size(); ++i) {
    if (ccMatchAt(data, i, "CC", 0x01) || ccMatchAt(data, i, kGA94Tag, kGA94CCType)) return true;
  }
  return false;
}

ccParseState parseGA94UserData(std::span<const uint8_t> data) {
  ccParseState out;
  if (data.size() < 6) return out;
  for (size_t i = 0; i + 5 < data.size(); ++i) {
    if (!ccMatchAt(data, i, kGA94Tag, kGA94CCType)) continue;
    // The low five bits give the number of triplets; byte i + 6 is passed over and the triplets
    // start at i + 7.
    const size_t count = data[i + 5] & 0x1F;
    if (i + 6 >= data.size()) continue;
    for (size_t k = 0, at = i + 7; k < count && at + 3 <= data.size(); ++k, at += 3) {
      const uint8_t b = data[at];
      const uint8_t c = data[at + 1];
      const uint8_t d = data[at + 2];
      const int type = b & 3;
      // 0xFC marks a valid field 1 triplet and 0xFD a valid field 2 one; types 2 and 3 hold no
      // EIA-608 pair, and zero pairs are padding.
      if (!(b & 0x04) || type > 1 || ((c & 0x7F) == 0 && (d & 0x7F) == 0)) continue;
      out.apply(type == 1, c, d);
    }
  }
  return out;
}

ccParseState parseDVDUserData(std::span<const uint8_t> data) {
  ccParseState out;
  if (data.size() < 6 || data[0] != 0x43 || data[1] != 0x43 || data[2] != 0x01 || data[3] != 0xF8) return out;
  const size_t count = data[4] & 0x3F;
  for (size_t k = 0, at = 5; k < count && at + 3 <= data.size(); ++k, at += 3) {
    const uint8_t b = data[at];
    const uint8_t c = data[at + 1];
    const uint8_t d = data[at + 2];
    if (b != 0xFE && b != 0xFF) continue;
    if ((c == 0x80 && d == 0x80) || ((c & 0x7F) == 0 && (d & 0x7F) == 0)) continue;
    out.apply(b == 0xFF, c, d);
  }
  return out;
}

ccParseState parseMPEG2UserData(std::span<const uint8_t> data) {
  auto out = parseGA94UserData(data);
  // The DVD form is tried only when the GA94 form gave no usable pair.
  if (out.found) return out;
  return parseDVDUserData(data);
}

void consumeMPEG2Captions(mpeg2CaptionState* s, std::span<const uint8_t> payload, uint64_t pts, bool hasPTS) {
  if (s == nullptr || payload.empty()) return;
  std::vector<uint8_t>& joined = s->videoCCCarry;
  joined.insert(joined.end(), payload.begin(), payload.end());
  // The view is taken after the insert, which may move the vector's storage.
  const std::span<const uint8_t> buf(joined);
  for (size_t at = nextMPEG2StartCode(buf, 0); at < buf.size(); at = nextMPEG2StartCode(buf, at + 1)) {
    const uint8_t code = buf[at + 3];
    if (code == 0x00) {
      ++s->videoFrameCount;
    } else if (code == 0xB2) {
      const size_t begin = at + 4;
      const size_t end = nextMPEG2StartCode(buf, begin);
      const auto userData = buf.subspan(begin, end - begin);
      if (hasMPEG2CaptionHeader(userData)) s->ccHeaderFound = true;
      const auto state = parseMPEG2UserData(userData);
      if (state.found) {
        s->ccFound = true;
        ccTouchTrack(state.secondField ? s->ccEven : s->ccOdd, state, s->videoFrameCount, pts, hasPTS);
      }
    }
  }
  // A start code is found only with its fourth byte present, so the three bytes kept cannot hold
  // one that was already counted.
  const size_t keep = std::min(joined.size(), kCCCarryBytes);
  joined.erase(joined.begin(), joined.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace pomex::darodirar::analyser
