/*
 * Reads a transport stream, with 188-byte packets or BDAV ones, and gathers the facts the report
 * needs about its programs, streams, clocks and timing. scanMPEGTS picks the windows to read
 * (head, sometimes a middle, tail) and runs scanTSPackets on them, which keeps to the packet grid
 * and hands packets to routePacket. That sends PCRs to a filter, table sections to the PAT and PMT
 * handlers, and other payloads to the PES path, where records in st.streams are created and fed to
 * the probes of st.sink. Everything is shared through one tsScanState, so windows must be scanned
 * in file order, with resetTSStreamsForWindow between windows that do not join. finishScan runs
 * once after the last window, because it flushes what the filters and PES buffers still hold.
 */
#include "darodirar/analyser/container/mpegts/ts_scan.h"

#include <algorithm>
#include <cstdio>

#include "darodirar/analyser/container/mpegts/ts_captions.h"
#include "darodirar/analyser/container/mpegts/ts_consumers.h"
#include "darodirar/analyser/container/mpegts/ts_packet.h"
#include "darodirar/analyser/pes/pts.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr int64_t kSyncSearchWindow = 1 << 20;
constexpr int64_t kSyncSearchFirstStep = 16 << 10;
// Sets the read buffer: 2048 packets are 385024 bytes at 188 and 393216 at 192.
constexpr int64_t kPacketsPerChunk = 2048;
constexpr uint64_t kPCRHalfRange = kPCRRange / 2;
constexpr uint64_t kPCRSmallStepBack = 270000000;  // 10 s
constexpr uint64_t kPCRBoundTS = 453600000;        // 16.8 s
constexpr uint64_t kPCRBoundBDAV = 810000000;      // 30 s
constexpr int64_t kTailUnit = 65424;               // 348 packets of 188 bytes
constexpr int64_t kTSHeadExtra = 1 << 20;
constexpr int64_t kBDAVHeadExtra = 65536;
constexpr int64_t kTSShortTail = 16 << 20;

// Records whose data reaches the probes (each may hold about 1.5 MiB of buffers), so that a file
// naming thousands of PIDs stays within a few hundred MiB.
constexpr int64_t kProbedRecordLimit = 160;
// No PAT or PMT section is longer than 1024 bytes (section_length at most 1021).
constexpr size_t kPATSectionLimit = 1024;
constexpr size_t kPMTSectionLimit = 1024;
// Larger than the packet buffer of scanTSPackets, so there the end of the buffered bytes stops a
// search before this bound does.
constexpr size_t kResyncSearch = 1 << 20;
constexpr int64_t kH264RescanCap = 256ll << 20;
constexpr uint64_t kDTVCCHeadPCR = 225000000;  // 8 1/3 s of 27 MHz

constexpr std::string_view kTSHeadWindow = "ts head";
constexpr std::string_view kTSMiddleWindow = "ts middle";
constexpr std::string_view kTSTailWindow = "ts tail";

bool isVideoPESKind(const tsStream& s) { return s.route.pesVideo; }
bool isDVBSubtitle(const tsStream& s) { return s.route.dvbSubtitle; }
size_t pesLimit(const tsStream& s) { return isDVBSubtitle(s) ? kTSSubtitlePESLimit : kTSVideoPESLimit; }

// Rounds up to the next packet start counted from origin, not from zero. With origin 4 and step
// 188, v = 1000 gives 4 + 6 * 188 = 1132; anything at or before origin gives origin.
int64_t roundUpToGrid(int64_t v, int64_t origin, int64_t step) {
  if (v <= origin) return origin;
  return origin + (v - origin + step - 1) / step * step;
}
// The counterpart that rounds down: with origin 4 and step 188, v = 1000 gives 4 + 5 * 188 = 944.
int64_t roundDownToGrid(int64_t v, int64_t origin, int64_t step) {
  if (v <= origin) return origin;
  return origin + (v - origin) / step * step;
}

// The tables declared the record's kind and format: the packet loop's view of them is set, and a
// probed video record opens its stream probe in the sink, or points the open one at the codec
// now declared (audio records open theirs at their first bytes).
void recordDeclared(tsScanState& st, tsStream& s) {
  // Cached as flags so that the per-packet code does not compare kind and format strings. It must
  // be refreshed whenever either string changes.
  s.route = tsPayloadRouteOf(s.kind, s.format);
  if (s.route.video && s.probed) st.sink.openVideoStream({.id = s.pid, .codec = s.format});
}

// Fixes the tail length as the distance from the first packet to the end of the packet at p,
// capped at the default. tailRounded records that a 188-byte stream's length is already rounded,
// so scanMPEGTS does not round it a second time.
void measureTail(tsScanState& st, int64_t p) {
  st.tailLength = std::min(p + st.packetSize - st.syncOffset, kTSDefaultTailLength);
  if (!st.isBDAV) {
    st.tailLength = roundTSTailLength(st.tailLength, st.dtvccSeen);
    st.tailRounded = true;
  }
  st.tailMeasured = true;
}

// Measures the tail at the first packet in the head where the PCR spans of all PIDs seen so far
// are over the bound. One PID with a shorter span holds the measurement back, and a caption
// descriptor in the first PMT rules it out.
void measureTailFromPCR(tsScanState& st, int64_t p) {
  if (!st.windowed || st.tailMeasured || st.size < 1 || st.firstPMT.captionDescriptor) return;
  if (p >= st.syncOffset + kTSDefaultTailLength || p < st.syncOffset || st.pcrSpans.empty()) return;
  for (const auto& [pid, span] : st.pcrSpans)
    if (!span.overBound) return;
  measureTail(st, p);
}

// Within 10 s of each other, either way round the PCR range.
bool pcrNear(uint64_t a, uint64_t b) {
  // Adding the range first keeps the unsigned subtraction from going below zero. For a = 5 and b =
  // kPCRRange - 5 this gives d = 10, so two values on either side of the wrap count as near.
  const uint64_t d = (a + kPCRRange - b) % kPCRRange;
  return std::min(d, kPCRRange - d) <= kPCRSmallStepBack;
}

