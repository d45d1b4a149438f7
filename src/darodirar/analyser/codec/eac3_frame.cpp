/*
 * Reads one E-AC-3 frame from the sync word to the end of its bit stream information and fills an
 * ac3Info. One bit reader passes through the header, the metadata extension and the blocks nested
 * in it, so a skip of the wrong width shifts whatever is read after it. An unreadable header fails
 * the frame, while an extension that ends early keeps what it has stored. The optional
 * object-audio scan searches the frame bytes separately, and its findings are joined with the
 * extension's complexity index at the end.
 */
#include "darodirar/analyser/codec/eac3_frame.h"

#include <array>
#include <cmath>
#include <string_view>

#include "darodirar/analyser/codec/eac3_joc.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr int kEAC3MinBsid = 10;

// Channel names of the custom channel map, bit 15 first.
constexpr std::array<std::string_view, 16> kEAC3ChannelMapNames = {
    "L", "C", "R", "Ls", "Rs", "Lc Rc", "Lb Rb", "Cb", "Tc", "Lsd Rsd", "Lw Rw", "Tfl Tfr", "Tfc", "Tbl Tbr", "LFE2",
    "LFE"};

// A clear flag costs one bit and nothing more. False means that a read or skip failed, not that
// the field was absent.
bool eac3SkipFlagged(bytes::BitReader& r, int64_t n) {
  uint32_t flag = 0;
  if (!readBits(r, 1, flag)) return false;
  return flag == 0 || skipBits(r, n);
}

// The downmix levels of the mixing metadata; code 7 leaves a level unset.
bool eac3ReadLevel(bytes::BitReader& r, double& db, bool& has) {
  uint32_t code = 0;
  if (!readBits(r, 3, code)) return false;
  // A code without a level still returns true, because its three bits are consumed and the reader
  // stands at the next field.
  if (ac3DownmixLevelDB(code, db)) has = true;
  return true;
}

// Keeps the downmix mode and levels and steps over the rest, since the caller reads on right
// behind this block. After false the reader stands somewhere inside it, so the caller has to stop.
bool eac3MixingMetadata(bytes::BitReader& r, ac3Info& info, int strmtyp, int numblkscod, int acmod, bool lfe,
                        int programmes) {
  uint32_t v = 0;
  if (acmod > 2) {
    if (!readBits(r, 2, v)) return false;
    if (ac3DownmixModeText(v, info.dmixmod)) info.hasDmixmod = true;
    // Above acmod 2, bit 0 marks a centre channel and bit 2 surround channels. acmod 7 reads both
    // pairs of levels, acmod 3 the centre pair alone and acmod 4 the surround pair alone.
    if ((acmod & 1) && (!eac3ReadLevel(r, info.ltrtcmixlevDB, info.hasLtrtcmixlev) ||
                        !eac3ReadLevel(r, info.lorocmixlevDB, info.hasLorocmixlev))) {
      return false;
    }
    if ((acmod & 4) && (!eac3ReadLevel(r, info.ltrtsurmixlevDB, info.hasLtrtsurmixlev) ||
                        !eac3ReadLevel(r, info.lorosurmixlevDB, info.hasLorosurmixlev))) {
      return false;
    }
  }
  if (lfe && !eac3SkipFlagged(r, 5)) return false;
  if (strmtyp != 0) return true;
  for (int p = 0; p < programmes; ++p) {
    if (!eac3SkipFlagged(r, 6)) return false;
  }
  if (!eac3SkipFlagged(r, 6)) return false;
  uint32_t mixdef = 0;
  if (!readBits(r, 2, mixdef)) return false;
  if (mixdef == 1 && !skipBits(r, 5)) return false;
  if (mixdef == 2 && !skipBits(r, 12)) return false;
  if (mixdef == 3) {
    uint32_t mixdeflen = 0;
    if (!readBits(r, 5, mixdeflen) || !readBits(r, 1, v)) return false;
    if (v == 1) {
      if (!skipBits(r, 10)) return false;
      for (int i = 0; i < 7; ++i) {
        if (!eac3SkipFlagged(r, 4)) return false;
      }
      if (!readBits(r, 1, v)) return false;
      if (v == 1 && (!eac3SkipFlagged(r, 4) || !eac3SkipFlagged(r, 4))) return false;
    }
    if (!readBits(r, 1, v)) return false;
    if (v == 1) {
      if (!skipBits(r, 5) || !eac3SkipFlagged(r, 7) || !eac3SkipFlagged(r, 7)) return false;
    }
    if (!skipBits(r, (int64_t{mixdeflen} + 2) * 8)) return false;
  }
  if (acmod < 2) {
    for (int p = 0; p < programmes; ++p) {
      if (!eac3SkipFlagged(r, 14)) return false;
    }
  }
  if (!readBits(r, 1, v)) return false;
  if (v == 1) {
    constexpr std::array<int, 4> kBlocks = {1, 2, 3, 6};
    // numblkscod 3 gives 6 blocks, each with its own flag, so 6 to 36 bits follow. A one-block
    // frame has the 5 bits without a flag.
    const int blocks = kBlocks[static_cast<size_t>(numblkscod & 3)];
    if (blocks == 1) {
      if (!skipBits(r, 5)) return false;
    } else {
      for (int b = 0; b < blocks; ++b) {
        if (!eac3SkipFlagged(r, 5)) return false;
      }
    }
  }
  return true;
}

}  // namespace

