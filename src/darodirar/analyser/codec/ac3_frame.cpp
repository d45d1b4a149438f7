/*
 * Turns the header of an AC-3 sync frame into an ac3Info record and holds the code tables behind
 * it. parseAC3Frame takes the frame size from fixed byte positions, then walks the header bit by
 * bit, because the place of each field depends on the optional ones before it, and ends at the
 * first audio block's gain word. A short read before that block rejects the frame; a missing gain
 * word does not. Level and text helpers return false and leave their output untouched for a code
 * without a value. Size lookup, sync search and the CRC check work directly on bytes.
 */
#include "darodirar/analyser/codec/ac3_frame.h"

#include <array>
#include <cmath>
#include <cstring>

namespace pomex::darodirar::analyser {
namespace {

constexpr std::array<int, 19> kAC3BitRatesKbps = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kAC3SamplesPerFrame = 1536;
constexpr int kAC3MaxBsid = 10;
constexpr int kAC3CRCMaxBsid = 16;
constexpr int kAC3CoreMaxBsid = 9;
constexpr uint16_t kAC3CRCPolynomial = 0x8005;  // x^16 + x^15 + x^2 + 1

// Words per sync frame (A/52 table 5.18), for fscod 0 (48 kHz), 1 (44.1 kHz) and 2 (32 kHz).
int ac3FrameWords(int fscod, int frmsizecod) {
  // Two neighbouring size codes share one bit rate, so codes 0 to 37 cover the 19 entries; callers
  // must keep larger codes out.
  const int kbps = kAC3BitRatesKbps[static_cast<size_t>(frmsizecod / 2)];
  switch (fscod) {
    case 0:
      // 1536 samples at 48 kHz last 32 ms, which is 32 bits or two 16-bit words per kbps.
      return kbps * 2;
    case 1:
      // The exact size is not a whole number of words here, so the low bit of the code picks the
      // shorter or the longer frame: 128 kbps gives 278 words for code 16 and 279 for code 17.
      return kbps * 96000 / 44100 + (frmsizecod & 1);
    case 2:
      return kbps * 3;
    default:
      return 0;
  }
}

// Entry i is the CRC register after byte i has been shifted through it, high bit first, so that
// ac3CRCFeed can take a whole byte in one lookup.
constexpr std::array<uint16_t, 256> ac3MakeCRCTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ kAC3CRCPolynomial : r << 1);
    t[i] = r;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kAC3CRCTable = ac3MakeCRCTable();

uint16_t ac3CRCFeed(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kAC3CRCTable[((crc >> 8) ^ byte) & 0xFF]);
}

// Channel names of each acmod, without the LFE.
constexpr std::array<std::string_view, 8> kAC3AcmodLayouts = {"L R",   "C",       "L R",       "L R C",
                                                              "L R S", "L R C S", "L R Ls Rs", "L R C Ls Rs"};
constexpr std::array<int, 8> kAC3AcmodChannels = {2, 1, 2, 3, 3, 4, 4, 5};

constexpr std::array<std::string_view, 22> kCanonicalChannelOrder = {
    "L",  "R",  "C",  "LFE", "Ls",  "Rs",  "Lb",  "Rb",  "Lc",  "Rc",  "Lw",
    "Rw", "Cb", "Tc", "Lsd", "Rsd", "Tfl", "Tfr", "Tfc", "Tbl", "Tbr", "LFE2"};

bool ac3CenterMixLevelDB(uint32_t code, double& db) {
  constexpr std::array<double, 3> kLevels = {-3.0, -4.5, -6.0};
  if (code >= kLevels.size()) return false;
  db = kLevels[code];
  return true;
}

bool ac3SurroundMixLevelDB(uint32_t code, double& db) {
  constexpr std::array<double, 3> kLevels = {-3.0, -6.0, 0.0};
  if (code >= kLevels.size()) return false;
  db = kLevels[code];
  return true;
}

}  // namespace

bool ac3RoomTypeText(uint32_t code, std::string& text) {
  constexpr std::array<std::string_view, 3> kRooms = {"Not indicated", "Large", "Small"};
  if (code >= kRooms.size()) return false;
  text = kRooms[code];
  return true;
}

