/*
 * Decodes transport stream tables from raw bytes: where each program's map is carried, which
 * elementary streams it declares, and what a service is called. The entry points that take a
 * payload step over pointer_field and the bytes it skips; the section parsers then bound their
 * loops by section_length, stopping before the CRC_32. Descriptor loops all go through
 * walkDescriptors, and readPMTSection weighs stream type, registration and descriptors together to
 * name each stream. psiAssembly is the only part with state: it joins packet payloads into one
 * bare section, the form the section parsers take. Refused input gives an empty, zero or false
 * result.
 */
#include "darodirar/analyser/container/mpegts/ts_tables.h"

#include "base/format.h"
#include "darodirar/analyser/report/language.h"

namespace pomex::darodirar::analyser {

namespace {

// Big-endian read with no bounds check: the caller must know that at + 1 lies inside b.
uint16_t be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

std::string trimmedLanguage(std::span<const uint8_t> body) {
  // Exactly three bytes are read, so body must hold at least three; both callers make sure of that
  // first.
  std::string s(reinterpret_cast<const char*>(body.data()), 3);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// Walks (tag, length, body) descriptors; stops at one whose body runs past the loop.
template <typename F>
void walkDescriptors(std::span<const uint8_t> loop, F&& visit) {
  size_t at = 0;
  // The smallest descriptor is a tag and a zero length, so a single leftover byte ends the walk.
  while (at + 2 <= loop.size()) {
    uint8_t tag = loop[at];
    size_t len = loop[at + 1];
    if (at + 2 + len > loop.size()) return;
    // A false from visit ends the walk, which is how callers that want only the first match stop.
    if (!visit(tag, loop.subspan(at + 2, len))) return;
    at += 2 + len;
  }
}

uint32_t registrationOf(std::span<const uint8_t> loop) {
  uint32_t reg = 0;
  walkDescriptors(loop, [&](uint8_t tag, std::span<const uint8_t> body) {
    // A registration descriptor too short for its four-byte identifier is passed over and the
    // search goes on. The result is 0 when none is found.
    if (tag != 0x05 || body.size() < 4) return true;
    reg = uint32_t{body[0]} << 24 | uint32_t{body[1]} << 16 | uint32_t{body[2]} << 8 | body[3];
    return false;
  });
  return reg;
}

// Both values are the ASCII letters of the name with the first letter highest, as registrationOf
// packs them.
constexpr uint32_t kRegistrationHDMV = 0x48444D56;
constexpr uint32_t kRegistrationGA94 = 0x47413934;

}  // namespace

patResult parsePAT(std::span<const uint8_t> payload) {
  if (payload.size() < 8) return {};
  size_t p = payload[0];
  // The first test keeps the unsigned subtraction in the second from wrapping when pointer_field
  // points past the payload.
  if (payload.size() < p + 8 || payload.size() - p - 1 < 8) return {};
  return parsePATSection(payload.subspan(p + 1));
}

patResult parsePATSection(std::span<const uint8_t> s) {
  if (s.size() < 8) return {};
  size_t l = (s[1] & 0x0F) << 8 | s[2];
  // section_length counts from byte 3, so l + 3 is the whole section. Nine of the counted bytes
  // are the rest of the header (five) and the CRC_32 (four).
  if (l <= 8 || s.size() < l + 3) return {};
  patResult r;
  // Only whole four-byte entries are read. With l = 13 the bound is 8 + (13 - 9) / 4 * 4 = 12: one
  // entry at offset 8, and the CRC_32 at 12 stays out.
  for (size_t at = 8; at + 4 <= 8 + (l - 9) / 4 * 4; at += 4) {
    uint16_t program = be16(s, at);
    // Program number 0 carries the network PID, not a program map.
    if (program == 0) continue;
    r.programs.push_back({program, static_cast<uint16_t>(be16(s, at + 2) & 0x1FFF)});
  }
  r.sectionBytes = static_cast<int64_t>(l + 3);
  return r;
}

tsIDResult parsePATTransportStreamID(std::span<const uint8_t> payload) {
  if (payload.size() <= 8) return {};
  size_t p = payload[0];
  if (payload.size() < p + 6 || payload.size() - p - 1 <= 4) return {};
  return parsePATSectionTransportStreamID(payload.subspan(p + 1));
}

tsIDResult parsePATSectionTransportStreamID(std::span<const uint8_t> s) {
  if (s.size() < 5 || s[0] != 0x00) return {};
  size_t l = (s[1] & 0x0F) << 8 | s[2];
  if (l <= 8 || s.size() < l + 3) return {};
  // The flag tells a real transport_stream_id of 0 from a refused section.
  return {be16(s, 3), true};
}

int64_t parseMaximumBitRateDescriptor(std::span<const uint8_t> loop) {
  int64_t rate = 0;
  walkDescriptors(loop, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x0E || body.size() <= 2) return true;
    // The value has 22 bits and counts units of 50 bytes/s, hence 400 bit/s. The body C0 27 10
    // masks to 0x002710 = 10000 and gives 4000000 bit/s.
    rate = static_cast<int64_t>((body[0] & 0x3F) << 16 | body[1] << 8 | body[2]) * 400;
    return false;
  });
  return rate;
}

