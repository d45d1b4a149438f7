// x264 encodes: the file scan for the encoder's info text, its application to the first AVC
// video stream, the Matroska rate-control rules, and three small display-text parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Each scan window, and the most one scan keeps in memory.
inline constexpr size_t kX264ScanWindowBytes = 4u << 20;
// The read windows of the scan.
inline constexpr std::string_view kX264HeadWindow = "x264 head";
inline constexpr std::string_view kX264TailWindow = "x264 tail";

// The first window, else the last; the stream position ends at 0. Errors only for a stopped
// analysis. head: the file's first bytes that the caller holds already; what they cover of
// either window is taken from them, not read again.
Result<x264Info> scanX264Info(mediaFile& file, std::span<const uint8_t> head = {});
// scanX264Info with another finder for one window's bytes.
using x264WindowFinder = x264Info (*)(std::span<const uint8_t> window);
Result<x264Info> scanX264InfoWith(mediaFile& file, x264WindowFinder find, std::span<const uint8_t> head = {});
// Scans only when there is an AVC video stream to take the findings.
Status applyX264Info(mediaFile& file, std::vector<Stream>* streams, bool fill_nominal,
                     std::span<const uint8_t> head = {});
void applyX264Values(std::vector<Stream>* streams, std::string_view library, std::string_view settings,
                     bool fill_nominal);

bool matroskaWritingLibraryIsX264(std::string_view text);
bool matroskaWritingLibraryIsX265(std::string_view text);
bool matroskaEncodingSettingsLookX264(std::string_view text);
bool matroskaVideoHasX264Settings(const Stream& stream);
struct x264HRDState {
  bool hrd = false;   // nal_hrd=cbr or vbr, and not none
  bool none = false;  // nal_hrd=none seen
};
x264HRDState matroskaX264HRDState(std::string_view settings);

// Per stream: whether it has neither a "Bit rate" line nor a structured BitRate.
std::vector<bool> matroskaVideoLacksExplicitBitRate(const std::vector<Stream>& streams);
// The rate-control rules on every x264 video stream; lacks_bit_rate from before the derivation.
void applyMatroskaX264RateControl(std::vector<Stream>* streams, const std::vector<bool>& lacks_bit_rate);

// BitRate_Encoded, else BitRate, when above 0.
std::optional<double> streamCanonicalBitRate(const Stream& stream);
std::optional<uint64_t> parsePixels(std::string_view text);
std::optional<double> parseFPS(std::string_view text);

}  // namespace pomex::darodirar::analyser