// Table index i belongs to bit 15 - i. An entry such as "Lb Rb" is two channels under one bit and
// is split, so the count is of channels: 0x0601 has three bits set and gives 5 names. The set
// loses the bit order, and orderedChannelLayout decides the final one.
orderedLayoutResult eac3ChannelMapLayout(uint16_t channelMap) {
  std::set<std::string, std::less<>> names;
  for (int i = 0; i < 16; ++i) {
    if (!(channelMap & (1u << (15 - i)))) continue;
    std::string_view entry = kEAC3ChannelMapNames[static_cast<size_t>(i)];
    while (!entry.empty()) {
      const size_t sp = entry.find(' ');
      // Without a space sp is npos, and substr takes the whole entry.
      names.emplace(entry.substr(0, sp));
      entry = sp == std::string_view::npos ? std::string_view{} : entry.substr(sp + 1);
    }
  }
  return orderedChannelLayout(names);
}

// In 1+1 this runs once per programme. Level and room type are stored only while unset, so the
// first programme's values stand and the second's bits are just consumed.
bool parseEAC3AudioProductionInfo(bytes::BitReader& r, ac3Info& info) {
  if (static_cast<int64_t>(r.BitsLeft()) < 8) return false;
  uint32_t mixlevel = 0;
  uint32_t roomtyp = 0;
  uint32_t adconvtyp = 0;
  if (!readBits(r, 5, mixlevel) || !readBits(r, 2, roomtyp) || !readBits(r, 1, adconvtyp)) return false;
  if (!info.hasMixlevel) {
    // Codes 0 to 31 stand for 80 to 111, so 20 becomes 100.
    info.mixlevel = 80 + static_cast<int>(mixlevel);
    info.hasMixlevel = true;
  }
  if (!info.hasRoomtyp && ac3RoomTypeText(roomtyp, info.roomtyp)) info.hasRoomtyp = true;
  if (adconvtyp == 1) info.hasAdconvtyp = true;
  return true;
}

