// The program-stream walker: packs, system headers, padding, program end codes and PES packets
// of MPEG-1 system streams and MPEG-2 program streams (DVD VOBs included). Each PES packet goes
// to a stream by its key (stream id high, private sub-stream id low) and its payload to the
// stream's consumers. One parser keeps its records over several read windows and files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/mpeg_video_captions.h"
#include "darodirar/analyser/codec/mpeg_video_header_bytes.h"
#include "darodirar/analyser/codec/mpeg_video_parser.h"
#include "darodirar/analyser/pes/pts_tracker.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser::mpegps {

inline constexpr uint8_t kNoSubStream = 0xFF;
inline constexpr size_t kPSReadChunk = 1 << 20;

uint16_t psStreamKey(uint8_t id, uint8_t subID);

struct psKindFormat {
  std::string kind;
  std::string format;
};
// The kind and format of a stream id and sub-stream id; both empty when unmapped.
psKindFormat mapPSStream(uint8_t id, uint8_t subID);

// Index of the first packet start code (00 00 01 then 0xB9-0xEF) at or after from; -1 when none.
int64_t findPESStart(std::span<const uint8_t> bytes, int64_t from);

struct psStream : mpeg2HeaderByteState, mpeg2CaptionState {
  uint8_t id = 0;
  uint8_t subID = kNoSubStream;
  std::string kind;
  std::string format;
  uint64_t bytes = 0;
  ptsTracker pts;
  std::string audioProfile;
  int64_t audioObject = 0;
  int64_t audioMPEGVersion = 0;
  double audioRate = 0;
  uint64_t audioChannels = 0;
  bool hasAudioInfo = false;
  uint8_t mpegAudioVersion = 0;
  uint8_t mpegAudioLayer = 0;
  int64_t mpegAudioBitrateKbps = 0;
  int64_t mpegAudioBitrateMin = 0;
  int64_t mpegAudioBitrateMax = 0;
  uint8_t mpegAudioChannelMode = 0;
  uint64_t audioFrames = 0;
  int64_t pcmBitDepth = 0;
  // The bytes the stream's audio probe still carried when the last read ended.
  std::vector<uint8_t> audioBuffer;
  int64_t sampleSection = 0;
  uint64_t clockPTS = 0;
  bool clockHasPTS = false;
  // The first time stamp of a later window went back: the stream restarted in the part that was
  // not read, so no window can say how long that part runs.
  bool ptsRestartUnread = false;
  // The parser's clock restarts this stream's time stamps have followed.
  int64_t clockRestartsFollowed = 0;
  // Frames counted after the last time stamp of each segment a restart closed.
  uint64_t closedSegmentAudioFrames = 0;
  uint64_t closedSegmentVideoFrames = 0;
  uint64_t clockAudioStart = 0;
  int64_t clockVideoStart = 0;
  bool programEndSeen = false;
  bool terminalTracked = false;
  std::vector<uint8_t> terminalBytes;  // at most 16
  ac3Info ac3;
  bool hasAC3 = false;
  // AVC carried under an MPEG video stream id: the fields and facts of the first usable SPS and
  // the slices per picture, as the stream's video probe found them (takePSVideoProbe).
  std::vector<Field> videoFields;
  avcConfigInfo videoAVC;
  h264SPSInfo videoSPS;
  bool hasVideoFields = false;
  uint64_t videoWidth = 0;
  uint64_t videoHeight = 0;
  double videoFrameRate = 0;
  int64_t videoSliceCount = 0;
  bool videoSliceProbed = false;
  bool videoIsH264 = false;
  bool videoIsMPEG2 = false;
  // The frame sink's video probe of the stream once opened, kept so that a payload needs no
  // look-up by key (the sink's probes stay put while its parser lives).
  videoStreamProbe* videoProbe = nullptr;
  std::string videoBitRateMode;
  double derivedDuration = 0;
  int64_t firstPacketOrder = -1;
  int64_t packetCount = 0;
};

// A sequential source: fills the buffer's front and says how much; an error ends the input
// (bytes returned with it are still used).
using psByteSource = std::function<Result<size_t>(std::span<uint8_t>)>;

// Reads the LPCM private header (bytes from the sub-stream id) once it gives rate and depth.
void consumeDVDLPCMHeader(psStream* s, std::span<const uint8_t> bytes);

