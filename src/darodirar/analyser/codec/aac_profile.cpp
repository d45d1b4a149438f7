/*
 * Maps an audio object type number to its profile text through a fixed switch; an unlisted number
 * is no error.
 */
#include "darodirar/analyser/codec/aac_profile.h"

namespace pomex::darodirar::analyser {

std::string mapAACProfile(int objectType) {
  switch (objectType) {
    case 1:
      return "Main";
    case 2:
      return "LC";
    case 3:
      return "SSR";
    case 4:
      return "LTP";
    case 5:
      return "SBR";
    case 29:
      return "HE-AAC v2";
    default:
      return {};
  }
}

}  // namespace pomex::darodirar::analyser