// Takes a PCR the filter has let through. v arrives as the raw value and is unwrapped here against
// the PID's own span, while the filter goes on comparing raw values.
void acceptPCR(tsScanState& st, uint16_t pid, uint64_t v, int64_t p) {
  st.pcrPIDs.insert(pid);
  pcrSpan& span = st.pcrSpans[pid];
  if (span.ok) {
    // A value more than half the range below the last one is a wrap, not a step back, and is moved
    // up by one range so that the span keeps growing. Smaller steps back stay as they are.
    if (v < span.endPCR && v + kPCRHalfRange < span.endPCR) v += kPCRRange;
    // A value less than 10 s before the start widens the span backwards; a larger step back leaves
    // the start alone.
    if (v < span.startPCR && span.startPCR - v < kPCRSmallStepBack) span.startPCR = v;
  } else {
    span.startPCR = v;
    span.startOffset = p;
    span.ok = true;
  }
  st.pcr.add(v);
  // The 27 MHz value divided by 300 is in the 90 kHz units of a PTS.
  st.pcrPTS.add(v / 300);
  span.endPCR = v;
  span.endOffset = p;
  uint64_t bound = st.isBDAV ? kPCRBoundBDAV : kPCRBoundTS;
  // The test v >= startPCR comes first because the difference is unsigned. Once set, overBound
  // stays set for this span.
  if (!span.overBound && v >= span.startPCR && v - span.startPCR > bound) span.overBound = true;
  measureTailFromPCR(st, p);
}

// Lets a PCR through only when a neighbour within 10 s confirms it, so a single corrupt value
// cannot stretch the duration. With the last at 100 s, a 500 s value waits as pending: a following
// 501 s confirms it and both are accepted in order, while a following 100.1 s discards it. The
// first PCR of a PID has nothing to compare with and waits too.
void handlePCR(tsScanState& st, uint16_t pid, uint64_t v, int64_t p) {
  // Until a PMT has named a PCR PID, PCRs from any PID are taken; afterwards only those from the
  // named PIDs.
  if (!st.programPCRPIDs.empty() && !st.programPCRPIDs.contains(pid)) return;
  pcrFilter& f = st.pcrFilters[pid];
  if (f.hasLast && pcrNear(v, f.last)) {
    f.hasPending = false;
  } else if (f.hasPending && pcrNear(v, f.pending)) {
    // The pending value goes in first, with its own offset, so that the span sees both values in
    // file order.
    acceptPCR(st, pid, f.pending, f.pendingOffset);
    f.hasPending = false;
  } else {
    if (f.hasPending) ++st.droppedPCRs;
    f.pending = v;
    f.pendingOffset = p;
    f.hasPending = true;
    return;
  }
  f.last = v;
  f.hasLast = true;
  acceptPCR(st, pid, v, p);
}

// After the last scan: a PID's only PCR stands; a last PCR far from the one before is dropped.
void flushPCRFilters(tsScanState& st) {
  for (auto& [pid, f] : st.pcrFilters) {
    if (!f.hasPending) continue;
    if (f.hasLast) {
      ++st.droppedPCRs;
    } else {
      acceptPCR(st, pid, f.pending, f.pendingOffset);
    }
    f.hasPending = false;
  }
}

// Adds a record for a PID that has none; callers check this, since emplace would leave an existing
// record untouched. Timestamps seen on the PID before it had a record are moved into it, and the
// probe budget is settled before recordDeclared, which reads s.probed.
void createRecord(tsScanState& st, tsStream rec) {
  uint16_t pid = rec.pid;
  if (auto it = st.pendingPTS.find(pid); it != st.pendingPTS.end()) {
    rec.pts = it->second;
    st.pendingPTS.erase(it);
  }
  st.streamOrder.push_back(pid);
  rec.probed = st.probedRecords < kProbedRecordLimit;
  if (rec.probed) ++st.probedRecords;
  auto [it, inserted] = st.streams.emplace(pid, std::move(rec));
  recordDeclared(st, it->second);
}

void handlePMT(tsScanState& st, uint16_t pmtPID, const pmtResult& r, int64_t p) {
  constexpr uint16_t kNoPCRPID = 0x1FFF;
  if (r.info.pcrPID != 0) st.pcrPIDs.insert(r.info.pcrPID);
  // 0x1FFF means the program has no PCR. Were it stored here, handlePCR would find the set
  // non-empty and refuse the PCRs of real PIDs.
  if (r.info.pcrPID != 0 && r.info.pcrPID != kNoPCRPID) st.programPCRPIDs.insert(r.info.pcrPID);
  for (const pmtEntry& e : r.entries)
    if (e.kind == "Text") st.psiBytes += 5;
  if (pmtPID == st.firstPMTPID) {
    // The first PMT of the first program restarts the file-wide PTS and PCR ranges, so what came
    // before it does not count towards durations. This must happen before the entries are handled
    // below, as createRecord would otherwise copy the old pendingPTS into the new records.
    if (!st.firstPMTSeen) {
      st.videoPTS = {};
      st.anyPTS = {};
      st.pcrPTS = {};
      st.pcr = {};
      st.pcrSpans.clear();
      st.pendingPTS.clear();
      st.firstPMTSeen = true;
      if (st.firstPMTOffset == -1 && p >= st.syncOffset) st.firstPMTOffset = p - st.syncOffset;
    }
    st.firstPMT = r.info;
    // A result with no section length keeps the menu values of an earlier PMT.
    if (r.info.sectionLength > 0) {
      st.menuPointerField = r.info.pointerField;
      st.menuSectionLength = r.info.sectionLength;
    }
    // Rebuilt from each PMT of the first program, so it reflects the latest one and not a union of
    // all.
    st.pmtOrder.clear();
    for (const pmtEntry& e : r.entries) st.pmtOrder.push_back(e.pid);
  }
  for (const pmtEntry& e : r.entries) {
    tsStream fresh;
    fresh.pid = e.pid;
    fresh.programNumber = e.programNumber;
    fresh.streamType = e.streamType;
    fresh.kind = e.kind;
    fresh.format = e.format;
    fresh.language = e.language;
    fresh.maximumBitRate = e.maximumBitRate;
    fresh.captionServices = e.captionServices;
    auto it = st.streams.find(e.pid);
    if (it == st.streams.end()) {
      createRecord(st, std::move(fresh));
    } else if (it->second.provisional) {
      // A provisional record was guessed from payload bytes, so the declaration replaces it whole,
      // with its counts. The probed flag is carried over because its place in the budget is
      // already taken, and the sink's streams are closed before recordDeclared can open one for
      // the declared codec.
      fresh.probed = it->second.probed;
      it->second = std::move(fresh);
      st.sink.closeAudioStream(e.pid);
      st.sink.closeVideoStream(e.pid);
      recordDeclared(st, it->second);
    } else {
      // A repeated PMT updates the declared fields only; the byte counts, timestamps and probe
      // results gathered so far must survive it.
      tsStream& s = it->second;
      s.kind = e.kind;
      s.format = e.format;
      s.streamType = e.streamType;
      s.programNumber = e.programNumber;
      s.language = e.language;
      s.maximumBitRate = e.maximumBitRate;
      s.captionServices = e.captionServices;
      recordDeclared(st, s);
    }
    if (e.kind == "Video") st.videoPIDs.insert(e.pid);
    if (e.kind == "Video" && e.format == "MPEG Video") st.hasMPEG2Video = true;
  }
}

