/*
 * Reads facts such as rate, channels and bit depth out of compressed audio, either from delimited
 * frames or from a stream cut into chunks at arbitrary points. probeAudioFrame picks a probe by
 * format name, which fills audioFrameProbe until ok is set and collect is false. probeAudioStream
 * joins a chunk to the bytes carried over from earlier calls, walks the frames found there and
 * keeps the unfinished tail. The chunks of one stream must therefore come in order and with the
 * same probe object. Facts go to the caller's audioStreamFacts, while codec details and running
 * statistics stay in the probe.
 */
#include "darodirar/analyser/codec/audio_frame_probes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/adts.h"
#include "darodirar/analyser/codec/dts_core.h"
#include "darodirar/analyser/codec/dts_hd.h"
#include "darodirar/analyser/codec/eac3_frame.h"
#include "darodirar/analyser/codec/lpcm_header.h"
#include "darodirar/analyser/codec/mpeg_audio_header.h"
#include "darodirar/analyser/codec/truehd_sync.h"
#include "darodirar/bytes/bit_reader.h"
#include "digest/sha256.h"

namespace pomex::darodirar::analyser {

namespace {

bool containsBytes(std::span<const uint8_t> data, std::initializer_list<uint8_t> pattern) {
  return std::search(data.begin(), data.end(), pattern.begin(), pattern.end()) != data.end();
}

// Bits per second by the header's rate code. Codes from 29 up have no entry; the parser turns them
// into 0 and rejects the frame.
constexpr std::array<int64_t, 29> kDTSCoreBitRates = {
    32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,  256000,  320000,
    384000,  448000,  512000,  576000,  640000,  754500,  960000,  1024000, 1152000, 1280000,
    1344000, 1408000, 1411200, 1472000, 1509750, 1920000, 2048000, 3072000, 3840000};

// Counts the main channels only, and the caller adds one for an LFE: amode 9 gives 5, so 6 with
// LFE. Values above 15 give 0.
int64_t dtsCoreChannels(uint32_t amode) {
  if (amode == 0) return 1;
  if (amode <= 4) return 2;
  if (amode <= 6) return 3;
  if (amode <= 8) return 4;
  if (amode == 9) return 5;
  if (amode <= 12) return 6;
  if (amode == 13) return 7;
  if (amode <= 15) return 8;
  return 0;
}

}  // namespace

// The sync word must stand at offset 0 with at least 12 bytes present. A rate, bit rate, depth or
// channel count that comes out as 0 makes the whole result empty, so callers don't see a
// half-filled description.
dtsFrameResult parseDTSCoreFrame(std::span<const uint8_t> data) {
  if (data.size() < 12 || data[0] != 0x7F || data[1] != 0xFE || data[2] != 0x80 || data[3] != 0x01) return {};
  const dtsCoreHeader h = readDTSCoreHeader(data.subspan(4));
  if (!h.complete) return {};
  dtsInfo d;
  d.sampleRate = kDTSCoreRates[h.sfreq];
  d.bitRateBps = h.rateCode < kDTSCoreBitRates.size() ? kDTSCoreBitRates[h.rateCode] : 0;
  // Codes 4 and 7 have no depth; their 0 fails the check below.
  static constexpr std::array<int64_t, 8> kDepths = {16, 16, 20, 20, 0, 24, 24, 0};
  d.bitDepth = kDepths[h.pcmr];
  d.channels = dtsCoreChannels(h.amode) + (h.lff != 0 ? 1 : 0);
  if (d.sampleRate <= 0 || d.bitRateBps <= 0 || d.bitDepth <= 0 || d.channels <= 0) return {};
  // The header stores the number of 32-sample blocks less one: 15 gives 16 * 32 = 512 samples.
  d.samplesPerFrame = (static_cast<int64_t>(h.nblks) + 1) * 32;
  // With the whole core frame at hand, its real size replaces the table rate. An fsize of 2011
  // means 2012 bytes, and at 48000 Hz with 512 samples that gives 1509000 bit/s where the table
  // has 1509750.
  if (data.size() >= static_cast<size_t>(h.fsize) + 1) {
    d.bitRateBps =
        std::llround(static_cast<double>(d.sampleRate) * (h.fsize + 1) * 8 / static_cast<double>(d.samplesPerFrame));
  }
  // The header fields alone don't count: the four marker bytes must also be in data, so a frame
  // cut off before them reports neither flag.
  if (h.extAudio == 1 && h.extAudioID == 0 && containsBytes(data, {0x5A, 0x5A, 0x5A, 0x5A}))
    d.coreES = d.coreXCh = true;
  d.coreAudioMode = h.amode;
  return {d, true};
}

// The three bits add up speaker groups: 1 is the centre, 2 the front pair, 4 the side pair. So 7
// gives five channels, or six with LFE. A value outside 1 to 7 returns the default layout, and the
// LFE is not added to it.
dtsLBRLayout dtsLBRChannels(int speaker_bits, bool lfe) {
  static const std::array<dtsLBRLayout, 8> kRows = {{{0, "", ""},
                                                     {1, "M", "Front: C"},
                                                     {2, "L R", "Front: L R"},
                                                     {3, "C L R", "Front: L C R"},
                                                     {2, "Ls Rs", "Side: L R"},
                                                     {3, "C Ls Rs", "Front: C, Side: L R"},
                                                     {4, "L R Ls Rs", "Front: L R, Side: L R"},
                                                     {5, "C L R Ls Rs", "Front: L C R, Side: L R"}}};
  if (speaker_bits < 1 || speaker_bits > 7) return {};
  dtsLBRLayout out = kRows[static_cast<size_t>(speaker_bits)];
  if (lfe) {
    ++out.channels;
    out.layout += " LFE";
    out.positions += ", LFE";
  }
  return out;
}

// Looks for the sync word at multiples of 4 bytes only. The first one found decides: if its header
// can't be used, the result is empty and the search doesn't go on.
dtsFrameResult parseDTSLBRHeader(std::span<const uint8_t> data) {
  for (size_t o = 0; o + 5 <= data.size(); o += 4) {
    if (data[o] != 0x0A || data[o + 1] != 0x80 || data[o + 2] != 0x19 || data[o + 3] != 0x21) continue;
    dtsInfo d;
    d.lbr = true;
    // With a 1 here no further fields are read, and the facts are fixed. A 2 announces the full
    // header parsed below.
    if (data[o + 4] == 1) {
      d.bitRateBps = 192000;
      d.bitDepth = 24;
      d.sampleRate = 48000;
      d.samplesPerFrame = 4096;
      d.channels = 2;
      d.lbrLayout = "L R";
      d.lbrPositions = "Front: L R";
      return {d, true};
    }
    // The highest byte read below is at offset 15, so this one check covers all of the field
    // reads.
    if (data[o + 4] != 2 || o + 16 > data.size()) return {};
    static constexpr std::array<int, 16> kShift = {0, 1, 2, 3, 4, 1, 2, 3, 4, 4, 0, 1, 2, 3, 4, 4};
    const uint8_t code = data[o + 5];
    // Tested before the code is used as an index into the 16-entry tables.
    if (code >= 16 || kDTSExSSSampleRates[code] > 48000) return {};
    const int mask = data[o + 6] | (data[o + 7] << 8);
    const int version = data[o + 8] | (data[o + 9] << 8);
    const uint8_t flags = data[o + 10];
    if ((mask & 7) == 0 || (version >> 8) != 0x08) return {};
    // Byte 11 holds the top four bits of two rates. The high nibble belongs to bytes 14 and 15:
    // 0x21 with 0x00, 0xEE gives 0x20000 | 0xEE00 = 192000. The low nibble, with bytes 12 and 13,
    // is used only when the first rate is 0.
    int64_t bit_rate = ((int64_t{data[o + 11]} & 0xF0) << 12) | (data[o + 14] | (data[o + 15] << 8));
    if (bit_rate == 0) bit_rate = ((int64_t{data[o + 11]} & 0x0F) << 16) | (data[o + 12] | (data[o + 13] << 8));
    if (bit_rate <= 0) return {};
    d.bitRateBps = bit_rate;
    d.bitDepth = (flags & 0x01) ? 24 : 16;
    d.sampleRate = kDTSExSSSampleRates[code];
    // The shift doubles the frame length at each step: 2 gives 1024 << 2 = 4096 samples.
    d.samplesPerFrame = int64_t{1024} << kShift[code];
    const dtsLBRLayout l = dtsLBRChannels(mask & 7, (flags & 0x02) != 0);
    d.channels = l.channels;
    d.lbrLayout = l.layout;
    d.lbrPositions = l.positions;
    return {d, true};
  }
  return {};
}

namespace {

// Each shifted byte is widened first, so a top byte of 0x80 or more stays positive. The caller
// must make sure that four bytes exist from `at` on.
int64_t dtsBE32(std::span<const uint8_t> d, size_t at) {
  return (int64_t{d[at]} << 24) | (int64_t{d[at + 1]} << 16) | (int64_t{d[at + 2]} << 8) | d[at + 3];
}

}  // namespace

namespace {

// Tries the core frame first and the LBR header only when there is none. Success with either ends
// collection; if both fail, the probe is left unchanged and the next frame gets its turn.
void probeDTS(audioFrameProbe& p, std::span<const uint8_t> data) {
  const dtsFrameResult core = parseDTSCoreFrame(data);
  if (!core.ok) {
    const dtsFrameResult lbr = parseDTSLBRHeader(data);
    if (!lbr.ok) return;
    p.dts = lbr.info;
    p.ok = true;
    p.collect = false;
    return;
  }
  // The digest covers all of data, extension bytes included, and a later frame doesn't replace it.
  if (p.dtsFirstFrameSHA.empty()) p.dtsFirstFrameSHA = digest::HexDigest(digest::SHA256Of(data));
  dtsInfo d = core.info;
  // The extension markers are looked for only behind the extension substream's sync word, so the
  // same bytes in a core-only frame don't set any HD flag.
  if (containsBytes(data, {0x64, 0x58, 0x20, 0x25})) {
    d.hd = true;
    d.hdXLL = containsBytes(data, {0x41, 0xA2, 0x95, 0x47});
    d.hdXBR = containsBytes(data, {0x65, 0x5E, 0x31, 0x5E});
    d.hdDTSX = containsBytes(data, {0x02, 0x00, 0x08, 0x50});
    for (size_t i = 0; i + 4 <= data.size(); ++i) {
      // The lowest four bits are masked off, so 0xF14000D0 to 0xF14000DF all match, at whatever
      // byte offset. A match implies DTS:X as well, even if the marker tested above was absent.
      if ((static_cast<uint32_t>(dtsBE32(data, i)) & 0xFFFFFFF0u) == 0xF14000D0u) {
        d.hdIMAX = d.hdDTSX = true;
        break;
      }
    }
    // Two places can name the bit depth. The one in the XLL header wins, and this flag keeps the
    // ExSS metadata from overwriting it.
    bool xll_depth = false;
    if (d.hdXLL) {
      const dtsHDXLLBitDepthResult x = parseDTSHDXLLBitDepth(data);
      if (x.ok && x.bitDepth > 0) {
        d.hdBitDepth = x.bitDepth;
        xll_depth = true;
      }
    }
    const dtsHDExSSMeta m = parseDTSHDExSSMeta(data);
    if (m.ok) {
      d.hdChannels = m.channels;
      if (m.speakerMask != 0) {
        d.hdSpeakerMask = m.speakerMask;
        d.hasSpeakerMask = true;
      }
      if (m.bitDepth > 0 && !xll_depth) d.hdBitDepth = m.bitDepth;
      if (m.sampleRate > 0) d.hdSampleRate = m.sampleRate;
    }
  }
  p.dts = d;
  p.ok = true;
  p.collect = false;
}

// The first valid frame fills the description. Later calls compare their header with it, count the
// frame and decide when enough has been seen.
void probeMP3(audioFrameProbe& p, std::span<const uint8_t> data) {
  const mp3HeaderResult h = parseMPEGAudioFrameHeader(data);  // any layer
  if (!h.ok) return;
  if (p.ok) {
    const mp3HeaderInfo& k = p.mp3;
    // A header that differs in one of these fields is not taken as part of the stream: it is
    // neither counted nor allowed to end collection.
    if (h.header.sampleRate != k.sampleRate || h.header.channels != k.channels || h.header.versionID != k.versionID ||
        h.header.layerID != k.layerID) {
      return;
    }
    ++p.mp3FramesSeen;
    if (h.header.bitRate != k.bitRate) p.mp3RateVaries = true;
    // With a Xing tag, one more matching frame is enough. Its channel mode and mode extension
    // replace those read from the tag's own frame.
    if (!p.mp3XingTag.empty()) {
      p.mp3.channelMode = h.header.channelMode;
      p.mp3.modeExtension = h.header.modeExtension;
      p.collect = false;
    } else if (p.mp3RateVaries || p.mp3FramesSeen >= kMP3RateFrames) {
      // Without a tag, either a changed bit rate settles the question or kMP3RateFrames frames
      // have been counted.
      p.collect = false;
    }
    return;
  }
  p.mp3 = h.header;
  p.mp3FramesSeen = 1;
  // Without a Xing frame only the rates of later frames tell a VBR stream from a CBR one.
  p.collect = true;
  if (p.keepFrameDigest) p.mp3FirstFrameSHA = digest::HexDigest(digest::SHA256Of(data));
  p.mp3Library = findLAMELibrary(data);
  const std::string tag = findXingTag(data, h.header);
  if (!tag.empty()) {
    const xingCounts c = parseXingInfo(data, tag, h.header);
    if (c.ok) {
      p.mp3XingTag = tag;
      p.mp3FrameCount = c.frames;
      // The size of the tag's own frame, which carries no payload. For versionID 3 at 128 kbit/s
      // and 44100 Hz without padding it is 144000 * 128 / 44100 = 417 bytes. It stays 0 for other
      // layerID values, so nothing is subtracted there.
      int64_t f = 0;
      if (h.header.layerID == 1 && h.header.bitRate >= 1 && h.header.sampleRate >= 1) {
        f = (h.header.versionID == 3 ? 144000 : 72000) * int64_t{h.header.bitRate} / h.header.sampleRate +
            h.header.padding;
      }
      // A total below one frame is kept as it is, which avoids a negative payload.
      p.mp3PayloadBytes = c.bytes < f ? c.bytes : c.bytes - f;
    }
  }
  p.ok = true;
}

// Once a JOC sign has been merged, later frames are parsed without that option. probeEAC3 also
// uses parseJOC to decide whether to search on after a failed parse, so clearing it ends that
// search too.
void jocCheck(audioFrameProbe& p) {
  if (p.parseJOC && (p.info.hasJOC || p.info.jocObjects > 0 || p.info.hasJOCDyn || p.info.hasJOCBed)) {
    p.parseJOC = false;
  }
}

// With dependentEAC3 set, the block may begin with the AC-3 core that the E-AC-3 substream
// extends, so a failed E-AC-3 parse is tried again as AC-3.
ac3FrameResult parseEAC3Sync(const audioFrameProbe& p, std::span<const uint8_t> data) {
  ac3FrameResult r = parseEAC3FrameWithOptions(data, p.parseJOC);
  if (!r.ok && p.dependentEAC3) r = parseAC3Frame(data);
  return r;
}

// A laced frame is first taken as exactly one frame. If that fails, only a stream with
// dependentEAC3 goes on to the walk below, which merges several frames from one block.
void probeEAC3(audioFrameProbe& p, std::span<const uint8_t> data, int64_t frame_size, bool laced) {
  if (laced) {
    const ac3FrameResult r = parseEAC3Sync(p, data);
    if (r.ok && r.frameSize == frame_size) {
      mergeFrame(p.info, r.info);
      p.ok = true;
      jocCheck(p);
      return;
    }
    // Here data holds only the front of the frame, so a size that doesn't match frame_size is
    // accepted. parseJOC is left as it is.
    if (r.ok && frame_size > static_cast<int64_t>(data.size())) {
      mergeFrame(p.info, r.info);
      p.ok = true;
      return;
    }
    if (!p.dependentEAC3) return;
  }
  size_t s = 0;
  int merged = 0;
  // Seven bytes are the least a header parse is tried on. The limit of 8 counts merged frames, not
  // the positions tried.
  while (merged < 8 && s + 7 <= data.size()) {
    if (data[s] == 0x0B && data[s + 1] == 0x77) {
      const ac3FrameResult r = parseEAC3Sync(p, data.subspan(s));
      if (!r.ok) {
        // A failed parse ends the walk unless JOC data is still wanted. In that case the walk goes
        // on behind this sync word.
        if (!p.parseJOC) break;
        s += 2;
        continue;
      }
      if (r.frameSize < 1 || static_cast<size_t>(r.frameSize) > data.size() - s) break;
      if (frame_size > 0 && frame_size < r.frameSize) break;
      s += static_cast<size_t>(r.frameSize);
      // s has already moved past the frame here. If that reaches the end of data while frame_size
      // promises more bytes, the walk ends without merging the frame.
      if (s >= data.size() && frame_size > static_cast<int64_t>(data.size())) break;
      mergeFrame(p.info, r.info);
      p.ok = true;
      jocCheck(p);
      ++merged;
      continue;
    }
    if (!p.parseJOC) break;
    const size_t next = ac3NextSync(data, s + 2);
    if (next >= data.size()) break;
    s = next;
  }
}

void probeAC3(audioFrameProbe& p, std::span<const uint8_t> data, int64_t frame_size, bool laced) {
  const ac3FrameResult r = parseAC3Frame(data);
  if (!r.ok) return;
  // A stereo frame lowers the number of frames to read to stereoFrames. A target of 0 counts as
  // unset, and one that is already smaller stays. This comes before the size check, so it also
  // applies when the frame is then turned down.
  if (p.stereoFrames > 0 && r.info.channels == 2 && (p.targetFrames == 0 || p.targetFrames > p.stereoFrames)) {
    p.targetFrames = p.stereoFrames;
  }
  // A laced frame must have exactly the given size; otherwise it may be shorter but not longer. A
  // frame_size of 0 or less switches the comparison off.
  if (frame_size > 0 && (r.frameSize < 1 || (laced && r.frameSize != frame_size) || r.frameSize > frame_size)) {
    return;
  }
  mergeFrame(p.info, r.info);
  p.ok = true;
}

}  // namespace

// Does nothing once the probe is satisfied, so a caller may go on passing frames. An unsuccessful
// parse doesn't set ok, and a format not named below is ignored.
void probeAudioFrame(audioFrameProbe& p, std::span<const uint8_t> data, int64_t frame_size, bool laced) {
  if (data.empty()) return;
  if (p.ok && !p.collect) return;
  if (p.format == "TrueHD") {
    const trueHDFrameResult r = parseTrueHDFrame(data);
    if (!r.ok) return;
    p.truehd = r.info;
    p.ok = true;
    p.collect = false;
  } else if (p.format == "DTS") {
    probeDTS(p, data);
  } else if (p.format == "MPEG Audio") {
    probeMP3(p, data);
  } else if (p.format == "AC-3" || p.format == "E-AC-3") {
    if (data.size() < 2) return;
    // Leading bytes before the first sync word are skipped. frame_size isn't reduced by them, so
    // the probes still compare against the size the caller gave.
    if (data[0] != 0x0B || data[1] != 0x77) {
      const size_t at = ac3NextSync(data, 1);
      if (at >= data.size()) return;
      data = data.subspan(at);
    }
    if (p.format == "AC-3") {
      probeAC3(p, data, frame_size, laced);
    } else {
      probeEAC3(p, data, frame_size, laced);
    }
  }
}

namespace {

// TrueHD has no entry of its own: the stream probes find it by its sync word inside streams read
// as AC-3 or E-AC-3.
audioStreamCodec streamCodecOf(std::string_view c) {
  if (c == "AC-3") return audioStreamCodec::ac3;
  if (c == "E-AC-3") return audioStreamCodec::eac3;
  if (c == "DTS") return audioStreamCodec::dts;
  if (c == "MPEG Audio") return audioStreamCodec::mpegAudio;
  if (c == "AAC") return audioStreamCodec::aac;
  if (c == "PCM") return audioStreamCodec::pcm;
  return audioStreamCodec::none;
}

}  // namespace

bool isStreamProbedAudioCodec(std::string_view c) { return streamCodecOf(c) != audioStreamCodec::none; }

// Accepts both endings of the major sync word, 0xBA for TrueHD and 0xBB for MLP, at any offset.
bool hasTrueHDSyncWord(std::span<const uint8_t> d) {
  return containsBytes(d, {0xF8, 0x72, 0x6F, 0xBA}) || containsBytes(d, {0xF8, 0x72, 0x6F, 0xBB});
}

namespace {

// One call of a stream probe: its state, and the facts it writes (its own or the container's).
struct streamCall {
  // The members are references, so the walks write straight into the probe and the caller's facts.
  // The object must not outlive the call that built it.
  audioStreamFacts& facts;
  std::vector<uint8_t>& carry;
  ac3StreamState& ac3;
  dtsStreamState& dts;
  mpegAudioStreamState& mpegAudio;
  aacStreamState& aac;
  audioStreamMark& mark;
};

// A count larger than the buffer empties it. Erasing moves the remaining bytes, so spans into the
// carry must not be used afterwards; that is why the walks call this at their end.
void dropCarried(std::vector<uint8_t>& carry, size_t n) {
  carry.erase(carry.begin(), carry.begin() + static_cast<ptrdiff_t>(std::min(n, carry.size())));
}

void recordTrueHDInfo(streamCall& p, std::span<const uint8_t> data) {
  ac3StreamState& a = p.ac3;
  if (a.hasTrueHDInfo) return;
  const trueHDFrameResult r = parseTrueHDFrame(data);
  if (!r.ok) return;
  a.trueHDFrame = r.info;
  a.hasTrueHDInfo = a.trueHD = true;
  p.mark = audioStreamMark::trueHD;
  // A TrueHD stream without an AC-3 core still names its rate and channels in the major sync.
  if (!p.facts.hasAudioInfo && r.info.sampleRate > 0) {
    // hasAudioInfo stays false on purpose of order: the first AC-3 frame with a known rate still
    // replaces these values in takeFirstAC3Facts.
    p.facts.audioRate = r.info.sampleRate;
    p.facts.audioSpf = r.info.samplesPerFrame;
    p.facts.audioChannels = static_cast<uint64_t>(trueHDChannels(r.info.channelMap));
  }
}

// Searches the carry and not just the new chunk, so a sync word split between two chunks is found.
// It has to run before the walk drops bytes. If the header behind the sync word can't be parsed
// yet, trueHD is set all the same and later calls try again.
void detectTrueHD(streamCall& p) {
  if (p.ac3.hasTrueHDInfo || !hasTrueHDSyncWord(p.carry)) return;
  p.ac3.trueHD = true;
  p.mark = audioStreamMark::trueHD;
  recordTrueHDInfo(p, p.carry);
}

// Only the first frame with a known rate sets these facts; later frames reach the merged info and
// statistics alone.
void takeFirstAC3Facts(audioStreamFacts& f, const ac3Info& frame) {
  if (f.hasAudioInfo || frame.sampleRate <= 0) return;
  f.audioRate = frame.sampleRate;
  f.audioChannels = frame.channels;
  f.audioSpf = frame.spf;
  f.audioBitRateKbps = frame.bitRateKbps;
  f.hasAudioInfo = true;
}

// Records an extension frame and turns the stream's format into E-AC-3. On the next call
// probeAudioStream therefore selects the eac3 case, where the extension flag leads back to
// consumeAC3Stream, so core and extension frames both continue to be read. Extension frames don't
// raise audioFrames.
void takeEAC3Extension(streamCall& p, const ac3Info& frame) {
  ac3StreamState& a = p.ac3;
  audioStreamFacts& f = p.facts;
  a.extension = true;
  if (a.extensionKbps == 0 && frame.bitRateKbps > 0) a.extensionKbps = frame.bitRateKbps;
  f.format = "E-AC-3";
  p.mark = audioStreamMark::extension;
  f.audioBitRateMode = "Constant";
  a.found = true;
  mergeFrameBase(a.info, frame);
  // A dependent substream beside the AC-3 core: the pair a Blu-ray player reads as one stream.
  if (frame.eac3FrameType == 1) {
    a.info.hasEAC3Dependent = true;
    // The first dependent substream fixes acmod and LFE; later ones leave them alone.
    if (!a.info.hasDependentACMod) {
      a.info.dependentACMod = frame.acmod;
      a.info.dependentLFE = frame.lfeon;
      a.info.hasDependentACMod = true;
    }
  }
  if (f.audioRate == 0 && frame.sampleRate > 0) f.audioRate = frame.sampleRate;
  if (f.audioSpf == 0 && frame.spf > 0) f.audioSpf = frame.spf;
  // The total is built anew from its two parts instead of being added to the last total, so
  // repeated frames don't make it grow: 1024 for the extension and 640 in a.info give 1664.
  if (f.audioBitRateKbps > 0 && a.extensionKbps > 0) f.audioBitRateKbps = a.extensionKbps + a.info.bitRateKbps;
  const std::string layout = !frame.eac3ChannelMapLayout.empty() ? frame.eac3ChannelMapLayout : frame.layout;
  // The channel count comes from the merged layout, not from the sum of both counts. If either
  // layout is empty, the earlier count stays.
  if (!layout.empty() && !a.info.layout.empty()) {
    const mergedLayoutResult m = mergeAudioChannelLayouts({a.info.layout, layout});
    if (m.count > 0 && !m.layout.empty()) {
      a.info.channels = static_cast<uint64_t>(m.count);
      a.info.layout = m.layout;
      f.audioChannels = static_cast<uint64_t>(m.count);
    }
  }
  mergeFrame(a.stats, frame);
}

// A 0 on either side means unknown and contradicts nothing, so a still empty description accepts
// the first frame. 48000 against 44100 is a contradiction, 0 against 44100 is not.
bool contradicts(const ac3Info& acc, const ac3Info& f) {
  return (acc.sampleRate > 0 && f.sampleRate > 0 && acc.sampleRate != f.sampleRate) ||
         (acc.bsid > 0 && f.bsid > 0 && acc.bsid != f.bsid) || (acc.acmod > 0 && f.acmod > 0 && acc.acmod != f.acmod);
}

// Used for AC-3 cores and, in consumeEAC3Stream, for E-AC-3 frames. The caller must have checked
// the frame's length and CRC, since everything here counts at once.
void takeAC3Frame(streamCall& p, const ac3Info& frame) {
  ++p.facts.audioFrames;
  p.ac3.found = true;
  mergeFrameBase(p.ac3.info, frame);
  mergeFrame(p.ac3.stats, frame);
  takeFirstAC3Facts(p.facts, frame);
}

// Where a walk that needs 7 header bytes stops looking from `from`: the next sync, or the point
// from which fewer than 7 bytes remain (the bytes kept for the next call).
size_t nextAC3Candidate(std::span<const uint8_t> b, size_t from) {
  // Needs at least 6 bytes in b, or the subtraction wraps; the loops calling it ensure 7. With 100
  // bytes and no further sync it returns 94, which ends the loop and keeps the last 6 bytes as a
  // possible header start.
  return std::min(ac3NextSync(b, from), b.size() - 6);
}

// AC-3 frames, and the E-AC-3 extension frames that may follow each core.
void consumeAC3Stream(streamCall& p, std::span<const uint8_t> data) {
  p.carry.insert(p.carry.end(), data.begin(), data.end());
  detectTrueHD(p);
  const std::vector<uint8_t>& b = p.carry;
  size_t o = 0;
  while (b.size() - o >= 7) {
    if (b[o] != 0x0B || b[o + 1] != 0x77) {
      ++o;
      continue;
    }
    std::span<const uint8_t> from = std::span(b).subspan(o);
    // The frame is incomplete. Leaving the loop keeps it in the carry from its sync word on, so
    // the next call starts at the same place with more bytes.
    if (ac3FrameSizeResult sz = ac3CoreFrameSize(from); sz.ok && sz.size > 0 && from.size() < size_t(sz.size)) break;
    if (ac3FrameResult f = parseAC3Frame(from); f.ok && f.frameSize > 0) {
      // Payload bytes can look like a sync word. A header that disagrees with the frames taken so
      // far is treated as such, and the walk moves on by one byte.
      if (contradicts(p.ac3.info, f.info)) {
        ++o;
        continue;
      }
      if (from.size() < size_t(f.frameSize)) break;
      // The checksum needs the whole frame, hence the length check before it. Skipping one byte
      // and not the claimed length matters, because a false header's length could jump over real
      // frames.
      if (!ac3CRCValid(from.first(size_t(f.frameSize)), f.info.bsid)) {
        ++o;
        continue;
      }
      takeAC3Frame(p, f.info);
      o += size_t(f.frameSize);
      continue;
    }
    // Reached only when the bytes don't parse as an AC-3 frame, which leaves an extension frame
    // behind the core as the other possibility.
    if (ac3FrameResult e = parseEAC3FrameWithOptions(from, true); e.ok && e.frameSize > 0) {
      if (from.size() < size_t(e.frameSize)) break;
      if (ac3CRCValid(from.first(size_t(e.frameSize)), e.info.bsid)) {
        takeEAC3Extension(p, e.info);
        o += size_t(e.frameSize);
      } else {
        ++o;
      }
      continue;
    }
    ++o;
  }
  dropCarried(p.carry, o);
}

// Reads a stream of E-AC-3 frames without AC-3 cores, so its frames count as the stream's own and
// not as an extension. Between frames it jumps from sync to sync; a frame that fails the parse or
// the CRC moves it by one byte.
void consumeEAC3Stream(streamCall& p, std::span<const uint8_t> data) {
  p.carry.insert(p.carry.end(), data.begin(), data.end());
  detectTrueHD(p);
  const std::vector<uint8_t>& b = p.carry;
  size_t o = 0;
  while (b.size() - o >= 7) {
    if (b[o] != 0x0B || b[o + 1] != 0x77) {
      o = nextAC3Candidate(b, o + 1);
      continue;
    }
    std::span<const uint8_t> from = std::span(b).subspan(o);
    if (ac3FrameResult e = parseEAC3FrameWithOptions(from, true); e.ok && e.frameSize > 0) {
      if (from.size() < size_t(e.frameSize)) break;
      if (ac3CRCValid(from.first(size_t(e.frameSize)), e.info.bsid)) {
        takeAC3Frame(p, e.info);
        o += size_t(e.frameSize);
        continue;
      }
    }
    ++o;
  }
  dropCarried(p.carry, o);
}

// The stream keeps this much when no core frame was found yet, and after one.
constexpr size_t kDTSStreamSearchKeep = 8192;
constexpr size_t kDTSStreamKeep = 4096;

void keepLastCarried(std::vector<uint8_t>& carry, size_t n) {
  if (carry.size() > n) dropCarried(carry, carry.size() - n);
}

void dtsMarkerScan(dtsStreamState& d, std::span<const uint8_t> data) { scanDTSHDMarkers(d, data, {}); }

// Values that are present replace those of the core, since the extension describes the full
// stream. A 0 leaves the core's value, and tookXLLDepth protects a depth already read from the XLL
// header.
void applyExSS(streamCall& p, const dtsHDExSSMeta& m, bool tookXLLDepth) {
  if (!m.ok) return;
  if (m.channels > 0) p.facts.audioChannels = static_cast<uint64_t>(m.channels);
  if (m.speakerMask != 0) {
    p.dts.speakerMask = m.speakerMask;
    p.dts.hasSpeakerMask = true;
  }
  if (m.bitDepth > 0 && !tookXLLDepth) p.facts.audioBitDepth = m.bitDepth;
  if (m.sampleRate > 0) p.facts.audioRate = m.sampleRate;
}

// The rate read from the core covers the core alone, so it is cleared when an extension turns up.
void setDTSHD(streamCall& p) {
  p.dts.hd = true;
  p.facts.audioBitRateKbps = 0;
  p.facts.audioBitRateMode = "Variable";
}

// Doesn't count every frame: the first core frame gives the basic facts and raises audioFrames
// once. Later calls only look for extension data, with the last 4096 bytes kept to bridge chunk
// borders.
void consumeDTSStream(streamCall& p, std::span<const uint8_t> data) {
  p.carry.insert(p.carry.end(), data.begin(), data.end());
  std::vector<uint8_t>& b = p.carry;
  audioStreamFacts& f = p.facts;
  if (!f.hasAudioInfo) {
    int64_t at = -1;
    dtsFrameResult core{};
    for (size_t i = 0; b.size() - i >= 12 && b.size() >= 12; ++i) {
      if (b[i] == 0x7F && b[i + 1] == 0xFE && b[i + 2] == 0x80 && b[i + 3] == 0x01) {
        core = parseDTSCoreFrame(std::span(b).subspan(i));
        if (core.ok) {
          at = static_cast<int64_t>(i);
          break;
        }
      }
    }
    if (at < 0) {
      // No usable core yet. The kept tail lets a sync word or header split between chunks be found
      // on the next call.
      keepLastCarried(b, kDTSStreamSearchKeep);
      return;
    }
    ++f.audioFrames;
    f.audioRate = static_cast<double>(core.info.sampleRate);
    f.audioChannels = static_cast<uint64_t>(core.info.channels);
    f.audioSpf = core.info.samplesPerFrame;
    f.audioBitDepth = core.info.bitDepth;
    // The table rate 754500 is reported as 768 kbit/s; plain rounding would give 755.
    const int64_t bps = core.info.bitRateBps == 754500 ? 768000 : core.info.bitRateBps;
    f.audioBitRateKbps = static_cast<int64_t>(std::llround(static_cast<double>(bps) / 1000.0));
    f.audioBitRateMode = "Constant";
    std::span<const uint8_t> from = std::span(b).subspan(static_cast<size_t>(at));
    if (containsBytes(from, {0x64, 0x58, 0x20, 0x25})) {
      // Must follow the core facts above, because it clears the bit rate and changes the mode they
      // have just set. The depth and metadata reads then replace the core's values.
      setDTSHD(p);
      dtsMarkerScan(p.dts, from);
      const dtsHDXLLBitDepthResult xll = parseDTSHDXLLBitDepth(from);
      if (xll.bitDepth > 0) f.audioBitDepth = xll.bitDepth;
      applyExSS(p, parseDTSHDExSSMeta(from), xll.bitDepth > 0);
    }
    f.hasAudioInfo = true;
    // Bytes before the core frame are dropped in either case; what follows is kept up to the
    // limit.
    if (from.size() > kDTSStreamKeep) {
      keepLastCarried(b, kDTSStreamKeep);
    } else {
      dropCarried(b, static_cast<size_t>(at));
    }
    return;
  }
  // Holds the state from before this chunk. When the stream has only now turned out to be HD, the
  // markers are looked for in the whole carry, so those that arrived earlier aren't missed. After
  // that the new chunk is enough.
  const bool wasHD = p.dts.hd;
  if (!p.dts.hd && containsBytes(data, {0x64, 0x58, 0x20, 0x25})) setDTSHD(p);
  if (wasHD) {
    dtsMarkerScan(p.dts, data);
  } else if (p.dts.hd) {
    dtsMarkerScan(p.dts, b);
  }
  bool tookXLL = false;
  if (p.dts.hd) {
    const dtsHDXLLBitDepthResult xll = parseDTSHDXLLBitDepth(data);
    if (xll.bitDepth > 0) {
      f.audioBitDepth = xll.bitDepth;
      tookXLL = true;
    }
  }
  dtsHDExSSMeta m = parseDTSHDExSSMeta(data);
  // A header split between two chunks is whole only in the carry.
  if (!m.ok) m = parseDTSHDExSSMeta(b);
  applyExSS(p, m, tookXLL);
  keepLastCarried(b, kDTSStreamKeep);
}

void consumeMPEGAudioStream(streamCall& p, std::span<const uint8_t> data) {
  p.carry.insert(p.carry.end(), data.begin(), data.end());
  const std::vector<uint8_t>& b = p.carry;
  audioStreamFacts& f = p.facts;
  mpegAudioStreamState& m = p.mpegAudio;
  size_t i = 0;
  while (b.size() - i >= 4) {
    if (b[i] != 0xFF || (b[i + 1] & 0xE0) != 0xE0) {
      ++i;
      continue;
    }
    // Any layer: MP2 is the common one in broadcast streams.
    const mp3HeaderResult h = parseMPEGAudioFrameHeader(std::span(b).subspan(i, 4));
    const auto size = h.ok ? static_cast<size_t>(mp3FrameLengthBytes(h.header)) : 0;
    // A failed parse gives 0, which would stop the walk from advancing, and a frame can't be
    // shorter than its own 4-byte header.
    if (size < 4) {
      ++i;
      continue;
    }
    // Once the stream is known, a header of another kind is taken for payload that happens to look
    // like a sync.
    if (f.hasAudioInfo && !sameMPEGAudioStream(m.first, h.header)) {
      ++i;
      continue;
    }
    // The first frame needs the next header behind it; later ones belong to a known stream.
    if (b.size() < i + size + (f.hasAudioInfo ? 0 : 4)) break;
    if (!f.hasAudioInfo) {
      const mp3HeaderResult next = parseMPEGAudioFrameHeader(std::span(b).subspan(i + size, 4));
      // Two matching headers exactly one frame length apart are needed to start; a lone sync
      // pattern is not enough.
      if (!next.ok || !sameMPEGAudioStream(h.header, next.header)) {
        ++i;
        continue;
      }
    }
    ++f.audioFrames;
    if (!f.hasAudioInfo) {
      m.first = h.header;
      f.audioRate = h.header.sampleRate;
      f.audioChannels = static_cast<uint64_t>(h.header.channels);
      f.audioSpf = mp3SamplesPerFrame(h.header);
      f.audioBitRateKbps = h.header.bitRate;
      m.hasFirst = true;
      f.hasAudioInfo = true;
    } else if (h.header.bitRate != f.audioBitRateKbps && !m.rateVaries) {
      // One differing rate is enough for the whole stream. audioBitRateKbps keeps the first
      // frame's rate.
      m.rateVaries = true;
      f.audioBitRateMode = "Variable";
    }
    i += size;
  }
  dropCarried(p.carry, i);
}

// Program streams carry this much MPEG audio at most while looking for a frame.
constexpr size_t kMPEGAudioSyncedCarry = 512 * 1024;

// The AC-3 family under confirmByNextFrame: every counted frame merges into the description,
// the first one's rate is the stream's.
void consumeAC3StreamSynced(audioStreamProbe& p, audioStreamFacts& fa, std::span<const uint8_t> data) {
  if (data.empty()) return;
  // After ac3FactFrames frames the description is taken as complete, and frames are only measured
  // by their header and counted. The choice is made once per call, so a large chunk may still
  // merge more frames than that.
  const bool countOnly = p.ac3.found && fa.audioFrames >= p.rules.ac3FactFrames;
  p.carry.insert(p.carry.end(), data.begin(), data.end());
  const std::vector<uint8_t>& b = p.carry;
  size_t i = 0;
  while (b.size() - i >= 7) {
    if (b[i] != 0x0B || b[i + 1] != 0x77) {
      i = nextAC3Candidate(b, i + 1);
      continue;
    }
    const std::span<const uint8_t> from = std::span(b).subspan(i);
    // A frame whose rest is still to come is waited for: its header alone may be too short to
    // parse, and skipping its sync word would lose the frame.
    if (const size_t whole = ac3HeaderFrameLength(from); whole > 0 && b.size() < i + whole) break;
    const ac3FrameResult f = countOnly ? ac3FrameResult{} : parseAC3Frame(from);
    size_t n = 0;
    if (countOnly) {
      n = ac3HeaderFrameLength(from);
    } else if (f.ok && f.frameSize > 0) {
      n = static_cast<size_t>(f.frameSize);
    }
    if (n > 0) {
      if (b.size() < i + n) break;
      // The frame counts if a sync word follows it, or if fewer than 2 bytes follow and nothing
      // can be checked yet. Otherwise its own sync is taken as false and the walk moves on by one
      // byte.
      if (b.size() - (i + n) < 2 || (b[i + n] == 0x0B && b[i + n + 1] == 0x77)) {
        if (!countOnly) {
          mergeFrame(p.ac3.info, f.info);
          p.ac3.found = true;
          // Of the facts, only the rate and the frame count are written here; the rest of the
          // description stays in p.ac3.info.
          if (fa.audioRate == 0 && f.info.sampleRate > 0) fa.audioRate = f.info.sampleRate;
        }
        ++fa.audioFrames;
        i += n;
        continue;
      }
    }
    ++i;
  }
  dropCarried(p.carry, i);
}

// A length of 0 means that no frame can be read at this place, whatever h holds.
struct mpegAudioSyncedFrame {
  mpegAudioHeader h;
  size_t length = 0;
};

mpegAudioSyncedFrame mpegAudioSyncedFrameAt(std::span<const uint8_t> b) {
  mpegAudioSyncedFrame f;
  // The sync is 11 set bits: all of the first byte and the top three of the second, so 0xE0 is the
  // least value.
  if (b.size() < 4 || b[0] != 0xFF || b[1] < 0xE0) return f;
  f.h = parseMPEGAudioHeader(b);
  if (!f.h.ok) return f;
  const int n = mpegAudioFrameLengthBytes(f.h.version, f.h.layer, f.h.bitRate, f.h.sampleRate, f.h.padding);
  f.length = n > 0 ? static_cast<size_t>(n) : 0;
  return f;
}

// MPEG audio under confirmByNextFrame: each frame needs a header of the same stream behind it;
// the bit rates seen tell a constant rate.
void consumeMPEGAudioStreamSynced(audioStreamProbe& p, audioStreamFacts& fa, std::span<const uint8_t> data) {
  if (data.empty()) return;
  mpegAudioStreamState& m = p.mpegAudio;
  p.carry.insert(p.carry.end(), data.begin(), data.end());
  // Trimmed before b is made below, since erasing afterwards would leave the span pointing at
  // moved bytes. The oldest bytes go first.
  if (p.carry.size() > kMPEGAudioSyncedCarry) dropCarried(p.carry, p.carry.size() - kMPEGAudioSyncedCarry);
  const std::span<const uint8_t> b(p.carry);
  size_t i = 0;
  while (b.size() - i >= 4) {
    const mpegAudioSyncedFrame f = mpegAudioSyncedFrameAt(b.subspan(i));
    if (f.length > 0) {
      const size_t n = f.length;
      if (b.size() < i + n) break;
      // Fewer than 4 bytes can't hold the next header, so the frame is accepted without that
      // check.
      bool accept = b.size() - (i + n) < 4;
      if (!accept) {
        const mpegAudioHeader next = parseMPEGAudioHeader(b.subspan(i + n));
        accept = next.ok && next.sampleRate == f.h.sampleRate && next.layer == f.h.layer &&
                 next.version == f.h.version && next.channels == f.h.channels;
      }
      if (accept) {
        ++fa.audioFrames;
        if (!fa.hasAudioInfo) {
          fa.audioRate = f.h.sampleRate;
          // Channel mode 3 is mono; the other modes have two channels.
          fa.audioChannels = f.h.channelMode == 3 ? 1 : 2;
          fa.hasAudioInfo = true;
          m.version = f.h.version;
          m.layer = f.h.layer;
          m.channelMode = f.h.channelMode;
          m.bitRateMin = m.bitRateMax = f.h.bitRate;
        } else if (f.h.bitRate > 0) {
          // A minimum of 0 means that no rate has been seen, so the first known one replaces it
          // and is not compared with it.
          if (m.bitRateMin == 0 || f.h.bitRate < m.bitRateMin) m.bitRateMin = f.h.bitRate;
          m.bitRateMax = std::max<int64_t>(m.bitRateMax, f.h.bitRate);
        }
        i += n;
        continue;
      }
    }
    ++i;
  }
  // Equal ends mean a single rate so far: 192 and 192 give 192, while 128 and 320 set nothing.
  if (m.bitRateMin > 0 && m.bitRateMin == m.bitRateMax) m.bitRateKbps = m.bitRateMin;
  dropCarried(p.carry, i);
  // The layer is set with the first accepted MPEG frame, and from then on the AAC reading below is
  // skipped.
  if (m.layer != 0) return;
  // No MPEG audio frame yet: the bytes may be AAC in ADTS frames, read in order with those
  // carried for that reading.
  std::vector<uint8_t>& adts = p.aac.adtsCarry;
  adts.insert(adts.end(), data.begin(), data.end());
  const adtsScan scan = scanADTSFrames(adts);
  takeADTSScan(fa, scan);
  dropCarried(adts, scan.consumed);
}

// The samples of one AAC frame, ADTS or LATM.
constexpr int64_t kAACSamplesPerFrame = 1024;

void consumeADTSStream(streamCall& p, std::span<const uint8_t> data) {
  std::vector<uint8_t>& b = p.aac.adtsCarry;
  b.insert(b.end(), data.begin(), data.end());
  const adtsScan scan = scanADTSFrames(b);
  // takeADTSScan returns true only when it fills in the facts, so the frame length is set together
  // with them and not on each chunk.
  if (takeADTSScan(p.facts, scan)) p.facts.audioSpf = kAACSamplesPerFrame;
  dropCarried(b, scan.consumed);
}

void consumeLATMStream(streamCall& p, std::span<const uint8_t> data) {
  aacLATMState& l = p.aac.loas;
  audioStreamFacts& f = p.facts;
  consumeLATM(&l, data);
  // The LATM state keeps its own count across calls, so the total is assigned here; the ADTS path
  // adds the frames of each scan instead.
  f.audioFrames = l.audioFrames;
  if (l.hasAudioInfo && !f.hasAudioInfo) {
    f.audioProfile = l.audioProfile;
    f.audioObject = l.audioObject;
    f.audioRate = l.audioRate;
    f.audioChannels = l.audioChannels;
    // Without a length of its own the stream keeps the default that probeAudioStream set before
    // the call.
    if (l.audioSpf > 0) f.audioSpf = l.audioSpf;
    f.hasAudioInfo = true;
  }
}

// Blu-ray LPCM: the header in front of the first samples gives every fact.
void consumePCMStream(streamCall& p, std::span<const uint8_t> data) {
  audioStreamFacts& f = p.facts;
  // Nothing is carried here: each chunk is tried on its own until one starts with a readable
  // header, and later chunks are ignored.
  if (f.hasAudioInfo) return;
  const pcmM2TSHeader h = parsePCMM2TSHeader(data);
  if (!h.ok) return;
  f.audioChannels = h.channels;
  f.audioRate = h.sampleRate;
  f.audioBitDepth = h.bitDepth;
  f.pcmChanAssign = h.channelAssignment;
  // This is the exact rate of uncompressed samples: 2 channels at 48000 Hz and 16 bits give 1536
  // kbit/s.
  f.audioBitRateKbps = std::llround(double(h.channels) * h.sampleRate * h.bitDepth / 1000.0);
  f.hasAudioInfo = true;
}

}  // namespace

void probeAudioStream(audioStreamProbe& p, std::span<const uint8_t> data) { probeAudioStream(p, p.facts, data); }

void probeAudioStream(audioStreamProbe& probe, audioStreamFacts& f, std::span<const uint8_t> data) {
  // The codec is looked up again only when the format name changes. takeEAC3Extension relies on
  // this when it renames the format in the middle of a stream.
  if (f.format != probe.readAs) {
    probe.readAs = f.format;
    probe.codec = streamCodecOf(f.format);
  }
  // Under this rule only these two formats are read, and the call returns before the mark is reset
  // or a default bit rate mode is set.
  if (probe.rules.confirmByNextFrame) {
    if (f.format == "AC-3") {
      consumeAC3StreamSynced(probe, f, data);
    } else if (f.format == "MPEG Audio") {
      consumeMPEGAudioStreamSynced(probe, f, data);
    }
    return;
  }
  streamCall p{f, probe.carry, probe.ac3, probe.dts, probe.mpegAudio, probe.aac, probe.mark};
  // The mark tells what this call found, so the last call's value has to go. It is a reference,
  // and the reset reaches probe.mark.
  p.mark = audioStreamMark::none;
  // Fills in a default only while the mode is empty, so a mode found by a walk, such as "Variable"
  // after a rate change, survives the next call.
  auto mode = [&](std::string_view m) {
    if (f.audioBitRateMode.empty()) f.audioBitRateMode = m;
  };
  switch (probe.codec) {
    case audioStreamCodec::ac3:
      mode("Constant");
      consumeAC3Stream(p, data);
      break;
    case audioStreamCodec::eac3:
      mode("Variable");
      if (p.ac3.extension) {
        consumeAC3Stream(p, data);
      } else {
        consumeEAC3Stream(p, data);
      }
      break;
    case audioStreamCodec::dts:
      mode("Variable");
      consumeDTSStream(p, data);
      break;
    case audioStreamCodec::mpegAudio:
      mode("Constant");
      consumeMPEGAudioStream(p, data);
      break;
    case audioStreamCodec::aac:
      mode("Variable");
      if (f.audioSpf == 0) f.audioSpf = kAACSamplesPerFrame;
      if (p.aac.latm) {
        consumeLATMStream(p, data);
      } else {
        consumeADTSStream(p, data);
      }
      break;
    case audioStreamCodec::pcm:
      mode("Constant");
      consumePCMStream(p, data);
      break;
    case audioStreamCodec::none:
      break;
  }
}

}  // namespace pomex::darodirar::analyser
