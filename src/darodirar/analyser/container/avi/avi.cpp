/*
 * Reads an AVI file into report streams and general fields. riffWalk first collects headers,
 * encoder texts and the ranges of the "movi" lists and indexes in walkState. Chunks are then
 * counted from the index or, when none is usable, by moviWalk, which also samples video and audio
 * payload for the probes. The streams must be known before either step, because chunks are
 * assigned to them by the number in their id. Probe results are merged last, before durations and
 * output streams are made from them.
 */
#include "darodirar/analyser/container/avi/avi.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/codec/mpeg4_visual.h"
#include "darodirar/analyser/codec/wave_format.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace aviparse {

// Bounds the recursion of both walks on deeply nested lists.
constexpr int kMaxDepth = 32;
// Only this much of a JUNK chunk is searched for an encoder text.
constexpr uint64_t kJUNKProbe = 4096;
// How far into the first "movi" list sampling goes when the index has already supplied the counts:
// 32 MiB.
constexpr uint64_t kFirstMoviLimit = 32u << 20;
// Largest payload piece read at once, and the cap on a refill.
constexpr size_t kPieceBytes = 256u << 10;
// A chunk header outside the buffer refills this much when no payload is wanted, so that a walk
// over a large file reads little more than its headers.
constexpr size_t kHeaderRefill = 64;
constexpr uint16_t kTagPCM = 1;

uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(bytes::internal::LoadLE<4>(p)); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(bytes::internal::LoadLE<2>(p)); }
// A view, not a copy: it is valid only while the bytes at p stay in place.
std::string_view fourcc(const uint8_t* p) { return {reinterpret_cast<const char*>(p), 4}; }

// Every complete chunk of a buffer, in order; stops at one that runs past the buffer.
template <class F>
void parseRIFFChunks(std::span<const uint8_t> b, F&& handler) {
  size_t at = 0;
  while (b.size() - at >= 8) {
    const uint32_t n = le32(&b[at + 4]);
    if (n > b.size() - at - 8) return;
    handler(fourcc(&b[at]), b.subspan(at + 8, n));
    // Odd-sized chunks are followed by a pad byte: 5 bytes at offset 0 put the next header at 8 +
    // 5 + 1 = 14.
    at += 8 + size_t{n} + (n & 1);
    // The last odd chunk may lack its pad byte, which leaves at one past the end; the unsigned
    // subtraction in the loop condition would then wrap.
    if (at > b.size()) return;
  }
}