void assemblePMT(tsScanState& st, uint16_t pid, bool pusi, std::span<const uint8_t> payload, int64_t p) {
  static constexpr psiSectionRules kPMTRules{.byteLimit = kPMTSectionLimit, .startAtPacketEnd = false};
  // Each PMT PID has its own assembly, so sections whose packets interleave do not mix. Nothing is
  // handled until a section is complete.
  if (auto section = st.psiAssemblies[pid].add(payload, pusi, kPMTRules)) {
    handlePMT(st, pid, parsePMTSection(*section, st.pmtPrograms[pid]), p);
  }
}

// A PAT of many programs spans packets, so it is gathered like the PMTs.
void assemblePAT(tsScanState& st, bool pusi, std::span<const uint8_t> payload) {
  static constexpr psiSectionRules kPATRules{.byteLimit = kPATSectionLimit, .startAtPacketEnd = false};
  const std::optional<std::vector<uint8_t>> section = st.patAssembly.add(payload, pusi, kPATRules);
  if (!section) return;
  patResult r = parsePATSection(*section);
  if (tsIDResult id = parsePATSectionTransportStreamID(*section); id.ok) st.transportStreamID = id.transportStreamID;
  if (r.sectionBytes > 0) st.psiBytes += r.sectionBytes;
  for (const patProgram& e : r.programs) {
    // emplace keeps the first program number when several programs, or a later PAT, name the same
    // PMT PID.
    st.pmtPrograms.emplace(e.pmtPID, e.programNumber);
    // Zero stands for "not chosen yet". Once a program is chosen, later PATs do not change it,
    // which keeps firstPMTPID steady for handlePMT.
    if (st.firstProgramNumber == 0) {
      st.firstProgramNumber = e.programNumber;
      st.firstPMTPID = e.pmtPID;
    }
  }
}

void addPayloadBytes(tsScanState& st, tsStream& s, int64_t n) {
  s.bytes += static_cast<uint64_t>(n);
  // This tally is kept by PID outside the record, so it outlives a provisional record that
  // handlePMT replaces.
  st.payloadBytes[s.pid] += n;
}

// Looks within one packet's payload; a start code split over two packets is not found.
bool containsSequenceHeader(std::span<const uint8_t> d) {
  static constexpr uint8_t kCode[] = {0x00, 0x00, 0x01, 0xB3};
  return std::search(d.begin(), d.end(), std::begin(kCode), std::end(kCode)) != d.end();
}

void handlePTS(tsScanState& st, uint16_t pid, std::span<const uint8_t> payload) {
  bool breakForward = !st.windowed;
  auto it = st.streams.find(pid);
  const ptsValue v = pesFlaggedPTS(payload);
  if (!v.ok) {
    // The bytes of a PES without a timestamp must not be timed by the one before it, and
    // consumeMPEG2 passes this flag on with lastPTS.
    if (it != st.streams.end()) it->second.hasLastPTS = false;
    return;
  }
  addPTSMode(st.anyPTS, v.value, breakForward);
  if (it == st.streams.end()) {
    // Held by PID until createRecord moves it into a record. A PID that never gets one just leaves
    // its entry here.
    addPTSMode(st.pendingPTS[pid], v.value, breakForward);
    return;
  }
  tsStream& s = it->second;
  if (s.route.text) {
    addPTSTextMode(s.pts, v.value, breakForward);
  } else {
    addPTSMode(s.pts, v.value, breakForward);
  }
  s.lastPTS = v.value;
  s.hasLastPTS = s.seenPTS = true;
  if (s.route.audio) {
    // Remembers how many audio frames had been counted when this timestamp arrived, so that later
    // frames can be told apart from those before it.
    s.audioFramesAtLastPTS = s.audioFrames;
    s.hasAudioFramesAtLastPTS = true;
  }
  if (st.videoPIDs.contains(pid)) addPTSMode(st.videoPTS, v.value, breakForward);
}

bool isMPEG2Video(const tsStream& s) { return s.route.mpeg2Video; }

