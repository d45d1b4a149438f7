/*
 * Decodes the first TrueHD major sync in a buffer and makes report texts from it. parseTrueHDFrame
 * fills a trueHDInfo; its channelMap then feeds the channel count, position and layout functions,
 * which share one table indexed by bit number. Its Atmos flag and object count feed
 * trueHDAtmosPresentationInfo. No state is kept between calls, and failure shows as ok left false.
 */
#include "darodirar/analyser/codec/truehd_sync.h"

#include <array>
#include <string_view>

#include "darodirar/analyser/codec/bit_fields.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr std::array<uint8_t, 4> kTrueHDMajorSync = {0xF8, 0x72, 0x6F, 0xBA};
// Length of a block without extra channel meaning, and the least that must follow a match.
constexpr size_t kTrueHDMajorSyncBytes = 28;
constexpr size_t kTrueHDExtraMeaningStart = 26;
// Floor for the reported object count, also used when no count could be read.
constexpr int kTrueHDMinAtmosObjects = 11;

// One channel map bit: how many channels it adds and its two texts. The front pair and centre have
// no position text because trueHDChannelPositions joins them into one "Front:" part.
struct trueHDChannelBit {
  int count;
  std::string_view position;
  std::string_view layout;
};
// Bit 0 is the front pair and bit 1 the centre in every column: a stereo stream carries bit 0
// alone and has two channels.
constexpr std::array<trueHDChannelBit, 13> kTrueHDChannelBits = {{{2, "", "L R"},
                                                                  {1, "", "C"},
                                                                  {1, "LFE", "LFE"},
                                                                  {2, "Side: L R", "Ls Rs"},
                                                                  {2, "vh: L R", "Tfl Tfr"},
                                                                  {2, "c: L R", "Lsc Rsc"},
                                                                  {2, "Back: L R", "Lb Rb"},
                                                                  {1, "Back: C", "Cb"},
                                                                  {1, "s: T", "Tc"},
                                                                  {2, "sd: L R", "Lsd Rsd"},
                                                                  {2, "w: L R", "Lw Rw"},
                                                                  {1, "vh: C", "Tfc"},
                                                                  {1, "LFE2", "LFE2"}}};
// The order of the position texts after the front one.
constexpr std::array<int, 11> kTrueHDPositionOrder = {3, 7, 4, 11, 5, 6, 8, 9, 10, 2, 12};

// Bit 3 picks the 44100 or 48000 family and the low three bits count doublings: code 1 is 96000
// and code 9 is 88200. Code 15 gives 0, which callers treat as unknown.
int trueHDSampleRate(uint32_t code) {
  if (code == 15) return 0;
  const int base = (code & 8) ? 44100 : 48000;
  return base << (code & 7);
}

}  // namespace

