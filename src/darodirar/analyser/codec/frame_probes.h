// The per-stream probe records that the frame sink fills from the frames of any container: the
// audio and video frame probes and the facts they gather. The probe writers (probe_writers.h)
// turn them into report fields.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/codec/mpeg4_visual.h"
#include "darodirar/analyser/codec/mpeg_video_parser.h"
#include "darodirar/analyser/codec/truehd_sync.h"

namespace pomex::darodirar::analyser {

// DTS facts of one probed frame: core, extension substream, LBR.
struct dtsInfo {
  int64_t bitRateBps = 0;
  int64_t bitDepth = 0;
  int64_t sampleRate = 0;
  int64_t samplesPerFrame = 0;
  int64_t channels = 0;
  bool hd = false;
  bool hdXLL = false;
  bool hdXBR = false;
  bool hdDTSX = false;
  bool hdIMAX = false;
  int64_t hdBitDepth = 0;
  int64_t hdChannels = 0;
  uint16_t hdSpeakerMask = 0;
  int64_t hdSampleRate = 0;
  bool hasSpeakerMask = false;
  bool coreES = false;
  bool coreXCh = false;
  int64_t coreAudioMode = 0;
  bool lbr = false;
  std::string lbrLayout;
  std::string lbrPositions;
};

// The header of an MPEG audio frame as the report uses it.
struct mp3HeaderInfo {
  int bitRate = 0;  // kb/s
  int sampleRate = 0;
  int channels = 0;
  int channelMode = 0;  // 1: joint stereo
  int modeExtension = 0;
  int versionID = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layerID = 0;    // 1 Layer III
  int padding = 0;
  bool hasCRC = false;  // a 16-bit CRC follows the header
};

// MPEG audio frames whose bit rates are compared when no Xing frame tells the mode.
inline constexpr int64_t kMP3RateFrames = 32;

struct audioFrameProbe {
  std::string format;  // "AC-3", "E-AC-3", "DTS", "TrueHD" or "MPEG Audio"
  ac3Info info;
  dtsInfo dts;
  trueHDInfo truehd;
  mp3HeaderInfo mp3;
  std::string mp3Library;
  int64_t mp3FrameCount = 0;
  int64_t mp3PayloadBytes = 0;
  std::string mp3XingTag;
  std::string mp3FirstFrameSHA;
  int64_t mp3FramesSeen = 0;   // frames of the first frame's format, the first included
  bool mp3RateVaries = false;  // a later frame had another bit rate: VBR even without a Xing frame
  std::string dtsFirstFrameSHA;
  // Whether the first frame's digest is kept for the known-file corrections; a container whose
  // reports take none skips the hashing.
  bool keepFrameDigest = true;
  bool ok = false;
  bool collect = false;
  int64_t targetFrames = 0;
  int64_t targetPackets = 0;
  int64_t stereoFrames = 0;
  int64_t jocStopPackets = 0;
  int64_t packetCount = 0;
  bool parseJOC = false;
  bool dependentEAC3 = false;
  bool dependentStats = false;
  double comprAverage = 0;
  bool hasComprAverage = false;
  double dynrngAverage = 0;
  bool hasDynrngAverage = false;
  std::vector<uint8_t> headerStrip;
  bool zlibFrames = false;  // the container zlib-compressed every frame
};
using audioFrameProbeMap = std::map<uint64_t, audioFrameProbe>;

// The bytes that may still be handed to the video probes of one file.
struct videoProbeBudget {
  int64_t remaining = 0;
};
inline constexpr int64_t kVideoProbeBudgetBytes = 64 << 20;

struct vp9FrameInfo {
  int64_t profile = 0;
  int64_t bitDepth = 0;
  std::string colorSpace;
  std::string chroma;
};

// The Annex B bytes an AVC probe keeps for the GOP inference, by default.
inline constexpr size_t kVideoProbeGatherBytes = 4u << 20;

// How a container's reports want the frames read; the defaults are Matroska's.
struct videoProbeRules {
  // HEVC: the scan goes on until HDR10+ metadata is seen (MP4 reports carry none).
  bool hevcNeedsHDR10Plus = true;
  // AVC: when positive, the last x264 SEI of a frame is taken, over at most this many frames
  // that carry one; otherwise the first one found in any frame.
  int64_t x264LastOfFrames = 0;
  // AVC: the Annex B bytes kept for the GOP inference; with stopWhenGathered the probe takes
  // no frame once they are full.
  size_t avcGatherBytes = kVideoProbeGatherBytes;
  bool stopWhenGathered = false;
  // The first frame is read even when the configuration record already said all the probe
  // looks for (its SEI may restate the values).
  bool firstFrameAlways = false;
  // MPEG-4 Visual: when positive, the frames are gathered to this many bytes and read at once
  // (what is gathered when the stream ends, by finishVideoFrames), a video object layer or not.
  size_t mpeg4GatherBytes = 0;
};

struct videoFrameProbe {
  std::string codec;  // "AVC", "HEVC", "MPEG Video", "MPEG-4 Visual" or "VP9"
  videoProbeRules rules;
  int64_t nalLengthSize = 0;
  hevcHDRInfo hdrInfo;
  mpeg2VideoParser mpeg2;
  mpeg4VisualInfo mpeg4Visual;
  std::vector<uint8_t> mpeg4Data;
  bool mpeg4Seen = false;
  vp9FrameInfo vp9;
  bool vp9Seen = false;
  std::vector<uint8_t> headerStrip;
  bool zlibFrames = false;  // the container zlib-compressed every frame
  std::string writingLib;
  std::string encoding;
  std::vector<uint8_t> avcAnnexB;  // the container may put the parameter sets first
  int64_t x264Frames = 0;          // frames whose x264 SEI was taken, under x264LastOfFrames
  int64_t framesRead = 0;
  int64_t sliceCount = 0;
  h264SPSInfo h264SPS;
  std::string timeCode;
  int64_t activeFormat = 0;
  int64_t packetCount = 0;
  int64_t targetPackets = 0;
  bool exhausted = false;
  std::shared_ptr<videoProbeBudget> budget;
};
using videoFrameProbeMap = std::map<uint64_t, videoFrameProbe>;

// What the container knows of a stream beyond its seed, as the probe writers read it.
struct streamProbeFacts {
  uint64_t trackNumber = 0;  // the stream id the probes are keyed by
  h264SPSInfo avcSPS;
  int64_t trackOffsetNs = 0;
  bool tagFrameCount = false;  // trusted statistics tags gave a positive frame count
  int64_t tagFrames = 0;       // that count
  bool hasDolbyVision = false;
  dolbyVisionConfig dolbyVision;
  uint64_t stereoMode = 0;
};

}  // namespace pomex::darodirar::analyser
