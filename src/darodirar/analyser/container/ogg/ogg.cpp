/*
 * Reads an Ogg file page by page and turns its logical streams into report streams, tags and
 * overall figures. parseOgg first scans the pages: the first three packets of each stream are
 * rebuilt by consumeOggHeaderSegments and decoded by parseOggHeaderPacket, while later payloads
 * are only counted and skipped. It then works out durations from the last granule positions,
 * estimates the bit rate of a lone Theora stream from the file size, and hands each stream to
 * videoStream or audioStream. The order matters, because the estimates overwrite payloadBytes,
 * which the stream builders and the overhead figure read afterwards.
 */
#include "darodirar/analyser/container/ogg/ogg.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/flac_metadata.h"
#include "darodirar/analyser/container/ogg/ogg_library.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/bytes/bit_reader.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace oggparse {

// The fixed part of a page header; the segment table, up to 255 bytes, follows it.
constexpr size_t kPageHeader = 27;
constexpr size_t kBufferBytes = 64u << 10;
constexpr uint64_t kLongSkip = 16u << 10;
// Enough for the largest page header with its table: 27 + 255 = 282 bytes.
constexpr size_t kShortRefill = 1024;
// FLAC's first Ogg packet: 0x7F "FLAC", version, header count, "fLaC", then STREAMINFO's
// block header and body.
constexpr size_t kOggFLACHead = 17 + kFLACStreamInfoBytes;
// Logical streams past this are skipped: each one buffers its header packets, and a damaged
// file can name a new serial on every page.
constexpr size_t kMaxOggStreams = 256;

// Neither reader checks bounds: the caller must know that at + n lies inside d.
uint64_t be(std::span<const uint8_t> d, size_t at, size_t n) { return bytes::internal::LoadBE(&d[at], n); }
uint64_t le(std::span<const uint8_t> d, size_t at, size_t n) { return bytes::internal::LoadLE(&d[at], n); }
bool startsWith(std::span<const uint8_t> d, std::string_view s) {
  return d.size() >= s.size() && std::string_view(reinterpret_cast<const char*>(d.data()), s.size()) == s;
}

// Sequential reads through one buffer: page headers and header payloads come from it, and a
// skipped payload only moves the position.
class pageReader {
 public:
  explicit pageReader(mediaFile& file) : file_(file) {}
  // n bytes at the position, or fewer at the end of the file.
  std::span<const uint8_t> Take(size_t n) {
    // A refill starts at pos_, not at the end of the old buffer, so bytes jumped over by Skip are
    // not read. It overwrites data_: a span from an earlier Take is good only until the next one.
    if (pos_ < base_ || pos_ + n > base_ + data_.size()) {
      // After a long skip the pages are large: read little more than the next header.
      data_.resize(std::max(n, lastSkip_ > kLongSkip ? kShortRefill : kBufferBytes));
      // Trimming to the count that was read is what makes Take come up short at the end of the
      // file.
      data_.resize(file_.ReadFullAt(pos_, data_));
      base_ = pos_;
    }
    const size_t at = static_cast<size_t>(pos_ - base_);
    const size_t got = std::min(n, data_.size() - at);
    pos_ += got;
    return std::span<const uint8_t>(data_).subspan(at, got);
  }
  // Nothing is read here. The length is kept because it decides how much the next refill loads.
  void Skip(uint64_t n) {
    pos_ += n;
    lastSkip_ = n;
  }

 private:
  mediaFile& file_;
  std::vector<uint8_t> data_;
  // File offset of data_[0]; pos_ is the file offset of the next byte to hand out.
  uint64_t base_ = 0;
  uint64_t pos_ = 0;
  uint64_t lastSkip_ = 0;
};

void setComments(oggLogicalStream& s, std::span<const uint8_t> body) {
  const flacVorbisComment c = parseFLACVorbisComment(body);
  s.vendor = c.vendor;
  // A later comment packet replaces the tags of an earlier one.
  s.tags.clear();
  // The set holds views into c. Views into s.tags would break, since growing the vector moves its
  // strings.
  std::set<std::string_view> seen;
  for (const flacTagKV& kv : c.tags) {
    if (kv.Key.empty() || kv.Val.empty()) continue;
    // The first value of a repeated key is kept.
    if (seen.insert(kv.Key).second) s.tags.emplace_back(kv.Key, kv.Val);
  }
}