// "01wb" gives 1. Ids that do not start with two digits, such as "LIST" or "ix00", give -1.
int streamNumber(std::string_view id) {
  if (id.size() < 4 || id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9') return -1;
  return (id[0] - '0') * 10 + (id[1] - '0');
}

// Reads characters 2 and 3, so id must have four; callers pass chunk ids that streamNumber has
// accepted.
bool kindMatches(const aviStream& s, std::string_view id) {
  const std::string_view k = id.substr(2, 2);
  if (s.kind == "Video") return k == "dc" || k == "db";
  if (s.kind == "Audio") return k == "wb";
  if (s.kind == "Text") return k == "tx";
  return false;
}

// Collects, over the counted chunks in order, what the interleaving answer and the audio preload
// need: the first two offsets of streams 00 and 01, and the audio bytes ahead of the first video
// chunk.
struct interleaveState {
  std::string interleaved;
  int64_t preload = 0;
  bool recordLists = false;
  uint64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
  bool hasA0 = false, hasA1 = false, hasB0 = false, hasB1 = false;
  bool videoSeen = false;

  void note(std::string_view id, uint64_t offset, uint32_t size, const std::string& kind) {
    if (id.starts_with("00")) {
      if (!hasA0) {
        a0 = offset;
        hasA0 = true;
      } else if (!hasA1) {
        a1 = offset;
        hasA1 = true;
      }
    } else if (id.starts_with("01")) {
      if (!hasB0) {
        b0 = offset;
        hasB0 = true;
      } else if (!hasB1) {
        b1 = offset;
        hasB1 = true;
      }
    }
    // From the first video chunk on, audio no longer adds to the preload.
    if (videoSeen) return;
    const std::string_view k = id.substr(2, 2);
    if (kind == "Video" && (k == "dc" || k == "db")) {
      videoSeen = true;
    } else if (kind == "Audio") {
      preload += size;
    }
  }
  std::string verdict() const {
    if (!(hasA0 && hasA1 && hasB0 && hasB1)) return "";
    // Interleaved means that one stream's first chunk lies between the other's first two: 00 at 4
    // and 2000 with 01 at 1000 gives "Yes", but 01 at 3000 and 4000 gives "No".
    return (a0 < b0 && b0 < a1) || (b0 < a0 && a0 < b1) ? "Yes" : "No";
  }
};

// One counted chunk: the delay rule, the byte, padding and packet counts.
void countChunk(aviStream& s, std::string_view id, uint64_t offset, uint32_t size, interleaveState& st) {
  // Must come before the packet count and st.note change: it asks whether this is the stream's
  // first audio packet and whether video came earlier.
  if (s.kind == "Audio" && s.packetCount == 0 && !st.videoSeen) s.delayBytes = size;
  s.bytes += size;
  s.paddingBytes += size % 2;
  // Bytes count for every chunk that reaches here, packets only when the id suffix fits the
  // stream's kind.
  if (kindMatches(s, id) && s.kind != "Text") ++s.packetCount;
  st.note(id, offset, size, s.kind);
}

// Counts the 16-byte index entries (id, flags, offset, size) into the streams. Returns false when
// no entry names a known stream, which makes the caller count the "movi" lists instead.
bool parseAVIIndex(std::span<const uint8_t> b, std::vector<aviStream>& streams, interleaveState& st) {
  bool any = false;
  for (size_t at = 0; b.size() - at >= 16; at += 16) {
    const std::string_view id = fourcc(&b[at]);
    const int n = streamNumber(id);
    if (n < 0 || static_cast<size_t>(n) >= streams.size()) continue;
    any = true;
    // Offsets are only compared with one another, so it does not matter what position they are
    // measured from.
    countChunk(streams[static_cast<size_t>(n)], id, le32(&b[at + 8]), le32(&b[at + 12]), st);
  }
  st.interleaved = st.verdict();
  for (aviStream& s : streams) {
    // The packets found replace the header's length, so the duration follows the frames that are
    // there.
    if (s.kind == "Video" && s.packetCount != 0) s.length = s.packetCount;
  }
  return any;
}

void parseStrh(std::span<const uint8_t> b, aviStream& s) {
  // A short header leaves kind empty, and parseStrl then drops the stream.
  if (b.size() < 56) return;
  s.handler = std::string(fourcc(&b[4]));
  s.scale = le32(&b[20]);
  s.rate = le32(&b[24]);
  // A picture rate no camera takes is damage: the main header's frame time stands instead.
  if (fourcc(&b[0]) == "vids" && s.rate != 0 && s.scale != 0 &&
      !possibleFrameRate(static_cast<double>(s.rate) / s.scale)) {
    s.rate = 0;
    s.scale = 0;
  }
  s.start = le32(&b[28]);
  s.length = le32(&b[32]);
  s.suggestedBuf = le32(&b[36]);
  s.sampleSize = le32(&b[44]);
  const std::string_view type = fourcc(&b[0]);
  s.kind = type == "vids" ? "Video" : type == "auds" ? "Audio" : type == "txts" ? "Text" : "";
  // isMPEG4Visual compares against upper-case codes and relies on this.
  if (s.kind == "Video") s.handler = strings::ToUpper(strings::TrimSpace(s.handler));
}

// Which layout applies depends on s.kind, so "strh" has to come before "strf"; with no kind set,
// the format is ignored.
void parseStrf(std::span<const uint8_t> b, aviStream& s) {
  if (s.kind == "Video" && b.size() >= 40) {
    s.width = le32(&b[4]);
    s.height = le32(&b[8]);
    s.bitCount = le16(&b[14]);
    s.compression = strings::ToUpper(fourcc(&b[16]));
  } else if (s.kind == "Audio" && b.size() >= 16) {
    s.audioTag = le16(&b[0]);
    s.audioChans = le16(&b[2]);
    s.audioRate = le32(&b[4]);
    s.audioAvgBps = le32(&b[8]);
    s.audioAlign = le16(&b[12]);
    s.audioBits = le16(&b[14]);
    s.audioExtra.clear();
    if (b.size() >= 18) {
      // The declared size of the extra bytes is held to what the chunk really has.
      const size_t n = std::min<size_t>(le16(&b[16]), b.size() - 18);
      s.audioExtra.assign(b.begin() + 18, b.begin() + 18 + static_cast<std::ptrdiff_t>(n));
    }
    s.audioGuid.clear();
    s.audioMask = 0;
    if (s.audioTag == kWaveTagExtensible) {
      // The tag inside the GUID is taken over only if it has a report name; otherwise the
      // extensible tag stays.
      if (const auto ext = parseWaveExtensible(s.audioExtra); ext && !waveFormatName(ext->subFormat).empty()) {
        s.audioTag = ext->subFormat;
        s.audioGuid = ext->guid;
        s.audioMask = ext->channelMask;
        // Samples with 24 valid bits in 32-bit containers are reported as 24 bits.
        if (ext->validBits != 0) s.audioBits = ext->validBits;
      }
    }
  }
}

std::optional<aviStream> parseStrl(std::span<const uint8_t> b, int index) {
  aviStream s;
  s.index = index;
  parseRIFFChunks(b, [&](std::string_view id, std::span<const uint8_t> body) {
    if (id == "strh") parseStrh(body, s);
    if (id == "strf") parseStrf(body, s);
    if (id == "strn") s.title = decodeAVIText(body);
  });
  if (s.kind.empty()) return std::nullopt;
  return s;
}

void parseHDRL(std::span<const uint8_t> b, aviMainHeader& main, std::vector<aviStream>& streams) {
  parseRIFFChunks(b, [&](std::string_view id, std::span<const uint8_t> body) {
    if (id == "avih" && body.size() >= 40) {
      main.microSecPerFrame = le32(&body[0]);
      main.maxBytesPerSec = le32(&body[4]);
      main.flags = le32(&body[12]);
      main.totalFrames = le32(&body[16]);
      main.streams = le32(&body[24]);
      main.width = le32(&body[32]);
      main.height = le32(&body[36]);
    } else if (id == "LIST" && body.size() >= 4) {
      const std::string_view type = fourcc(body.data());
      if (type == "odml") {
        parseRIFFChunks(body.subspan(4), [&](std::string_view sub, std::span<const uint8_t> d) {
          // In OpenDML files the main header counts only the first RIFF's frames; this total
          // replaces it when it follows "avih".
          if (sub == "dmlh" && d.size() >= 4) main.totalFrames = le32(d.data());
        });
      } else if (type == "strl") {
        if (auto s = parseStrl(body.subspan(4), static_cast<int>(streams.size()))) streams.push_back(std::move(*s));
      }
    }
  });
}

// Reads a chunk body of the declared size up to cap bytes; a larger body is read up to the cap
// and its window recorded as cut.
std::optional<std::vector<uint8_t>> readCapped(mediaFile& file, uint64_t offset, uint64_t n, uint64_t cap,
                                               std::string_view window) {
  // Asking for one byte more than cap is what makes a larger body run into the scope's limit and
  // be recorded.
  std::vector<uint8_t> out(std::min(n, cap + 1));
  size_t got = 0;
  {
    readWindowScope scope(file, window, cap);
    got = file.ReadFullAt(offset, out);
  }
  // Reaching the cap is a success; only fewer bytes than min(n, cap) counts as a failed read.
  if (got < std::min(n, cap)) return std::nullopt;
  out.resize(got);
  return out;
}

// Positioned reads through one buffer.
class bufferedReader {
 public:
  explicit bufferedReader(mediaFile& file) : file_(file) {}
  // n bytes at offset (n at most the buffer), reading refill bytes or more when not buffered.
  std::optional<std::span<const uint8_t>> At(uint64_t offset, size_t n, size_t refill) {
    if (offset < base_ || offset + n > base_ + data_.size()) {
      // A 12-byte header request with a refill of 64 loads 64 bytes, so small chunks that follow
      // need no new read.
      data_.resize(std::max(n, std::min(refill, kPieceBytes)));
      // Near the end of the file the buffer shrinks to what was read; the call still succeeds if n
      // bytes are there.
      data_.resize(file_.ReadFullAt(offset, data_));
      base_ = offset;
      if (data_.size() < n) return std::nullopt;
    }
    // The span points into data_, so the next At call that refills makes it invalid.
    return std::span<const uint8_t>(data_).subspan(static_cast<size_t>(offset - base_), n);
  }

 private:
  mediaFile& file_;
  std::vector<uint8_t> data_;
  uint64_t base_ = 0;
};

// What riffWalk gathers and the later steps use. The movi and idx1 pairs are start and end file
// offsets of the list or index data, headers left out.
struct walkState {
  mediaFile& file;
  uint64_t size;
  aviMainHeader main;
  std::vector<aviStream> streams;
  std::vector<std::pair<uint64_t, uint64_t>> movi;
  std::vector<std::pair<uint64_t, uint64_t>> idx1;
  std::string software;
  std::string library;
  // Once set, JUNK chunks are no longer searched; an ISFT text still replaces the library.
  bool libraryKnown = false;
};

void riffWalk(walkState& w, uint64_t start, uint64_t end, int depth) {
  if (depth > kMaxDepth) return;
  uint64_t at = start;
  while (end >= at + 8) {
    std::array<uint8_t, 12> h{};
    // A failed read ends this level but keeps all that was collected so far.
    if (w.file.ReadFullAt(at, std::span(h).first(8)) != 8) return;
    const std::string_view id = fourcc(h.data());
    const uint64_t n = le32(&h[4]);
    const uint64_t chunk_end = at + 8 + n;
    // So does a chunk that claims to run past its parent.
    if (chunk_end > end) return;
    if ((id == "RIFF" || id == "LIST") && n >= 4) {
      if (w.file.ReadFullAt(at + 8, std::span(h).subspan(8, 4)) != 4) return;
      const std::string_view type = fourcc(&h[8]);
      if (id == "RIFF" && type == "AVIX") {
        w.main.openDML = true;
        riffWalk(w, at + 12, chunk_end, depth + 1);
      } else if (id == "LIST" && (type == "INFO" || type == "hdrl")) {
        // The four bytes of the list type belong to n but not to the body.
        auto body = readCapped(w.file, at + 12, n - 4, kAVIHeaderListCap, kAVIHeaderWindow);
        if (!body) return;
        if (type == "hdrl") {
          parseHDRL(*body, w.main, w.streams);
        } else {
          std::string software;
          parseRIFFChunks(*body, [&](std::string_view sub, std::span<const uint8_t> d) {
            if (sub == "ISFT") software = decodeAVIText(d);
          });
          if (!software.empty()) {
            w.library = aviGeneralEncodedLibrary(software);
            w.libraryKnown = !w.library.empty();
            // A "VirtualDub build " text is reported as the library only, not as the application
            // too.
            if (!(software.size() >= 17 && software.starts_with("VirtualDub build "))) w.software = software;
          }
        }
      } else if (id == "LIST" && type == "movi") {
        // Only the range is kept; moviWalk goes through the chunks once all headers have been
        // read.
        w.movi.emplace_back(at + 12, chunk_end);
      }
    } else if (id == "idx1") {
      w.idx1.emplace_back(at + 8, chunk_end);
    } else if (id == "JUNK" && !w.libraryKnown && n != 0) {
      std::vector<uint8_t> junk(std::min(n, kJUNKProbe));
      if (w.file.ReadFullAt(at + 8, junk) == junk.size()) {
        w.library = aviJUNKEncodedLibrary(junk);
        w.libraryKnown = !w.library.empty();
      }
    }
    at = chunk_end + (n & 1);
  }
}

// The MPEG-4 Visual probe reads the first video bytes of the file, of whichever video stream.
constexpr uint64_t kVisualProbeID = 0;

bool isMPEG4Visual(const aviStream& s) {
  return s.kind == "Video" &&
         (s.handler == "FMP4" || s.handler == "DX50" || s.compression == "FMP4" || s.compression == "MP4V" ||
          s.compression == "DIVX" || s.compression == "XVID" || s.compression == "DX50");
}

// Walks "movi" lists, counting chunks if asked to and handing payload to the probes. The reader,
// sink and interleave state carry over from list to list, while the caller sets listStart, limit
// and stopped anew for each.
struct moviWalk {
  walkState& w;
  bufferedReader reader;
  interleaveState state;
  frameSink sink;
  bool visualWanted = false;  // the MPEG-4 Visual probe still takes bytes
  // False when an index has supplied the counts, which a second count would double.
  bool counting = false;
  uint64_t listStart = 0;
  uint64_t limit = 0;
  // Set when the limit is reached; it also ends the outer walks when the limit is hit inside a
  // nested list.
  bool stopped = false;

  // Once both the VOP scan and the probe have had enough, video payload is skipped unread.
  bool wantsVideo(const aviStream& s) const { return s.vopScanned < kAVIVOPScanBytes || visualWanted; }

  // Without an MPEG-4 Visual stream no probe is opened and visualWanted stays false, so only the
  // VOP scan asks for video bytes.
  void openVisualProbe() {
    if (std::none_of(w.streams.begin(), w.streams.end(), isMPEG4Visual)) return;
    elementaryStream es;
    es.id = kVisualProbeID;
    es.codec = "MPEG-4 Visual";
    sink.openVideo(es)->rules.mpeg4GatherBytes = kAVIVisualProbeBytes;
    visualWanted = true;
  }

  void samplePayload(aviStream& s, uint64_t body, uint32_t n) {
    if (n == 0) return;
    if (s.kind == "Video") {
      for (uint64_t done = 0; done < n && wantsVideo(s);) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n - done, kPieceBytes));
        auto bytes = reader.At(body + done, piece, piece);
        if (!bytes) return;
        if (s.vopScanned < kAVIVOPScanBytes) {
          // The last piece is cut so that the scan takes exactly its budget for each stream.
          const size_t take = static_cast<size_t>(std::min<uint64_t>(piece, kAVIVOPScanBytes - s.vopScanned));
          s.vopScan.feed(bytes->first(take));
          s.vopScanned += take;
        }
        if (visualWanted) {
          sink.consume(kVisualProbeID, {.data = *bytes});
          // The sink decides when the probe has enough.
          visualWanted = sink.wants(kVisualProbeID);
        }
        done += piece;
      }
    } else if (s.kind == "Audio" && s.audioData.size() < kAVIAudioKeepBytes) {
      // Tops audioData up to its cap, across as many chunks as that takes.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, kAVIAudioKeepBytes - s.audioData.size()));
      for (size_t done = 0; done < take;) {
        const size_t piece = std::min(take - done, kPieceBytes);
        auto bytes = reader.At(body + done, piece, piece);
        if (!bytes) return;
        s.audioData.insert(s.audioData.end(), bytes->begin(), bytes->end());
        done += piece;
      }
    }
  }

  void walk(uint64_t start, uint64_t end, int depth) {
    if (depth > kMaxDepth) return;
    uint64_t at = start;
    while (!stopped && end >= at + 8) {
      if (limit > 0 && at - listStart >= limit) {
        stopped = true;
        return;
      }
      // Twelve bytes cover a list's type as well; 8 are asked for when fewer than 12 remain, so
      // that a short last chunk can still be read.
      auto h = reader.At(at, 12 <= end - at ? 12 : 8, kHeaderRefill);
      if (!h) return;
      const std::string_view id = fourcc(h->data());
      const uint32_t n = le32(h->data() + 4);
      const uint64_t chunk_end = at + 8 + n;
      if (chunk_end > end) return;
      if (id == "LIST" && n >= 4) {
        if (h->size() < 12) return;
        if (fourcc(h->data() + 8) == "rec ") {
          state.recordLists = true;
          // "rec " lists group data chunks and are entered; other lists are stepped over.
          walk(at + 12, chunk_end, depth + 1);
        }
      } else if (const int k = streamNumber(id); k >= 0 && static_cast<size_t>(k) < w.streams.size()) {
        aviStream& s = w.streams[static_cast<size_t>(k)];
        if (kindMatches(s, id)) {
          // The counting uses id, a view into the reader's buffer, so it must come before
          // samplePayload, whose reads can refill that buffer.
          if (counting) countChunk(s, id, at - listStart, n, state);
          samplePayload(s, at + 8, n);
        }
      }
      at = chunk_end + (n & 1);
    }
  }
};

}  // namespace aviparse

