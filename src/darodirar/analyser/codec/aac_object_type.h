// The AAC audio object type field, shared by the Matroska AAC readers and the LATM reader.
#pragma once

#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

struct aacObjectTypeResult {
  int objectType = 0;
  bool ok = false;  // false when the data ended inside the field
};
// 5 bits; 31 escapes to 32 plus 6 more bits. Advances the reader past the bits read.
aacObjectTypeResult readAACAudioObjectType(bytes::BitReader& reader);

}  // namespace pomex::darodirar::analyser
