#include <map>
#include <optional>

#include "bdinfo/bdrom/records.h"
#include "darodirar/analyser/container/mpegts/ts_packet.h"
#include "darodirar/analyser/container/mpegts/ts_tables.h"

namespace pomex::bdinfo {

namespace {

namespace tables = darodirar::analyser;

// Sections may start in the next packet, and may be as long as section_length can say.
constexpr tables::psiSectionRules kSectionRules{.byteLimit = 0xFFF + 3, .startAtPacketEnd = true};

// The PMT PID of program 1, else of the first program that is not the network's.
std::optional<uint16_t> parsePAT(std::span<const uint8_t> s) {
  if (s.empty() || s[0] != 0) return std::nullopt;
  std::optional<uint16_t> first;
  for (const tables::patProgram& p : tables::parsePATSection(s).programs) {
    if (p.programNumber == 1) return p.pmtPID;
    if (!first) first = p.pmtPID;
  }
  return first;
}

struct pmtSection {
  int number = 0, last = 0;
  std::vector<uint16_t> pids;
};

// Every elementary PID the section lists, whatever its stream type.
std::optional<pmtSection> parsePMT(std::span<const uint8_t> s) {
  if (s.empty() || s[0] != 2) return std::nullopt;
  tables::pmtResult r = tables::parsePMTSection(s, 0);
  if (r.pids.empty()) return std::nullopt;
  return pmtSection{r.info.sectionNumber, r.info.lastSectionNumber, std::move(r.pids)};
}

}  // namespace

std::pair<std::vector<uint16_t>, bool> DetectPMTStreamOrder(const FileInfoPtr& file, const Context& ctx) {
  if (!file) return {{}, false};
  auto in = file->OpenRead();
  if (!in) return {{}, false};
  uint8_t head[192];
  if (!ReadFull(**in, head)) return {{}, false};
  const size_t packet = head[0] == 0x47 ? 188 : head[4] == 0x47 ? 192 : 0;
  if (packet == 0) return {{}, false};
  std::optional<uint16_t> pmtPid;
  tables::psiAssembly pat, pmt;
  int last = 0xFF;
  std::map<int, std::vector<uint16_t>> sections;
  auto handle = [&](std::span<const uint8_t> p) {
    auto ts = p.subspan(packet - 188);
    if (ts[0] != tables::kTSSyncByte || !tables::tsHasPayload(ts)) return;
    const size_t start = tables::tsPayloadOffset(ts);
    if (start >= 188) return;
    const uint16_t pid = tables::tsPacketPID(ts);
    const bool unitStart = tables::tsPayloadUnitStart(ts);
    auto payload = ts.subspan(start);
    if (pid == 0) {
      if (auto sec = pat.add(payload, unitStart, kSectionRules)) {
        if (auto p2 = parsePAT(*sec)) pmtPid = *p2;
      }
    } else if (pmtPid && pid == *pmtPid) {
      if (auto sec = pmt.add(payload, unitStart, kSectionRules)) {
        if (auto parsed = parsePMT(*sec)) {
          if (last == 0xFF) last = parsed->last;
          sections.try_emplace(parsed->number, parsed->pids);
        }
      }
    }
  };
  auto complete = [&] { return last != 0xFF && sections.size() >= size_t(last) + 1; };
  handle(std::span<const uint8_t>(head, packet));
  // The program map comes within the first packets, so the file is read in small rounds,
  // up to the bound of the stream scan's 32 rounds of 5 MiB.
  const size_t readSize = 0x30000 / packet * packet;
  const int maxRounds = static_cast<int>(32 * (0x500000 / packet * packet) / readSize);
  // Filled by the reads before it is looked at, so left uninitialised.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[readSize + packet]);
  size_t carry = 192 - packet;
  std::copy(head + packet, head + 192, buf.get());
  for (int round = 0; round < maxRounds && !complete() && !ctx.Done(); ++round) {
    auto n = (*in)->Read(std::span<uint8_t>(buf.get() + carry, readSize));
    if (!n || *n == 0) break;
    const size_t have = carry + *n;
    size_t at = 0;
    for (; at + packet <= have; at += packet) handle(std::span<const uint8_t>(buf.get() + at, packet));
    carry = have - at;
    std::copy(buf.get() + at, buf.get() + have, buf.get());
  }
  if (!complete()) return {{}, false};
  std::vector<uint16_t> out;
  for (int i = 0; i <= last; ++i) {
    auto it = sections.find(i);
    if (it == sections.end()) return {{}, false};
    for (uint16_t pid : it->second) {
      if (std::find(out.begin(), out.end(), pid) == out.end()) out.push_back(pid);
    }
  }
  if (out.empty()) return {{}, false};
  return {out, true};
}

}  // namespace pomex::bdinfo
