// The DTS core frame header (ETSI TS 102 114): its fields through the primary audio coding
// header's channel count, as the codes stand, for the readers that each map them their way.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pomex::darodirar::analyser {

inline constexpr uint32_t kDTSCoreSync = 0x7FFE8001;
inline constexpr std::array<uint8_t, 4> kDTSCoreSyncBytes = {0x7F, 0xFE, 0x80, 0x01};

// The sampling rates a DTS core header's SFREQ code names; 0 for the codes it leaves unused.
inline constexpr std::array<int64_t, 16> kDTSCoreRates = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                                          44100, 0,    0,     12000, 24000, 48000, 96000, 192000};

struct dtsCoreHeader {
  uint32_t cpf = 0;
  uint32_t nblks = 0;
  uint32_t fsize = 0;
  uint32_t amode = 0;
  uint32_t sfreq = 0;
  uint32_t rateCode = 0;
  uint32_t extAudioID = 0;
  uint32_t extAudio = 0;
  uint32_t lff = 0;
  uint32_t pcmr = 0;
  uint32_t dialnorm = 0;
  uint32_t pchs = 0;      // primary channels less one
  bool complete = false;          // every field through PCMR lay in the data
  bool channelsComplete = false;  // and the rest, through PCHS
};
// The header from the bytes after the sync word; fields past the end of data read as 0.
dtsCoreHeader readDTSCoreHeader(std::span<const uint8_t> afterSync);

// The rate codes past the table name no rate: open, variable and lossless.
inline constexpr uint32_t kDTSRateOpen = 29;
inline constexpr uint32_t kDTSRateVariable = 30;
inline constexpr uint32_t kDTSRateLossless = 31;

}  // namespace pomex::darodirar::analyser
