/*
 * Reads H.264 byte streams in Annex B form, where start codes separate the NAL units.
 * findAnnexBStartCode locates the units, and the other readers go through scanAnnexBNALs and pick
 * units by the type in the low five bits of the first byte. From these come the stream's
 * parameters, its usual number of slices per picture, and the time code and active format carried
 * in SEI messages. No state is kept between calls, so the time code readers need an SPS parsed
 * beforehand.
 */
#include "darodirar/analyser/codec/h264_annexb.h"

#include <array>
#include <cstring>
#include <map>

#include "base/format.h"
#include "darodirar/analyser/codec/sei_messages.h"
#include "darodirar/analyser/codec/video_names.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint8_t kH264NALTypeMask = 0x1F;
constexpr uint8_t kForbiddenZeroBit = 0x80;
constexpr uint8_t kH264SliceNonIDR = 1;
constexpr uint8_t kH264SliceIDR = 5;
constexpr uint8_t kH264SEI = 6;
constexpr uint8_t kH264SPS = 7;
constexpr uint8_t kH264PPS = 8;
constexpr uint8_t kH264AUD = 9;

// Calls visit(payloadType, payload) for each message of every SEI unit until it returns false.
template <class Visitor>
void walkH264SEIMessages(std::span<const uint8_t> data, Visitor&& visit) {
  scanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    // Returning true moves on to the next unit. Messages are read from the RBSP because emulation
    // prevention bytes would shift the payload sizes and contents.
    if ((nal[0] & kH264NALTypeMask) != kH264SEI) return true;
    const std::vector<uint8_t> rbsp = nalToRBSP(nal);
    return forEachSEIMessage(std::span<const uint8_t>(rbsp), visit);
  });
}

}  // namespace

annexBStartCode findAnnexBStartCode(std::span<const uint8_t> data, int64_t start) {
  const int64_t size = static_cast<int64_t>(data.size());
  const uint8_t* base = data.data();
  // Four bytes must be left from i, so a bare 00 00 01 at the very end is not reported. The memchr
  // range stops at the same place, which keeps the reads up to i + 3 inside the data.
  for (int64_t i = start < 0 ? 0 : start; i + 3 < size; ++i) {
    // Zero bytes are rare in coded data: let memchr find the candidates.
    const void* z = std::memchr(base + i, 0, static_cast<size_t>(size - 3 - i));
    if (z == nullptr) return {};
    i = static_cast<const uint8_t*>(z) - base;
    if (data[i + 1] != 0) continue;
    if (data[i + 2] == 1) return {i, 3};
    // With longer runs of zeros the loop steps forward until the last three precede the 1: 00 00
    // 00 00 01 gives index 1 and length 4.
    if (data[i + 2] == 0 && data[i + 3] == 1) return {i, 4};
  }
  return {};
}

// Returns 0 both when the last start code is at offset 0 and when there is none.
size_t lastAnnexBUnitStart(std::span<const uint8_t> data) {
  size_t last = 0;
  for (annexBStartCode sc = findAnnexBStartCode(data, 0); sc.index >= 0;
       sc = findAnnexBStartCode(data, sc.index + sc.length)) {
    last = static_cast<size_t>(sc.index);
  }
  return last;
}

// level_idc is ten times the level number, so 41 is level 4.1; 9 stands for level 1b. Values
// between the ranges, such as 23, are rejected.
bool isValidAVCLevel(uint64_t level_idc) {
  return (level_idc >= 9 && level_idc <= 13) || (level_idc >= 20 && level_idc <= 22) ||
         (level_idc >= 30 && level_idc <= 32) || (level_idc >= 40 && level_idc <= 42) ||
         (level_idc >= 50 && level_idc <= 52) || (level_idc >= 60 && level_idc <= 62);
}

