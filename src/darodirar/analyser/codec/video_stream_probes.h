// The video stream probes: video whose bytes a container hands on as it reads them (transport
// and program streams) rather than as the frames of a track. The frame sink keeps one probe per
// stream id (frameSink::openVideoStream); the container hands it bytes in file order by one of
// these ways in, chosen by the codec:
//  - probeVideoStream: bytes cut anywhere (MPEG-1/2 video); the codec finds its start codes
//    across calls and gathers the sequence, GOP and picture facts.
//  - probeWholeVideoStream: bytes cut anywhere of a stream read whole under an MPEG video id
//    (program streams): MPEG-1/2 video, or AVC carried there (the rules say).
//  - probeVideoUnit: one unit the container delimited, read whole (the payload of one PES of
//    AVC, HEVC or VC-1: an access unit or a run of them, up to the container's cap).
//    probeVideoUnitStart reads the first bytes of a unit as soon as they arrive (AVC: the
//    parameter sets at its start give the fields before the unit is whole).
// A read window ends with finishVideoStreamWindow (the facts of what the window held are
// taken) and dropVideoStreamCarry (bytes carried towards a unit are dropped before the next
// window). The facts land in a videoStreamFacts: the probe's own, or one the container keeps in
// its stream record (which then is the only copy, as with the audio stream probes).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/codec/mpeg_video_parser.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// What a container reports of a video stream read by a stream probe (named as the transport
// stream's records name them).
struct videoStreamFacts {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t storedHeight = 0;
  double videoFrameRate = 0;
  // MPEG-1/2 video: the facts of the first window that saw a sequence header.
  mpeg2VideoInfo mpeg2Info{};
  bool hasMPEG2Info = false;
  // AVC.
  h264SPSInfo h264SPS{};
  bool hasH264SPS = false;
  int64_t h264GOPM = 0;
  int64_t h264GOPN = 0;
  std::string h264TimeCode{};
  // HEVC.
  h264SPSInfo hevcSPS{};
  bool hasHEVCSPS = false;
  hevcHDRInfo hevcHDR{};
  // AVC and HEVC: the format fields of the first parameter sets that gave them.
  std::vector<Field> videoFields{};
  bool hasVideoFields = false;
  // VC-1: the first sequence header.
  bool vc1Parsed = false;
  std::string vc1Profile{};
  int64_t vc1Level = 0;
  std::string vc1ChromaSubsampling{};
  double vc1PixelAspectRatio = 0;
  std::string vc1ScanType{};
  int64_t vc1BufferSize = 0;
  int64_t vc1FrameRateNum = 0;
  int64_t vc1FrameRateDen = 0;
  // The encoder's SEI or user data (x264, x265).
  std::string writingLibrary{};
  std::string encoding{};
};

// How a container wants its video streams read; the defaults are the transport stream's.
struct videoStreamRules {
  // MPEG-1/2 video: intra-only counting stops this many pictures after the first I picture.
  int mpeg2IntraFreezeAfterI = 8;
  // MPEG-1/2 video read whole (program streams): the parser and its sequence facts outlive a
  // read window; only what it carried and the GOP run in progress go.
  bool mpeg2WholeStream = false;
  // AVC may travel under an MPEG video stream id: until a sequence header proves MPEG-1/2 video,
  // the latest avcBufferBytes of the stream are read for AVC, and a parameter set whose picture
  // is under avcMinPictureSide on a side does not prove it.
  bool avcUnderMPEGVideo = false;
  size_t avcBufferBytes = 2 << 20;
  uint64_t avcMinPictureSide = 64;
};

// A stream read whole under an MPEG video id (program streams): whether a sequence header proved
// MPEG-1/2 video or a parameter set proved AVC (whose fields, picture and rate then are in the
// facts), the AVC decoder configuration and slices per picture, and what AVC is read from.
struct wholeVideoStream {
  bool provedMPEG2 = false;
  bool provedAVC = false;
  avcConfigInfo avcConfig{};
  int64_t h264SliceCount = 0;
  bool h264SlicesProbed = false;
  // The bytes AVC is read from (the latest avcBufferBytes count; the buffer holds up to twice
  // that between trims and is released once both slice counts are taken), the parse work it may
  // still spend (a share of the bytes it was given), the parses spent beyond that on payloads
  // that bring a parameter set, and whether the first slice count was taken. A stream that never
  // proves AVC, or has one slice a picture, must not cost a parse of the whole buffer on every
  // payload.
  std::vector<uint8_t> avcBuffer;
  int64_t avcParseCredit = 0;
  int avcParameterSetAttempts = 0;
  bool avcSliceCounted = false;
};

// The codecs a video stream probe reads.
enum class videoStreamCodec : uint8_t { none, mpegVideo, avc, hevc, vc1 };
videoStreamCodec videoStreamCodecOf(std::string_view codec);

struct videoStreamProbe {
  videoStreamFacts facts;
  videoStreamRules rules;
  videoStreamCodec codec = videoStreamCodec::none;
  // MPEG-1/2 video: the parser of the current window, made at its first bytes.
  std::unique_ptr<mpeg2VideoParser> mpeg2;
  // AVC: the bytes searched for a picture-timing time code (the last unit may still grow), and
  // the picture types gathered for the GOP inference.
  std::vector<uint8_t> seiPending;
  bool gopUsedSPS = false;
  std::string gopPics;
  std::vector<uint8_t> gopPending;
  bool gopSeenAUD = false;
  bool gopNeedSlice = false;
  // A stream read whole (probeWholeVideoStream): made at its first bytes, so that the probes of
  // other streams carry none of it.
  std::unique_ptr<wholeVideoStream> whole;
};

// Whether a video stream probe reads this codec id ("MPEG Video", "AVC", "HEVC", "VC-1").
bool isStreamProbedVideoCodec(std::string_view codec);

// Bytes of a stream cut anywhere, in file order (MPEG-1/2 video).
void probeVideoStream(videoStreamProbe& probe, videoStreamFacts& facts, std::span<const uint8_t> data);
// The first bytes of a unit, as they arrive.
void probeVideoUnitStart(videoStreamProbe& probe, videoStreamFacts& facts, std::span<const uint8_t> data);
// One whole unit.
void probeVideoUnit(videoStreamProbe& probe, videoStreamFacts& facts, std::span<const uint8_t> data);
// An AVC unit read for its parameter sets alone (a pass over the file for a stream whose windows
// gave no fields): an SPS and PPS under the accepted profiles and levels give the format fields,
// the SPS, the picture size, the stored height and the frame rate. True when they did.
bool probeVideoUnitParameterSets(videoStreamFacts& facts, std::span<const uint8_t> data);
// Bytes of a stream read whole and cut anywhere, in file order, under an MPEG video id (program
// streams): MPEG-1/2 video, or AVC where the rules let it travel there.
void probeWholeVideoStream(videoStreamProbe& probe, videoStreamFacts& facts, std::span<const uint8_t> data);
// A read window ends: MPEG-1/2 video takes the window's facts (the first window's; later ones
// only fill a dominant GOP still unknown). last: the stream's final window.
void finishVideoStreamWindow(videoStreamProbe& probe, videoStreamFacts& facts, bool last);
// Before a new read window: the bytes carried towards a unit and the MPEG-1/2 parser's state go
// (read whole: only what the parser carried and its GOP run in progress).
void dropVideoStreamCarry(videoStreamProbe& probe);

// The AVC parameter-set probe: an SPS (and PPS) under the accepted profiles and levels, with
// its format fields; no slice is needed.
h264AnnexBDetails parseH264AnnexBMeta(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
