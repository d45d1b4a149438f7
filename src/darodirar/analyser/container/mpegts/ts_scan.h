// The scan of an MPEG transport stream (188-byte packets) or a BDAV stream (192-byte packets
// behind a 4-byte prefix): the first packet, the head, middle and tail windows of large files,
// and the packet loop that routes tables, PCRs, time stamps and PES data into one tsStream per
// PID. The consumers of ts_consumers.h read the payloads; ts_finalize.h builds the report from
// the scan state afterwards; ts_captions.h follows the captions of MPEG-2 video.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/dvb_subtitle.h"
#include "darodirar/analyser/codec/eia608_xds.h"
#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/codec/mpeg_video_captions.h"
#include "darodirar/analyser/codec/truehd_sync.h"
#include "darodirar/analyser/codec/video_stream_probes.h"
#include "darodirar/analyser/container/mpegts/ts_tables.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/pes/pts_tracker.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

inline constexpr int64_t kTSPacketSize = 188;
inline constexpr int64_t kBDAVPacketSize = 192;
inline constexpr int64_t kTSDefaultTailLength = 64ll << 20;
// The PCR counts 27 MHz in 33 bits of base times 300 plus a 9-bit extension.
inline constexpr uint64_t kPCRRange = (uint64_t{1} << 33) * 300;
// pesData holds at most this much of one PES.
inline constexpr size_t kTSVideoPESLimit = 524288;
inline constexpr size_t kTSSubtitlePESLimit = 131072;

struct pcrTracker {
  uint64_t min = 0;
  uint64_t max = 0;
  bool ok = false;
  void add(uint64_t v);
  double durationSeconds() const;
};

struct pcrSpan {
  uint64_t startPCR = 0;
  uint64_t endPCR = 0;
  int64_t startOffset = 0;
  int64_t endOffset = 0;
  bool overBound = false;
  bool ok = false;
};

// The PCRs of one PID on their way in: a PCR counts when it lies near the last one taken, or
// when the next PCR of the PID lies near it (a discontinuity, or the first PCR of a window). A
// lone PCR far from both neighbours is damage and is dropped.
struct pcrFilter {
  uint64_t last = 0;
  bool hasLast = false;
  uint64_t pending = 0;
  int64_t pendingOffset = 0;
  bool hasPending = false;
};

struct pcrValue {
  uint64_t value = 0;
  bool ok = false;
};
// The PCR of a 188-byte transport packet, from its sync byte.
pcrValue parsePCR27(std::span<const uint8_t> packet);

// DTVCC packets assembled from cc_data pairs.
struct dtvccState {
  int remaining = 0;  // 0: the next byte is a packet header
  std::vector<uint8_t> buf;
};

// One MPEG-2 user-data block waiting for display order.
struct mpeg2UserDataPacket {
  uint16_t temporalReference = 0;
  std::vector<uint8_t> data;
  uint64_t pts = 0;
  bool hasPTS = false;
  int64_t frame = 0;
};

// A record's kind and format as the packet loop tests them on every packet.
struct tsPayloadRoute {
  bool video = false;
  bool audio = false;
  bool text = false;
  bool mpeg2Video = false;
  bool avc = false;
  bool pesVideo = false;  // AVC, HEVC or VC-1: the probes read whole PES payloads
  bool dvbSubtitle = false;
};
tsPayloadRoute tsPayloadRouteOf(std::string_view kind, std::string_view format);

// One PID that carries an elementary stream. Its format, audio and video facts are the ones the
// sink's stream probes read and write: the probes work on the record itself.
struct tsStream : audioStreamFacts, videoStreamFacts {
  uint16_t pid = 0;
  uint16_t programNumber = 0;
  bool provisional = false;
  bool probed = true;
  uint8_t streamType = 0;
  std::string kind{};
  // Set from kind and format whenever the tables declare them.
  tsPayloadRoute route{};
  uint64_t frames = 0;
  uint64_t bytes = 0;
  ptsTracker pts{};
  uint64_t lastPTS = 0;
  bool hasLastPTS = false;
  bool seenPTS = false;
  int64_t pesPayloadRemaining = 0;
  bool pesPayloadKnown = false;
  std::string language{};
  int64_t maximumBitRate = 0;
  std::map<std::string, tsCaptionService> captionServices{};
  uint64_t audioFramesAtLastPTS = 0;
  bool hasAudioFramesAtLastPTS = false;
  std::vector<uint8_t> pesData{};
  bool audioStarted = false;
  bool videoStarted = false;
  // The video PES payloads handed whole to the sink's video stream probe.
  uint64_t pesHandedToSink = 0;
  // AVC: how many PES had each count of slices per picture, and the most frequent count so far
  // (recordH264SliceCount).
  std::map<int64_t, int64_t> h264SliceCounts{};
  int64_t h264SliceCount = 0;

  // MPEG-2 pictures counted over every window, and the caption state of the user data.
  int64_t videoFrameCount = 0;
  uint64_t mpeg2PresentationEndPTS = 0;
  std::vector<uint8_t> videoCCCarry{};
  uint16_t mpeg2CurTemporalReference = 0;
  std::vector<mpeg2UserDataPacket> mpeg2XDSReorder{};
  bool mpeg2LastISeen = false;
  bool ccFound = false;
  ccTrack ccOdd{};
  ccTrack ccEven{};
  dtvccState dtvcc{};
  std::optional<std::set<int>> dtvccServices{};
  eia608XDS xds[2]{};
  std::string xdsLawRating{};
  std::string xdsLastTitle{};