h264AnnexBDetails parseH264AnnexBDetails(std::span<const uint8_t> data) {
  h264SPSInfo sps;
  bool have_sps = false;
  bool have_pps = false;
  bool have_slice = false;
  bool cabac = false;
  scanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    // The forbidden bit must be zero in a valid NAL unit, so a unit with it set is passed over.
    if ((nal[0] & kForbiddenZeroBit) != 0) return true;
    switch (nal[0] & kH264NALTypeMask) {
      case kH264SPS:
        // The whole buffer is walked, and a later SPS or PPS replaces an earlier one.
        sps = parseH264SPS(nal);
        have_sps = true;
        break;
      case kH264PPS:
        cabac = parseH264PPSCabac(nal).cabac;
        have_pps = true;
        break;
      case kH264SliceNonIDR:
      case kH264SliceIDR:
        have_slice = true;
        break;
      default:
        break;
    }
    return true;
  });
  h264AnnexBDetails out;
  // A parameter set alone could be a chance match in other data, so an SPS, a PPS and a slice must
  // all be present, and the SPS values must also be plausible.
  if (!have_sps || !have_pps || !have_slice) return out;
  const std::string profile = mapAVCProfile(sps.ProfileID);
  if (profile.empty() || sps.Width == 0 || sps.Height == 0 || !isValidAVCLevel(sps.LevelID)) return out;
  // These profiles forbid CABAC: such a buffer is not H.264.
  if ((profile == "Baseline" || profile == "Extended") && cabac) return out;
  const std::string level = formatAVCLevel(sps.LevelID);
  out.fields = buildH264Fields(profile, level, cabac, false, true, sps);
  out.sps = sps;
  out.config.profile = profile;
  out.config.level = level;
  out.config.cabac = cabac;
  out.ok = true;
  return out;
}

h264FirstMB h264FirstMBInSlice(std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = nalToRBSP(nal);
  if (rbsp.empty()) return {};
  // first_mb_in_slice is the first field of the slice header, so it can be read without the SPS or
  // PPS.
  bitReader br(rbsp);
  const bitReader::ueResult v = br.readUEWithOk();
  return {v.value, v.ok};
}

int64_t h264SliceCountAnnexB(std::span<const uint8_t> data) {
  int64_t count = 0;
  std::map<int64_t, int64_t> pictures;  // slices per picture to pictures
  scanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    const uint8_t type = nal[0] & kH264NALTypeMask;
    if (type == kH264SliceNonIDR || type == kH264SliceIDR) {
      const h264FirstMB first = h264FirstMBInSlice(nal);
      // A slice starting at macroblock 0 opens a new picture and closes the one before. If the
      // field cannot be read, the slice counts towards the current picture.
      if (first.ok && first.value == 0 && count > 0) {
        ++pictures[count];
        count = 0;
      }
      ++count;
    } else if (type == kH264AUD && count >= 1) {
      ++pictures[count];
      count = 0;
    }
    return true;
  });
  // Nothing follows the last picture to close it. Slices starting at 0, 100, 0, 100, 0 give two
  // pictures of 2 slices and one of 1, so the result is 2; without slices it is 0.
  if (count > 0) ++pictures[count];
  int64_t best = 0;
  int64_t best_pictures = 0;
  // Ascending keys: ">=" lets the larger count win a tie.
  for (const auto& [slices, n] : pictures) {
    if (n >= best_pictures) {
      best = slices;
      best_pictures = n;
    }
  }
  return best;
}