bool parseCaptionServiceDescriptor(std::span<const uint8_t> loop, std::map<std::string, tsCaptionService>* out) {
  bool found = false;
  walkDescriptors(loop, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x86 || body.empty()) return true;
    found = true;
    size_t count = body[0] & 0x1F;
    // Each service takes six bytes. If count promises more than the body holds, only the whole
    // entries are read.
    for (size_t i = 0, at = 1; i < count && at + 6 <= body.size(); ++i, at += 6) {
      std::string lang = normalizeLanguageCode(trimmedLanguage(body.subspan(at, 3)));
      uint8_t flags = body[at + 3];
      std::string key;
      if (flags & 0x80) {
        int service = flags & 0x3F;
        if (service == 0) continue;
        key = std::to_string(service);
      } else {
        key = (flags & 0x01) ? "CC3" : "CC1";
      }
      (*out)[key] = tsCaptionService{lang};
    }
    // The first caption descriptor ends the search even if it yielded no service, so found can be
    // true while out gained nothing.
    return false;
  });
  return found;
}

// Types missing from the HDMV list fall through to the general table, so 0x1B is AVC there too,
// while 0x80 means PCM only under HDMV. The views point at string literals, so callers may keep
// them.
tsStreamKind mapTSStream(uint8_t t, uint32_t registration) {
  if (registration == kRegistrationHDMV) {
    switch (t) {
      case 0x80:
        return {"Audio", "PCM"};
      case 0x81:
      case 0x83:
        return {"Audio", "AC-3"};
      case 0x82:
      case 0x85:
      case 0x86:
        return {"Audio", "DTS"};
      case 0x84:
        return {"Audio", "E-AC-3"};
      case 0x90:
      case 0x91:
        return {"Text", "PGS"};
      default:
        break;
    }
  }
  switch (t) {
    case 0x01:
    case 0x02:
      return {"Video", "MPEG Video"};
    case 0x03:
    case 0x04:
      return {"Audio", "MPEG Audio"};
    // A placeholder: readPMTSection replaces it when a descriptor or registration shows the
    // private data to be audio or subtitles.
    case 0x06:
      return {"Text", "Private"};
    case 0x0F:
    case 0x11:
      return {"Audio", "AAC"};
    case 0x10:
      return {"Video", "MPEG-4 Visual"};
    case 0x1B:
      return {"Video", "AVC"};
    case 0x24:
      return {"Video", "HEVC"};
    case 0x81:
      return {"Audio", "AC-3"};
    case 0x87:  // E-AC-3 as ATSC declares it
      return {"Audio", "E-AC-3"};
    case 0x90:
      return {"Text", "PGS"};
    case 0xEA:
      return {"Video", "VC-1"};
    default:
      return {};
  }
}