// Values go into info as they are read and stay there after a false return. False is also the
// normal answer for a frame without additional information, so it must not be taken as an error.
bool parseEAC3MetadataExtension(bytes::BitReader& r, ac3Info& info, int strmtyp, int numblkscod, int acmod, bool lfe,
                                int fscod) {
  const int programmes = acmod == 0 ? 2 : 1;
  uint32_t v = 0;
  if (!readBits(r, 1, v)) return false;
  if (v == 1 && !eac3MixingMetadata(r, info, strmtyp, numblkscod, acmod, lfe, programmes)) return false;
  if (!readBits(r, 1, v)) return false;
  if (v == 1) {
    uint32_t bsmod = 0;
    if (!readBits(r, 3, bsmod)) return false;
    info.bsmod = static_cast<int>(bsmod);
    info.serviceKind = ac3ServiceKindText(info.bsmod);
    if (!skipBits(r, 2)) return false;
    if (acmod == 2) {
      if (!readBits(r, 2, v)) return false;
      info.dsurmod = static_cast<int>(v);
      info.hasDsurmod = true;
      if (!skipBits(r, 2)) return false;
    }
    if (acmod >= 6 && !skipBits(r, 2)) return false;
    for (int p = 0; p < programmes; ++p) {
      if (!readBits(r, 1, v)) return false;
      if (v == 1 && !parseEAC3AudioProductionInfo(r, info)) return false;
    }
    if (fscod != 3 && !skipBits(r, 1)) return false;
  }
  if (strmtyp == 0 && numblkscod != 3) {
    if (!skipBits(r, 1)) return false;
  }
  if (strmtyp == 2) {
    if (numblkscod == 3) {
      if (!skipBits(r, 6)) return false;
    } else if (!eac3SkipFlagged(r, 6)) {
      return false;
    }
  }
  if (!readBits(r, 1, v) || v == 0) return false;
  uint32_t addbsil = 0;
  uint32_t flag = 0;
  // addbsil is the number of additional bytes minus one. The 7 skipped bits and the flag are the
  // first byte, so an index byte can follow only when addbsil is at least 1.
  if (!readBits(r, 6, addbsil) || !skipBits(r, 7) || !readBits(r, 1, flag)) return false;
  if (flag == 1 && addbsil != 0) {
    uint32_t complexity = 0;
    if (!readBits(r, 8, complexity)) return false;
    info.jocComplexity = static_cast<int>(complexity);
    return true;
  }
  skipBits(r, int64_t{addbsil} * 8);
  return false;
}