h264TimeCode parseH264PicTimingTimeCode(std::span<const uint8_t> payload, const h264SPSInfo& sps) {
  // Indexed by pic_struct: how many clock timestamps the message has room for. Values from 9 up
  // are refused below.
  static constexpr std::array<int, 9> kNumClockTS = {1, 1, 1, 2, 2, 3, 3, 2, 3};
  constexpr uint64_t kDropFrameCounting = 4;
  if (!sps.PicStructPresent || payload.empty()) return {};
  bitReader br(payload);
  auto read = [&](int64_t bits, uint64_t& out) {
    out = br.readBitsValue(static_cast<uint8_t>(bits));
    return out != kBitReaderEnd;
  };
  uint64_t v = 0;
  // These delays come before pic_struct, with bit lengths set by the SPS, so they must be skipped
  // exactly or all later fields are misread.
  if (sps.CpbDpbDelaysPresent) {
    if (!read(sps.CpbRemovalDelayLength, v) || !read(sps.DpbOutputDelayLength, v)) return {};
  }
  uint64_t pic_struct = 0;
  if (!read(4, pic_struct) || pic_struct >= kNumClockTS.size()) return {};
  for (int i = 0; i < kNumClockTS[pic_struct]; ++i) {
    uint64_t clock_flag = 0;
    if (!read(1, clock_flag)) return {};
    // The first timestamp present decides the result; later ones are tried only while this flag is
    // 0.
    if (clock_flag == 0) continue;
    uint64_t counting_type = 0, full = 0, n_frames = 0;
    uint64_t seconds = 0, minutes = 0, hours = 0;
    bool has_hours = false;
    if (!read(2, v) || !read(1, v) || !read(5, counting_type) || !read(1, full) || !read(1, v) || !read(1, v) ||
        !read(8, n_frames)) {
      return {};
    }
    if (full == 1) {
      if (!read(6, seconds) || !read(6, minutes) || !read(5, hours)) return {};
      has_hours = true;
    } else {
      // Without a full timestamp each field has its own flag, and minutes can follow only seconds,
      // hours only minutes. has_hours therefore means that all three were read.
      uint64_t flag = 0;
      if (!read(1, flag)) return {};
      if (flag == 1) {
        if (!read(6, seconds) || !read(1, flag)) return {};
        if (flag == 1) {
          if (!read(6, minutes) || !read(1, flag)) return {};
          if (flag == 1) {
            if (!read(5, hours)) return {};
            has_hours = true;
          }
        }
      }
    }
    if (sps.TimeOffsetLength > 0 && !read(sps.TimeOffsetLength, v)) return {};
    if (!has_hours) return {};
    // Drop-frame counting puts a semicolon before the frame number: 1 h, 2 min, 3 s and frame 4
    // give 01:02:03;04.
    return {Sprintf("%02d:%02d:%02d%s%02d", hours, minutes, seconds, counting_type == kDropFrameCounting ? ";" : ":",
                    n_frames),
            true};
  }
  return {};
}

std::string h264TimeCodeFromAnnexB(std::span<const uint8_t> data, const h264SPSInfo& sps) {
  constexpr uint64_t kPicTiming = 1;
  std::string out;
  walkH264SEIMessages(data, [&](uint64_t type, std::span<const uint8_t> payload) {
    if (type != kPicTiming) return true;
    h264TimeCode tc = parseH264PicTimingTimeCode(payload, sps);
    // A message without a complete time code does not end the search; the first complete one does.
    // The result is empty if there is none.
    if (!tc.ok) return true;
    out = std::move(tc.text);
    return false;
  });
  return out;
}

uint8_t h264ActiveFormatDescriptionFromAnnexB(std::span<const uint8_t> data) {
  constexpr uint64_t kUserDataRegistered = 4;
  constexpr uint8_t kCountryUS = 0xB5;
  constexpr uint8_t kActiveFormatFlag = 0x40;
  uint8_t afd = 0;
  walkH264SEIMessages(data, [&](uint64_t type, std::span<const uint8_t> p) {
    // p[8] is read below, so at least nine bytes are needed.
    if (type != kUserDataRegistered || p.size() <= 8) return true;
    if (p[0] != kCountryUS || p[1] != 0x00 || p[2] != 0x31) return true;
    if (p[3] != 'D' || p[4] != 'T' || p[5] != 'G' || p[6] != '1' || (p[7] & kActiveFormatFlag) == 0) return true;
    // The format is the low four bits: 0xF8 gives 8. A return of 0 can mean that no message
    // matched or that the coded value is 0.
    afd = p[8] & 0x0F;
    return false;
  });
  return afd;
}

}  // namespace pomex::darodirar::analyser
