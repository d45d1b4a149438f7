// Attachments: reading AttachedFile elements from the head or from the file, keeping only the
// bytes an image needs within one budget per analysed file (embedded_assets.h), and dropping repeats.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/analyser/embedded_assets.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

class mediaFile;

inline constexpr size_t kAttachmentNameLimit = 4096;
inline constexpr size_t kAttachmentMIMELimit = 1024;
inline constexpr size_t kAttachmentProbeBytes = 65536;
inline constexpr int64_t kAttachmentWholePayload = 4 << 20;

// The MIME type of a JPEG, PNG or GIF image in the bytes; empty for anything else.
std::string detectEmbeddedImageMIME(std::span<const uint8_t> bytes);

std::vector<matroskaAttachment> parseMatroskaAttachmentsWithBudget(std::span<const uint8_t> payload,
                                                                   embeddedAssetBudget* budget);
matroskaAttachment parseMatroskaAttachedFile(std::span<const uint8_t> payload, embeddedAssetBudget* budget);
bool retainMatroskaAttachmentPayload(matroskaAttachment* attachment, std::span<const uint8_t> data,
                                     embeddedAssetBudget* budget);
std::vector<matroskaAttachment> scanMatroskaAttachmentsFromFile(mediaFile& file, int64_t start, int64_t end,
                                                                embeddedAssetBudget* budget);
void appendMatroskaAttachmentUnique(std::vector<matroskaAttachment>* list, matroskaAttachment attachment);
std::vector<std::string> mergeMatroskaAttachmentNames(std::vector<std::string> names,
                                                      const std::vector<std::string>& more);

}  // namespace pomex::darodirar::analyser
