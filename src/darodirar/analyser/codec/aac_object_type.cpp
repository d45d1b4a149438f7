/*
 * Decodes one escape-coded bit field, with UINT64_MAX, a value that 5 or 6 bits cannot hold, as
 * the mark of a read that ran out of data.
 */
#include "darodirar/analyser/codec/aac_object_type.h"

namespace pomex::darodirar::analyser {

aacObjectTypeResult readAACAudioObjectType(bytes::BitReader& reader) {
  constexpr uint64_t kEscape = 31;
  constexpr int kEscapeBase = 32;
  const uint64_t head = reader.ReadOr(5, UINT64_MAX);
  if (head == UINT64_MAX) return {};
  if (head != kEscape) return {static_cast<int>(head), true};
  const uint64_t ext = reader.ReadOr(6, UINT64_MAX);
  if (ext == UINT64_MAX) return {};
  // Escaped types span 32 to 95; an extension of 10 gives type 42.
  return {kEscapeBase + static_cast<int>(ext), true};
}

}  // namespace pomex::darodirar::analyser
