// The budget of embedded assets (Matroska attachments, ID3 and FLAC pictures) that one analysed
// file may hold in memory, shared by every container that keeps such bytes.
#pragma once

#include <cstdint>

namespace pomex::darodirar::analyser {

inline constexpr uint64_t kAttachmentMaxItems = 256;
inline constexpr uint64_t kAttachmentMaxStringBytes = 1u << 20;
inline constexpr uint64_t kAttachmentMaxPayloadBytes = 32u << 20;
inline constexpr uint64_t kAttachmentMaxAllocation = 64u << 10;

struct embeddedAssetBudget {
  uint64_t itemCount = 0;
  uint64_t stringBytes = 0;
  uint64_t payloadBytes = 0;

  bool reserveItem();
  bool reserveString(uint64_t n);
  bool reservePayload(uint64_t n);
  void releasePayload(uint64_t n);
  static bool allowAllocation(uint64_t n) { return n <= kAttachmentMaxAllocation; }
};

}  // namespace pomex::darodirar::analyser
