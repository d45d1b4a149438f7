/*
 * Checks how psiAssembly gathers sections from packet payloads and how the transport packet header
 * fields are read. The section test feeds each case's packets in order to a fresh psiAssembly and
 * records the packet at which a section came out, and its bytes. The header test compares the
 * accessors from ts_packet.h with values worked out by hand from five header bytes.
 */
#include "darodirar/analyser/container/mpegts/ts_tables.h"

#include "darodirar/analyser/container/mpegts/ts_packet.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace pomex::darodirar::analyser {
namespace {

using bytesOf = std::vector<uint8_t>;

// A section of n bytes in all: table_id 2, its section_length, then counting bytes.
bytesOf psiSection(size_t n) {
  bytesOf s(n);
  // n must be from 3 to 4098, so that the length fits the 12 bits that section_length has.
  const size_t length = n - 3;
  s[0] = 0x02;
  s[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
  s[2] = static_cast<uint8_t>(length & 0xFF);
  for (size_t i = 3; i < n; ++i) s[i] = static_cast<uint8_t>(i);
  return s;
}

bytesOf concat(std::initializer_list<bytesOf> parts) {
  bytesOf out;
  for (const bytesOf& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A packet's 184 payload bytes: the given bytes, then 0xFF padding.
bytesOf padded(const bytesOf& b) {
  bytesOf out = b;
  // resize would also cut a longer input, so the given bytes must number 184 or fewer.
  out.resize(184, 0xFF);
  return out;
}

bytesOf slice(const bytesOf& b, size_t from, size_t n) {
  // from + n must not pass the end of b; nothing here checks it.
  return bytesOf(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + n));
}

struct packetIn {
  bytesOf payload;
  bool unitStart = false;
};

TEST(PSISections, GatheredUnderEachRule) {
  const bytesOf big = psiSection(190);
  const bytesOf small = psiSection(20);
  // A section_length of 0 never tells the assembly how much to expect, so its bytes gather until
  // the limit drops them.
  bytesOf zeroLength = psiSection(20);
  zeroLength[1] = 0xB0;
  zeroLength[2] = 0;
  // 200 lies between the 190 bytes of the big section and the 367 (183 + 184) gathered for it, so
  // a limit applied to the gathered bytes would fail the padding case.
  const psiSectionRules limit200{.byteLimit = 200, .startAtPacketEnd = false};
  // 4098 is the longest section a 12-bit length can state: 4095 + 3.
  const psiSectionRules fromPacketEnd{.byteLimit = 4098, .startAtPacketEnd = true};
  struct Case {
    const char* name;
    psiSectionRules rules;
    std::vector<packetIn> packets;
    // The packet that completes a section (index), and its bytes; none when nothing completes.
    std::optional<size_t> completesAt;
    bytesOf section;
  };
  // A unit-start packet has 183 bytes left after pointer_field, so the 190-byte section splits
  // into 183 and 7. In the split-length case a pointer of 181 leaves two bytes, the table_id and
  // half of the length; the other 18 follow in the next packet.
  const std::vector<Case> cases = {
      {"one packet", limit200, {{padded(concat({{0}, small})), true}}, 0, small},
      {"pointer skips the end of an earlier section",
       limit200,
       {{padded(concat({{3, 0xAA, 0xBB, 0xCC}, small})), true}},
       0,
       small},
      // The second packet's padding takes the gathered bytes past the limit; the section fits.
      {"padding past the limit after a section that fits",
       limit200,
       {{concat({{0}, slice(big, 0, 183)}), true}, {padded(slice(big, 183, 7)), false}},
       1,
       big},
      {"section_length past the limit",
       {.byteLimit = 100, .startAtPacketEnd = false},
       {{concat({{0}, slice(big, 0, 183)}), true}, {padded(slice(big, 183, 7)), false}},
       std::nullopt,
       {}},
      {"section_length split over two packets",
       limit200,
       {{concat({{181}, bytesOf(181, 0xEE), slice(small, 0, 2)}), true}, {padded(slice(small, 2, 18)), false}},
       1,
       small},
      {"unknown length dropped past the limit",
       limit200,
       {{padded(concat({{0}, zeroLength})), true}, {padded({}), false}, {padded({}), false}},
       std::nullopt,
       {}},
      {"continuation without a start", limit200, {{padded(small), false}}, std::nullopt, {}},
      {"start at the packet's end, taken",
       fromPacketEnd,
       {{concat({{183}, bytesOf(183, 0xEE)}), true}, {padded(small), false}},
       1,
       small},
      {"start at the packet's end, not taken",
       limit200,
       {{concat({{183}, bytesOf(183, 0xEE)}), true}, {padded(small), false}},
       std::nullopt,
       {}},
      {"pointer past the payload keeps the section being gathered",
       limit200,
       {{concat({{0}, slice(big, 0, 183)}), true}, {{200, 1, 2}, true}, {padded(slice(big, 183, 7)), false}},
       2,
       big},
      {"a new start drops the section being gathered",
       limit200,
       {{concat({{0}, slice(big, 0, 183)}), true}, {padded(concat({{0}, small})), true}},
       1,
       small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    psiAssembly a;
    std::optional<size_t> completedAt;
    bytesOf got;
    for (size_t i = 0; i < c.packets.size(); ++i) {
      if (auto s = a.add(c.packets[i].payload, c.packets[i].unitStart, c.rules)) {
        // Each case yields at most one section; without this check a later one would silently
        // replace the first.
        EXPECT_FALSE(completedAt) << "a second section at packet " << i;
        completedAt = i;
        got = *s;
      }
      // Whatever the outcome, the bytes kept between packets stay bounded, also while the length
      // is unknown.
      EXPECT_LE(a.buf.size(), std::max<size_t>(c.rules.byteLimit, 184));
    }
    EXPECT_EQ(completedAt, c.completesAt);
    // When nothing completes, got stays empty and matches the empty section in the table.
    EXPECT_EQ(got, c.section);
  }
}

TEST(TSPacketHeader, FieldsOfEachAdaptationControl) {
  struct Case {
    const char* name;
    bytesOf head;  // the first five bytes
    uint16_t pid;
    bool unitStart;
    int control;
    bool payload;
    size_t payloadAt;
  };
  // The PID is the low 13 bits of bytes 1 and 2, unit start is bit 0x40 of byte 1, and the control
  // is bits 4 and 5 of byte 3. With an adaptation field the payload begins at 5 plus the length in
  // byte 4: 0x07 gives 12, 0xB7 gives 188.
  const Case cases[] = {
      {"payload only", {0x47, 0x41, 0x00, 0x10, 0x99}, 0x0100, true, 1, true, 4},
      {"adaptation and payload", {0x47, 0x1F, 0xFF, 0x35, 0x07}, 0x1FFF, false, 3, true, 12},
      {"adaptation only", {0x47, 0x00, 0x11, 0x20, 0xB7}, 0x0011, false, 2, false, 188},
      {"reserved control", {0x47, 0xA0, 0x00, 0x00, 0x00}, 0x0000, false, 0, false, 4},
      {"adaptation past the packet", {0x47, 0x10, 0x01, 0x30, 0xFF}, 0x1001, false, 3, true, 260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tsPacketPID(c.head), c.pid);
    EXPECT_EQ(tsPayloadUnitStart(c.head), c.unitStart);
    EXPECT_EQ(tsAdaptationFieldControl(c.head), c.control);
    EXPECT_EQ(tsHasPayload(c.head), c.payload);
    // The offset is not limited to the packet: a length of 0xFF gives 260, past the 188 bytes,
    // even though the control announces a payload. A caller has to compare it with the packet
    // size.
    EXPECT_EQ(tsPayloadOffset(c.head), c.payloadAt);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
