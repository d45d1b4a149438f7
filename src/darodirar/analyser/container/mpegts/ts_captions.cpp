/*
 * Finds closed captions in MPEG-2 video user data and turns them into text streams of the report.
 * consumeMPEG2CaptionsTS cuts user-data blocks out of the byte stream and queues them;
 * flushMPEG2XDSReorder sorts them into display order and feeds the CEA-608 tracks, the DTVCC
 * service set and the XDS readers, whose state lives in tsStream. appendTSCaptionStreams reads
 * that state at the end, so a last flush must come before it or the queued blocks are missing from
 * the result.
 */
#include "darodirar/analyser/container/mpegts/ts_captions.h"

#include <algorithm>
#include <cmath>

#include "darodirar/analyser/codec/captions_report.h"
#include "darodirar/analyser/container/mpegts/ts_canonical.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser::mpegts {

namespace {

// Queue length above which consumeMPEG2CaptionsTS flushes without waiting for a group header. It
// is checked once per call, so one call may go past it for a moment.
constexpr size_t kReorderLimit = 64;
// A user-data block that no start code closes within this many bytes is dropped, so that a
// stream without one is not rescanned on every packet.
constexpr size_t kUserDataLimit = 64 * 1024;
constexpr double kEarlyService2Seconds = 0.5;

// The transport stream's caption fields: see captionReportOptions.
constexpr captionReportOptions kTSCaptionOptions = {.muxingMode = true,
                                                    .visibleLineOnAnyGap = true,
                                                    .startAtZero = true,
                                                    .serviceNameLine = false,
                                                    .streamOrder = true,
                                                    .delaySource = true,
                                                    .zeroLinesWhenShort = true,
                                                    .descriptorPresence = true};

// The bound on i + 5 covers the count byte behind the type code, so callers may read it without a
// check of their own. Type code 3 marks caption data.
bool isGA94(std::span<const uint8_t> d, size_t i) {
  return i + 5 < d.size() && d[i] == 'G' && d[i + 1] == 'A' && d[i + 2] == '9' && d[i + 3] == '4' && d[i + 4] == 3;
}

// Calls visit(cc_type, byte 1, byte 2) for every valid triple of every "GA94" block; false when
// the block has none.
template <class Visit>
bool forEachGA94Triple(std::span<const uint8_t> d, Visit&& visit) {
  bool any = false;
  for (size_t i = 0; i + 5 < d.size(); ++i) {
    if (!isGA94(d, i)) continue;
    if (i + 6 >= d.size()) continue;  // em_data must follow cc_count
    any = true;
    // The low five bits hold the number of triples, so 0xD4 announces 20. They start after the
    // count and em_data bytes, and a truncated block ends the loop early. Bit 0x04 of a triple's
    // first byte marks it valid; its low two bits are the type.
    const int count = d[i + 5] & 0x1F;
    size_t at = i + 7;
    for (int k = 0; k < count && at + 3 <= d.size(); ++k, at += 3) {
      if (!(d[at] & 0x04)) continue;
      visit(d[at] & 3, d[at + 1], d[at + 2]);
    }
  }
  return any;
}

// Walks the service blocks of one complete packet. The top three bits of a header are the service
// and the low five the size: 0x25 is service 1 with 5 bytes, so the walk moves on by 6. Service 7
// means the number is in the next byte's low six bits. Zero bytes are padding, and a size that
// runs past the end stops the walk.
void parseDTVCCServices(std::span<const uint8_t> body, std::set<int>& services) {
  size_t i = 0;
  while (i < body.size()) {
    const uint8_t b = body[i];
    if (b == 0) {
      ++i;
      continue;
    }
    int service = b >> 5;
    size_t header = 1;
    if (service == 7) {
      if (i + 1 >= body.size()) return;
      service = body[i + 1] & 0x3F;
      header = 2;
    }
    if (service != 0) services.insert(service);
    i += (b & 0x1F) + header;
  }
}

// Collects packet bytes across calls, as one packet is spread over many triples. With nothing
// remaining, the next byte is a header whose low six bits give the size: code 2 means 3 more
// bytes, code 0 means 127. The services are read only once the packet is complete.
void feedDTVCC(tsStream& s, uint8_t a, uint8_t b) {
  if (!s.dtvccServices) return;
  for (uint8_t byte : {a, b}) {
    dtvccState& st = s.dtvcc;
    if (st.remaining == 0) {
      const int code = byte & 0x3F;
      st.remaining = code == 0 ? 127 : code * 2 - 1;
      st.buf.clear();
      continue;
    }
    st.buf.push_back(byte);
    if (--st.remaining == 0) {
      parseDTVCCServices(st.buf, *s.dtvccServices);
      st.buf.clear();
    }
  }
}

// Types 0 and 1 are the two CEA-608 fields, passed on without their parity bit; types 2 and 3
// carry DTVCC bytes. The service set is created on the first such triple, because feedDTVCC
// ignores bytes without it.
void parseMPEG2UserDataTS(tsStream& s, const mpeg2UserDataPacket& p) {
  if (p.data.size() <= 5) return;
  const bool any = forEachGA94Triple(p.data, [&](int type, uint8_t b1, uint8_t b2) {
    if (type >= 2) {
      if (!s.dtvccServices) s.dtvccServices.emplace();
      feedDTVCC(s, b1, b2);
    } else {
      updateCCTrackTS(s, type, b1 & 0x7F, b2 & 0x7F, p.pts, p.hasPTS, p.frame);
    }
  });
  if (any) return;
  // Without a GA94 block, DVD-style captions are looked for. The pair 0, 0 marks the track as
  // found but is neither command nor content, so it does not make the track valid for the report.
  ccParseState dvd = parseDVDUserData(p.data);
  if (dvd.found) updateCCTrackTS(s, dvd.secondField ? 1 : 0, 0, 0, p.pts, p.hasPTS, p.frame);
}

// Each field has its own XDS reader, since a message is spread over many pairs. The latest
// non-empty rating and the latest title that passes normalizeXDSTitle replace earlier ones.
void parseMPEG2UserDataTSXDS(tsStream& s, const mpeg2UserDataPacket& p) {
  if (p.data.size() <= 5) return;
  forEachGA94Triple(p.data, [&](int type, uint8_t b1, uint8_t b2) {
    if (type >= 2) return;
    xdsResult r = s.xds[type].feed(b1 & 0x7F, b2 & 0x7F);
    if (!r.ok) return;
    if (!r.rating.empty()) s.xdsLawRating = r.rating;
    if (std::string t = normalizeXDSTitle(r.title); !t.empty()) s.xdsLastTitle = t;
  });
}

void markContent(ccTrack& t, uint64_t pts) {
  if (!t.hasFirstContentPTS) {
    t.firstContentPTS = pts;
    t.hasFirstContentPTS = true;
  }
  t.lastContentPTS = pts;
}

bool hasCommandEvidence(const ccTrack& t) {
  return t.hasFirstCommandPTS || t.firstCommandPTS != 0 || t.firstCommandFrame > 0;
}

// Prefers the exact ratio to the stored decimal rate. 0 means unknown, and the callers test for it
// before dividing.
double frameRateOf(const tsStream& s) {
  if (!s.hasMPEG2Info) return 0;
  const mpeg2VideoInfo& m = s.mpeg2Info;
  if (m.FrameRateNumer != 0 && m.FrameRateDenom != 0) return double(m.FrameRateNumer) / double(m.FrameRateDenom);
  return m.FrameRate > 0 ? m.FrameRate : 0;
}

// A PTS as seconds one frame earlier, rounded through single precision as the timing texts are.
double captionTime(uint64_t pts, double f, double frames) {
  // 0 stands for an unknown time. Otherwise the shift is frames / f: at 25 frames per second a PTS
  // of 180000 gives 1.96 with -1 and 2.04 with 1.
  if (f <= 0 || pts == 0) return 0;
  return double(static_cast<float>((double(pts) / 90000.0 + frames / f) * 1000)) / 1000;
}

// True when the first field shows no command, the second field is found, DTVCC names service 2
// alone, and the second field's first command falls within the first half second.
// appendTSCaptionStreams then adds no caption stream at all.
bool shouldSuppressEarlyService2Only(const tsStream& s, double delay, double f) {
  if ((s.ccOdd.found && hasCommandEvidence(s.ccOdd)) || !s.ccEven.found) return false;
  if (!s.dtvccServices || s.dtvccServices->size() != 1 || *s.dtvccServices->begin() != 2 || f <= 0) return false;
  const ccTrack& e = s.ccEven;
  double t = 0;
  if (e.hasFirstCommandPTS || e.firstCommandPTS != 0) {
    // The command is counted in frames from the delay, moved one back but not below 0, and put
    // back on the PTS clock. With a delay of 0.1, a PTS of 27000 and 25 frames per second, n is 5
    // and t is 0.26.
    const int64_t n = static_cast<int64_t>(std::llround((double(e.firstCommandPTS) / 90000.0 - delay) * f));
    t = double(std::max<int64_t>(n - 1, 0)) / f + delay;
  } else if (e.firstCommandFrame > 0) {
    t = double(e.firstCommandFrame) / f + delay;
  } else {
    return false;
  }
  return t > 0 && t < kEarlyService2Seconds;
}

// The stream of service c, its event times taken from track (null for a DTVCC service) at frame
// rate f.
Stream buildTSCaptionStream(captionStreamFacts c, const ccTrack* track, double f) {
  if (track != nullptr && track->hasFirstContentPTS) {
    const ccTrack& t = *track;
    c.events = true;
    c.start = captionTime(t.firstContentPTS, f, -1);
    c.end = captionTime(t.lastContentPTS, f, -1);
    // For a doubled command the stored PTS is that of the repeat, so a frame is taken off; a
    // single command gets one added. An end time of 0 is then replaced by the other end time.
    c.endCommand = captionTime(t.lastCommandPTS, f, t.commandDuplicated ? -1 : 1);
    if (c.end == 0) c.end = c.endCommand;
    if (c.endCommand == 0) c.endCommand = c.end;
    c.visible = c.start < c.end ? double(std::llround((c.end - c.start) * 1000)) / 1000 : 0;
    c.framesBeforeFirst = t.firstDisplayFrame;
    c.firstType = t.firstType;
  }
  if (c.format == "EIA-608" && track != nullptr && f > 0) {
    const ccTrack& t = *track;
    // Separate from the content block above, so a track with commands but no visible text still
    // gets a start time. The frame count is the fallback when there is no command PTS.
    if (t.hasFirstCommandPTS || t.firstCommandPTS != 0) {
      c.startCommand = captionTime(t.firstCommandPTS, f, -1);
    } else if (t.firstCommandFrame > 0) {
      c.startCommand = double(t.firstCommandFrame) / f + c.delay;
    }
  }
  const captionReport report = captionReportFields(c, kTSCaptionOptions);
  std::vector<Field> fields;
  mpegTSStructuredFacts facts;
  for (const videoReportField& r : report.fields) {
    if (!r.label.empty()) fields.push_back({r.label, r.text});
    if (!r.key.empty()) facts.Set(r.key, r.value);
  }
  const structuredNode extra = structuredObjectFromKVs(report.extra);
  // No record is passed, because the only one at hand describes the video; the caption's facts all
  // come from the report.
  return buildCanonicalMPEGTSStream("Text", nullptr, fields, &facts, &extra, false);
}

}  // namespace

