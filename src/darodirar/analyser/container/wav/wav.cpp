/*
 * Walks the chunks of a RIFF WAVE file and turns its header fields into one audio stream plus
 * container facts. parseWAV goes from chunk header to chunk header, collecting the format, the
 * declared data size and the first ISFT text, and stops once it has a format and a non-empty data
 * chunk. It then replaces impossible rates, derives duration and bit rate from the byte rate, and
 * hands the values to canonicalWAVAudioStream, which writes the report fields. A failed parse
 * returns a default result with ok false.
 */
#include "darodirar/analyser/container/wav/wav.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "base/strings.h"
#include "darodirar/analyser/codec/wave_format.h"
#include "darodirar/analyser/report/impossible_values.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace wavparse {

constexpr uint16_t kTagPCM = 1;

uint32_t le32(const uint8_t* p) { return static_cast<uint32_t>(bytes::internal::LoadLE<4>(p)); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(bytes::internal::LoadLE<2>(p)); }
bool isID(const uint8_t* p, std::string_view id) { return std::string_view(reinterpret_cast<const char*>(p), 4) == id; }

// The first non-empty ISFT text of an INFO list body (after its "INFO" type).
std::string infoSoftware(std::span<const uint8_t> body) {
  // The caller passes at least the four bytes of the type, and at never goes past body.size(), so
  // the unsigned subtraction below cannot wrap.
  size_t at = 4;
  while (body.size() - at >= 8) {
    const uint32_t v = le32(&body[at + 4]);
    // A size that runs past the body, as in a list cut at the read cap, ends the search with no
    // text.
    if (v > body.size() - at - 8) break;
    if (isID(&body[at], "ISFT")) {
      std::string_view text(reinterpret_cast<const char*>(&body[at + 8]), v);
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      const std::string_view trimmed = strings::TrimSpace(text);
      if (!trimmed.empty()) return std::string(trimmed);
    }
    at += 8 + size_t{v};
    // An odd body is followed by a pad byte its size does not count; the bound keeps at within the
    // body when that byte is missing.
    if ((v & 1) != 0 && at < body.size()) ++at;
  }
  return {};
}

}  // namespace wavparse

Stream canonicalWAVAudioStream(std::string_view format, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                               std::string_view mode, uint32_t data_size, double duration, double bit_rate,
                               uint16_t block_align, const std::optional<waveExtensible>& extensible) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  fieldStore& store = *b.store;
  auto fill = [&](std::string_view key, const std::string& value) {
    if (!value.empty()) store.Fill(b.ref, key, value, fillOverwrite);
  };
  fill("Format", std::string(format));
  if (extensible) {
    fill("CodecID", extensible->guid);
  } else if (tag != 0) {
    fill("CodecID", std::to_string(tag));
  }
  if (duration > 0) fill("Duration", std::to_string(roundHalfAway(duration * 1000)));
  fill("BitRate_Mode", std::string(mode));
  if (bit_rate > 0) fill("BitRate", std::to_string(roundHalfAway(bit_rate)));
  if (channels != 0) fill("Channels", std::to_string(channels));
  if (extensible && extensible->channelMask != 0) {
    b.Structured("ChannelPositions", waveChannelPositions(extensible->channelMask));
    fill("ChannelLayout", waveChannelLayout(extensible->channelMask));
  }
  if (rate != 0) fill("SamplingRate", std::to_string(rate));
  // Whole blocks only: 264600 bytes in blocks of 4 give 66150 samples, and a partial block at the
  // end is not counted. The zero test comes first to guard the division.
  if (block_align != 0 && data_size / block_align != 0)
    b.Structured("SamplingCount", std::to_string(data_size / block_align));
  if (data_size != 0) b.Structured("StreamSize", std::to_string(data_size));
  // Valid bits win over the container width: 20 valid bits in a 24-bit sample report 20.
  const uint16_t depth = extensible && extensible->validBits != 0 ? extensible->validBits : bits;
  if (depth != 0) fill("BitDepth", std::to_string(depth));
  const uint16_t coded = extensible ? extensible->subFormat : tag;
  if (coded == kWaveTagPCM || (extensible && coded == kWaveTagFloat)) {
    fill("Format_Settings_Endianness", "Little");
    fill("Format_Settings_Sign", coded == kWaveTagFloat ? "Float" : "Signed");
  }
  return b.Snapshot(true, true, false, false);
}