bool ac3DownmixModeText(uint32_t code, std::string& text) {
  switch (code) {
    case 1:
      text = "Lt/Rt";
      return true;
    case 2:
      text = "Lo/Ro";
      return true;
    case 3:
      text = "3";
      return true;
    default:
      return false;
  }
}

bool ac3DownmixLevelDB(uint32_t code, double& db) {
  constexpr std::array<double, 7> kLevels = {3.0, 1.5, 0.0, -1.5, -3.0, -4.5, -6.0};
  if (code >= kLevels.size()) return false;
  db = kLevels[code];
  return true;
}

int ac3DialnormDB(uint32_t code) { return code == 0 ? -31 : -static_cast<int>(code); }

void ac3SetCoding(ac3Info& info, int bsid, int acmod, int lfeon) {
  auto layout = ac3ChannelLayout(acmod, lfeon == 1);
  info.channels = static_cast<uint64_t>(layout.channels);
  info.layout = std::move(layout.layout);
  info.bsid = bsid;
  info.acmod = acmod;
  info.lfeon = lfeon;
  // Says that lfeon is known, not that the channel exists: it is set for lfeon 0 too.
  info.hasLFE = true;
  // Reads info.bsmod, so the caller must store that before calling ac3SetCoding.
  info.serviceKind = ac3ServiceKindText(info.bsmod);
}

void ac3SetDialnorm(ac3Info& info, uint32_t code) {
  info.dialnormCode = static_cast<uint8_t>(code);
  info.dialnorm = ac3DialnormDB(code);
  info.hasDialnorm = true;
  info.dialnormCount = 1;
  // The sum holds linear power, not decibels, so that levels can be added: -30 dB goes in as
  // 0.001.
  info.dialnormSum = std::pow(10.0, info.dialnorm / 10.0);
  info.dialnormMin = info.dialnormMax = info.dialnorm;
}

std::string_view ac3ServiceKindText(int bsmod) {
  constexpr std::array<std::string_view, 8> kKinds = {"Complete Main",    "Music and Effects", "Visually Impaired",
                                                      "Hearing Impaired", "Dialogue",          "Commentary",
                                                      "Emergency",        "Voice Over"};
  if (bsmod < 0 || bsmod >= static_cast<int>(kKinds.size())) return {};
  return kKinds[static_cast<size_t>(bsmod)];
}

std::string ac3ServiceKindCode(int bsmod) {
  constexpr std::array<std::string_view, 8> kCodes = {"CM", "ME", "VI", "HI", "D", "C", "E", "VO"};
  if (bsmod < 0 || bsmod >= static_cast<int>(kCodes.size())) return {};
  return std::string(kCodes[static_cast<size_t>(bsmod)]);
}

double ac3DynrngDB(uint8_t word) {
  // The formula would give about -0.0006 dB for 0 because the steps are rounded; unity gain has to
  // be exactly 0.
  if (word == 0) return 0.0;
  constexpr std::array<double, 8> kSteps = {6.02, 12.04, 18.06, 24.08, -18.06, -12.04, -6.02, 0.0};
  // The top three bits choose a 6.02 dB step and the low five are a fraction under an implied
  // leading one. For 0x20 that is 20*log10(32/64) + 12.04, about 6.02 dB.
  return 20.0 * std::log10((32.0 + (word & 0x1F)) / 64.0) + kSteps[word >> 5];
}

double ac3ComprDB(uint8_t word) {
  if (word == 0) return 0.0;
  constexpr std::array<double, 16> kSteps = {6.02,   12.04,  18.06,  24.08,  30.10,  36.12,  42.14, 48.16,
                                             -42.14, -36.12, -30.10, -24.08, -18.06, -12.04, -6.02, 0.0};
  // Same scheme as ac3DynrngDB with a four-bit step and a four-bit fraction, which widens the
  // range and coarsens the resolution: 0xF0 gives 20*log10(16/32) + 0, about -6.02 dB.
  return 20.0 * std::log10((16.0 + (word & 0x0F)) / 32.0) + kSteps[word >> 4];
}