void consumeMPEG2CaptionsTS(tsStream& s, std::span<const uint8_t> data, uint64_t pts, bool hasPTS) {
  std::vector<uint8_t>& b = s.videoCCCarry;
  b.insert(b.end(), data.begin(), data.end());
  const size_t n = b.size();
  // The last three bytes may be the beginning of a start code that the next call completes, so
  // they are carried over. A code that begins before them has been seen in this pass.
  size_t keep = n >= 3 ? n - 3 : 0;
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
    const uint8_t code = b[i + 3];
    if (code == 0x00) {
      if (i + 6 <= n) {
        // The temporal reference has ten bits: eight in the first byte and two at the top of the
        // next. Bytes 0x01 and 0x40 give 5.
        s.mpeg2CurTemporalReference = static_cast<uint16_t>(((b[i + 4] << 2) & 0x3FF) | (b[i + 5] >> 6));
        if (hasPTS) {
          const int type = (b[i + 5] >> 3) & 7;
          if (type == 1) {
            s.mpeg2LastISeen = true;
            s.mpeg2PresentationEndPTS = 0;
          } else if (type == 2 && s.mpeg2LastISeen && s.mpeg2PresentationEndPTS == 0) {
            s.mpeg2PresentationEndPTS = pts;
          }
        }
      }
      ++s.videoFrameCount;
    } else if (code == 0xB2) {
      size_t j = i + 4;
      while (j + 3 < n && !(b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 1)) ++j;
      if (j + 3 >= n) {
        // The block is still open: keep it for the next bytes, unless it is past any real size.
        keep = n - i > kUserDataLimit ? n - 3 : i;
        break;
      }
      s.mpeg2XDSReorder.push_back(
          {s.mpeg2CurTemporalReference,
           std::vector<uint8_t>(b.begin() + static_cast<ptrdiff_t>(i + 4), b.begin() + static_cast<ptrdiff_t>(j)), pts,
           hasPTS, s.videoFrameCount});
    } else if (code == 0xB8) {
      // Temporal references restart with each group of pictures, so the queue must be emptied
      // here; sorting blocks of two groups together would mix them.
      flushMPEG2XDSReorder(s);
    }
  }
  // Drops what has been handled, so that no picture is counted and no block queued twice when the
  // next bytes arrive.
  b.erase(b.begin(), b.begin() + static_cast<ptrdiff_t>(std::min(keep, b.size())));
  if (s.mpeg2XDSReorder.size() > kReorderLimit) flushMPEG2XDSReorder(s);
}

