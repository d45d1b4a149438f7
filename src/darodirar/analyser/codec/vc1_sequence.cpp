/*
 * Reads VC-1 sequence headers in two ways. parseVC1AnnexBMeta decodes the first header bit by bit
 * and accepts the Advanced profile only; readVC1SequenceHeads scans the whole buffer and takes
 * just profile, level and interlacing from each header. In the first, fields that are not reported
 * must still be read, because each read moves the reader on to the next field.
 */
#include "darodirar/analyser/codec/vc1_sequence.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "darodirar/analyser/codec/bit_reader.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint64_t kVC1AdvancedProfile = 3;

// Codes start at 1. Code 0, codes above 7 and the end-of-data value all give 0, for no known rate.
int64_t vc1FrameRateENR(uint64_t code) {
  static constexpr std::array<int64_t, 7> kRates = {24000, 25000, 30000, 50000, 60000, 48000, 72000};
  return code >= 1 && code <= kRates.size() ? kRates[code - 1] : 0;
}

// The divisor that goes with the rates above: 24000 over 1001 is about 23.976.
int64_t vc1FrameRateDR(uint64_t code) {
  if (code == 1) return 1000;
  if (code == 2) return 1001;
  return 0;
}

// Code 15 holds only a fallback of 1.0, which the caller replaces when explicit terms follow.
double vc1AspectRatio(uint64_t code) {
  static constexpr std::array<double, 16> kRatios = {
      1.0, 1.0, 12.0 / 11, 10.0 / 11, 16.0 / 11, 40.0 / 33, 24.0 / 11, 20.0 / 11,
      32.0 / 11, 80.0 / 33, 18.0 / 11, 15.0 / 11, 64.0 / 33, 160.0 / 99, 1.0, 1.0};
  return code < kRatios.size() ? kRatios[code] : 0;
}

}  // namespace

