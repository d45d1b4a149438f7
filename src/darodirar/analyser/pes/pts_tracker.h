// A span of 90 kHz time stamps made of segments, for the transport- and program-stream parsers.
// A backward jump of more than 2 s closes the open segment (a wrap of the 33-bit clock is one);
// through addPTS a forward jump of more than 30 s does too. Closed segments only add to the
// total length and the reset count.
#pragma once

#include <cstdint>

namespace pomex::darodirar::analyser {

// Jumps that close a segment, in 90 kHz ticks.
inline constexpr uint64_t kPTSBackwardBreakTicks = 180000;  // 2 s
inline constexpr uint64_t kPTSForwardBreakTicks = 2700000;  // 30 s

struct ptsTracker {
  uint64_t first = 0;
  uint64_t min = 0;
  uint64_t max = 0;
  uint64_t last = 0;          // end of the open segment
  uint64_t segmentStart = 0;  // start of the open segment
  uint64_t segmentTotal = 0;  // lengths of the closed segments
  uint64_t lastNonZero = 0;   // length of the latest closed segment that was not empty
  int64_t resets = 0;         // closed segments
  bool ok = false;

  void add(uint64_t v);
  // As add, but a small step back moves the end too (subtitle time stamps may go back a little).
  void addTextPTS(uint64_t v);
  // Closes the open segment and starts a new one at v.
  void breakSegment(uint64_t v);

  bool has() const { return ok; }
  bool hasResets() const { return resets > 0; }
  uint64_t durationTotalTicks() const;
  double durationTotal() const;
  double duration() const;
  double durationLastSegment() const;

 private:
  void start(uint64_t v);
  void follow(uint64_t v);
  uint64_t openLength() const;
  void closeSegment();
};

// add, or breakSegment on a forward jump of more than 30 s.
void addPTS(ptsTracker& t, uint64_t v);
// addPTS when breakForward (the whole file is read), else add.
void addPTSMode(ptsTracker& t, uint64_t v, bool breakForward);
// As addPTSMode with addTextPTS in place of add.
void addPTSTextMode(ptsTracker& t, uint64_t v, bool breakForward);
// The total of the segments when there were resets, else the span from min to max.
double ptsDuration(const ptsTracker& t);

}  // namespace pomex::darodirar::analyser
