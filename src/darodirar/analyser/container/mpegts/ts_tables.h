// The program-specific information of transport streams: the PAT, the PMT (with the descriptors
// the report reads), the SDT, and the stream-type table that names each elementary stream.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::analyser {

struct patProgram {
  uint16_t programNumber = 0;
  uint16_t pmtPID = 0;
};

struct patResult {
  std::vector<patProgram> programs;
  int64_t sectionBytes = 0;  // section_length + 3; 0 when the payload was not accepted
};

struct tsCaptionService {
  std::string Language;
};

struct pmtInfo {
  uint16_t pcrPID = 0;
  int64_t pointerField = 0;
  int64_t sectionLength = 0;
  int sectionNumber = 0;
  int lastSectionNumber = 0;
  int64_t maximumBitRate = 0;  // bit/s, from the program_info loop
  bool atsc = false;
  bool captionDescriptor = false;
};

// One elementary stream as a PMT declares it.
struct pmtEntry {
  uint16_t pid = 0;
  uint16_t programNumber = 0;
  uint8_t streamType = 0;
  std::string kind;
  std::string format;
  std::string language;
  int64_t maximumBitRate = 0;
  std::map<std::string, tsCaptionService> captionServices;
};

struct pmtResult {
  std::vector<pmtEntry> entries;
  std::vector<uint16_t> pids;  // every elementary PID in table order, shown or not
  pmtInfo info;
};

// How a reader gathers a PSI section over the packets of its PID.
struct psiSectionRules {
  // The longest section the reader takes: a section whose section_length says more is dropped,
  // and so are gathered bytes past it while that length is unknown. The limit bounds the section
  // itself, not the packets' bytes after it (the last packet's padding), so a section that
  // fits completes whatever follows it in its packet.
  size_t byteLimit = 0;
  // A section may start in the next packet, its pointer_field pointing at the end of this one;
  // otherwise such a start is not gathered.
  bool startAtPacketEnd = false;
};

// The bytes of one PSI section gathered so far. add takes a packet's payload (pointer_field
// first when unitStart) and returns the section once all section_length + 3 bytes are in; only
// the first section of a unit-start packet is read.
struct psiAssembly {
  std::vector<uint8_t> buf;
  int64_t expected = 0;  // section_length + 3; 0 while unknown
  bool collecting = false;

  std::optional<std::vector<uint8_t>> add(std::span<const uint8_t> payload, bool unitStart,
                                          const psiSectionRules& rules);

 private:
  void drop();
};

struct tsStreamKind {
  std::string_view kind;  // empty: the type names no stream the report shows
  std::string_view format;
};

// The payload of a packet with payload_unit_start_indicator, pointer_field first.
patResult parsePAT(std::span<const uint8_t> payload);
// The section alone, from its table_id (which is not checked).
patResult parsePATSection(std::span<const uint8_t> section);
struct tsIDResult {
  uint16_t transportStreamID = 0;
  bool ok = false;
};
tsIDResult parsePATTransportStreamID(std::span<const uint8_t> payload);
// The section alone, from its table_id, which must be 0.
tsIDResult parsePATSectionTransportStreamID(std::span<const uint8_t> section);

// A pointer_field byte and then the section.
pmtResult parsePMT(std::span<const uint8_t> section, uint16_t programNumber);
// The section alone, from its table_id (which is not checked).
pmtResult parsePMTSection(std::span<const uint8_t> section, uint16_t programNumber);
int64_t parseMaximumBitRateDescriptor(std::span<const uint8_t> loop);
// False when the loop has no caption service descriptor; out gets the first one's services.
bool parseCaptionServiceDescriptor(std::span<const uint8_t> loop, std::map<std::string, tsCaptionService>* out);
tsStreamKind mapTSStream(uint8_t streamType, uint32_t registration);

struct serviceInfo {
  std::string name;
  std::string provider;
  std::string type;
};
serviceInfo parseSDT(std::span<const uint8_t> payload, uint16_t programNumber);
serviceInfo parseServiceDescriptor(std::span<const uint8_t> loop);

// Section bytes of a selection information table in this packet (0 when it does not fit).
int64_t sitSectionBytes(std::span<const uint8_t> payload);

std::string formatStreamID(uint16_t pid);
std::string formatTSCodecID(uint8_t streamType);

}  // namespace pomex::darodirar::analyser