wavResult parseWAV(mediaFile& file, int64_t size) {
  using namespace wavparse;
  std::array<uint8_t, 12> head{};
  if (file.ReadFullAt(0, head) != head.size() || !isID(&head[0], "RIFF") || !isID(&head[8], "WAVE")) return {};
  uint64_t at = head.size();
  const uint64_t file_end = size > 0 ? static_cast<uint64_t>(size) : 0;
  uint16_t tag = 0, channels = 0, block_align = 0, bits = 0;
  uint32_t rate = 0, avg_bytes = 0, data_size = 0;
  bool format_seen = false;
  std::optional<waveExtensible> extensible;
  std::string software;
  for (;;) {
    std::array<uint8_t, 8> chunk{};
    if (file.ReadFullAt(at, chunk) != chunk.size()) break;
    const uint32_t n = le32(&chunk[4]);
    const uint64_t body = at + 8;
    if (isID(&chunk[0], "LIST") && n >= 4) {
      // A body that cannot be read whole fails the parse; past the cap it is not read, and the
      // window says so.
      if (body + n > file_end) return {};
      // One byte more than the cap is asked for, so that a longer list runs into the window's
      // limit and is recorded as cut.
      std::vector<uint8_t> list(std::min<uint64_t>(n, uint64_t{kWAVListReadCap} + 1));
      size_t got = 0;
      {
        readWindowScope window(file, kWAVListWindow, kWAVListReadCap);
        got = file.ReadFullAt(body, list);
      }
      // A list within the cap must arrive whole, a longer one up to the cap. Since n is at least
      // 4, this also leaves enough bytes for the INFO test.
      if (got < std::min(n, kWAVListReadCap)) return {};
      list.resize(got);
      if (isID(list.data(), "INFO") && software.empty()) software = infoSoftware(list);
    } else if (isID(&chunk[0], "data")) {
      data_size = n;
    } else if (isID(&chunk[0], "fmt ")) {
      if (n < 16) return {};
      std::array<uint8_t, 40> f{};
      // Sizes from 16 to 39 are read as the plain 16 bytes; the extension is read only when all 40
      // are declared.
      const size_t want = n >= f.size() ? f.size() : 16;
      if (file.ReadFullAt(body, std::span(f).first(want)) != want) return {};
      tag = le16(&f[0]);
      // A later fmt chunk replaces an earlier one whole, so the earlier extension must not linger.
      extensible.reset();
      // The extensible header names its real format in a GUID after cbSize.
      if (tag == kWaveTagExtensible && want == f.size() && le16(&f[16]) >= 22) {
        extensible = parseWaveExtensible(std::span(f).subspan(18));
      }
      channels = le16(&f[2]);
      rate = le32(&f[4]);
      avg_bytes = le32(&f[8]);
      block_align = le16(&f[12]);
      bits = le16(&f[14]);
      format_seen = true;
    }
    at = body + n + (n & 1);
    // An empty data chunk does not end the walk. Once both are found, later chunks are not
    // visited, so an INFO list after the samples gives no software.
    if (format_seen && data_size != 0) break;
  }
  if (!format_seen) return {};

  wavResult out;
  double duration = 0;
  double bit_rate = 0;
  std::string mode = "Variable";
  // A sampling rate no audio format carries is damage. So is a PCM byte rate that needs one: the
  // header's byte rate is its sampling rate times the block, and only a possible rate gives it.
  if (!possibleSamplingRate(rate)) rate = 0;
  const uint16_t coding = extensible ? extensible->subFormat : tag;
  const bool pcm = coding == kWaveTagPCM || coding == kWaveTagFloat;
  if (pcm && block_align != 0 && !possibleSamplingRate(static_cast<double>(avg_bytes) / block_align)) {
    // For example, 44100 Hz with 4-byte blocks gives 176400 bytes per second. If the sampling rate
    // was cleared above, or the product needs more than 32 bits, the result is 0 and no duration
    // is derived.
    const uint64_t given = uint64_t{rate} * block_align;
    avg_bytes = given <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(given) : 0;
  }
  if (avg_bytes != 0 && data_size != 0) {
    mode = "Constant";
    duration = static_cast<double>(data_size) / avg_bytes;
    bit_rate = static_cast<double>(avg_bytes) * 8;
  }
  int64_t overhead = 0;
  // Everything in the file but the samples; it stays 0 when the declared data size exceeds the
  // file.
  if (size > 0 && data_size != 0 && size >= int64_t{data_size}) overhead = size - data_size;
  if (tag == kTagPCM) out.general.push_back({"Format settings", "PcmWaveformat"});
  if (!software.empty()) out.general.push_back({"Writing application", software});
  if (overhead > 0) out.facts.SetSame("StreamSize", std::to_string(overhead));
  std::string format = tag == kTagPCM ? "PCM" : "Unknown";
  // Only the extensible form looks its name up by sub-format; a plain tag other than 1 stays
  // Unknown.
  if (extensible && !waveFormatName(extensible->subFormat).empty()) format = waveFormatName(extensible->subFormat);
  out.streams.push_back(canonicalWAVAudioStream(format, tag, channels, rate, bits, mode, data_size, duration, bit_rate,
                                                block_align, extensible));
  out.info.DurationSeconds = duration;
  out.info.OverallBitRateMode = mode;
  out.info.OverheadBytes = overhead;
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