namespace {

std::string_view dvbAudioFormat(uint8_t tag) {
  switch (tag) {
    case 0x6A:
      return "AC-3";
    case 0x7A:
      return "E-AC-3";
    case 0x7B:
      return "DTS";
    case 0x7C:
      return "AAC";
    default:
      return {};
  }
}

std::string_view registeredAudioFormat(uint32_t r) {
  switch (r) {
    case 0x41432D33:  // "AC-3"
      return "AC-3";
    case 0x45414333:  // "EAC3"
      return "E-AC-3";
    case 0x44545331:  // "DTS1", "DTS2", "DTS3"
    case 0x44545332:
    case 0x44545333:
      return "DTS";
    default:
      return {};
  }
}

// Both refusals come before the first write to r. The section must start at its table_id, which is
// not checked.
bool readPMTSection(std::span<const uint8_t> s, uint16_t programNumber, pmtResult& r) {
  const size_t a = s.size();
  if (a <= 11) return false;
  size_t l = (s[1] & 0x0F) << 8 | s[2];
  if (a < l + 3) return false;
  r.info.pcrPID = be16(s, 8) & 0x1FFF;
  r.info.sectionLength = static_cast<int64_t>(l);
  r.info.sectionNumber = s[6];
  r.info.lastSectionNumber = s[7];
  size_t g = be16(s, 10) & 0x0FFF;
  uint32_t r0 = 0;
  // The program loop is read only when it lies whole inside the section. Its registration, r0,
  // serves the streams that carry none of their own.
  if (g > 0 && a >= g + 12) {
    auto loop = s.subspan(12, g);
    r0 = registrationOf(loop);
    r.info.maximumBitRate = parseMaximumBitRateDescriptor(loop);
    r.info.atsc = r0 == kRegistrationGA94;
  }
  // The entries end where the CRC_32 starts, at section offset l - 1.
  size_t end = l >= 1 ? l - 1 : 0;
  for (size_t at = 12 + g; at + 5 <= end;) {
    pmtEntry e;
    e.programNumber = programNumber;
    e.streamType = s[at];
    e.pid = be16(s, at + 1) & 0x1FFF;
    r.pids.push_back(e.pid);
    size_t n = be16(s, at + 3) & 0x0FFF;
    uint32_t r1 = 0;
    bool dvbSubtitle = false;
    // DVB carries Dolby, DTS and AAC audio as private data named by a descriptor.
    std::string_view privateAudio;
    // A loop that reaches past end is not read. The entry keeps its type and PID, and the step at
    // the bottom then ends the iteration.
    if (n > 0 && at + 5 + n <= end) {
      auto loop = s.subspan(at + 5, n);
      e.maximumBitRate = parseMaximumBitRateDescriptor(loop);
      if (parseCaptionServiceDescriptor(loop, &e.captionServices) && !e.captionServices.empty()) {
        r.info.atsc = true;
        r.info.captionDescriptor = true;
      }
      r1 = registrationOf(loop);
      walkDescriptors(loop, [&](uint8_t tag, std::span<const uint8_t> body) {
        // Both descriptors begin with a three-letter language code, and the first non-empty one is
        // kept. Tag 0x59 also marks the stream as DVB subtitles.
        if ((tag == 0x0A || tag == 0x59) && body.size() > 2) {
          if (e.language.empty()) e.language = trimmedLanguage(body);
          if (tag == 0x59) dvbSubtitle = true;
        }
        if (privateAudio.empty()) privateAudio = dvbAudioFormat(tag);
        return true;
      });
    }
    tsStreamKind k = mapTSStream(e.streamType, r1 != 0 ? r1 : r0);
    // A Blu-ray program keeps its stream types even where a stream names its codec's own
    // registration (ffmpeg writes "EAC3" on an E-AC-3 stream of type 0x84).
    if (k.kind.empty() && r1 != 0 && r0 == kRegistrationHDMV) k = mapTSStream(e.streamType, r0);
    // Type 0x06 alone does not say what the stream holds. A DVB audio descriptor goes before the
    // stream's registration, and the subtitle mark, tested last, overrides both.
    if (e.streamType == 0x06 && privateAudio.empty()) privateAudio = registeredAudioFormat(r1);
    if (e.streamType == 0x06 && !privateAudio.empty()) k = {"Audio", privateAudio};
    if (e.streamType == 0x06 && dvbSubtitle) k = {"Text", "DVB Subtitle"};
    if (!k.kind.empty()) {
      e.kind = k.kind;
      e.format = k.format;
      r.entries.push_back(std::move(e));
    }
    at += 5 + n;
  }
  return true;
}

}  // namespace

pmtResult parsePMT(std::span<const uint8_t> input, uint16_t programNumber) {
  if (input.size() <= 11) return {};
  size_t p = input[0];
  if (input.size() < p + 12) return {};
  pmtResult r;
  if (!readPMTSection(input.subspan(p + 1), programNumber, r)) return {};
  r.info.pointerField = static_cast<int64_t>(p);
  return r;
}

pmtResult parsePMTSection(std::span<const uint8_t> s, uint16_t programNumber) {
  pmtResult r;
  if (!readPMTSection(s, programNumber, r)) return {};
  return r;
}