std::string tagOf(const std::vector<std::pair<std::string, std::string>>& tags, std::string_view key) {
  for (const auto& [k, v] : tags) {
    if (k == key) return v;
  }
  // Empty means the key is absent: setComments stores no empty values.
  return {};
}

void fillLibrary(canonicalStreamBuilder& b, std::string_view format, std::string_view vendor) {
  const std::string v(strings::TrimSpace(vendor));
  if (v.empty()) return;
  fieldStore& store = *b.store;
  store.Fill(b.ref, "Encoded_Library", v, fillOverwrite);
  const oggLibrary l = splitOggLibrary(format, v);
  // The full vendor text is filled above in any case; the parts are added only where
  // splitOggLibrary found them.
  if (!l.Name.empty()) store.Fill(b.ref, "Encoded_Library_Name", l.Name, fillOverwrite);
  if (!l.Version.empty()) store.Fill(b.ref, "Encoded_Library_Version", l.Version, fillOverwrite);
  if (!l.Date.empty()) store.Fill(b.ref, "Encoded_Library_Date", l.Date, fillOverwrite);
}

Stream videoStream(const oggLogicalStream& s, uint64_t frames, double duration) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Video");
  fieldStore& store = *b.store;
  auto fill = [&](std::string_view key, const std::string& value) {
    if (!value.empty()) store.Fill(b.ref, key, value, fillOverwrite);
  };
  fill("ID", std::to_string(s.serial));
  fill("Format", "Theora");
  if (duration > 0) fill("Duration", std::to_string(roundHalfAway(duration * 1000)));
  // The rate parseOgg derived from the file size goes first. Otherwise it is the average over the
  // payload: 1000000 bytes in 10 s give 800000 bit/s.
  if (s.derivedBitRate > 0) {
    fill("BitRate", std::to_string(roundHalfAway(s.derivedBitRate)));
  } else if (duration > 0 && s.payloadBytes > 0) {
    fill("BitRate", std::to_string(roundHalfAway(8.0 * static_cast<double>(s.payloadBytes) / duration)));
  }
  if (s.nominalBitRate > 0) fill("BitRate_Nominal", std::to_string(s.nominalBitRate));
  if (s.width != 0) fill("Width", std::to_string(s.width));
  if (s.height != 0) fill("Height", std::to_string(s.height));
  // A zero on either side of the ratio means it is not stated, and square pixels are assumed.
  const double par =
      s.pixelAspectNum != 0 && s.pixelAspectDen != 0 ? static_cast<double>(s.pixelAspectNum) / s.pixelAspectDen : 1;
  fill("PixelAspectRatio", Sprintf("%.3f", par));
  // par is a double, so the division keeps its fraction: 720x576 with pixels of 16:15 gives 1.333.
  if (s.width != 0 && s.height != 0) fill("DisplayAspectRatio", Sprintf("%.3f", par * s.width / s.height));
  if (s.frameRateNum != 0 && s.frameRateDen != 0) {
    fill("FrameRate", Sprintf("%.3f", static_cast<double>(s.frameRateNum) / s.frameRateDen));
    fill("FrameRate_Num", std::to_string(s.frameRateNum));
    fill("FrameRate_Den", std::to_string(s.frameRateDen));
  }
  if (frames != 0) fill("FrameCount", std::to_string(frames));
  fill("Compression_Mode", "Lossy");
  if (s.payloadBytes > 0) fill("StreamSize", std::to_string(s.payloadBytes));
  fillLibrary(b, "Theora", s.vendor);
  return b.Snapshot(true, true, false, false);
}