void flushMPEG2XDSReorder(tsStream& s) {
  if (s.mpeg2XDSReorder.empty()) return;
  std::vector<mpeg2UserDataPacket> blocks = std::move(s.mpeg2XDSReorder);
  s.mpeg2XDSReorder.clear();
  // Blocks arrive in coding order, while captions only make sense in display order. The sort is
  // stable so that several blocks of one picture keep their sequence.
  std::stable_sort(blocks.begin(), blocks.end(), [](const mpeg2UserDataPacket& a, const mpeg2UserDataPacket& b) {
    return a.temporalReference < b.temporalReference;
  });
  for (const mpeg2UserDataPacket& p : blocks) {
    parseMPEG2UserDataTS(s, p);
    parseMPEG2UserDataTSXDS(s, p);
  }
}

// Feeds one byte pair, parity removed, to the track of its field; field 1 is ccEven and any other
// value ccOdd. Without a PTS only presence and frame numbers are recorded, as the event times need
// one.
void updateCCTrackTS(tsStream& s, int field, uint8_t d1, uint8_t d2, uint64_t pts, bool hasPTS, int64_t frame) {
  s.ccFound = true;
  ccTrack& t = field == 1 ? s.ccEven : s.ccOdd;
  if (!t.found) {
    t.found = true;
    t.firstFrame = frame;
    if (hasPTS) t.firstPTS = pts;
  }
  t.lastFrame = frame;
  if (!hasPTS) return;
  // Control codes are normally sent twice, and the repeat must not act again. The memory is
  // cleared here, so a third identical pair counts as a new command. For a command the repeat
  // still moves lastCommandPTS, which buildTSCaptionStream allows for.
  if (t.hasOldSpecial && d1 == t.oldSpecialData1 && d2 == t.oldSpecialData2) {
    t.hasOldSpecial = false;
    if (t.commandAwaitingDuplicate) {
      t.lastCommandPTS = pts;
      t.commandDuplicated = true;
    }
    t.commandAwaitingDuplicate = false;
    return;
  }
  t.hasOldSpecial = false;
  t.commandAwaitingDuplicate = false;
  t.lastPTS = pts;
  const bool misc = d1 == 0x14 || d1 == 0x15 || d1 == 0x1C || d1 == 0x1D;
  const bool command = misc && d2 >= 0x20 && d2 <= 0x2F;
  if (command) {
    t.lastCommandPTS = pts;
    t.commandDuplicated = false;
    t.commandAwaitingDuplicate = true;
    if (d2 == 0x20) t.currentType = "PopOn";
    if (d2 >= 0x25 && d2 <= 0x27) t.currentType = "RollUp";
    if (d2 == 0x29) t.currentType = "PaintOn";
    const int64_t e = std::max<int64_t>(frame - 8, 0);
    // 0x20 starts loading into the hidden buffer, 0x25 to 0x27 select roll-up with 2 to 4 rows,
    // 0x29 writes directly to the screen, 0x2C erases the screen, 0x2D is a carriage return and
    // 0x2F shows the hidden buffer. firstType is set once, by the first of these events that
    // proves visible text.
    switch (d2) {
      case 0x20:
        t.inBack = true;
        t.rollUpLines = 0;
        break;
      case 0x25:
      case 0x26:
      case 0x27:
        t.inBack = false;
        t.rollUpLines = d2 - 0x25 + 2;
        break;
      case 0x29:
        t.inBack = false;
        t.rollUpLines = 0;
        t.currentHasContent = false;
        break;
      case 0x2C:
        if (t.currentHasContent) {
          markContent(t, pts);
          t.currentHasContent = false;
          if (t.firstType.empty()) {
            t.firstType = "PaintOn";
            t.firstDisplayFrame = e;
          }
        }
        break;
      case 0x2D:
        if (!t.inBack) markContent(t, pts);
        if (t.rollUpLines >= 1 && t.currentHasContent && t.firstType.empty()) {
          t.firstType = "RollUp";
          t.firstDisplayFrame = e;
        }
        break;
      case 0x2F:
        markContent(t, pts);
        if (t.firstType.empty()) {
          t.firstType = "PopOn";
          t.firstDisplayFrame = e;
        }
        break;
      default:
        break;
    }
    // Only commands that can open a caption set the start; a carriage return or 0x2F seen first,
    // as when joining in mid-caption, does not.
    const bool starts = d2 == 0x20 || (d2 >= 0x25 && d2 <= 0x27) || (d2 >= 0x29 && d2 <= 0x2C);
    if (!t.hasFirstCommandPTS && t.firstCommandPTS == 0 && starts) {
      t.firstCommandPTS = pts;
      t.hasFirstCommandPTS = true;
      if (frame > 0) t.firstCommandFrame = std::max<int64_t>(frame - 3, 0);
    }
  } else {
    // Printable characters begin at 0x20; the other ranges are the special and extended
    // characters. Text loaded into the hidden buffer is not yet visible, so it is not marked here
    // but when 0x2F shows it.
    const bool content = d1 >= 0x20 || (d1 == 0x11 && d2 >= 0x30 && d2 <= 0x3F) ||
                         ((d1 == 0x12 || d1 == 0x13) && d2 >= 0x20 && d2 <= 0x3F);
    if (content && !t.inBack) {
      t.currentHasContent = true;
      markContent(t, pts);
    }
  }
  // Only control pairs are remembered, so ordinary text that repeats the same two letters is not
  // dropped as a duplicate.
  if (d1 >= 0x10 && d1 <= 0x1F) {
    t.oldSpecialData1 = d1;
    t.oldSpecialData2 = d2;
    t.hasOldSpecial = true;
  }
}

