/*
 * Picks fixed report texts for AAC; a profile or version not singled out gets the general name or
 * "Version 4".
 */
#include "darodirar/analyser/codec/aac_report.h"

namespace pomex::darodirar::analyser {

std::string_view aacFormatInfo(std::string_view profile) {
  return profile == "LC" ? "Advanced Audio Codec Low Complexity" : "Advanced Audio Codec";
}

std::string_view aacFormatVersion(int64_t mpegVersion) { return mpegVersion == 2 ? "Version 2" : "Version 4"; }

}  // namespace pomex::darodirar::analyser