void consumeMPEG2(tsScanState& st, tsStream& s, std::span<const uint8_t> data, int64_t p, bool headScan) {
  if (!s.probed || data.empty()) return;
  mpegts::consumeMPEG2TSVideo(st.sink, s, data, s.lastPTS, s.hasLastPTS);
  const bool services = s.dtvccServices && !s.dtvccServices->empty();
  // Must be set before measureTail below, which passes it to roundTSTailLength to add one more
  // unit.
  if (services) st.dtvccSeen = true;
  // DTVCC in the head: once the 608 state has settled over enough PCR, the tail length is known.
  if (headScan && st.windowed && !st.tailMeasured && !st.firstPMT.captionDescriptor && p >= st.syncOffset && services &&
      mpegts::readyForDTVCCHeadLock(s) && st.pcr.ok && st.pcr.max - st.pcr.min > kDTVCCHeadPCR) {
    measureTail(st, p);
  }
}

// Begins a new PES on a known record. The PES gathered before it is handed to the probes first,
// since its buffer is about to be replaced.
void pesStart(tsScanState& st, tsStream& s, std::span<const uint8_t> payload, const pesHeaderView& h, int64_t p,
              bool headScan) {
  if (s.route.video && !s.videoStarted) s.videoStarted = true;
  if (!s.pesData.empty()) processTSPES(st, s);
  s.pesPayloadKnown = false;
  s.pesPayloadRemaining = 0;
  std::span<const uint8_t> data = payload.subspan(h.payloadOffset);
  const std::optional<size_t> declared = pesDeclaredPayloadBytes(h);
  // Where the header declares a length, bytes past it are neither counted nor probed. With 2000
  // declared and 170 in this packet, 1830 remain for pesContinuation. BDAV video is left unbounded
  // here.
  if ((s.route.audio || (s.route.video && !st.isBDAV)) && declared) {
    data = data.first(std::min(data.size(), *declared));
    s.pesPayloadRemaining = static_cast<int64_t>(*declared - data.size());
    s.pesPayloadKnown = true;
  }
  s.bytes += data.size();
  // For BDAV video this tally takes the whole payload, PES header included, while s.bytes counts
  // only the data after the header.
  st.payloadBytes[s.pid] +=
      (st.isBDAV && s.route.video) ? static_cast<int64_t>(payload.size()) : static_cast<int64_t>(data.size());
  if ((isVideoPESKind(s) || isDVBSubtitle(s)) && !data.empty() && s.probed) s.pesData.assign(data.begin(), data.end());
  if (isMPEG2Video(s) && !data.empty()) consumeMPEG2(st, s, data, p, headScan);
  if (s.route.avc && !s.hasVideoFields && !data.empty() && s.probed) {
    st.sink.consumeVideoUnitStart(s.pid, s, data);
  }
  if (s.route.audio && !data.empty()) {
    s.audioStarted = true;
    if (s.probed) mpegts::consumeAudio(st.sink, s, data);
  }
  // Counts PES starts on video PIDs, not decoded pictures.
  if (st.videoPIDs.contains(s.pid)) s.frames += 1;
}

// Takes a packet that goes on with a PES, or one met in its middle at the start of a window. What
// is counted depends on whether the stream has started and on the length pesStart noted.
void pesContinuation(tsScanState& st, tsStream& s, std::span<const uint8_t> payload, int64_t p, bool headScan,
                     bool laterScan) {
  if (s.route.video && !s.videoStarted) {
    if (isMPEG2Video(s)) consumeMPEG2(st, s, payload, p, headScan);
    // In a 188-byte stream, video bytes before the first PES start of a window are not counted; in
    // BDAV they start the count.
    if (!st.isBDAV) return;
    s.videoStarted = true;
  }
  if (isVideoPESKind(s) || isDVBSubtitle(s)) {
    size_t limit = pesLimit(s);
    // Only a PES whose start was seen has bytes here, so a window that opens in mid-PES never
    // builds a headless one for the probes.
    if (!s.pesData.empty() && s.pesData.size() < limit) {
      size_t n = std::min(payload.size(), limit - s.pesData.size());
      s.pesData.insert(s.pesData.end(), payload.begin(), payload.begin() + static_cast<ptrdiff_t>(n));
      payload = payload.first(n);
    }
  }
  if (s.pesPayloadKnown) {
    // The declared length is used up, so what follows is not PES data. With 10 bytes left, a
    // 184-byte payload is cut to 10 and the next packet returns here.
    if (s.pesPayloadRemaining < 1) return;
    size_t n = std::min<size_t>(static_cast<size_t>(s.pesPayloadRemaining), payload.size());
    payload = payload.first(n);
    s.pesPayloadRemaining -= static_cast<int64_t>(n);
  }
  if (payload.empty()) return;
  if (s.route.audio) {
    // In a window past the head, audio is taken up in mid-PES without waiting for a start; within
    // the head, or in a full scan, bytes before the first PES start are skipped.
    bool inHead = !st.windowed || headScan || p < st.syncOffset + st.tailLength;
    if (!s.audioStarted) {
      if (!(st.windowed && laterScan && !inHead)) return;
      s.audioStarted = true;
    }
  }
  addPayloadBytes(st, s, static_cast<int64_t>(payload.size()));
  if (isMPEG2Video(s)) consumeMPEG2(st, s, payload, p, headScan);
  if (s.route.audio && s.probed) mpegts::consumeAudio(st.sink, s, payload);
}