// video tells whether the file also holds a Theora stream. It then adds the bit rate and stream
// size, and leaves the channel positions and layout out.
Stream audioStream(const oggLogicalStream& s, bool video, double duration) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  fieldStore& store = *b.store;
  auto fill = [&](std::string_view key, const std::string& value) {
    if (!value.empty()) store.Fill(b.ref, key, value, fillOverwrite);
  };
  fill("ID", std::to_string(s.serial));
  fill("Format", s.format);
  if (s.format == "Vorbis") fill("Format_Settings_Floor", "1");
  if (duration > 0) fill("Duration", std::to_string(roundHalfAway(duration * 1000)));
  if (video) {
    fill("BitRate_Mode", "Variable");
    if (s.nominalBitRate > 0) {
      fill("BitRate", std::to_string(s.nominalBitRate));
    } else if (s.payloadBytes > 0 && duration > 0) {
      fill("BitRate", std::to_string(roundHalfAway(8.0 * static_cast<double>(s.payloadBytes) / duration)));
    }
  }
  if (s.channels != 0) {
    fill("Channels", std::to_string(s.channels));
    if (!video) {
      const flacChannelTexts t = flacChannelTable(s.channels);
      b.Structured("ChannelPositions", std::string(t.positions));
      fill("ChannelLayout", std::string(t.layout));
    }
  }
  if (s.sampleRate != 0) fill("SamplingRate", std::to_string(s.sampleRate));
  // A damaged last granule can make the count too large for 64 bits; then it says nothing.
  int64_t samplesTimesMs = 0;
  // The count follows the duration rounded to milliseconds, not the granule itself: granule 100000
  // at 44100 Hz lasts 2268 ms, and 44100 * 2268 / 1000 gives 100018.
  if (s.lastGranule != 0 &&
      !__builtin_mul_overflow(int64_t{s.sampleRate}, roundHalfAway(duration * 1000), &samplesTimesMs)) {
    b.Structured("SamplingCount", std::to_string(samplesTimesMs / 1000));
  }
  if (s.bitsPerSample != 0) fill("BitDepth", std::to_string(s.bitsPerSample));
  fill("Compression_Mode", s.format == "FLAC" ? "Lossless" : "Lossy");
  if (video && s.payloadBytes > 0) fill("StreamSize", std::to_string(s.payloadBytes));
  fillLibrary(b, s.format, s.vendor);
  return b.Snapshot(true, false, false, false);
}

}  // namespace oggparse

// Recognises a packet by its type byte and signature and fills in the matching fields of s.
// Packets that match nothing leave s as it was, so a stream of an unknown codec keeps an empty
// format. Each size test covers the fixed offsets read in its branch.
void parseOggHeaderPacket(oggLogicalStream& s, std::span<const uint8_t> p) {
  using namespace oggparse;
  const bool vorbis = p.size() >= 7 && std::string_view(reinterpret_cast<const char*>(p.data()) + 1, 6) == "vorbis";
  const bool theora = p.size() >= 7 && std::string_view(reinterpret_cast<const char*>(p.data()) + 1, 6) == "theora";
  if (p.size() >= 30 && p[0] == 1 && vorbis) {
    s.format = "Vorbis";
    s.channels = p[11];
    s.sampleRate = static_cast<uint32_t>(le(p, 12, 4));
    // The field is signed: going through 32 bits turns 0xFFFFFFFF into -1, which later tests for a
    // rate above 0 treat as not given.
    s.nominalBitRate = static_cast<int32_t>(static_cast<uint32_t>(le(p, 20, 4)));
  } else if (p.size() >= 42 && p[0] == 0x80 && theora) {
    s.format = "Theora";
    s.width = static_cast<uint32_t>(be(p, 14, 3));
    s.height = static_cast<uint32_t>(be(p, 17, 3));
    s.frameRateNum = static_cast<uint32_t>(be(p, 22, 4));
    s.frameRateDen = static_cast<uint32_t>(be(p, 26, 4));
    s.pixelAspectNum = static_cast<uint32_t>(be(p, 30, 3));
    s.pixelAspectDen = static_cast<uint32_t>(be(p, 33, 3));
    s.nominalBitRate = static_cast<int64_t>(be(p, 37, 3));
    bytes::BitReader r(p.subspan(40));
    // The shift follows six other bits in byte 40. It has five bits and so is at most 31; 255
    // marks it as unreadable, and parseOgg then counts no frames.
    s.granuleShift = r.Skip(6) ? static_cast<uint8_t>(r.Read(5).value_or(255)) : 255;
  } else if (p.size() >= 19 && startsWith(p, "OpusHead")) {
    s.format = "Opus";
    s.channels = p[9];
    // Granule positions of Opus count samples at 48 kHz whatever the input rate was, so durations
    // need this value.
    s.sampleRate = 48000;
  } else if (p.size() >= 11 && p[0] == 3 && vorbis) {
    setComments(s, p.subspan(7));
  } else if (p.size() >= 11 && p[0] == 0x81 && theora) {
    setComments(s, p.subspan(7));
  } else if (p.size() >= 8 && startsWith(p, "OpusTags")) {
    setComments(s, p.subspan(8));
  } else if (p.size() >= kOggFLACHead && p[0] == 0x7F && startsWith(p.subspan(1), "FLAC") &&
             startsWith(p.subspan(9), "fLaC") && (p[13] & 0x7F) == 0) {
    // FLAC's mapping: its own head, then the native STREAMINFO block.
    const flacStreamInfo info = parseFLACStreamInfoDetails(p.subspan(17, kFLACStreamInfoBytes));
    // Without a rate and channels the format stays empty, and the stream is treated as unknown.
    if (info.ok && info.sampleRate != 0 && info.channels != 0) {
      s.format = "FLAC";
      s.channels = static_cast<uint8_t>(info.channels);
      s.sampleRate = info.sampleRate;
      s.bitsPerSample = info.bitsPerSample;
    }
  } else if (s.format == "FLAC" && p.size() >= 4 && (p[0] & 0x7F) == 4) {
    setComments(s, p.subspan(4));
  }
}