  // Audio facts beyond those of audioStreamFacts.
  bool hasAC3 = false;
  ac3Info ac3{};
  ac3Info ac3Stats{};
  bool eac3Extension = false;
  int64_t eac3ExtensionKbps = 0;
  uint16_t dtsSpeakerMask = 0;
  bool hasDTSSpeakerMask = false;
  bool dtsHD = false;
  bool dtsHDXLL = false;
  bool dtsHDXBR = false;
  bool dtsHDX = false;
  bool dtsHDIMAX = false;
  bool hasTrueHD = false;
  trueHDInfo trueHD{};
  bool hasTrueHDInfo = false;
  // MPEG audio: the first frame's header (once one was confirmed), and whether a later frame had
  // another bit rate.
  mp3HeaderInfo mpegAudioFirst{};
  bool hasMPEGAudioFirst = false;
  bool mpegAudioRateVaries = false;

  // DVB subtitles.
  dvbSubtitleState dvbSub{};
};

struct tsScanState {
  int64_t packetSize = kTSPacketSize;
  int64_t syncByteOffset = 0;
  bool isBDAV = false;
  int64_t syncOffset = 0;
  bool windowed = false;
  int64_t size = 0;
  std::map<uint16_t, tsStream> streams;
  std::vector<uint16_t> streamOrder;
  std::vector<uint16_t> pmtOrder;
  std::map<uint16_t, uint16_t> pmtPrograms;
  uint16_t firstProgramNumber = 0;
  uint16_t firstPMTPID = 0;
  uint16_t transportStreamID = 0;
  std::set<uint16_t> pcrPIDs;
  // The PCR_PID of every PMT; once one is known, PCRs of other PIDs are not timing.
  std::set<uint16_t> programPCRPIDs;
  std::map<uint16_t, pcrFilter> pcrFilters;
  int64_t droppedPCRs = 0;
  std::map<uint16_t, pcrSpan> pcrSpans;
  pcrTracker pcr;
  ptsTracker pcrPTS;
  ptsTracker videoPTS;
  ptsTracker anyPTS;
  std::map<uint16_t, ptsTracker> pendingPTS;
  std::set<uint16_t> videoPIDs;
  bool hasMPEG2Video = false;
  std::map<uint16_t, psiAssembly> psiAssemblies;  // of the PMT PIDs
  psiAssembly patAssembly;
  int64_t psiBytes = 0;
  int64_t syncedPackets = 0;
  std::map<uint16_t, int64_t> payloadBytes;
  bool firstPMTSeen = false;
  pmtInfo firstPMT;
  int64_t menuPointerField = 0;
  int64_t menuSectionLength = 0;
  std::string serviceName, serviceProvider, serviceType;
  int64_t tailLength = kTSDefaultTailLength;
  bool tailMeasured = false;
  bool tailRounded = false;
  bool dtvccSeen = false;
  int64_t firstPMTOffset = -1;
  bool headStopped = false;
  int64_t headStop = 0;
  int64_t headEnd = 0;
  double overallPTSDuration = 0;
  bool bdavHasTrueHD = false;
  bool bdavHasDTS = false;
  // Records whose payloads reach the probes, against the parse's memory budget; later records
  // are counted but not probed.
  int64_t probedRecords = 0;
  // Lost sync bytes: how often the packet grid was found again, the bytes passed over and the
  // offset where sync was first lost (-1: never).
  int64_t resyncs = 0;
  int64_t resyncSkippedBytes = 0;
  int64_t firstSyncLoss = -1;
  // Bytes the head scan read past where it stopped, from headStop on: a scan that goes on from
  // there takes them instead of reading them again.
  std::vector<uint8_t> headCarry;
  // The codec probes of every record: audio and MPEG-1/2 video bytes as they arrive, the other
  // video by whole PES payloads.
  frameSink sink;
};

struct tsSyncResult {
  int64_t offset = 0;
  bool found = false;
};
// The first offset where five packets in a row start with 0x47, within the first MiB.
tsSyncResult findTSSyncOffset(mediaFile& file, int64_t packetSize, int64_t syncByteOffset, int64_t size);

// A 188-byte tail length rounded to whole 348-packet units.
int64_t roundTSTailLength(int64_t length, bool dtvccSeen);

// Runs set-up, the window plan and the scans; false on a failed seek. The state is filled for
// the finalisation.
bool scanMPEGTS(mediaFile& file, int64_t size, int64_t packetSize, double parseSpeed, tsScanState& state);

// One packet-loop pass over [start, end); exposed for the window plan and tests.
bool scanTSPackets(mediaFile& file, tsScanState& state, int64_t start, int64_t end, bool headScan, bool laterScan);

// Finishes the PES on the record (hands it to the probes that read it).
void processTSPES(tsScanState& state, tsStream& s);
// Between windows: finishes complete PES and drops what a window's data left half-read.
void resetTSStreamsForWindow(tsScanState& state);
// After the last scan.
void flushTSStreams(tsScanState& state);

// The PIDs of order that have a record, each once; with sortByKind, by kind rank and then PID.
std::vector<uint16_t> normalizeTSStreamOrder(const std::vector<uint16_t>& order,
                                             const std::map<uint16_t, tsStream>& streams, bool sortByKind);

}  // namespace pomex::darodirar::analyser