// Finds or creates the record for a payload, then passes it on as a start or a continuation. Only
// a PES start can create a record here, so continuations on an unknown PID are dropped.
void pesPath(tsScanState& st, uint16_t pid, bool pusi, std::span<const uint8_t> payload, int64_t p, bool headScan,
             bool laterScan) {
  bool start = pusi && payload.size() >= 9 && hasPESStartCode(payload);
  std::optional<pesHeaderView> header;
  if (start) {
    header = parsePESHeader(payload, pesHeaderForm::mpeg2Only);
    if (!header) return;
    // Must come before the record is created: the timestamp then waits in pendingPTS, where
    // createRecord picks it up.
    handlePTS(st, pid, payload);
    if (!st.streams.contains(pid) && st.isBDAV) {
      mpegts::bdavInference inf = mpegts::inferBDAVStream(pid, payload.subspan(header->payloadOffset));
      if (inf.ok) {
        tsStream rec;
        rec.pid = pid;
        rec.programNumber = st.firstProgramNumber;
        rec.streamType = inf.streamType;
        rec.kind = inf.kind;
        rec.format = inf.format;
        createRecord(st, std::move(rec));
      }
    }
    if (!st.streams.contains(pid) && !st.isBDAV && containsSequenceHeader(payload.subspan(header->payloadOffset))) {
      tsStream rec;
      rec.pid = pid;
      rec.programNumber = st.firstProgramNumber;
      // Marks the record as a guess from the sequence header, which a PMT naming this PID later
      // replaces.
      rec.provisional = true;
      rec.kind = "Video";
      rec.format = "MPEG Video";
      // Earlier timestamps of this PID were not counted as video, because it was not in videoPIDs
      // yet. Their extremes are added now, before createRecord takes the entry away.
      if (auto it = st.pendingPTS.find(pid); it != st.pendingPTS.end() && it->second.has()) {
        st.videoPTS.add(it->second.min);
        st.videoPTS.add(it->second.max);
      }
      createRecord(st, std::move(rec));
      st.videoPIDs.insert(pid);
      st.hasMPEG2Video = true;
    }
  }
  auto it = st.streams.find(pid);
  if (it == st.streams.end()) return;
  if (start) {
    pesStart(st, it->second, payload, *header, p, headScan);
  } else {
    pesContinuation(st, it->second, payload, p, headScan, laterScan);
  }
}

// The packet at file offset p; packet is its transport part, from the sync byte.
void routePacket(tsScanState& st, std::span<const uint8_t> packet, int64_t p, bool headScan, bool laterScan) {
  const uint16_t pid = tsPacketPID(packet);
  const bool pusi = tsPayloadUnitStart(packet);
  const int afc = tsAdaptationFieldControl(packet);
  const size_t x = tsPayloadOffset(packet);
  // Done before the payload check, since a packet with only an adaptation field can still carry a
  // PCR.
  if (pcrValue pcr = parsePCR27(packet); pcr.ok) handlePCR(st, pid, pcr.value, p);
  // Leaves at least one payload byte for what follows. An adaptation field of 183 bytes puts x at
  // 188, and the packet ends there; 182 leaves a single byte.
  if (afc == 2 || x > 187) return;
  std::span<const uint8_t> payload = packet.subspan(x, 188 - x);
  if (pid == 0x1F && pusi) {
    st.psiBytes += sitSectionBytes(payload);
  } else if (pid == 0x00) {
    assemblePAT(st, pusi, payload);
  } else if (pid == 0x11 && pusi) {
    serviceInfo svc = parseSDT(payload, st.firstProgramNumber);
    // A table without one of these values keeps what an earlier one gave.
    if (!svc.name.empty()) st.serviceName = svc.name;
    if (!svc.provider.empty()) st.serviceProvider = svc.provider;
    if (!svc.type.empty()) st.serviceType = svc.type;
  } else if (st.pmtPrograms.contains(pid)) {
    assemblePMT(st, pid, pusi, payload, p);
  } else {
    pesPath(st, pid, pusi, payload, p, headScan, laterScan);
  }
}

constexpr size_t kNoResync = SIZE_MAX;

// The start of the next run of three synced packets from `from` on, within the buffered bytes
// and the search bound; kNoResync when there is none.
size_t findResync(std::span<const uint8_t> buf, size_t from, size_t ps, size_t syncAt) {
  const size_t end = std::min(buf.size(), from + kResyncSearch);
  // The second condition asks for three whole buffered packets, so a match can be routed at once.
  // With 188-byte packets, j can reach at most the buffered size minus 564.
  for (size_t j = from; j + 2 * ps + syncAt < end && j + 2 * ps + ps <= buf.size(); ++j) {
    if (buf[j + syncAt] == 0x47 && buf[j + syncAt + ps] == 0x47 && buf[j + syncAt + 2 * ps] == 0x47) return j;
  }
  return kNoResync;
}

// The head bound of step "head scan": where a windowed head stops once the tail is known.
bool headBoundReached(tsScanState& st, int64_t p) {
  int64_t b = st.syncOffset + st.tailLength;
  bool ts188 = !st.isBDAV;
  // With the tail at its default length, the head also covers the distance to the first PMT, or 1
  // MiB while none has been found.
  if (ts188 && st.tailLength == kTSDefaultTailLength) b += st.firstPMTOffset >= 0 ? st.firstPMTOffset : kTSHeadExtra;
  if (st.isBDAV && st.tailMeasured) {
    // Rounds up to 64 KiB, then down to a packet start. With syncOffset 0, 1000000 becomes 1048576
    // and then 5461 * 192 = 1048512.
    b = (b + 65535) / 65536 * 65536;
    b = roundDownToGrid(b, st.syncOffset, st.packetSize);
  }
  // An unmeasured BDAV head never arms the bound and runs to headEnd.
  bool armed = st.tailMeasured || (ts188 && st.tailLength == kTSDefaultTailLength && st.firstPMTOffset >= 0);
  return armed && p >= b;
}

}  // namespace

tsPayloadRoute tsPayloadRouteOf(std::string_view kind, std::string_view format) {
  tsPayloadRoute r;
  r.video = kind == "Video";
  r.audio = kind == "Audio";
  r.text = kind == "Text";
  r.mpeg2Video = r.video && format == "MPEG Video";
  r.avc = r.video && format == "AVC";
  // These formats are gathered into whole PES before probing, whereas MPEG Video goes to its
  // parser packet by packet.
  r.pesVideo = r.avc || (r.video && (format == "HEVC" || format == "VC-1"));
  r.dvbSubtitle = r.text && format == "DVB Subtitle";
  return r;
}

