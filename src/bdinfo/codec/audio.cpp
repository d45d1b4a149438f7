#include <algorithm>
#include <bit>
#include <cmath>

#include "bdinfo/codec/codec.h"
#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/dts_core.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/lpcm_header.h"
#include "darodirar/analyser/codec/truehd_sync.h"

namespace pomex::bdinfo {

namespace da = darodirar::analyser;

namespace {

// The channels a dependent substream's channel map adds to its core's count: the pairs count
// twice, single channels and the top back pair not at all, as the disc report counts them.
constexpr uint16_t kChanmapPairs = 0x0400 | 0x0200 | 0x0040 | 0x0020 | 0x0010;

// The rates the disc report gives the core's rate codes (the open, variable and lossless codes
// past them name none).
constexpr int64_t kDTSBitRates[da::kDTSRateOpen] = {
    32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,  256000,  320000,
    384000,  448000,  512000,  576000,  640000,  768000,  896000,  1024000, 1152000, 1280000,
    1344000, 1408000, 1411200, 1472000, 1509000, 1920000, 2048000, 3072000, 3840000};
constexpr int kDTSBitDepths[7] = {16, 16, 20, 20, 0, 24, 24};

// The disc report takes no frame of a bsid past E-AC-3's.
constexpr int kEAC3MaxBsid = 16;

int ac3FrameSize(std::span<const uint8_t> d) {
  if (d.size() < 6 || (d[5] >> 3) > kEAC3MaxBsid) return 0;
  return static_cast<int>(da::ac3HeaderFrameLength(d));
}

// One AC-3 or E-AC-3 frame at the start of d; the frame length, or 0 when it was not parsed.
int scanAC3Frame(AudioStream& s, std::span<const uint8_t> d) {
  if (d.size() < 7) return 0;
  const int len = ac3FrameSize(d);
  if (len < 6 || static_cast<size_t>(len) > d.size()) return 0;
  const int entryCount = s.ChannelCount;
  const auto frame = d.first(static_cast<size_t>(len));
  const int bsid = d[5] >> 3;
  int acmod = 0, lfeon = 0, blocks = 0, dialnorm = 0;  // blocks: audio blocks of an E-AC-3 frame
  bool eac3 = false;
  int64_t coreKbps = 0;
  int sampleRate = 0;  // 0 when the frame names no rate
  if (bsid <= 10) {
    // The whole frame is in hand, so its header always reads.
    const auto core = da::parseAC3Frame(frame);
    if (!core.ok) return 0;
    const da::ac3Info& info = core.info;
    acmod = info.acmod;
    lfeon = info.lfeon;
    dialnorm = info.dialnormCode;
    coreKbps = info.bitRateKbps;
    sampleRate = static_cast<int>(info.sampleRate);
    if (info.hasDsurmod && info.dsurmod == 2) s.AudioMode = 3;
    if (info.hasDsurexmod && info.dsurexmod == 2) s.AudioMode = 4;
  } else {
    eac3 = true;
    const auto parsed = da::parseEAC3FrameWithOptions(frame, true);
    if (!parsed.ok) return 0;
    const da::ac3Info& info = parsed.info;
    sampleRate = static_cast<int>(info.sampleRate);
    blocks = info.spf / 256;
    acmod = info.acmod;
    lfeon = info.lfeon;
    dialnorm = info.dialnormCode;
    if (info.eac3FrameType == 1) {
      auto core = std::static_pointer_cast<AudioStream>(s.Clone());
      core->CoreStream.reset();
      core->StreamType = 0x81;
      s.CoreStream = core;
      if (info.eac3ChannelMapPresent) {
        const uint16_t chanmap = info.eac3ChannelMap;
        s.ChannelCount = core->ChannelCount + 2 * std::popcount(uint16_t(chanmap & kChanmapPairs));
        const std::string extra = da::eac3ChannelMapLayout(chanmap).layout;
        if (!extra.empty()) s.ChannelLayoutText = da::mergeAudioChannelLayouts({core->ChannelLayoutText, extra}).layout;
        lfeon = core->LFE;
      }
    }
    if (info.hasJOC) s.HasExtensions = true;
  }
  const da::ac3LayoutResult coding = da::ac3ChannelLayout(acmod, false);
  if (s.ChannelCount == 0) s.ChannelCount = coding.channels;
  if (s.AudioMode == 0) {
    if (acmod == 0) s.AudioMode = 1;
    if (acmod == 2) s.AudioMode = 2;
  }
  if (sampleRate > 0) s.SampleRate = sampleRate;
  if (!eac3) {
    s.BitRate = 1000 * coreKbps;
  } else if (blocks > 1) {
    s.BitRate = static_cast<int64_t>(double(len) * 8.0 * s.SampleRate / (256.0 * blocks));
    if (s.CoreStream) s.BitRate += s.CoreStream->BitRate;
  }
  s.LFE = lfeon;
  if (s.ChannelLayoutText.empty()) {
    s.ChannelLayoutText = da::mergeAudioChannelLayouts(lfeon ? std::vector<std::string>{coding.layout, "LFE"}
                                                             : std::vector{coding.layout})
                              .layout;
  }
  if (s.StreamType == 0x81 || (s.StreamType == 0x84 && bsid == 6)) {
    s.DialNorm = eac3 ? 0 : -dialnorm;
  } else if (s.StreamType == 0x84 && entryCount > 0) {
    s.DialNorm = eac3 ? -dialnorm : 0;
  }
  s.IsVBR = false;
  s.IsInitialized = !(s.StreamType == 0x84 && bsid == 6 && entryCount <= 0);
  return len;
}

}  // namespace

void ScanAC3(AudioStream& s, std::span<const uint8_t> data) {
  if (s.IsInitialized) return;
  size_t p = da::ac3NextSync(data, 0);
  while (data.size() - p >= 7) {  // p is data.size() when no sync is left
    const int len = scanAC3Frame(s, data.subspan(p));
    if (len > 0 && s.IsInitialized) return;
    const size_t next = p + (len > 0 ? static_cast<size_t>(len) : 2);
    if (next >= data.size()) return;
    p = da::ac3NextSync(data, next);
  }
}

void ScanDTS(AudioStream& s, std::span<const uint8_t> data, int64_t bitRate) {
  if (s.IsInitialized) return;
  const size_t at = da::dtsNextSync(data, 0, da::kDTSCoreSyncBytes);
  if (at == data.size()) return;
  const da::dtsCoreHeader h = da::readDTSCoreHeader(data.subspan(at + 4));
  // A header the buffer cuts short waits for the next buffer, the record untouched.
  if (!h.channelsComplete) return;
  // The disc report takes frames of 96 bytes and more, and no reserved PCM resolution.
  constexpr uint32_t kMinFSIZE = 95, kReservedPCMR = 7;
  if (h.fsize < kMinFSIZE || h.pcmr == kReservedPCMR) return;
  s.SampleRate = static_cast<int>(da::kDTSCoreRates[h.sfreq]);
  s.ChannelCount = int(h.pchs + 1 + h.extAudio);
  if (h.lff != 0) s.LFE = 1;
  s.BitDepth = kDTSBitDepths[h.pcmr];
  s.DialNorm = -int(h.dialnorm);
  if (h.pcmr & 1) s.AudioMode = 4;
  if (h.rateCode == da::kDTSRateOpen) {
    if (bitRate > 0) {
      s.BitRate = bitRate;
      s.IsVBR = false;
      s.IsInitialized = true;
    } else {
      s.BitRate = 0;
    }
  } else if (h.rateCode == da::kDTSRateVariable || h.rateCode == da::kDTSRateLossless) {
    s.IsVBR = true;
    s.IsInitialized = true;
  } else {
    s.BitRate = kDTSBitRates[h.rateCode];
    s.IsVBR = false;
    s.IsInitialized = true;
  }
}

void ScanDTSHD(AudioStream& s, std::span<const uint8_t> data, int64_t bitRate) {
  if (s.IsInitialized && (s.StreamType == 0xA2 || (s.CoreStream && s.CoreStream->IsInitialized))) return;
  const size_t at = da::dtsNextSync(data, 0, da::kDTSExSSSync);
  if (!s.CoreStream) {
    s.CoreStream = std::make_shared<AudioStream>();
    s.CoreStream->StreamType = 0x82;
  }
  if (!s.CoreStream->IsInitialized) ScanDTS(*s.CoreStream, data, bitRate);
  if (at == data.size()) return;
  const auto exss = data.subspan(at);
  // The disc report reads the header unchecked and takes nothing of one cut short.
  const da::dtsHDExSSHeader h = da::readDTSHDExSSHeader(exss, {.verify = false, .assetMaskPerEvenIndex = true});
  if (!h.complete) return;
  if (h.staticFields) {
    const uint16_t mask = h.speakerMask;
    s.SampleRate = h.sampleRate;
    s.BitDepth = h.bitDepth;
    s.LFE = ((mask & 0x0008) ? 1 : 0) + ((mask & 0x1000) ? 1 : 0);
    s.ChannelCount = h.channels - s.LFE;
    const std::string layout = da::dtsHDSpeakerActivityMaskChannelLayout(mask);
    if (!layout.empty()) s.ChannelLayoutText = layout;
  }
  da::dtsHDMarkers markers;
  da::scanDTSHDMarkers(markers, exss, {.markerAfterAnyExtension = true});
  s.HasExtensions = markers.dtsX;
  if (s.CoreStream->AudioMode == 4 && s.ChannelCount == 5) s.AudioMode = 4;
  if (s.StreamType == 0x86) {
    s.IsVBR = true;
    s.IsInitialized = true;
  } else if (bitRate > 0) {
    s.IsVBR = false;
    s.BitRate = bitRate + s.CoreStream->BitRate;
    s.IsInitialized = s.BitRate > 0;
  }
  if (s.SampleRate == 0) s.SampleRate = s.CoreStream->SampleRate;
  if (s.ChannelCount == 0) s.ChannelCount = s.CoreStream->ChannelCount;
  if (s.LFE == 0) s.LFE = s.CoreStream->LFE;
  if (s.BitDepth == 0) s.BitDepth = s.CoreStream->BitDepth;
}

void ScanTrueHD(AudioStream& s, std::span<const uint8_t> data) {
  if (s.IsInitialized && (!s.CoreStream || s.CoreStream->IsInitialized)) return;
  if (const auto major = da::parseTrueHDFrame(data); major.ok) {
    const da::trueHDInfo& info = major.info;
    if (info.sampleRate > 0) s.SampleRate = info.sampleRate;
    // The disc report counts both low-frequency channels apart from the others.
    constexpr uint16_t kLFEBits = 1u << 2 | 1u << 12;
    s.LFE = std::popcount(uint16_t(info.channelMap & kLFEBits));
    s.ChannelCount = da::trueHDChannels(info.channelMap) - s.LFE;
    if (s.SampleRate > 0 && s.LFE + s.ChannelCount > 0) {
      const double v = double((uint64_t{info.peakDataRate} * uint64_t(s.SampleRate)) >> 4) /
                       double(s.LFE + s.ChannelCount) / s.SampleRate;
      s.BitDepth = v > 14.0 ? 24 : 16;
    }
    // Any extra channel meaning marks extensions.
    if (info.extraChannelMeaning) s.HasExtensions = true;
    s.IsVBR = true;
  }
  if (const size_t ac3 = da::ac3NextSync(data, 0); ac3 < data.size()) {
    if (!s.CoreStream) {
      s.CoreStream = std::make_shared<AudioStream>();
      s.CoreStream->StreamType = 0x81;
    }
    if (!s.CoreStream->IsInitialized) ScanAC3(*s.CoreStream, data.subspan(ac3));
  }
  if (s.CoreStream && s.CoreStream->IsInitialized) s.IsInitialized = true;
}

void ScanLPCM(AudioStream& s, std::span<const uint8_t> data) {
  if (s.IsInitialized) return;
  if (data.size() >= 4) {
    const da::pcmM2TSHeader h = da::parsePCMM2TSHeader(data);
    // The disc report counts the low-frequency channel apart only in the 5.1 and 7.1 codes.
    constexpr uint8_t kAssign51 = 9, kAssign71 = 11;
    s.LFE = h.channelAssignment == kAssign51 || h.channelAssignment == kAssign71 ? 1 : 0;
    s.ChannelCount = h.channels - s.LFE;
    s.SampleRate = static_cast<int>(h.sampleRate);
    s.BitDepth = h.bitDepth;
    if (h.ok) s.BitRate = int64_t{s.SampleRate} * s.BitDepth * (s.ChannelCount + s.LFE);
  }
  s.IsVBR = false;
  s.IsInitialized = true;
}

}  // namespace pomex::bdinfo