std::string normalizeXDSTitle(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c >= 0x20 && c <= 0x7E) kept += c;
  }
  std::string out;
  for (char c : kept) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t letters = 0;
  for (char c : out) letters += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  // Rejects text that is probably damaged: it needs at least four letters, and letters must make
  // up half of it. "Movie 24" passes with 5 of 8, while "CH 1234" has only two and gives an empty
  // string.
  if (out.size() <= 3 || letters <= 3 || letters * 2 < out.size()) return {};
  return out;
}

bool hasValidCEA608(const tsStream& s) {
  for (const ccTrack* t : {&s.ccOdd, &s.ccEven}) {
    if (t->found && (t->hasFirstCommandPTS || t->firstCommandFrame > 0 || !t->firstType.empty())) return true;
  }
  return false;
}

// Once a CEA-608 track has been found, the answer stays false until one of the tracks has content
// or an event type. With no track there is nothing to wait for.
bool readyForDTVCCHeadLock(const tsStream& s) {
  if (!s.ccOdd.found && !s.ccEven.found) return true;
  for (const ccTrack* t : {&s.ccOdd, &s.ccEven}) {
    if (t->hasFirstContentPTS || !t->firstType.empty()) return true;
  }
  return false;
}

bool hasTSCaptionStreamForPID(const std::vector<Stream>& streams, uint16_t pid) {
  // The dash keeps PID 25 from matching an ID such as "257-CC1".
  const std::string prefix = std::to_string(pid) + "-";
  for (const Stream& s : streams) {
    if (s.Kind != "Text" || s.canonicalSeed.empty()) continue;
    for (const fieldEntry& e : s.canonicalSeed) {
      if (entryKey(e) != "ID") continue;
      if (e.Options.ShowStructured && !e.Node && e.Value.Text.starts_with(prefix)) return true;
      break;
    }
  }
  return false;
}