void pcrTracker::add(uint64_t v) {
  if (!ok) {
    min = max = v;
    ok = true;
    return;
  }
  min = std::min(min, v);
  max = std::max(max, v);
}

// Gives 0 with no PCR or a single value. A spread of 270000000 is 10 s.
double pcrTracker::durationSeconds() const {
  if (!ok || min >= max) return 0;
  return static_cast<double>(max - min) / 27000000.0;
}

pcrValue parsePCR27(std::span<const uint8_t> pkt) {
  // The field length must cover the flags byte and the six PCR bytes, hence at least 7, and bit
  // 0x10 says that a PCR is present.
  if (pkt.size() < 12 || !(pkt[3] & 0x20) || pkt[4] <= 6 || !(pkt[5] & 0x10)) return {};
  uint64_t base =
      (uint64_t{pkt[6]} << 24 | uint64_t{pkt[7]} << 16 | uint64_t{pkt[8]} << 8 | pkt[9]) << 1 | pkt[10] >> 7;
  uint64_t ext = uint64_t{pkt[10] & 1u} << 8 | pkt[11];
  // The base counts at 90 kHz and the extension adds the 27 MHz remainder. Bytes 00 00 AF C8 7E 00
  // give base 90000 and extension 0, so 27000000, or one second.
  return {base * 300 + ext, true};
}

// Returns the offset of the first packet, not of its sync byte; in BDAV the two lie 4 bytes apart.
// Five sync bytes one packet apart are required, so that a chance 0x47 in the data does not pass.
// A file shorter than five packets plus the sync offset (940 bytes at 188) finds nothing.
tsSyncResult findTSSyncOffset(mediaFile& file, int64_t packetSize, int64_t syncByteOffset, int64_t size) {
  if (packetSize <= 0) return {};
  int64_t window = (size >= 1 && size < kSyncSearchWindow) ? size : kSyncSearchWindow;
  int64_t needed = syncByteOffset + 5 * packetSize;
  if (window < needed) return {};
  if (!file.Seek(0, SEEK_SET)) return {};
  // Read in growing steps: the sync is nearly always at the start, and the scan reads these
  // bytes again.
  std::vector<uint8_t> buf;
  size_t got = 0;
  int64_t searched = 0;  // offsets below this were tried
  // Grows the buffer to 16 KiB, 80 KiB, 336 KiB and then the full 1 MiB, as the window allows.
  for (int64_t step = kSyncSearchFirstStep; got < static_cast<size_t>(window); step *= 4) {
    buf.resize(static_cast<size_t>(std::min<int64_t>(window, static_cast<int64_t>(got) + step)));
    bool ended = false;
    while (got < buf.size()) {
      auto n = file.Read(std::span(buf).subspan(got));
      if (!n || *n == 0) {
        ended = true;
        break;
      }
      got += *n;
    }
    for (int64_t i = searched; i <= static_cast<int64_t>(got) - needed; ++i) {
      bool all = true;
      for (int64_t k = 0; k < 5 && all; ++k)
        all = buf[static_cast<size_t>(i + syncByteOffset + k * packetSize)] == 0x47;
      if (all) return {i, true};
    }
    // Starts the next round at the first offset not yet tried: after 16384 bytes with needed =
    // 940, that is 15445. The max keeps it from going negative when fewer bytes than needed were
    // read.
    searched = std::max<int64_t>(searched, static_cast<int64_t>(got) - needed + 1);
    if (ended) break;
  }
  return {};
}

// Rounds up to whole units of 348 packets, adds one for DTVCC, and five more when l ends within
// 8192 bytes past a unit. For l = 70000, two units make 130848, and the rest of 4576 adds 327120,
// giving 457968. The default length caps the result.
int64_t roundTSTailLength(int64_t l, bool dtvccSeen) {
  if (l < 1) return l;
  int64_t r = (l + kTailUnit - 1) / kTailUnit * kTailUnit;
  if (dtvccSeen) r += kTailUnit;
  int64_t rest = l % kTailUnit;
  if (rest >= 1 && rest <= 8192) r += 5 * kTailUnit;
  return std::min(r, kTSDefaultTailLength);
}

void processTSPES(tsScanState& st, tsStream& s) {
  mpegts::runTSPESProbes(st.sink, s, s.pesData);
  s.pesData.clear();
}

