// Version and release date of XviD builds from their writing-library text ("XviD0050").
#pragma once

#include <string_view>

#include "darodirar/analyser/codec/library_divx.h"

namespace pomex::darodirar::analyser {

// Found for every non-empty build; a build the table lacks is its own version with no date.
libraryVersionDate xvidLibraryVersionDate(std::string_view text);

}  // namespace pomex::darodirar::analyser