void appendTSCaptionStreams(std::vector<Stream>& streams, const tsStream& s) {
  if (s.kind != "Video") return;
  const bool dtvcc = s.dtvccServices && !s.dtvccServices->empty();
  if (!hasValidCEA608(s) && !dtvcc) return;
  const ptsTracker& p = s.pts;
  double d = ptsDuration(p);
  bool endUsed = false;
  // The end taken from the pictures is used only when caption services are described and it lies
  // after the first PTS.
  if (!s.captionServices.empty() && p.has() && s.mpeg2PresentationEndPTS > p.min) {
    d = double(s.mpeg2PresentationEndPTS - p.min) / 90000.0;
    endUsed = true;
  }
  if (d <= 0) return;
  const double delay = p.has() ? double(p.min) / 90000.0 : 0;
  const double f = frameRateOf(s);
  // A PTS marks where a picture starts, so one frame is added for the last one: 10 s at 25 frames
  // per second becomes 10.04.
  if (f > 0 && !endUsed) d = double(std::llround((d + 1 / f) * 1000)) / 1000;
  if (shouldSuppressEarlyService2Only(s, delay, f)) return;
  auto add = [&](std::string_view format, const std::string& service, const ccTrack* track) {
    captionStreamFacts c;
    c.videoID = s.pid;
    c.service = service;
    c.format = format;
    c.menuID = s.programNumber;
    c.duration = d;
    c.delay = delay;
    if (auto it = s.captionServices.find(service); it != s.captionServices.end()) {
      c.serviceDescribed = true;
      c.language = it->second.Language;
    }
    streams.push_back(buildTSCaptionStream(std::move(c), track, f));
  };
  if (s.ccOdd.found && hasCommandEvidence(s.ccOdd)) add("EIA-608", "CC1", &s.ccOdd);
  // The second field is accepted without a command only if it showed an event type and no DTVCC
  // service exists.
  if (s.ccEven.found && (hasCommandEvidence(s.ccEven) || (!s.ccEven.firstType.empty() && !dtvcc))) {
    add("EIA-608", "CC3", &s.ccEven);
  }
  if (s.dtvccServices) {
    // The set yields the services in ascending order. They have no track, so their streams carry
    // no event times.
    for (int k : *s.dtvccServices)
      if (k > 0) add("EIA-708", std::to_string(k), nullptr);
  }
}

}  // namespace pomex::darodirar::analyser::mpegts