// data has to begin at the sync word and may run past the frame; frameSize tells the caller how
// far the next one is. Data shorter than frameSize is accepted as long as the header can be read.
ac3FrameResult parseEAC3FrameWithOptions(std::span<const uint8_t> data, bool parseJOC) {
  ac3FrameResult fail;
  // The fields from the sync word to compre take 51 bits, which need 7 bytes.
  if (data.size() < 7) return fail;
  bytes::BitReader r(data);
  uint32_t v = 0;
  if (!readBits(r, 16, v) || v != 0x0B77) return fail;
  uint32_t strmtyp = 0;
  uint32_t frmsiz = 0;
  if (!readBits(r, 2, strmtyp) || !skipBits(r, 3) || !readBits(r, 11, frmsiz)) return fail;
  // frmsiz counts 16-bit words minus one: 767 gives 1536 bytes.
  const int frameSize = (static_cast<int>(frmsiz) + 1) * 2;
  if (data.size() >= static_cast<size_t>(frameSize)) {
    // The reader keeps its position but now ends with this frame, so metadata cannot be read out
    // of the next one.
    r = bytes::BitReader(data, r.Position(), uint64_t{static_cast<uint32_t>(frameSize)} * 8);
  }
  uint32_t fscod = 0;
  uint32_t fscod2 = 0;
  uint32_t numblkscod = 0;
  if (!readBits(r, 2, fscod)) return fail;
  if (fscod == 3) {
    if (!readBits(r, 2, fscod2)) return fail;
    // With fscod 3 the two bits hold the reduced rate instead of the block code, and the frame has
    // six blocks.
    numblkscod = 3;
  } else if (!readBits(r, 2, numblkscod)) {
    return fail;
  }
  uint32_t acmod = 0;
  uint32_t lfeon = 0;
  uint32_t bsid = 0;
  if (!readBits(r, 3, acmod) || !readBits(r, 1, lfeon) || !readBits(r, 5, bsid) || bsid < kEAC3MinBsid) return fail;

  ac3Info info;
  const int passes = acmod == 0 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    uint32_t dialnorm = 0;
    uint32_t compre = 0;
    if (!readBits(r, 5, dialnorm) || !readBits(r, 1, compre)) return fail;
    uint32_t compr = 0;
    if (compre == 1 && !readBits(r, 8, compr)) return fail;
    // The second programme of 1+1 is read only to move the reader past it.
    if (pass != 0) continue;
    info.dialnormCode = static_cast<uint8_t>(dialnorm);
    if (strmtyp == 0) {
      ac3SetDialnorm(info, dialnorm);
    }
    if (compre == 1) {
      info.compre = true;
      info.comprCode = static_cast<uint8_t>(compr);
      info.comprDB = ac3ComprDB(static_cast<uint8_t>(compr));
      info.hasCompr = true;
    }
  }
  if (strmtyp == 1) {
    if (!readBits(r, 1, v)) return fail;
    if (v == 1) {
      uint32_t map = 0;
      if (!readBits(r, 16, map)) return fail;
      // The raw map is kept even if it names no channel; a map of 0 sets this flag but not
      // hasEAC3ChannelMap.
      info.eac3ChannelMapPresent = true;
      info.eac3ChannelMap = static_cast<uint16_t>(map);
      auto layout = eac3ChannelMapLayout(static_cast<uint16_t>(map));
      if (!layout.layout.empty()) {
        info.hasEAC3ChannelMap = true;
        info.eac3ChannelMapLayout = std::move(layout.layout);
        info.eac3ChannelMapChannel = static_cast<uint64_t>(layout.count);
      }
    }
  }
  const bool extComplex = parseEAC3MetadataExtension(r, info, static_cast<int>(strmtyp), static_cast<int>(numblkscod),
                                                     static_cast<int>(acmod), lfeon == 1, static_cast<int>(fscod));
  const int extComplexity = extComplex ? info.jocComplexity : 0;

  double rate = 0;
  if (fscod < 3) {
    constexpr std::array<double, 3> kRates = {48000, 44100, 32000};
    rate = kRates[fscod];
  } else {
    // fscod2 3 has no rate. The frame still passes, with frame rate and bit rate 0 through the
    // guards below.
    constexpr std::array<double, 4> kHalfRates = {24000, 22050, 16000, 0};
    rate = kHalfRates[fscod2];
  }
  constexpr std::array<int, 4> kSpf = {256, 512, 768, 1536};
  const int spf = kSpf[numblkscod];

  eac3JOCInfo joc;
  if (parseJOC) {
    // The scan must not credit this frame with a container of the next one.
    const size_t cut = data.size() < static_cast<size_t>(frameSize) ? data.size() : static_cast<size_t>(frameSize);
    auto scan = parseEAC3EMDF(data.first(cut));
    if (scan.found) joc = std::move(scan.info);
  }

  info.sampleRate = rate;
  info.spf = spf;
  info.frameRate = rate > 0 && spf > 0 ? rate / spf : 0;
  // For 1536 bytes and 1536 samples at 48000 Hz this is 1536 * 8 * 48000 / (1000 * 1536) = 384.
  info.bitRateKbps = rate > 0 && spf > 0 && frameSize > 0
                         ? static_cast<int64_t>(std::round(double(frameSize) * 8 * rate / (1000.0 * spf)))
                         : 0;
  ac3SetCoding(info, static_cast<int>(bsid), static_cast<int>(acmod), static_cast<int>(lfeon));
  info.eac3FrameType = static_cast<int>(strmtyp);
  info.hasJOC = joc.hasJOC;
  info.hasJOCComplex = extComplex || joc.hasJOCComplex;
  // The index from the additional information wins unless it is 0.
  info.jocComplexity = extComplexity != 0 ? extComplexity : joc.jocComplexity;
  info.jocObjects = joc.jocObjects;
  info.hasJOCDyn = joc.hasJOCDyn;
  info.jocDynObjects = joc.jocDynObjects;
  info.hasJOCBed = joc.hasJOCBed;
  info.jocBedCount = joc.jocBedCount;
  info.jocBedLayout = std::move(joc.jocBedLayout);
  return {std::move(info), frameSize, true};
}

}  // namespace pomex::darodirar::analyser
