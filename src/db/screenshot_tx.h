// Steps on screenshots, final selections and uploaded-image links run inside a caller's write
// transaction, so several of them commit or roll back together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "db/sqlite.h"

namespace pomex::db {

// One screenshot_slots row selected with the columns slot_order, source_kind, original_key,
// original_url, original_host, image_path, from_description, tracker, section_kind,
// render_in_screenshots, in that order.
api::ScreenshotSlot scanScreenshotSlotRow(Rows& rows, const std::string& path);

// The release's stored final selections in stored order.
Result<std::vector<api::ScreenshotFinalSelection>> listFinalSelectionsTx(const Context& ctx, Tx& tx,
                                                                         const std::string& path);
// Replaces the release's final selections with selections put in their final order.
Status rewriteFinalSelectionsTx(const Context& ctx, Tx& tx, const std::string& path,
                                const std::vector<api::ScreenshotFinalSelection>& selections);
// Inserts or refreshes uploaded-image links of the release; a blank host or a link of another
// release gives ErrInvalidInput.
Status upsertUploadedImagesTx(const Context& ctx, Tx& tx, const std::string& path,
                              const std::vector<api::UploadedImageLink>& links);


// Menu screens: a batch of menu screenshots and their selections, one to one by image path, all
// of the release and with the expected selection source.
bool validMenuScreenshotBatch(const std::string& path, const std::vector<api::Screenshot>& screenshots,
                              const std::vector<api::ScreenshotFinalSelection>& selections,
                              std::string_view expected_source);
// Stores menu screenshots under path; an image path stored for another release gives ErrInvalidInput.
Status upsertMenuScreenshotsTx(const Context& ctx, Tx& tx, const std::string& path,
                               const std::vector<api::Screenshot>& screenshots);
// Removes the image's variants, slots and links, and its screenshot row when that is a menu screen.
// withLinks: the image's uploaded links go too (a caller that keeps some drops the others first).
Status deleteScreenshotReferencesTx(const Context& ctx, Tx& tx, const std::string& path, const std::string& image,
                                    bool withLinks = true);
Result<std::vector<api::UploadedImageLink>> listUploadedImagesForImageTx(const Context& ctx, Tx& tx,
                                                                         const std::string& path,
                                                                         const std::string& image);
// The slots showing the image, and the variants of the image or of those slots.
Status listDeletedScreenshotSlotsTx(const Context& ctx, Tx& tx, const std::string& path, const std::string& image,
                                    std::vector<api::ScreenshotSlot>& slots,
                                    std::vector<api::ScreenshotSlotVariant>& variants);
// Puts slots and variants back, overwriting rows stored meanwhile under the same keys.
Status restoreScreenshotSlotsTx(const Context& ctx, Tx& tx, const std::string& path,
                                const std::vector<api::ScreenshotSlot>& slots,
                                const std::vector<api::ScreenshotSlotVariant>& variants);

}  // namespace pomex::db