// Looks for VOP start codes (00 00 01 B6) and tracks the longest run of B-VOPs. The carried bytes
// go in front of the new piece, so a code split between two pieces is still found.
void vopScanner::feed(std::span<const uint8_t> piece) {
  std::vector<uint8_t> b = std::move(carry);
  b.insert(b.end(), piece.begin(), piece.end());
  carry.clear();
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0xB6) continue;
    // The coding type is in the byte after the code, which the next piece will bring; the whole
    // code is carried over.
    if (i + 4 >= b.size()) {
      carry.assign(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
      return;
    }
    // The top two bits are the coding type, and 2 is a B-VOP. The sequence I B B P B gives a
    // maxCount of 2.
    if ((b[i + 4] >> 6) == 2) {
      ++consecutive;
      maxCount = std::max(maxCount, consecutive);
      bvop = true;
    } else {
      consecutive = 0;
      if (!bvop) bvop = false;
    }
  }
  // Three bytes are the most an unfinished start code can have, and too few to count a finished
  // one twice.
  const size_t keep = std::min<size_t>(3, b.size());
  carry.assign(b.end() - static_cast<std::ptrdiff_t>(keep), b.end());
}

aviFrameRateRatio aviConventionalFrameRateRatio(const aviStream& s) {
  const double x = s.rate != 0 && s.scale != 0 ? static_cast<double>(s.rate) / s.scale : 0;
  static constexpr std::array<std::pair<uint32_t, uint32_t>, 8> kRates{
      {{24000, 1001}, {30000, 1001}, {60000, 1001}, {24, 1}, {25, 1}, {30, 1}, {50, 1}, {60, 1}}};
  for (const auto& [n, d] : kRates) {
    const double v = static_cast<double>(n) / d;
    // 23976/1000 lies within 0.002 of 24000/1001 and becomes that ratio, while 24/1 is about 0.024
    // away and cannot be confused with it.
    if (std::abs(v - x) < 0.002) return {n, d, v};
  }
  // Other rates pass unchanged; a missing rate or scale gives a rate of 0.
  return {s.rate, s.scale, x};
}