ac3FrameSizeResult ac3CoreFrameSize(std::span<const uint8_t> data) {
  if (data.size() < 7 || data[0] != 0x0B || data[1] != 0x77) return {};
  if ((data[5] >> 3) > kAC3MaxBsid) return {};
  const int fscod = data[4] >> 6;
  const int frmsizecod = data[4] & 0x3F;
  // Sample rate code 3 has no rate, and a size code of 38 or more would index past the bit rate
  // table.
  if (fscod == 3 || frmsizecod >= 38) return {};
  const int size = ac3FrameWords(fscod, frmsizecod) * 2;
  return {size, size > 0};
}

size_t ac3HeaderFrameLength(std::span<const uint8_t> data) {
  constexpr int kEAC3MinBsid = 11;
  if (const ac3FrameSizeResult c = ac3CoreFrameSize(data); c.ok) return static_cast<size_t>(c.size);
  if (data.size() < 6 || data[0] != 0x0B || data[1] != 0x77 || (data[5] >> 3) < kEAC3MinBsid) return 0;
  // The 11-bit field holds the number of 16-bit words minus one: 0x2FF is 767, so the frame has
  // 768 words or 1536 bytes.
  return ((static_cast<size_t>(data[2] & 0x07) << 8 | data[3]) + 1) * 2;
}

size_t ac3NextSync(std::span<const uint8_t> data, size_t from) {
  // Candidates are found with memchr: the scans read long stretches between frames.
  while (from + 1 < data.size()) {
    // The search leaves out the last byte so that the byte after a hit can be read; a lone 0x0B at
    // the end is therefore not reported.
    const void* hit = std::memchr(data.data() + from, 0x0B, data.size() - from - 1);
    if (hit == nullptr) break;
    from = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data.data());
    if (data[from + 1] == 0x77) return from;
    // Moves on by one byte only, so that in 0B 0B 77 the second 0B is still tried.
    ++from;
  }
  return data.size();
}

ac3LayoutResult ac3ChannelLayout(int acmod, bool lfe) {
  if (acmod < 0 || acmod > 7) return {};
  ac3LayoutResult out;
  out.channels = kAC3AcmodChannels[static_cast<size_t>(acmod)];
  std::string layout(kAC3AcmodLayouts[static_cast<size_t>(acmod)]);
  if (lfe) {
    ++out.channels;
    // LFE follows C when there is one, else it goes last.
    const size_t c = (" " + layout + " ").find(" C ");
    if (c != std::string::npos) {
      // The leading space added for the search shifts positions by one, so c is the index of the
      // letter C in layout itself. In "L R C" c is 4, and inserting at 5 gives "L R C LFE".
      layout.insert(c + 1, " LFE");
    } else {
      layout += " LFE";
    }
  }
  out.layout = std::move(layout);
  return out;
}

orderedLayoutResult orderedChannelLayout(const std::set<std::string, std::less<>>& names) {
  if (names.empty()) return {};
  std::set<std::string, std::less<>> left = names;
  std::string out;
  int count = 0;
  auto add = [&](std::string_view name) {
    if (!out.empty()) out += ' ';
    out += name;
    ++count;
  };
  for (std::string_view name : kCanonicalChannelOrder) {
    auto it = left.find(name);
    if (it == left.end()) continue;
    add(name);
    left.erase(it);
  }
  // Names outside the canonical list are kept, after the known ones and in the set's sorted order:
  // C, LFE and X give "C LFE X".
  for (const std::string& name : left) add(name);
  return {out, count};
}

ac3DynrngResult parseAC3Dynrng(bytes::BitReader& reader, int acmod) {
  if (acmod < 0 || acmod > 7) return {};
  const int nfchans = kAC3AcmodChannels[static_cast<size_t>(acmod)];
  uint32_t dynrnge = 0;
  uint32_t word = 0;
  // The block opens with two one-bit flags per full-bandwidth channel, block switch and dither;
  // the LFE has neither, so nfchans leaves it out. Stereo skips 4 bits.
  if (!skipBits(reader, 2 * nfchans) || !readBits(reader, 1, dynrnge)) return {};
  // An absent gain word is a successful read; ok is false only for a bad acmod or a lack of data.
  if (dynrnge == 0) return {false, 0, true};
  if (!readBits(reader, 8, word)) return {};
  return {true, static_cast<uint8_t>(word), true};
}

