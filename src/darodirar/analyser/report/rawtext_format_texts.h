// Texts of the raw text report composed from a stream's structured values: long format names,
// the HDR line, the format settings summary, codec hints and writing libraries.
#pragma once

#include <string>
#include <string_view>

#include "darodirar/analyser/report/rawtext_formatters.h"

namespace pomex::darodirar::analyser {

std::string rawTextFormatInfo(std::string_view kind, const rawTextValueTable& table);
std::string formatRawTextHDR(std::string_view hdr, const rawTextValueTable& table);
std::string rawTextDolbyVisionCommercialProfile(std::string_view profile);
std::string formatRawTextDerivedHDR(const rawTextValueTable& table);
std::string formatRawTextSettings(const rawTextValueTable& table);
std::string rawTextCodecIDHint(const rawTextValueTable& table);
bool rawTextAV1UsesFilmGrain(const rawTextValueTable& table);
std::string formatRawTextEncodedLibraryForStream(std::string_view library, const rawTextValueTable& table);
std::string formatRawTextEncodedLibrary(std::string_view library);

}  // namespace pomex::darodirar::analyser
