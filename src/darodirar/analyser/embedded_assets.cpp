/*
 * Counts items, string bytes and payload bytes against fixed limits; a refused reservation leaves
 * its counter unchanged.
 */
#include "darodirar/analyser/embedded_assets.h"

namespace pomex::darodirar::analyser {

bool embeddedAssetBudget::reserveItem() {
  if (itemCount >= kAttachmentMaxItems) return false;
  ++itemCount;
  return true;
}
bool embeddedAssetBudget::reserveString(uint64_t n) {
  if (stringBytes + n > kAttachmentMaxStringBytes) return false;
  stringBytes += n;
  return true;
}
bool embeddedAssetBudget::reservePayload(uint64_t n) {
  if (payloadBytes + n > kAttachmentMaxPayloadBytes) return false;
  payloadBytes += n;
  return true;
}
// A release of more than is held is ignored, so the unsigned counter cannot wrap below zero.
void embeddedAssetBudget::releasePayload(uint64_t n) {
  if (payloadBytes >= n) payloadBytes -= n;
}

}  // namespace pomex::darodirar::analyser
