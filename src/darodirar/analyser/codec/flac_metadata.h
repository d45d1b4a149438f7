// FLAC metadata that other containers share: the STREAMINFO decoder, the Vorbis comment reader
// (also of Ogg's Vorbis, Theora and Opus headers), a Matroska FLAC track's CodecPrivate, the
// split of a libFLAC vendor text and the channel table of one to eight channels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::analyser {

inline constexpr size_t kFLACStreamInfoBytes = 34;

struct flacStreamInfo {
  uint32_t minBlockSize = 0;
  uint32_t maxBlockSize = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  uint64_t totalSamples = 0;
  std::string md5;  // upper-case hexadecimal; empty when all zero
  bool ok = false;  // a sample rate was given
};
// The first 34 bytes of a STREAMINFO body; all zero and not ok when shorter.
flacStreamInfo parseFLACStreamInfoDetails(std::span<const uint8_t> data);

struct flacTagKV {
  std::string Key;  // trimmed, upper case
  std::string Val;  // trimmed
};
struct flacVorbisComment {
  std::string vendor;
  std::vector<flacTagKV> tags;  // in file order
};
// A Vorbis comment body (vendor, count, entries; no framing bit expected).
flacVorbisComment parseFLACVorbisComment(std::span<const uint8_t> data);

struct matroskaFLACFacts : flacStreamInfo {
  std::string vendor;
  bool layoutOmitted = false;
};
// A bare STREAMINFO or "fLaC" and its metadata blocks, up to the one marked last.
matroskaFLACFacts parseMatroskaFLACPrivate(std::span<const uint8_t> data);

struct flacLibraryParts {
  std::string name;
  std::string version;
  std::string date;
};
// "reference libFLAC 1.3.2 20170101" to ("libFLAC", "1.3.2", "2017-01-01").
flacLibraryParts splitFLACEncodedLibrary(std::string_view vendor);

// The layout and positions of one to eight channels; empty texts where there are none.
struct flacChannelTexts {
  std::string_view positions;
  std::string_view layout;
};
flacChannelTexts flacChannelTable(uint64_t channels);

}  // namespace pomex::darodirar::analyser
