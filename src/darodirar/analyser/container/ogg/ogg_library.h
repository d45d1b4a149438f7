// Encoder library of Ogg streams from their comment header's vendor text
// ("Xiph.Org libVorbis I 20070622").
#pragma once

#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

struct oggLibrary {
  std::string Name;
  std::string Version;
  std::string Date;  // YYYY-MM-DD from the first eight-digit word
};

// Name and version for "Opus", "Theora" and "Vorbis"; the date for every format.
oggLibrary splitOggLibrary(std::string_view format, std::string_view vendor);
// "libVorbis 1.2 (2007-06-22)"; the trimmed vendor when no name results.
std::string formatOggLibraryDisplay(std::string_view format, std::string_view vendor);

}  // namespace pomex::darodirar::analyser
