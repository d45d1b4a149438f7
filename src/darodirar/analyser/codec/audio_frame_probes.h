// The audio frame probes: the DTS core and LBR headers, the probe that reads one frame of an AC-3, E-AC-3,
// DTS, TrueHD or MPEG audio stream into its record, and the stream probes of byte streams cut anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/aac_latm.h"
#include "darodirar/analyser/codec/dts_core.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/codec/mp3_frame.h"

namespace pomex::darodirar::analyser {

struct dtsFrameResult {
  dtsInfo info;
  bool ok = false;
};
dtsFrameResult parseDTSCoreFrame(std::span<const uint8_t> data);
dtsFrameResult parseDTSLBRHeader(std::span<const uint8_t> data);

struct dtsLBRLayout {
  int64_t channels = 0;
  std::string layout;
  std::string positions;
};
dtsLBRLayout dtsLBRChannels(int speaker_bits, bool lfe);

// Reads one frame (or laced block: frame_size is then one frame's size) into the probe, until
// the probe has what it needs.
void probeAudioFrame(audioFrameProbe& probe, std::span<const uint8_t> data, int64_t frame_size, bool laced);

// Streams whose bytes arrive cut anywhere (transport-stream packets): the stream probe finds
// the frames itself and carries a frame's first bytes into the next call.

// What the container reports of such a stream, whichever codec read it (named as the stream
// records of the containers name them).
struct audioStreamFacts {
  std::string format{};  // the codec id; an AC-3 stream whose frames carry an extension turns "E-AC-3"
  uint64_t audioFrames = 0;
  double audioRate = 0;
  uint64_t audioChannels = 0;
  int64_t audioSpf = 0;
  int64_t audioBitDepth = 0;
  int64_t audioBitRateKbps = 0;
  std::string audioBitRateMode{};
  bool hasAudioInfo = false;  // the first frame's rate, channels and bit rate are taken
  // AAC: the profile text, audio object type and MPEG version (ADTS only) of the first frame;
  // in program streams also MPEG audio that turned out AAC in ADTS frames.
  std::string audioProfile{};
  int64_t audioObject = 0;
  int64_t audioMPEGVersion = 0;
  // Blu-ray LPCM: the header's channel assignment code.
  uint8_t pcmChanAssign = 0;
};

// How a container wants its byte streams read; the defaults are the transport stream's.
struct audioStreamRules {
  // Program streams: a frame counts when the next one's sync word (AC-3 family) or a header of
  // the same stream (MPEG audio) follows it, or too few bytes follow to tell; no CRC is checked
  // and every AC-3 frame counted merges its facts into the description. MPEG audio with no
  // layer found yet is read as ADTS from the same bytes.
  bool confirmByNextFrame = false;
  // With confirmByNextFrame: once this many AC-3 frames are counted, the later ones are only
  // counted from their headers.
  uint64_t ac3FactFrames = UINT64_MAX;
};

// The AC-3 family read as a byte stream: frames are taken only when their CRC holds, and a
// TrueHD major sync among them is noted.
struct ac3StreamState {
  ac3Info info;   // the stream description, from the first frames
  ac3Info stats;  // every frame's values, for the averages
  bool found = false;
  bool extension = false;  // E-AC-3 frames follow the AC-3 core
  int64_t extensionKbps = 0;
  bool trueHD = false;
  trueHDInfo trueHDFrame;
  bool hasTrueHDInfo = false;
};

// DTS read as a byte stream: the first core frame gives the facts; the extension substreams
// after it tell DTS-HD and its kinds, channels and bit depth.
struct dtsStreamState : dtsHDMarkers {
  bool hd = false;
  uint16_t speakerMask = 0;
  bool hasSpeakerMask = false;
};

// MPEG audio read as a byte stream: the first confirmed header (a sync counts only when the
// next header of the same stream follows it) gives the facts; later headers of that stream
// only tell whether the bit rate varies.
struct mpegAudioStreamState {
  mp3HeaderInfo first;
  bool hasFirst = false;
  bool rateVaries = false;
  // Read under confirmByNextFrame: the first frame's version, layer and channel mode, the
  // smallest and largest bit rate (kb/s), and that rate while the two agree.
  uint8_t version = 0;
  uint8_t layer = 0;
  uint8_t channelMode = 0;
  int64_t bitRateMin = 0;
  int64_t bitRateMax = 0;
  int64_t bitRateKbps = 0;
};

// AAC read as a byte stream: ADTS frames, or LOAS/LATM frames when the container says so.
struct aacStreamState {
  bool latm = false;  // the container's choice, before each call
  std::vector<uint8_t> adtsCarry;
  aacLATMState loas;
};

// The last sighting of one call that names the stream's kind: a TrueHD sync, or an extension.
enum class audioStreamMark : uint8_t { none, trueHD, extension };

// The codecs a stream probe reads.
enum class audioStreamCodec : uint8_t { none, ac3, eac3, dts, mpegAudio, aac, pcm };

struct audioStreamProbe {
  audioStreamFacts facts;
  audioStreamRules rules;
  // The codec id the facts named at the last call, and the reader it picked: the id is
  // compared, not parsed, on each call.
  std::string readAs;
  audioStreamCodec codec = audioStreamCodec::none;
  std::vector<uint8_t> carry;
  ac3StreamState ac3;
  dtsStreamState dts;
  mpegAudioStreamState mpegAudio;
  aacStreamState aac;
  audioStreamMark mark = audioStreamMark::none;
};

// Whether a stream probe reads this codec id.
bool isStreamProbedAudioCodec(std::string_view codec);
// Whether the bytes hold a TrueHD major sync word.
bool hasTrueHDSyncWord(std::span<const uint8_t> data);
// The next bytes of the stream, in file order, into the probe's facts; or into facts the
// container keeps itself (its stream record), which then are the only copy.
void probeAudioStream(audioStreamProbe& probe, std::span<const uint8_t> data);
void probeAudioStream(audioStreamProbe& probe, audioStreamFacts& facts, std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