vc1SequenceResult parseVC1AnnexBMeta(std::span<const uint8_t> data) {
  // The length is given because the text begins with zero bytes, where a plain C string would end.
  constexpr std::string_view kSequenceStart("\x00\x00\x01\x0F", 4);
  const size_t at = std::string_view(reinterpret_cast<const char*>(data.data()), data.size()).find(kSequenceStart);
  // At least one byte must follow the start code.
  if (at == std::string_view::npos || at + kSequenceStart.size() >= data.size()) return {};
  bitReader br(data.subspan(at + kSequenceStart.size()));
  if (br.readBitsValue(2) != kVC1AdvancedProfile) return {};
  vc1SequenceResult out;
  vc1SequenceInfo& info = out.info;
  out.ok = true;
  info.profile = "Advanced";
  info.level = static_cast<int64_t>(br.readBitsValue(3));
  // Other codes leave chroma unset.
  if (br.readBitsValue(2) == 1) info.chroma = "4:2:0";
  br.readBitsValue(3);  // FRMRTQ_POSTPROC
  br.readBitsValue(5);  // BITRTQ_POSTPROC
  br.readBitsValue(1);  // POSTPROCFLAG
  // The end-of-data value gives 0 here: -1 * 2 + 2.
  info.width = br.readBitsValue(12) * 2 + 2;
  info.height = br.readBitsValue(12) * 2 + 2;
  br.readBitsValue(1);  // PULLDOWN
  info.scanType = br.readBitsValue(1) == 1 ? "Interlaced" : "Progressive";
  for (int i = 0; i < 4; ++i) br.readBitsValue(1);  // TFCNTRFLAG, FINTERPFLAG, RESERVED, PSF
  // Optional parts are tested against 1, so running out of data reads as "not present" and skips
  // them.
  if (br.readBitsValue(1) == 1) {
    br.readBitsValue(14);
    br.readBitsValue(14);
    if (br.readBitsValue(1) == 1) {
      constexpr uint64_t kAspectExplicit = 15;
      const uint64_t code = br.readBitsValue(4);
      info.pixelAspectRatio = vc1AspectRatio(code);
      if (code == kAspectExplicit) {
        const uint64_t h = br.readBitsValue(8);
        const uint64_t v = br.readBitsValue(8);
        // End of data is a huge non-zero number, so the tests against zero alone would let it
        // through. If either term fails, the ratio stays 1.0.
        if (h != kBitReaderEnd && v != kBitReaderEnd && h > 0 && v > 0) {
          info.pixelAspectRatio = static_cast<double>(h) / static_cast<double>(v);
        }
      }
    }
    if (br.readBitsValue(1) == 1) {
      // Chooses the form of the rate. End of data matches neither branch, leaving the rate unset.
      const uint64_t ind = br.readBitsValue(1);
      if (ind == 1) {
        // FRAMERATEEXP counts in 1/64 frames per second.
        constexpr double kFrameRateExpUnits = 64;
        const uint64_t exp = br.readBitsValue(16);
        // A stored 1599 gives 1600 / 64 = 25 frames per second. This form sets no numerator or
        // denominator.
        if (exp != kBitReaderEnd) info.frameRate = static_cast<double>(exp + 1) / kFrameRateExpUnits;
      } else if (ind == 0) {
        const int64_t num = vc1FrameRateENR(br.readBitsValue(8));
        const int64_t den = vc1FrameRateDR(br.readBitsValue(4));
        // Both codes must be known: 3 and 2 give 30000 / 1001, about 29.97.
        if (num != 0 && den != 0) {
          info.frameRateNum = num;
          info.frameRateDen = den;
          info.frameRate = static_cast<double>(num) / static_cast<double>(den);
        }
      }
    }
    if (br.readBitsValue(1) == 1) {
      for (int i = 0; i < 3; ++i) br.readBitsValue(8);  // COLOR_PRIM, TRANSFER_CHAR, MATRIX_COEF
    }
  }
  if (br.readBitsValue(1) == 1) {
    const uint64_t buckets = br.readBitsValue(5);
    br.readBitsValue(4);  // BIT_RATE_EXPONENT
    const uint64_t exponent = br.readBitsValue(4);
    // The end-of-data tests keep a cut header from causing a near endless loop or an oversized
    // shift.
    for (uint64_t i = 0; buckets != kBitReaderEnd && exponent != kBitReaderEnd && i < buckets; ++i) {
      br.readBitsValue(16);  // HRD_RATE
      const uint64_t buffer = br.readBitsValue(16);
      if (buffer == kBitReaderEnd) break;
      // A buffer code of 999 with exponent 3 gives 1000 << 4 = 16000. The largest bucket is kept.
      const uint64_t size = (buffer + 1) << (exponent + 1);
      if (size > info.bufferSize) info.bufferSize = size;
    }
  }
  return out;
}

// Keeps headers of any profile, in stream order, with repeats.
std::vector<vc1SequenceHead> readVC1SequenceHeads(std::span<const uint8_t> data) {
  constexpr uint32_t kSequenceStart = 0x0000010F;
  // PROFILE and LEVEL open the first byte; INTERLACE is the second bit of the sixth.
  constexpr size_t kInterlaceByte = 5;
  std::vector<vc1SequenceHead> out;
  auto take = [&](size_t begin, size_t end) {
    if (end <= begin) return;
    vc1SequenceHead h;
    // The top two bits are the profile and the next three the level: 0xDA gives 3 and 3.
    h.profile = data[begin] >> 6;
    h.level = (data[begin] >> 3) & 7;
    // With fewer than six bytes the interlace bit is out of reach, so hasScanType is not set.
    if (end - begin > kInterlaceByte) {
      h.hasScanType = true;
      h.interlaced = (data[begin + kInterlaceByte] & 0x40) != 0;
    }
    out.push_back(h);
  };
  // All ones, so no start code can match until four real bytes have been shifted in.
  uint32_t window = 0xFFFFFFFF;
  size_t begin = 0;
  bool open = false;
  for (size_t i = 0; i < data.size(); ++i) {
    window = window << 8 | data[i];
    if (window != kSequenceStart) continue;
    // A header is taken when the next start code completes, with its range capped at six bytes.
    if (open) take(begin, std::min(begin + kInterlaceByte + 1, i + 1));
    begin = i + 1;
    open = true;
  }
  // The last header has no start code after it and would be lost without this. A start code at the
  // very end adds nothing.
  if (open) take(begin, std::min(begin + kInterlaceByte + 1, data.size()));
  return out;
}

}  // namespace pomex::darodirar::analyser
