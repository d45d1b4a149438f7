// Naming a file's container from its file name and its first bytes. Nothing is parsed here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

inline constexpr std::string_view kFormatMatroska = "Matroska";
inline constexpr std::string_view kFormatMPEG4 = "MPEG-4";
inline constexpr std::string_view kFormatQuickTime = "QuickTime";
inline constexpr std::string_view kFormatAVI = "AVI";
inline constexpr std::string_view kFormatWave = "Wave";
inline constexpr std::string_view kFormatAIFF = "AIFF";
inline constexpr std::string_view kFormatFLAC = "FLAC";
inline constexpr std::string_view kFormatOgg = "Ogg";
inline constexpr std::string_view kFormatMPEGAudio = "MPEG Audio";
inline constexpr std::string_view kFormatMPEGTS = "MPEG-TS";
inline constexpr std::string_view kFormatBDAV = "BDAV";
inline constexpr std::string_view kFormatMPEGVideo = "MPEG Video";
inline constexpr std::string_view kFormatMPEGPS = "MPEG-PS";
inline constexpr std::string_view kFormatDVDVideo = "DVD Video";
inline constexpr std::string_view kFormatUnknown = "Unknown";

// The most of a file the driver reads before naming its container.
inline constexpr size_t kDetectionHeadBytes = 4096;

// The extension of path with its dot ("" when none): the last "." before any "/" or "\".
std::string_view fileExtension(std::string_view path);

// The container of a file from its head (at most kDetectionHeadBytes) and its path.
std::string_view DetectFormat(std::span<const uint8_t> head, std::string_view path);

}  // namespace pomex::darodirar::analyser