void consumeOggHeaderSegments(oggLogicalStream& s, std::span<const uint8_t> lacing, std::span<const uint8_t> payload,
                              bool continued) {
  // A page that does not continue a packet starts a new one, so leftovers of an unfinished packet
  // must go.
  if (!continued) s.packet.clear();
  size_t at = 0;
  for (uint8_t v : lacing) {
    // Stops where the table promises more bytes than the payload holds.
    if (v > payload.size() - at) return;
    // A segment that would take the packet past the limit is not stored, but the packet still ends
    // and counts as usual.
    if (s.packetIndex < 3 && s.packet.size() + v <= kOggHeaderPacketMax) {
      s.packet.insert(s.packet.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                      payload.begin() + static_cast<std::ptrdiff_t>(at + v));
    }
    at += v;
    // A segment under 255 ends the packet: 255, 45 is one packet of 300 bytes, and 255, 0 one of
    // 255. A table ending in 255 leaves s.packet to be continued by the stream's next page.
    if (v != 255) {
      if (s.packetIndex < 3) parseOggHeaderPacket(s, s.packet);
      s.packet.clear();
      ++s.packetIndex;
    }
  }
}

oggResult parseOgg(mediaFile& file, int64_t size) {
  using namespace oggparse;
  std::map<uint32_t, oggLogicalStream> streams;
  // Order of first appearance, which the map loses. The report order, the choice among repeated
  // tags and the grouping by page all depend on it.
  std::vector<uint32_t> serials;
  int64_t header_bytes = 0;
  {
    readWindowScope window(file, kOggPagesWindow);
    pageReader reader(file);
    for (int64_t page = 0;; ++page) {
      const std::span<const uint8_t> h = reader.Take(kPageHeader);
      // Fewer than 27 bytes is the normal end of the scan, and what was gathered is kept. A page
      // that breaks off in its segment table or in a header payload refuses the file instead.
      if (h.size() < kPageHeader) break;
      if (!startsWith(h, "OggS") || h[4] != 0) return {};
      // These fields must be read before the next Take, which may refill the buffer under h.
      const auto granule = static_cast<int64_t>(le(h, 6, 8));
      const auto serial = static_cast<uint32_t>(le(h, 14, 4));
      const bool continued = (h[5] & 1) != 0;
      const size_t n = h[26];
      // Copied because Take(length) below can overwrite the buffer while the table is still
      // needed.
      const std::vector<uint8_t> lacing = [&] {
        const std::span<const uint8_t> t = reader.Take(n);
        return std::vector<uint8_t>(t.begin(), t.end());
      }();
      if (lacing.size() < n) return {};
      size_t length = 0;
      for (uint8_t v : lacing) length += v;
      auto it = streams.find(serial);
      if (it == streams.end()) {
        if (streams.size() >= kMaxOggStreams) {
          reader.Skip(length);
          // Only the page header of a stream past the limit is counted; its payload enters no
          // total.
          header_bytes += static_cast<int64_t>(kPageHeader + n);
          continue;
        }
        it = streams.try_emplace(serial).first;
        it->second.serial = serial;
        serials.push_back(serial);
      }
      oggLogicalStream& s = it->second;
      if (!s.hasPage) {
        // Page numbers count over the whole file, not per stream, so that the ranges of different
        // streams can be compared below.
        s.firstPage = page;
        s.hasPage = true;
      }
      s.lastPage = page;
      std::vector<uint8_t> payload;
      // Pages are loaded until three packets have ended; after that only the position moves.
      if (s.packetIndex < 3) {
        const std::span<const uint8_t> p = reader.Take(length);
        if (p.size() < length) return {};
        payload.assign(p.begin(), p.end());
      } else {
        reader.Skip(length);
      }
      s.payloadBytes += static_cast<int64_t>(length);
      // A granule of -1 means that no packet ends on this page, so the last real position stays.
      if (granule != -1) s.lastGranule = static_cast<uint64_t>(granule);
      header_bytes += static_cast<int64_t>(kPageHeader + n);
      // Once the payloads are skipped the tables are not walked either, and packetIndex stays
      // where it is.
      if (!payload.empty() || s.packetIndex < 3) consumeOggHeaderSegments(s, lacing, payload, continued);
    }
  }

  int64_t overhead_candidate = header_bytes;
  int theoras = 0;
  oggLogicalStream* theora = nullptr;
  for (uint32_t serial : serials) {
    oggLogicalStream& s = streams[serial];
    // Payload of an unknown codec belongs to no reported stream, so it counts as overhead along
    // with the page headers.
    if (s.format.empty()) overhead_candidate += s.payloadBytes;
    if (s.format == "Theora") {
      ++theoras;
      // Map nodes do not move, so the pointer stays good. With several Theora streams it ends at
      // the last one.
      theora = &s;
    }
  }
  std::vector<int64_t> audio_nominal;
  int64_t audio_payload = 0;
  std::map<uint32_t, uint64_t> frames;
  for (uint32_t serial : serials) {
    oggLogicalStream& s = streams[serial];
    if (s.format == "Vorbis" || s.format == "Opus" || s.format == "FLAC") {
      if (s.lastGranule != 0 && s.sampleRate != 0) {
        // For audio the granule position counts samples, so the last one divided by the rate gives
        // the length.
        s.duration = static_cast<double>(s.lastGranule) / s.sampleRate;
        if (theoras > 0 && s.nominalBitRate > 0) {
          // Beside video the counted bytes give way to what the nominal rate implies: 128000 bit/s
          // over 10000 ms are 160000 bytes. This must come before audio_payload is summed.
          s.payloadBytes = roundHalfAway(static_cast<double>(s.nominalBitRate) *
                                         static_cast<double>(roundHalfAway(s.duration * 1000)) / 8000);
        }
      }
      audio_nominal.push_back(s.nominalBitRate);
      audio_payload += s.payloadBytes;
    } else if (s.format == "Theora") {
      uint64_t f = 0;
      if (s.lastGranule != 0 && s.granuleShift < 63) {
        // The high bits hold the keyframe's number and the low granuleShift bits the frames since
        // then. With a shift of 6, granule 6405 is 100 * 64 + 5, so the count is 105. The test
        // against 63 keeps the shift valid and rejects the 255 mark.
        f = (s.lastGranule >> s.granuleShift) + (s.lastGranule & ((uint64_t{1} << s.granuleShift) - 1));
      }
      frames[serial] = f;
      if (f != 0 && s.frameRateNum != 0 && s.frameRateDen != 0) {
        s.duration = static_cast<double>(f) * s.frameRateDen / s.frameRateNum;
      }
    }
  }
  int64_t group_end = -1;
  double group = 0;
  double total = 0;
  for (uint32_t serial : serials) {
    const oggLogicalStream& s = streams[serial];
    if (!s.hasPage || !(s.duration > 0)) continue;
    // Streams whose page ranges overlap run together, and the longest sets the group's length. One
    // that starts after the group's last page follows it in time, so lengths add up: 60 s and 58 s
    // side by side, then 30 s, make 90 s. This relies on serials being ordered by first page.
    if (group_end >= 0 && s.firstPage > group_end) {
      total += group;
      group_end = -1;
      group = 0;
    }
    group = std::max(group, s.duration);
    group_end = std::max(group_end, s.lastPage);
  }
  const double duration = total + group;
  // Estimates the video rate by taking the audio and fixed allowances off the overall rate.
  // 10000000 bytes over 100 s are 800000 bit/s, so v starts at 779000; one audio stream of 98000
  // takes off 102000, leaving 677000, and rate becomes 661460.
  if (theoras == 1 && size >= 1 && duration >= 1) {
    double v = 8.0 * static_cast<double>(size) / duration * 0.98 - 5000;
    bool abandoned = false;
    for (int64_t w : audio_nominal) {
      // An audio stream without a nominal rate has an unknown share, so no estimate is made at
      // all.
      if (w <= 0) {
        abandoned = true;
        break;
      }
      v -= static_cast<double>(w) / 0.98 + 2000;
    }
    const double rate = 0.98 * v - 2000;
    // Below 10000 the estimate is dropped, and videoStream falls back on the average of the
    // counted payload.
    if (!abandoned && rate >= 10000) {
      theora->derivedBitRate = rate;
      const uint64_t f = frames[theora->serial];
      if (f != 0 && theora->frameRateNum != 0 && theora->frameRateDen != 0) {
        const double ms = static_cast<double>(
            roundHalfAway(static_cast<double>(f) * theora->frameRateDen / theora->frameRateNum * 1000));
        // The stream size has to agree with the estimated rate: 661460 bit/s for 100000 ms give
        // 8268250 bytes in place of the counted ones.
        theora->payloadBytes = roundHalfAway(static_cast<double>(roundHalfAway(rate)) / 8 * ms / 1000);
      }
    }
  }

  oggResult out;
  for (uint32_t serial : serials) {
    const oggLogicalStream& s = streams[serial];
    if (s.format == "Theora") {
      const uint64_t f = frames[serial];
      const double d = f != 0 && s.frameRateNum != 0 && s.frameRateDen != 0
                           ? static_cast<double>(f) * s.frameRateDen / s.frameRateNum
                           : 0;
      out.streams.push_back(videoStream(s, f, d));
    } else if (s.format == "Vorbis" || s.format == "Opus" || s.format == "FLAC") {
      const double d = s.lastGranule != 0 && s.sampleRate != 0 ? static_cast<double>(s.lastGranule) / s.sampleRate : 0;
      out.streams.push_back(audioStream(s, theoras > 0, d));
    }
  }
  // A file whose streams are all of unknown codecs gives the same empty result as one that is not
  // Ogg.
  if (out.streams.empty()) return {};

  std::vector<std::pair<std::string, std::string>> merged;
  std::set<std::string_view> seen;
  for (uint32_t serial : serials) {
    for (const auto& [k, v] : streams[serial].tags) {
      // For a key that several streams carry, the stream that appears first in the file wins.
      if (seen.insert(k).second) merged.emplace_back(k, v);
    }
  }
  if (std::string title = tagOf(merged, "TITLE"); !title.empty()) {
    out.facts.SetSame("Title", title);
    out.facts.SetSame("Movie", title);
    out.general.push_back({"Title", title});
  }
  if (std::string encoder = tagOf(merged, "ENCODER"); !encoder.empty()) {
    out.facts.SetSame("Encoded_Application", encoder);
    out.general.push_back({"Writing application", encoder});
  }
  if (std::string license = tagOf(merged, "LICENSE"); !license.empty()) {
    out.facts.SetSame("TermsOfUse", license);
    out.general.push_back({"Terms of use", license});
  }
  std::string location = tagOf(merged, "LOCATION");
  // CONTACT stands in only when no stream has a LOCATION tag.
  if (location.empty()) location = tagOf(merged, "CONTACT");
  if (!location.empty()) {
    out.general.push_back({"Recorded location", location});
    out.extra = structuredObjectFromKVs({{"Recorded_Location", location, false}});
  }
  // The length over all groups, which can exceed that of the longest stream.
  out.info.DurationSeconds = duration;
  if (theora != nullptr) {
    // Both payload sums may be estimates and can exceed the file size. The test keeps the overhead
    // from going negative, and the count from the page scan is used instead.
    if (theora->payloadBytes > 0 && size >= theora->payloadBytes + audio_payload) {
      out.info.OverheadBytes = size - theora->payloadBytes - audio_payload;
    } else {
      out.info.OverheadBytes = overhead_candidate;
    }
    out.info.OverallBitRateMode = "Variable";
    out.facts.SetSame("OverallBitRate_Mode", "VBR");
  }
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
