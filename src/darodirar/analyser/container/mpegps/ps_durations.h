// Durations, sizes and delays of program-stream streams as the finaliser reports them: PTS
// spans, the frame clock of a windowed read, audio durations, the stream-size estimate of a
// partial read, delays against the video, and the two shared texts for audio frame rates and
// delays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/container/mpegps/ps_windows.h"
#include "darodirar/analyser/pes/pts_tracker.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser::mpegps {

// Later minus earlier 90 kHz ticks, across one 33-bit wrap.
uint64_t psTickSpan(uint64_t earlier, uint64_t later);

double ptsDurationPS(const ptsTracker& t, const mpegPSOptions& o);

struct psClockDuration {
  bool ok = false;
  double seconds = 0;
};
// After a windowed read: the stream's last PTS in a later window plus the frames counted after
// it, measured from the stream's first PTS across every restart of its clock. Invalid when a
// restart fell in the part that was not read.
psClockDuration sampledFrameClockDurationPS(const psStream* s, const mpegPSOptions& o, int64_t units, double rate,
                                            bool video);

double audioDurationPS(const psStream* s, const mpegPSOptions& o);

// An MPEG audio stream that ends, after a program end code, in one zero byte.
bool hasTerminalMPEGAudioSyncLoss(const psStream* s);
std::optional<structuredNode> mpegAudioConformanceExtra(const psStream* s, int64_t size, double duration);
// "hh:mm:ss.mmm".
std::string formatMPEGPSClock(double seconds);

// The bytes the stream occupies in the whole input: counted bytes after a whole read; after a
// partial read, from the audio bit rate or scaled from the scanned share.
int64_t estimatedMPEGPSStreamBytes(const psStream* s, int64_t size, const mpegPSOptions& o);

struct psDelay {
  bool ok = false;
  double ms = 0;
};
// First PTS against the video's first PTS in whole milliseconds; three frames less for AVC.
psDelay delayRelativeToVideoMs(const ptsTracker& t, double frameRate, const ptsTracker& video, bool isH264);

// "31.250 FPS (1536 SPF)"; empty when either value is not positive.
std::string formatAudioFrameRate(double fps, int64_t spf);
// "40 ms", "-40 ms", "1 s 500 ms".
std::string formatDelayMs(int64_t ms);

}  // namespace pomex::darodirar::analyser::mpegps