ac3FrameResult parseAC3Frame(std::span<const uint8_t> data) {
  ac3FrameResult fail;
  if (data.size() < 7) return fail;
  const auto size = ac3CoreFrameSize(data);
  if (!size.ok) return fail;
  bytes::BitReader r(data);
  uint32_t v = 0;
  if (!readBits(r, 16, v) || v != 0x0B77 || !skipBits(r, 16)) return fail;
  uint32_t fscod = 0;
  uint32_t frmsizecod = 0;
  if (!readBits(r, 2, fscod) || !readBits(r, 6, frmsizecod)) return fail;
  // With the whole frame at hand, the reader is bounded at its end so that no field is taken from
  // the next frame. A shorter buffer is still parsed as far as the header needs.
  if (data.size() >= static_cast<size_t>(size.size)) {
    r = bytes::BitReader(data, r.Position(), static_cast<uint64_t>(size.size) * 8);
  }

  ac3Info info;
  uint32_t bsid = 0;
  uint32_t bsmod = 0;
  uint32_t acmod = 0;
  if (!readBits(r, 5, bsid) || bsid > kAC3MaxBsid || !readBits(r, 3, bsmod) || !readBits(r, 3, acmod)) return fail;
  // The centre mix level is there only with three front channels, acmod 3, 5 and 7.
  if ((acmod & 1) && acmod != 1) {
    if (!readBits(r, 2, v)) return fail;
    info.hasCmixlev = ac3CenterMixLevelDB(v, info.cmixlevDB);
  }
  // Bit 2 of acmod marks the modes with surround channels, 4 to 7.
  if (acmod & 4) {
    if (!readBits(r, 2, v)) return fail;
    info.hasSurmixlev = ac3SurroundMixLevelDB(v, info.surmixlevDB);
  }
  if (acmod == 2) {
    if (!readBits(r, 2, v)) return fail;
    info.dsurmod = static_cast<int>(v);
    info.hasDsurmod = true;
  }
  uint32_t lfeon = 0;
  if (!readBits(r, 1, lfeon)) return fail;
  uint32_t dialnorm = 0;
  if (!readBits(r, 5, dialnorm)) return fail;
  ac3SetDialnorm(info, dialnorm);
  auto takeCompr = [&info](uint32_t word) {
    info.compre = true;
    info.comprCode = static_cast<uint8_t>(word);
    info.comprDB = info.comprFieldDB = ac3ComprDB(static_cast<uint8_t>(word));
    info.hasCompr = info.hasComprField = true;
  };
  if (!readBits(r, 1, v)) return fail;
  if (v == 1) {
    if (!readBits(r, 8, v)) return fail;
    takeCompr(v);
  }
  if (!readBits(r, 1, v)) return fail;
  if (v == 1 && !skipBits(r, 8)) return fail;
  if (!readBits(r, 1, v)) return fail;
  if (v == 1) {
    if (!readBits(r, 5, v)) return fail;
    // The 5-bit code counts up from 80 dB, so the range is 80 to 111.
    info.mixlevel = 80 + static_cast<int>(v);
    info.hasMixlevel = true;
    if (!readBits(r, 2, v)) return fail;
    info.hasRoomtyp = ac3RoomTypeText(v, info.roomtyp);
  }
  // Dual mono (acmod 0) repeats the dialogue, compression, language and production fields for its
  // second channel. They must be consumed even when unused, or the fields after them would be read
  // from the wrong bits.
  if (acmod == 0) {
    if (!skipBits(r, 5) || !readBits(r, 1, v)) return fail;
    if (v == 1) {
      if (!readBits(r, 8, v)) return fail;
      // The second channel's word counts only when the first channel had none.
      if (!info.compre) takeCompr(v);
    }
    if (!readBits(r, 1, v)) return fail;
    if (v == 1 && !skipBits(r, 8)) return fail;
    if (!readBits(r, 1, v)) return fail;
    if (v == 1 && !skipBits(r, 7)) return fail;
  }
  if (!skipBits(r, 2)) return fail;
  // bsid 6 marks the alternate syntax. Both branches take two flags, each followed by 14 bits when
  // set, so the later fields line up either way; only the meaning of those bits differs.
  if (bsid == 6) {
    if (!readBits(r, 1, v)) return fail;
    if (v == 1) {
      if (!readBits(r, 2, v)) return fail;
      info.hasDmixmod = ac3DownmixModeText(v, info.dmixmod);
      struct Level {
        double* db;
        bool* has;
      };
      const std::array<Level, 4> levels = {
          Level{&info.ltrtcmixlevDB, &info.hasLtrtcmixlev}, Level{&info.ltrtsurmixlevDB, &info.hasLtrtsurmixlev},
          Level{&info.lorocmixlevDB, &info.hasLorocmixlev}, Level{&info.lorosurmixlevDB, &info.hasLorosurmixlev}};
      for (const Level& level : levels) {
        if (!readBits(r, 3, v)) return fail;
        *level.has = ac3DownmixLevelDB(v, *level.db);
      }
    }
    if (!readBits(r, 1, v)) return fail;
    if (v == 1) {
      if (!readBits(r, 2, v)) return fail;
      info.dsurexmod = static_cast<int>(v);
      info.hasDsurexmod = true;
      if (!skipBits(r, 2) || !readBits(r, 1, v)) return fail;
      if (v == 1) info.hasAdconvtyp = true;
      if (!skipBits(r, 9)) return fail;
    }
  } else {
    for (int i = 0; i < 2; ++i) {
      if (!readBits(r, 1, v)) return fail;
      if (v == 1 && !skipBits(r, 14)) return fail;
    }
  }
  if (!readBits(r, 1, v)) return fail;
  if (v == 1) {
    // The length code is the byte count minus one, so 0 still skips 8 bits and 63 skips 512.
    if (!readBits(r, 6, v) || !skipBits(r, (int64_t{v} + 1) * 8)) return fail;
  }
  // The header is complete by now, so a failure here only leaves dynrngParsed false and the frame
  // is still accepted.
  const auto dyn = parseAC3Dynrng(r, static_cast<int>(acmod));
  if (dyn.ok) {
    info.dynrngParsed = true;
    info.dynrnge = dyn.present;
    if (dyn.present) {
      info.dynrngCode = dyn.code;
      info.dynrngDB = ac3DynrngDB(dyn.code);
      info.hasDynrng = true;
    }
  }
  constexpr std::array<double, 3> kRates = {48000, 44100, 32000};
  // ac3CoreFrameSize has already refused fscod 3, which keeps this index within the three rates.
  info.sampleRate = kRates[fscod];
  info.bitRateKbps = kAC3BitRatesKbps[frmsizecod / 2];
  info.bsmod = static_cast<int>(bsmod);
  ac3SetCoding(info, static_cast<int>(bsid), static_cast<int>(acmod), static_cast<int>(lfeon));
  info.spf = kAC3SamplesPerFrame;
  info.frameRate = info.sampleRate > 0 ? info.sampleRate / kAC3SamplesPerFrame : 0;
  return {std::move(info), size.size, true};
}

