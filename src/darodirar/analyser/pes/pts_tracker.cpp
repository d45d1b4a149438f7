/*
 * Folds time stamps one at a time into a ptsTracker: the first sets all positions, later ones
 * extend the open segment or close it and open another. Totals add the closed lengths to the open
 * one, while min and max cover the stamps of all segments together. The free functions choose
 * between the adding methods, and ptsDuration picks which measure to report.
 */
#include "darodirar/analyser/pes/pts_tracker.h"

#include "darodirar/analyser/pes/pts.h"

namespace pomex::darodirar::analyser {

namespace {

double ptsSeconds(uint64_t ticks) { return static_cast<double>(ticks) / static_cast<double>(kPTSClockHz); }

// The order of tests matters: with v below last the unsigned difference would wrap to a huge
// number and pass as a forward jump.
bool forwardJump(const ptsTracker& t, uint64_t v) { return t.ok && v > t.last && v - t.last > kPTSForwardBreakTicks; }

}  // namespace

void ptsTracker::start(uint64_t v) {
  first = min = max = last = segmentStart = v;
  ok = true;
}

void ptsTracker::follow(uint64_t v) {
  if (v < min) min = v;
  if (v > max) max = v;
}

uint64_t ptsTracker::openLength() const {
  // An end below the start is a wrap of the 33-bit clock inside the segment.
  const uint64_t end = last < segmentStart ? last + kPTSWrap : last;
  return end - segmentStart;
}

void ptsTracker::closeSegment() {
  const uint64_t length = openLength();
  segmentTotal += length;
  // Keeps the latest real length for durationLastSegment, since the open segment is empty right
  // after a break.
  if (length != 0) lastNonZero = length;
  ++resets;
}

void ptsTracker::add(uint64_t v) {
  if (!ok) {
    start(v);
    return;
  }
  // A step back of up to 2 s leaves last alone: after 900000, a stamp of 800000 just reaches
  // follow.
  if (v >= last) {
    last = v;
  } else if (last - v > kPTSBackwardBreakTicks) {
    // Must run before segmentStart and last move, because it measures them.
    closeSegment();
    segmentStart = last = v;
  }
  follow(v);
}

void ptsTracker::addTextPTS(uint64_t v) {
  if (!ok) {
    start(v);
    return;
  }
  if (v < last && last - v > kPTSBackwardBreakTicks) {
    closeSegment();
    segmentStart = v;
  }
  last = v;
  follow(v);
}

void ptsTracker::breakSegment(uint64_t v) {
  if (!ok) {
    add(v);
    return;
  }
  closeSegment();
  segmentStart = last = v;
  follow(v);
}

uint64_t ptsTracker::durationTotalTicks() const { return ok ? segmentTotal + openLength() : 0; }

double ptsTracker::durationTotal() const { return ptsSeconds(durationTotalTicks()); }

double ptsTracker::duration() const { return ok ? ptsSeconds(max - min) : 0; }

double ptsTracker::durationLastSegment() const {
  if (!ok) return 0;
  const uint64_t open = openLength();
  return ptsSeconds(open != 0 ? open : lastNonZero);
}

void addPTS(ptsTracker& t, uint64_t v) {
  if (forwardJump(t, v)) {
    t.breakSegment(v);
  } else {
    t.add(v);
  }
}

void addPTSMode(ptsTracker& t, uint64_t v, bool breakForward) {
  if (breakForward) {
    addPTS(t, v);
  } else {
    t.add(v);
  }
}

void addPTSTextMode(ptsTracker& t, uint64_t v, bool breakForward) {
  if (breakForward && forwardJump(t, v)) {
    t.breakSegment(v);
  } else {
    t.addTextPTS(v);
  }
}

double ptsDuration(const ptsTracker& t) { return t.hasResets() ? t.durationTotal() : t.duration(); }

}  // namespace pomex::darodirar::analyser
