/*
 * Writes Delay and Video_Delay for the video and audio streams, using the first block time of a
 * track plus that track's own offset. One pass over the streams picks the video track with the
 * smallest block time as the reference; a second pass writes the delay of each timed stream and,
 * for audio, its distance from that reference. With no timed video track nothing is written, not
 * even for audio.
 */
#include "darodirar/analyser/container/matroska/track_delays.h"

#include "darodirar/analyser/codec/probe_fill.h"
#include "darodirar/analyser/codec/probe_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

int64_t trackOffsetAt(const std::vector<streamProbeFacts>& extras, size_t i) {
  return i < extras.size() ? extras[i].trackOffsetNs : 0;
}

}  // namespace

void applyMatroskaTrackDelays(std::vector<Stream>* streams, const std::vector<streamProbeFacts>& extras,
                              const matroskaTrackStatsMap& stats) {
  if (streams == nullptr || streams->empty() || stats.empty()) return;
  // Both passes go through this lookup, so they skip the same streams: other kinds, a zero track
  // number, or no block time recorded.
  auto timed = [&](size_t i) -> const matroskaTrackStats* {
    const Stream& s = (*streams)[i];
    if (s.Kind != "Video" && s.Kind != "Audio") return nullptr;
    const uint64_t n = streamTrackNumber(s);
    if (n == 0) return nullptr;
    auto it = stats.find(n);
    return it != stats.end() && it->second.hasTime ? &it->second : nullptr;
  };
  bool found = false;
  int64_t v = 0;
  int64_t o = 0;
  for (size_t i = 0; i < streams->size(); ++i) {
    const matroskaTrackStats* st = timed(i);
    if (st == nullptr || (*streams)[i].Kind != "Video") continue;
    // Offsets take no part in the choice, and a tie keeps the earlier stream.
    if (!found || st->minTimeNs < v) {
      v = st->minTimeNs;
      o = trackOffsetAt(extras, i);
      found = true;
    }
  }
  if (!found) return;
  for (size_t i = 0; i < streams->size(); ++i) {
    const matroskaTrackStats* st = timed(i);
    if (st == nullptr) continue;
    Stream* s = &(*streams)[i];
    // The offset is the file's own signed value: a sum past the 64-bit range writes no delay.
    int64_t start = 0;
    if (__builtin_add_overflow(trackOffsetAt(extras, i), st->minTimeNs, &start)) continue;
    probeFill(s, "Delay", probeFixed3(static_cast<double>(start) / 1e9));
    probeFill(s, "Delay_Source", "Container");
    int64_t video_start = 0;
    int64_t relative = 0;
    // Audio starting at 40 ms against video at 100 ms gives -60 ms. If either step overflows, only
    // Video_Delay is left out.
    if (s->Kind == "Audio" && !__builtin_add_overflow(v, o, &video_start) &&
        !__builtin_sub_overflow(start, video_start, &relative)) {
      probeFill(s, "Video_Delay", probeFixed3(static_cast<double>(relative) / 1e9));
    }
  }
}

}  // namespace pomex::darodirar::analyser