bool ac3CRCValid(std::span<const uint8_t> frame, int bsid) {
  const size_t len = frame.size();
  if (len < 6 || bsid > kAC3CRCMaxBsid || frame[0] != 0x0B || frame[1] != 0x77) return false;
  const bool core = bsid <= kAC3CoreMaxBsid;
  // The first check word covers five eighths of the frame, computed in whole words: 1536 bytes
  // give 2 * (384 + 96) = 960.
  const size_t fiveEighths = 2 * (len / 4 + len / 16);
  uint16_t crc = 0;
  // Starts at 2 because the sync word is not part of the CRC.
  for (size_t j = 2; j < len; ++j) {
    crc = ac3CRCFeed(crc, frame[j]);
    if (!core) continue;
    // A set low bit in the byte before the final check word means that word is stored inverted, so
    // its two bytes are flipped back before they are fed.
    if (j == len - 3 && (frame[j] & 1)) {
      crc = ac3CRCFeed(crc, static_cast<uint8_t>(~frame[len - 2]));
      crc = ac3CRCFeed(crc, static_cast<uint8_t>(~frame[len - 1]));
      break;
    }
    // The register must be zero at the five-eighths point; it then runs on from zero, so the final
    // test covers the rest of the frame.
    if (j + 1 == fiveEighths && crc != 0) return false;
  }
  return crc == 0;
}

}  // namespace pomex::darodirar::analyser