// Routes the packets from start to end, or to the file size if that is nearer. The end of the data
// or a failed read ends the scan with true; false means that the seek failed.
bool scanTSPackets(mediaFile& file, tsScanState& st, int64_t start, int64_t end, bool headScan, bool laterScan) {
  int64_t limit = st.size >= 1 ? std::min(st.size, end) : end;
  int64_t first = std::max<int64_t>(start, 0);
  if (first >= limit) {
    st.headCarry.clear();
    return true;
  }
  const size_t ps = static_cast<size_t>(st.packetSize);
  std::vector<uint8_t> chunk(kPacketsPerChunk * ps);
  size_t have = 0;
  // A scan that goes on exactly where the head stopped reuses the bytes the head had already
  // buffered. For any other start they belong elsewhere in the file and are dropped.
  if (!headScan && first == st.headStop && !st.headCarry.empty()) {
    have = std::min({st.headCarry.size(), chunk.size(), static_cast<size_t>(limit - first)});
    std::copy_n(st.headCarry.begin(), have, chunk.begin());
  }
  st.headCarry.clear();
  if (!file.Seek(first + static_cast<int64_t>(have), SEEK_SET)) return false;
  const size_t syncAt = static_cast<size_t>(st.syncByteOffset);
  // Bytes that may begin a run of three synced packets whose end is not buffered yet.
  const size_t runBytes = 3 * ps;
  int64_t left = limit - first - static_cast<int64_t>(have);
  int64_t p = first;    // file offset of chunk[at]
  int64_t lostAt = -1;  // file offset where sync was lost, until the grid is found again
  auto closeGap = [&](int64_t to) {
    ++st.resyncs;
    st.resyncSkippedBytes += to - lostAt;
    lostAt = -1;
  };
  bool eof = false;
  // After the last read, the loop goes on until the packets still buffered are used up.
  while (!eof || have >= ps) {
    if (!eof && have < chunk.size()) {
      const size_t want = std::min<size_t>(chunk.size() - have, static_cast<size_t>(left));
      auto n = file.Read(std::span(chunk).subspan(have, want));
      if (!n || *n == 0) {
        eof = true;
      } else {
        left -= static_cast<int64_t>(*n);
        have += *n;
        eof = left <= 0;
      }
    }
    size_t at = 0;
    for (; at + ps <= have; at += ps, p += st.packetSize) {
      if (headScan) {
        // The bound is tested before the packet is routed, so headStop is the end of the last
        // packet handled. When the bound is met, this packet is left for the next scan through
        // headCarry.
        st.headStop = p + st.packetSize;
        if (headBoundReached(st, p)) {
          st.headStopped = true;
          st.headStop = p;
          st.headCarry.assign(chunk.begin() + static_cast<ptrdiff_t>(at), chunk.begin() + static_cast<ptrdiff_t>(have));
          if (lostAt >= 0) closeGap(p);
          return true;
        }
      }
      if (lostAt >= 0 || chunk[at + syncAt] != 0x47) {
        // A lost or added byte: the grid is found again where three packets in a row are
        // synced, however far on that is; a run that may end past the buffer is read first.
        if (lostAt < 0) {
          lostAt = p;
          if (st.firstSyncLoss < 0) st.firstSyncLoss = p;
        }
        const size_t next = findResync(std::span(chunk).first(have), at, ps, syncAt);
        if (next == kNoResync) {
          // Keeps the last 563 bytes (at 188), where a run of 564 could begin but not yet be
          // complete; with 1000 buffered, that is from 437 on. At the end of the data nothing more
          // can complete a run, so all of it is given up.
          const size_t keep = eof ? have : std::max(at, have > runBytes ? have - runBytes + 1 : 0);
          p += static_cast<int64_t>(keep - at);
          at = keep;
          break;
        }
        p += static_cast<int64_t>(next - at);
        at = next;
        closeGap(p);
      }
      ++st.syncedPackets;
      // Drops the 4 bytes before a BDAV sync byte, but p stays the offset of the whole packet,
      // which the bounds on the packet grid rely on.
      routePacket(st, std::span(chunk).subspan(at + syncAt, 188), p, headScan, laterScan);
    }
    std::copy(chunk.begin() + static_cast<ptrdiff_t>(at), chunk.begin() + static_cast<ptrdiff_t>(have), chunk.begin());
    have -= at;
    // Nothing was consumed and nothing more will be read, so another turn could make no progress.
    if (eof && at == 0) break;
  }
  if (lostAt >= 0) closeGap(limit);  // the scan ended before the grid was found again
  return true;
}

// Cuts the streams off from the bytes before a gap in reading, while counts, timestamps and found
// facts stay. Without it, the first packets of the new window would be joined to an unfinished PES
// from the old one.
void resetTSStreamsForWindow(tsScanState& st) {
  for (auto& [pid, s] : st.streams) {
    if (isMPEG2Video(s)) st.sink.finishVideoStreamWindow(pid, s, false);
    // Only a PES known to be complete is probed; the rest of any other lies in the part being
    // skipped, and it is cleared below.
    if (!s.pesData.empty() && s.pesPayloadKnown && s.pesPayloadRemaining == 0) processTSPES(st, s);
    // The AVC time-code search and the MPEG-2 parser start again, as the audio probes do.
    st.sink.dropStreamCarry(pid);
    mpegts::flushMPEG2XDSReorder(s);
    s.mpeg2LastISeen = false;
    s.mpeg2PresentationEndPTS = 0;
    s.videoCCCarry.clear();
    s.pesPayloadKnown = false;
    s.pesPayloadRemaining = 0;
    s.pesData.clear();
    s.audioStarted = false;
    s.videoStarted = false;
  }
}

// Runs after the last window. Unlike the reset between windows, it also probes a PES whose end was
// not confirmed, as no more bytes will come.
void flushTSStreams(tsScanState& st) {
  for (auto& [pid, s] : st.streams) {
    if (!s.pesData.empty()) processTSPES(st, s);
    mpegts::flushMPEG2XDSReorder(s);
    if (isMPEG2Video(s)) st.sink.finishVideoStreamWindow(pid, s, true);
  }
}

// Drops repeated PIDs and those without a record, keeping first appearances: {300, 200, 300}
// becomes {300, 200}. With sortByKind the order is by kind rank and then by PID, so the order of
// discovery no longer matters.
std::vector<uint16_t> normalizeTSStreamOrder(const std::vector<uint16_t>& order,
                                             const std::map<uint16_t, tsStream>& streams, bool sortByKind) {
  std::vector<uint16_t> out;
  std::set<uint16_t> kept;
  for (uint16_t pid : order)
    if (streams.contains(pid) && kept.insert(pid).second) out.push_back(pid);
  if (sortByKind) {
    std::stable_sort(out.begin(), out.end(), [&](uint16_t a, uint16_t b) {
      int ra = streamKindRank(streams.at(a).kind), rb = streamKindRank(streams.at(b).kind);
      return ra != rb ? ra < rb : a < b;
    });
  }
  return out;
}