double aviStreamDuration(const aviStream& s, const aviMainHeader& main) {
  if (s.rate != 0 && s.scale != 0 && s.length != 0) {
    const aviFrameRateRatio r = aviConventionalFrameRateRatio(s);
    // For this library the conventional ratio replaces the header's: 240 frames at 24000/1001 last
    // 10.01 seconds.
    if (s.kind == "Video" && s.writingLib.starts_with("XviD0050") && r.num != 0 && r.den != 0) {
      return static_cast<double>(s.length) * r.den / r.num;
    }
    return static_cast<double>(s.length) * s.scale / s.rate;
  }
  if (main.microSecPerFrame != 0 && main.totalFrames != 0) {
    // 40000 microseconds times 250 frames is 10 seconds. The product is taken in 64 bits because
    // long files exceed 32.
    return static_cast<double>(uint64_t{main.microSecPerFrame} * main.totalFrames) / 1'000'000;
  }
  return 0;
}

double firstAVIReportedFrameRate(const std::vector<aviStream>& streams, const aviMainHeader&) {
  for (const aviStream& s : streams) {
    if (s.kind != "Video") continue;
    const double r = aviConventionalFrameRateRatio(s).rate;
    if (r > 0) return r;
  }
  return 0;
}

std::string decodeAVIText(std::span<const uint8_t> b) {
  static constexpr std::array<char32_t, 32> kWindows1252 = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  while (!b.empty() && b.back() == 0) b = b.first(b.size() - 1);
  std::string out;
  for (uint8_t c : b) {
    // Only 0x80 to 0x9F differ between Windows-1252 and Unicode code points, so the table index
    // stays within 0 to 31.
    strings::AppendRune(out, c >= 0x80 && c <= 0x9F ? kWindows1252[c - 0x80] : char32_t{c});
  }
  return std::string(strings::TrimSpace(out));
}

