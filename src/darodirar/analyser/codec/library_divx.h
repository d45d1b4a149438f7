// Version and release date of DivX 5/6 builds from their writing-library text ("DivX503b2816p").
#pragma once

#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

struct libraryVersionDate {
  std::string Version;
  std::string Date;
  bool Found = false;
};

libraryVersionDate divxLibraryVersionDate(std::string_view text);

}  // namespace pomex::darodirar::analyser