serviceInfo parseServiceDescriptor(std::span<const uint8_t> loop) {
  serviceInfo r;
  walkDescriptors(loop, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != 0x48 || body.size() <= 1) return true;
    if (body[0] == 0x01) r.type = "digital television";
    if (body[0] == 0x02) r.type = "digital radio sound";
    size_t n1 = body[1];
    // The provider must be followed by the byte with the name's length. For 01 02 'A' 'B' 01 'C',
    // n1 is 2 and body[4] is 1, so the provider is "AB" and the name "C".
    if (n1 + 2 >= body.size()) return false;
    r.provider.assign(reinterpret_cast<const char*>(body.data() + 2), n1);
    size_t n2 = body[2 + n1];
    // A name that is cut off leaves the type and provider filled.
    if (body.size() < n1 + n2 + 3) return false;
    r.name.assign(reinterpret_cast<const char*>(body.data() + 3 + n1), n2);
    return false;
  });
  return r;
}

serviceInfo parseSDT(std::span<const uint8_t> payload, uint16_t programNumber) {
  if (payload.size() <= 10) return {};
  size_t p = payload[0];
  if (payload.size() < p + 11 || payload.size() - p - 1 <= 10) return {};
  auto s = payload.subspan(p + 1);
  if (s[0] != 0x42) return {};
  size_t l = (s[1] & 0x0F) << 8 | s[2];
  if (l <= 11 || s.size() < l + 3) return {};
  // This equals l - 1, the offset of the CRC_32, as in the PMT.
  size_t end = 11 + (l - 12);
  for (size_t at = 11; at + 5 <= end;) {
    uint16_t id = be16(s, at);
    size_t d = be16(s, at + 3) & 0x0FFF;
    if (at + 5 + d > end) break;
    // Program number 0 asks for the first service listed.
    if (programNumber == 0 || id == programNumber) return parseServiceDescriptor(s.subspan(at + 5, d));
    at += 5 + d;
  }
  return {};
}

int64_t sitSectionBytes(std::span<const uint8_t> payload) {
  if (payload.size() <= 7) return 0;
  size_t p = payload[0];
  // The table_id is not examined, so the caller must already know which table the payload carries.
  if (payload.size() < p + 4 || payload.size() - p - 1 < 3) return 0;
  auto s = payload.subspan(p + 1);
  size_t l = (s[1] & 0x0F) << 8 | s[2];
  if (l == 0 || s.size() < l + 3) return 0;
  return static_cast<int64_t>(l + 3);
}

std::string formatStreamID(uint16_t pid) { return Sprintf("%d (0x%X)", pid, pid); }
std::string formatTSCodecID(uint8_t streamType) { return std::to_string(streamType); }

// Goes back to waiting: continuation packets are ignored until the next accepted unit start.
void psiAssembly::drop() {
  buf.clear();
  expected = 0;
  collecting = false;
}

std::optional<std::vector<uint8_t>> psiAssembly::add(std::span<const uint8_t> payload, bool unitStart,
                                                     const psiSectionRules& rules) {
  if (unitStart) {
    if (payload.empty()) return std::nullopt;
    const size_t pointer = payload[0];
    // A pointer outside the payload is ignored, and a section being gathered goes on. A pointer to
    // the very end, such as 183 in 184 bytes, passes and leaves buf empty.
    if (payload.size() < pointer + 1) return std::nullopt;
    buf.assign(payload.begin() + static_cast<ptrdiff_t>(pointer + 1), payload.end());
    expected = 0;
    collecting = rules.startAtPacketEnd || !buf.empty();
  } else {
    if (!collecting) return std::nullopt;
    buf.insert(buf.end(), payload.begin(), payload.end());
  }
  // Tried again on each call, since the length bytes can arrive in different packets. A zero
  // length leaves expected at 0, so bytes gather only up to byteLimit.
  if (expected == 0 && buf.size() > 2) {
    const int64_t length = (buf[1] & 0x0F) << 8 | buf[2];
    if (length > 0) expected = length + 3;
  }
  const bool tooLong = expected > 0 ? static_cast<size_t>(expected) > rules.byteLimit : buf.size() > rules.byteLimit;
  if (tooLong) {
    // No section of this table is that long: the length field was damaged.
    drop();
    return std::nullopt;
  }
  if (expected == 0 || static_cast<int64_t>(buf.size()) < expected) return std::nullopt;
  std::vector<uint8_t> section = std::move(buf);
  // Cuts off what followed the section in its last packet: 183 + 184 gathered bytes of a 190-byte
  // section become 190.
  section.resize(static_cast<size_t>(expected));
  // The move leaves buf in an unspecified state; this makes it empty for the next section.
  drop();
  return section;
}

}  // namespace pomex::darodirar::analyser
