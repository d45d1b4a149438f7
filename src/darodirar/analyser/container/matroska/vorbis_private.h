// The Vorbis CodecPrivate of a Matroska track (three Xiph-laced header packets) and the
// vendor-string split that the Vorbis readers share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

struct matroskaVorbisInfo {
  int64_t bitrateMaximum = 0;
  int64_t bitrateNominal = 0;
  int64_t bitrateMinimum = 0;
  std::string vendor;
  std::string encoder;
  std::string encoderURL;
  bool ok = false;
};

matroskaVorbisInfo parseMatroskaVorbisPrivate(std::span<const uint8_t> data);

struct vorbisLibraryParts {
  std::string name;
  std::string version;
  std::string date;
};
vorbisLibraryParts splitMatroskaVorbisLibrary(std::string_view vendor);

}  // namespace pomex::darodirar::analyser