std::string aviJUNKEncodedLibrary(std::span<const uint8_t> b) {
  static constexpr std::string_view kBuild = "VirtualDub build ";
  // The text may start anywhere in the chunk, after other bytes.
  const auto it = std::search(b.begin(), b.end(), kBuild.begin(), kBuild.end());
  if (it == b.end()) return "";
  return decodeAVIText(b.subspan(static_cast<size_t>(it - b.begin())));
}

std::string aviGeneralEncodedLibrary(std::string_view text) {
  const std::string_view t = strings::TrimSpace(text);
  // The parenthesised part is kept: "VirtualDubMod 1 (build 2)" gives "VirtualDubMod build 2".
  // Without a closing bracket the rest of the text is used; an empty pair gives no library.
  if (t.size() >= 13 && t.starts_with("VirtualDubMod")) {
    const size_t open = t.find('(');
    if (open != std::string_view::npos) {
      const size_t close = t.find(')', open + 1);
      const std::string_view inner = strings::TrimSpace(
          t.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
      if (!inner.empty()) return "VirtualDubMod " + std::string(inner);
    }
  }
  if (t.size() >= 17 && t.starts_with("VirtualDub build ")) return std::string(t);
  return "";
}

aviResult ParseAVIWithOptions(mediaFile& file, int64_t size, const AnalyzeOptions& options) {
  using namespace aviparse;
  const double speed = std::clamp(options.HasParseSpeed ? options.ParseSpeed : 0.5, 0.0, 1.0);
  if (size < 12) return {};
  std::array<uint8_t, 12> head{};
  if (file.ReadFullAt(0, head) != head.size() || fourcc(&head[0]) != "RIFF" || fourcc(&head[8]) != "AVI ") return {};
  walkState w{file, static_cast<uint64_t>(size), {}, {}, {}, {}, {}, {}, false};
  // Starts inside the first RIFF but runs to the end of the file, so its lists and the "AVIX" RIFF
  // chunks after it are met on one level.
  riffWalk(w, 12, static_cast<uint64_t>(size), 0);

  std::string interleaved;
  int64_t preload = 0;
  bool from_index = false;
  // The old-style index covers only the first RIFF of an OpenDML file, so those files are counted
  // from their lists.
  if (!w.main.openDML) {
    for (const auto& [from, to] : w.idx1) {
      auto body =
          to - from <= kAVIIndexCap ? readCapped(file, from, to - from, kAVIIndexCap, kAVIIndexWindow) : std::nullopt;
      if (to - from > kAVIIndexCap) {
        // Too large to hold: recorded as not read, and the "movi" lists count instead.
        (void)readCapped(file, from, 2, 1, kAVIIndexWindow);
        continue;
      }
      if (!body) continue;
      interleaveState st;
      if (!parseAVIIndex(*body, w.streams, st)) continue;
      from_index = true;
      if (!st.interleaved.empty()) interleaved = st.interleaved;
      if (st.preload != 0) preload = st.preload;
    }
  }
  if (!from_index) {
    // The walk below adds to these counters, so they must start at zero.
    for (aviStream& s : w.streams) s.bytes = s.paddingBytes = s.packetCount = s.delayBytes = 0;
  }
  moviWalk m{w, bufferedReader(file), {}, {}, false, !from_index, 0, 0, false};
  m.openVisualProbe();
  // Without index counts every list is walked in full at any speed. With them, a speed below 1
  // samples only the start of the first list.
  const bool whole = !from_index || speed == 1;
  readWindowScope movi_window(file, kAVIMoviWindow);
  for (size_t i = 0; i < w.movi.size() && (whole || i == 0); ++i) {
    m.listStart = w.movi[i].first;
    m.limit = whole ? 0 : kFirstMoviLimit;
    // Cleared for each list, or a limit reached in one would stop the next at once.
    m.stopped = false;
    m.walk(w.movi[i].first, w.movi[i].second, 0);
  }
  if (!from_index) {
    m.state.interleaved = m.state.verdict();
    if (!m.state.interleaved.empty()) interleaved = m.state.interleaved;
    if (m.state.preload != 0) preload = m.state.preload;
    for (aviStream& s : w.streams) {
      if (s.kind == "Video" && s.packetCount != 0) s.length = s.packetCount;
    }
  }
  w.main.recordLists = m.state.recordLists;
  bool pcm = false;
  for (const aviStream& s : w.streams) pcm = pcm || (s.kind == "Audio" && s.audioTag == kTagPCM);
  if (w.main.openDML) {
    interleaved = "Yes";
  } else if (interleaved == "No" && pcm) {
    // With PCM audio present, or OpenDML as above, the offsets' answer is overruled.
    interleaved = "Yes";
  }
  if (w.streams.empty()) return {};

  double video_rate = 0;
  for (const aviStream& s : w.streams) {
    if (s.kind == "Video" && s.rate != 0 && s.scale != 0) video_rate = static_cast<double>(s.rate) / s.scale;
  }
  // The probe's results are read only after the sink has been finished.
  m.sink.finish();
  if (const auto probe = m.sink.video().find(kVisualProbeID);
      probe != m.sink.video().end() && probe->second.mpeg4Seen) {
    const mpeg4VisualInfo& v = probe->second.mpeg4Visual;
    // One probe serves the whole file, so its findings go to each MPEG-4 Visual stream.
    for (aviStream& s : w.streams) {
      if (!isMPEG4Visual(s)) continue;
      if (!v.Profile.empty()) s.profile = v.Profile;
      if (!v.WritingLibrary.empty()) s.writingLib = v.WritingLibrary;
      s.bvop = v.BVOP;
      s.qpel = v.QPel;
      s.gmc = v.GMC;
      s.matrix = v.Matrix;
      s.matrixData = v.MatrixData;
      s.bitRateNominal = v.BitRateNominal;
      s.bufferSize = v.BufferSize;
      s.colorSpace = v.ColorSpace;
      s.chroma = v.ChromaSubsampling;
      s.bitDepth = v.BitDepth;
      s.scanType = v.ScanType;
      s.scanOrder = v.ScanOrder;
      s.packedBitstream = v.PackedBitstream;
      if (v.BVOPCount > 0) s.bvopCount = v.BVOPCount;
      s.hasVideoInfo = true;
    }
  }
  for (aviStream& s : w.streams) {
    // Comes after the probe's values, which assign bvop outright and would otherwise wipe out what
    // the scan found.
    if (s.kind == "Video" && s.vopScan.bvop) {
      s.bvop = s.vopScan.bvop;
      s.bvopCount = std::max(s.bvopCount, s.vopScan.maxCount);
    }
  }
  double duration = 0;
  // Needs writingLib, which the probe may just have set. The longest stream gives the file's
  // duration.
  for (const aviStream& s : w.streams) duration = std::max(duration, aviStreamDuration(s, w.main));

  aviResult out;
  if (duration > 0) out.info.DurationSeconds = duration;
  out.info.FrameCount = w.main.totalFrames;
  bool video = false;
  bool audio = false;
  // Text streams are counted above but add no output stream.
  for (const aviStream& s : w.streams) {
    if (s.kind == "Audio") {
      audio = true;
      out.streams.push_back(canonicalAVIAudioStream(s, w.streams, size, preload, s.audioData, video_rate));
    } else if (s.kind == "Video") {
      video = true;
      out.streams.push_back(canonicalAVIVideoStream(s, size, w.main));
    }
  }
  out.general.push_back({"Format/Info", "Audio Video Interleave"});
  if (w.main.openDML) out.general.push_back({"Format profile", "OpenDML"});
  std::vector<std::string> settings;
  if (w.main.recordLists) settings.emplace_back("rec");
  if (video) settings.emplace_back("BitmapInfoHeader");
  if (audio) settings.emplace_back("WaveFormatEx");
  out.general.push_back({"Format settings", settings.empty() ? "BitmapInfoHeader" : strings::Join(settings, " / ")});
  if (const double rate = firstAVIReportedFrameRate(w.streams, w.main); rate > 0) {
    out.general.push_back({"Frame rate", Sprintf("%.3f FPS", rate)});
  }
  if (!w.software.empty()) out.general.push_back({"Writing application", w.software});
  if (!w.library.empty()) out.general.push_back({"Writing library", w.library});
  out.interleaved = interleaved;
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