namespace {

// The order the report lists the streams in, and the facts the finalisation reads first.
void handOver(tsScanState& st) {
  st.streamOrder = normalizeTSStreamOrder(st.streamOrder, st.streams, st.isBDAV);
  st.overallPTSDuration = ptsDuration(st.videoPTS);
  if (!st.isBDAV) return;
  for (uint16_t pid : st.streamOrder) {
    const tsStream& s = st.streams.at(pid);
    if (s.kind != "Audio") continue;
    if (s.streamType == 0x83) st.bdavHasTrueHD = true;
    // Either sign is enough: the format found for the record or its declared stream type.
    if (s.format == "DTS" || s.streamType == 0x82 || s.streamType == 0x86) st.bdavHasDTS = true;
  }
}

// AVC records that no window gave fields: one pass from the file start for all of them.
void rescanH264(mediaFile& file, tsScanState& st) {
  // The pointers go into st.streams, so no record may be removed until the rescan returns.
  std::map<uint16_t, videoStreamFacts*> records;
  for (auto& [pid, s] : st.streams)
    if (s.kind == "Video" && s.format == "AVC" && !s.hasVideoFields && s.probed) records[pid] = &s;
  if (records.empty()) return;
  readWindowScope scope(file, "ts h264 rescan", static_cast<uint64_t>(kH264RescanCap));
  mpegts::rescanTSForH264(file, records, st.size, st.packetSize, kH264RescanCap);
}

// The order matters: the flush probes the last buffered PES, which may still give an AVC record
// its fields, so it comes before rescanH264 picks the records without them. handOver reads the
// final state and comes last.
void finishScan(mediaFile& file, tsScanState& st) {
  flushPCRFilters(st);
  flushTSStreams(st);
  for (auto& [pid, s] : st.streams) mpegts::takeAudioStreamProbe(st.sink, s);
  rescanH264(file, st);
  handOver(st);
}

}  // namespace

// Sets up the state, scans the head, then decides from what the head showed how much more to read.
// Returns false when a seek fails; a missing sync is no failure.
bool scanMPEGTS(mediaFile& file, int64_t size, int64_t packetSize, double parseSpeed, tsScanState& st) {
  if (!file.Seek(0, SEEK_SET)) return false;
  st.packetSize = packetSize == kBDAVPacketSize ? kBDAVPacketSize : kTSPacketSize;
  st.syncByteOffset = st.packetSize == kBDAVPacketSize ? 4 : 0;
  st.isBDAV = st.packetSize == kBDAVPacketSize;
  st.size = size;
  tsSyncResult sync = findTSSyncOffset(file, st.packetSize, st.syncByteOffset, size);
  // Without a sync the scan starts at offset 0 and relies on scanTSPackets to find the grid.
  st.syncOffset = sync.found ? sync.offset : 0;
  st.windowed = parseSpeed < 0.8 && size > 0;  // NaN compares false

  if (st.windowed) {
    st.headEnd = std::min(size, st.syncOffset + kTSDefaultTailLength);
    // Room for headBoundReached, whose bound can lie past the default length; the head usually has
    // to be stopped by that bound, not by this end.
    if (st.headEnd < size) st.headEnd = std::min(size, st.headEnd + (st.isBDAV ? kBDAVHeadExtra : kTSHeadExtra));
  } else {
    st.headEnd = size;
  }
  auto scan = [&](std::string_view window, int64_t from, int64_t to, bool head, bool later) {
    readWindowScope scope(file, window, static_cast<uint64_t>(std::max<int64_t>(to - from, 1)));
    return scanTSPackets(file, st, from, to, head, later);
  };
  if (!scan(kTSHeadWindow, st.syncOffset, st.headEnd, st.windowed, false)) return false;

  int64_t stop = st.headStop > 0 ? st.headStop : st.headEnd;
  // The measured length if there is one, otherwise as much as the head actually covered, capped at
  // the default.
  int64_t s = (st.tailMeasured && st.tailLength >= 1)
                  ? st.tailLength
                  : std::min(std::max<int64_t>(stop - st.syncOffset, 0), kTSDefaultTailLength);
  if (!st.isBDAV && s > 0 && !(st.tailMeasured && st.tailRounded)) s = roundTSTailLength(s, st.dtvccSeen);
  // A measured tail is as long as the head's measure. Unmeasured, BDAV and streams with a caption
  // descriptor get the full default, others 16 MiB.
  int64_t t = st.tailMeasured ? s : (st.isBDAV || st.firstPMT.captionDescriptor) ? kTSDefaultTailLength : kTSShortTail;
  // Windows are used when they leave a gap: with sync at 0 and s = t = 457968, the file must be
  // longer than 915936 bytes. A head stopped at its bound also takes this path.
  bool useWindows = (st.windowed && size > 0 && s > 0 && t > 0 && st.syncOffset + s < size - t) || st.headStopped;
  if (!useWindows) {
    // Goes on from where the head stopped, with no reset, as the two scans join and a PES may run
    // across.
    if (stop < size && !scan(kTSTailWindow, stop, size, false, st.windowed)) return false;
    finishScan(file, st);
    return true;
  }
  st.windowed = true;
  int64_t tailStart = roundUpToGrid(std::max(size - t, st.syncOffset), st.syncOffset, st.packetSize);
  if (tailStart >= stop) {
    if (!st.isBDAV && st.dtvccSeen && !st.firstPMT.captionDescriptor && size > 0 && s > 0) {
      int64_t half = size / 2;
      int64_t midStart = roundDownToGrid(std::max(half - s, st.syncOffset), st.syncOffset, st.packetSize);
      int64_t midEnd = half + s;
      // The middle window is read only if it touches neither the head nor the tail, so no bytes
      // are counted twice.
      if (stop < midStart && midEnd < tailStart) {
        resetTSStreamsForWindow(st);
        if (!scan(kTSMiddleWindow, midStart, midEnd, false, true)) return false;
      }
    }
    resetTSStreamsForWindow(st);
    if (!scan(kTSTailWindow, tailStart, size, false, true)) return false;
  } else if (stop < size) {
    // The tail would start inside the head, so only the unread rest is scanned. The streams are
    // not reset because the bytes follow on directly.
    if (!scan(kTSTailWindow, stop, size, false, true)) return false;
  }
  finishScan(file, st);
  return true;
}

}  // namespace pomex::darodirar::analyser
