// Display texts of measured values ("1.50 GiB (45%)", "1 h 2 min 3 s", "6 836 kb/s",
// "23.976 (24000/1001) FPS", "16:9") and the file-date texts of the General section. An empty
// result means: leave the field out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/time.h"

namespace pomex::darodirar::analyser {

std::string formatThousands(int64_t n);
std::string formatBytes(int64_t n);
std::string formatByteValue(double v);
std::string formatStreamSize(int64_t size, int64_t total);
std::string formatDuration(double seconds);
std::string formatBitrate(double bps);
std::string formatBitrateKbps(int64_t kbps);
std::string formatBitratePrecise(double bps);
std::string formatBitrateSmall(double bps);
std::string formatPixels(int64_t n);
std::string formatChannels(uint64_t n);
// "%d bits", empty for 0.
std::string formatBitDepth(uint8_t bits);
std::string formatSampleRate(double hz);
std::string formatAspectRatio(uint64_t width, uint64_t height);
std::string formatBitsPerPixelFrame(uint64_t width, uint64_t height, double bit_rate, double frame_rate);
std::string formatID(uint64_t id);
std::string formatIDPair(uint64_t id, uint64_t sub);
std::string formatFrameRate(double rate);
std::string formatFrameRateWithRatio(double rate);
std::string formatFrameRateRatio(uint32_t num, uint32_t den);

struct fileTimesResult {
  std::string CreatedUTC;
  std::string CreatedLocal;
  std::string ModifiedUTC;
  std::string ModifiedLocal;
  bool OK = false;
};
// Creation and last-write times of a file, in UTC and local time. Linux gives a creation time
// only where the file system records one (statx birth time); otherwise those texts are empty.
fileTimesResult fileTimes(std::string_view path);
// "2024-03-05 14:07:09.123", with " UTC" when utc is set (t is shown in its own zone).
std::string formatWindowsFileTime(const Time& t, bool utc);

}  // namespace pomex::darodirar::analyser