// The rules of the frame sink's stream probes for program-stream audio: frames confirmed by the
// one that follows; past factFrames AC-3 frames are only counted.
audioStreamRules psAudioStreamRules(uint64_t factFrames = UINT64_MAX);
// The facts of the stream's audio probe into its record, the AC-3 description and the carried
// bytes only when withCarried (they are costly to copy on every payload).
void takePSAudioProbe(psStream& s, const audioStreamProbe& p, bool withCarried);
// The rules of the frame sink's video stream probes for program-stream video: the stream is read
// whole, intra pictures are counted throughout, and AVC under an MPEG video id is looked for in
// the latest 2 MiB (pictures of at least 64 pixels a side).
videoStreamRules psVideoStreamRules();
// What the stream's video probe proved (MPEG-1/2 video or AVC) into its record, with the AVC
// fields and slice count.
void takePSVideoProbe(psStream& s, const videoStreamProbe& p);

// The AAC duration in seconds: the PTS span plus three frames, in whole milliseconds.
double aacDurationPS(const psStream& s);

struct psStreamParser {
  std::map<uint16_t, psStream> streams;
  std::vector<uint16_t> streamOrder;
  // AC-3 and MPEG audio go to its audio stream probes, MPEG video (and what turns out AVC) to
  // its video stream probes, keyed by stream key. A video probe's MPEG-1/2 parser keeps the
  // sequence facts across read windows: beginSection clears only what it carried.
  frameSink sink;
  ptsTracker videoPTS;
  ptsTracker anyPTS;
  int64_t packetOrder = 0;
  bool quickAC3 = false;
  uint64_t quickAC3Max = 128;
  int64_t section = 0;
  int64_t sectionSkippedBytes = 0;
  double sectionMaxBitRate = 0;
  bool afterProgramEnd = false;
  // The system clock of the last pack, in 90 kHz ticks, and whether this section has one yet.
  uint64_t lastSCR = 0;
  bool scrSeen = false;
  bool sectionSCRSeen = false;
  // Some pack's clock was ahead of the one before: a clock left at one value says nothing.
  bool scrAdvanced = false;
  // Packs whose clock went back: the program started again, though its time stamps may go back
  // too little for their trackers to tell.
  int64_t clockRestarts = 0;
  int64_t videoRestartsFollowed = 0;
  int64_t anyRestartsFollowed = 0;
  // The clock of a later window's first pack went back, or on too little for the skipped bytes.
  bool scrRestartUnread = false;

  explicit psStreamParser(bool quick = false) : quickAC3(quick) {}

  // Walks the source to its end; true when a payload byte reached a stream, a private stream 2
  // packet of non-zero length was counted, or a program end code was met.
  bool parseReader(const psByteSource& source);
  // Before a window that does not continue the previous one, skippedBytes after it. With a
  // maximum rate (bits per second), a stream whose next time stamp comes too soon to carry the
  // skipped bytes at that rate restarted its clock in them.
  void beginSection(int64_t skippedBytes = 0, double maxBitRate = 0);
  // Some stream, or the packs' clock, restarted between two windows.
  bool restartUnread() const;
  // A pack's system clock (90 kHz base).
  void recordSCR(uint64_t scr);
  void recordPTS(psStream& s, uint64_t pts);
  void consumePayload(psStream* s, uint16_t key, uint8_t flags, uint64_t pts, bool hasPTS,
                      std::span<const uint8_t> payload);
  void appendTerminalBytes(std::span<const uint8_t> bytes);
  // The payload to the stream's audio probe, opened on first use.
  void consumeAudio(psStream& s, uint16_t key, std::span<const uint8_t> payload);
  // After a read: the probes' descriptions and carried bytes into the records.
  void takeAudioProbes();
  void takeVideoProbes();
  // The stream's video probe, opened on first use.
  videoStreamProbe& videoProbeFor(uint16_t key);
  // The MPEG-1/2 parser of the stream's video probe; nullptr before the probe read any bytes.
  mpeg2VideoParser* videoParser(uint16_t key);

  // The stream of the key, made (and ordered) on first use.
  psStream& streamFor(uint16_t key, uint8_t id, uint8_t subID, const psKindFormat& map);
};

// A source over a byte span, for tests and buffered windows.
psByteSource psSpanSource(std::span<const uint8_t> bytes);

}  // namespace pomex::darodirar::analyser::mpegps