trueHDFrameResult parseTrueHDFrame(std::span<const uint8_t> data) {
  // The buffer size stands for "not found". Adding to i in the loop test, instead of subtracting
  // from the size, keeps buffers under four bytes from wrapping round.
  size_t at = data.size();
  for (size_t i = 0; i + kTrueHDMajorSync.size() <= data.size(); ++i) {
    if (data[i] == kTrueHDMajorSync[0] && data[i + 1] == kTrueHDMajorSync[1] && data[i + 2] == kTrueHDMajorSync[2] &&
        data[i + 3] == kTrueHDMajorSync[3]) {
      at = i;
      break;
    }
  }
  // Only the first match is tried; if it is cut short, the search does not go on to a later one.
  if (at == data.size() || data.size() - at < kTrueHDMajorSyncBytes) return {};
  const auto sync = data.subspan(at);
  const bool extraMeaning = (sync[25] & 1) != 0;
  // The high nibble of byte 26 counts extra 16-bit words: 3 gives 30 + 6 = 36 bytes, and 0 still
  // gives 30.
  const size_t length = extraMeaning ? 30 + 2 * size_t{static_cast<uint8_t>(sync[26] >> 4)} : kTrueHDMajorSyncBytes;
  if (length > sync.size()) return {};
  bytes::BitReader r(sync.first(length));
  uint32_t v = 0;
  uint32_t rate = 0;
  uint32_t assignment = 0;
  uint32_t peak = 0;
  uint32_t substreams = 0;
  uint32_t substreamInfo = 0;
  if (!readBits(r, 24, v) || v != 0xF8726F || !readBits(r, 8, v) || v != 0xBA) return {};
  // Reads must follow bit order. After the 32 sync bits, the assignment ends at bit 64, the peak
  // code at bit 128 and the substream info at bit 144, all well inside the 28 bytes checked above.
  if (!readBits(r, 4, rate) || !skipBits(r, 4 + 2 + 2 + 5 + 2) || !readBits(r, 13, assignment) || !skipBits(r, 48) ||
      !skipBits(r, 1) || !readBits(r, 15, peak) || !readBits(r, 4, substreams) || !skipBits(r, 4) ||
      !readBits(r, 8, substreamInfo)) {
    return {};
  }
  trueHDFrameResult out;
  trueHDInfo& info = out.info;
  info.sampleRate = trueHDSampleRate(rate);
  info.channelMap = static_cast<uint16_t>(assignment);
  info.peakDataRate = static_cast<uint16_t>(peak);
  // One sixteenth of peak times rate, rounded to nearest: 1000 at 48000 Hz gives 3000000. The
  // product can pass 32 bits, hence the wide type.
  if (info.sampleRate > 0) info.maxBitRate = (int64_t{peak} * info.sampleRate + 8) >> 4;
  // Doubles with the same three bits as the sample rate, so the frame rate stays 1200 across the
  // 48000 family.
  info.samplesPerFrame = 40 << (rate & 7);
  info.atmos = substreams == 4 && (substreamInfo & 0x80) != 0;
  if (extraMeaning) {
    // The low nibble of the length byte, then 2 * length + 1 bytes of meaning.
    bool any = (sync[kTrueHDExtraMeaningStart] & 15) != 0;
    // Stops before the block's last two bytes, which are not part of the meaning.
    for (size_t i = kTrueHDExtraMeaningStart + 1; i < length - 2; ++i) any = any || sync[i] != 0;
    info.extraChannelMeaning = any;
  }
  // Set before the object count is read, so failing to read that count does not discard the rest.
  out.ok = true;
  if (info.atmos && extraMeaning) {
    bytes::BitReader extra(sync.first(length), uint64_t{kTrueHDExtraMeaningStart} * 8, uint64_t(length - 2) * 8);
    uint32_t count = 0;
    if (skipBits(extra, 4 + 11) && readBits(extra, 5, count)) {
      // The field holds the count less one: 14 means 15 objects.
      info.dynamicObjects = static_cast<int>(count) + 1;
      uint32_t dynOnly = 0;
      uint32_t lfe = 0;
      // The second flag is present only when the first is set. With both set, 15 objects become
      // 14.
      if (readBits(extra, 1, dynOnly) && dynOnly == 1 && readBits(extra, 1, lfe) && lfe == 1) --info.dynamicObjects;
    }
  }
  return out;
}

// Bits beyond the table are ignored. 0x000F gives 2 + 1 + 1 + 2 = 6.
int trueHDChannels(uint16_t channelMap) {
  int n = 0;
  for (size_t b = 0; b < kTrueHDChannelBits.size(); ++b) {
    if (channelMap & (1u << b)) n += kTrueHDChannelBits[b].count;
  }
  return n;
}

// 0x004F gives "Front: L C R, Side: L R, Back: L R, LFE": the front bits are merged first, and the
// order table puts the LFE bits last. An empty map gives an empty text.
std::string trueHDChannelPositions(uint16_t channelMap) {
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += ", ";
    out += part;
  };
  const bool lr = channelMap & 1;
  const bool c = channelMap & 2;
  if (c && lr) {
    add("Front: L C R");
  } else if (c) {
    add("Front: C");
  } else if (lr) {
    add("Front: L R");
  }
  for (int bit : kTrueHDPositionOrder) {
    if (channelMap & (1u << bit)) add(kTrueHDChannelBits[static_cast<size_t>(bit)].position);
  }
  return out;
}

// Follows plain bit order, unlike the positions: 0x004F gives "L R C LFE Ls Rs Lb Rb".
std::string trueHDChannelLayout(uint16_t channelMap) {
  std::string out;
  for (size_t b = 0; b < kTrueHDChannelBits.size(); ++b) {
    if (!(channelMap & (1u << b))) continue;
    if (!out.empty()) out += ' ';
    out += kTrueHDChannelBits[b].layout;
  }
  return out;
}

// The unnamed parameters have no effect. A count of 0 or 9 is raised to 11, while 15 is kept; the
// bed is a single LFE channel in every case.
trueHDAtmosPresentation trueHDAtmosPresentationInfo(bool atmos, int dynamicObjects, int, int, int64_t, uint16_t) {
  if (!atmos) return {};
  trueHDAtmosPresentation out;
  out.presentation = "16-ch";
  out.dynamicObjects = dynamicObjects > kTrueHDMinAtmosObjects ? dynamicObjects : kTrueHDMinAtmosObjects;
  out.bedChannelCount = 1;
  out.bedLayout = "LFE";
  out.bedPositions = "LFE";
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
