// Menu screens of a release (captured DVD-menu screens and menu images added by hand): adding,
// replacing, deleting and restoring them together with everything that hangs on their image.
#include <map>

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/screenshot_tx.h"
#include "db/time_text.h"
#include "digest/sha256.h"

namespace pomex::db {
namespace {

// A zero upload time is stored as an empty text.

constexpr std::string_view kSlotColumns =
    "slot_order, source_kind, original_key, original_url, original_host, image_path, from_description, tracker, "
    "section_kind, render_in_screenshots";
// Read by position, 0 to 7, in listDeletedScreenshotSlotsTx and bound in the same order after
// source_path in restoreScreenshotSlotsTx: 8 columns here, 9 placeholders there. A column added or
// moved here has to be changed in both.
constexpr std::string_view kVariantColumns =
    "slot_order, host, usage_scope, image_path, img_url, raw_url, web_url, uploaded_at";
// The release's variants of an image: those naming it, and those of a slot showing it.
constexpr std::string_view kVariantsOfImage =
    "source_path = ? AND (image_path = ? OR slot_order IN (SELECT slot_order FROM screenshot_slots WHERE "
    "source_path = ? AND image_path = ?))";

}  // namespace

// Screenshots and selections are paired by trimmed image path, not by position, so the two lists
// may come in different orders. A true result means a one-to-one pairing: equal counts, no image
// twice, each selection claiming a screenshot of its own. Two empty lists pass. `path` must come
// already trimmed, because the trimmed paths of the rows are compared with it.
bool validMenuScreenshotBatch(const std::string& path, const std::vector<api::Screenshot>& screenshots,
                              const std::vector<api::ScreenshotFinalSelection>& selections,
                              std::string_view expected_source) {
  if (screenshots.size() != selections.size()) return false;
  std::map<std::string, bool> claimed;  // image path -> claimed by a selection
  for (const auto& s : screenshots) {
    const std::string image = trimmedText(s.ImagePath);
    if (trimmedText(s.SourcePath) != path || image.empty() || s.Purpose != api::kScreenshotPurposeMenu) return false;
    // Uniqueness is judged after trimming: "m.png" and " m.png" are the same key, so the second
    // one refuses the batch.
    if (!claimed.emplace(image, false).second) return false;
  }
  for (const auto& sel : selections) {
    const std::string image = trimmedText(sel.ImagePath);
    if (trimmedText(sel.SourcePath) != path || image.empty() || trimmedText(sel.Source) != expected_source)
      return false;
    auto it = claimed.find(image);
    // Refuses a selection whose image has no screenshot in the batch, and a second selection for
    // an image already claimed.
    if (it == claimed.end() || it->second) return false;
    it->second = true;
  }
  for (const auto& [image, taken] : claimed) {
    if (!taken) return false;
  }
  return true;
}

// Adds the rows or refreshes those the release already has. The conflict is on image_path alone,
// so an image path belongs to one release in the whole table. Must run inside the caller's
// transaction: a refusal halfway leaves the earlier rows of the batch for the rollback to take
// back.
Status upsertMenuScreenshotsTx(const Context& ctx, Tx& tx, const std::string& path,
                               const std::vector<api::Screenshot>& screenshots) {
  if (screenshots.empty()) return {};
  // The update applies only to a row of the same release; an image path of another release
  // changes nothing and is refused below.
  auto stmt = tx.Prepare(ctx,
                         "INSERT INTO screenshots (source_path, image_path, timestamp, frame_number, width, height, "
                         "purpose, captured_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(image_path) DO UPDATE SET "
                         "timestamp = excluded.timestamp, frame_number = excluded.frame_number, width = "
                         "excluded.width, height = excluded.height, purpose = excluded.purpose, captured_at = "
                         "excluded.captured_at WHERE screenshots.source_path = excluded.source_path");
  if (!stmt) return Unexpected(Errorf("db save menu screenshots: prepare: %w", stmt.error()));
  for (const auto& s : screenshots) {
    auto r = stmt->Exec(ctx, {path, s.ImagePath, s.Timestamp, s.FrameNumber, s.Width, s.Height, s.Purpose,
                              timeTextOrNow(s.CapturedAt.UTC())});
    if (!r) return Unexpected(Errorf("db save menu screenshots: insert: %w", r.error()));
    // On a conflict with another release's row the WHERE of the update is false, and SQLite
    // reports no changed row. That is the one sign of the clash, since the statement itself
    // succeeds. With fresh.png then shared.png, the second owned by another release, fresh.png is
    // already inserted when this error ends the transaction.
    if (r->rows_affected == 0) return Unexpected(ErrInvalidInput);
  }
  return {};
}

// Removes what hangs on one image of a release, but not its final selection: each caller rewrites
// the selection list itself afterwards. A screenshot row with a purpose other than menu stays.
// With `withLinks` false the uploaded links are left alone, which ReplaceDVDMenuScreenshots needs
// because it has already sorted out which links to keep.
Status deleteScreenshotReferencesTx(const Context& ctx, Tx& tx, const std::string& path, const std::string& image,
                                    bool withLinks) {
  // The order matters: some variants are found through the slot that shows the image, so they must
  // go before the slots do. With the slots deleted first, a variant that does not name the image
  // itself would be left behind. The variant condition has two pairs of placeholders, hence path
  // and image twice.
  const std::pair<std::string, Args> deletes[] = {
      {"DELETE FROM screenshot_slot_variants WHERE " + std::string(kVariantsOfImage), {path, image, path, image}},
      {"DELETE FROM screenshot_slots WHERE source_path = ? AND image_path = ?", {path, image}},
      {withLinks ? "DELETE FROM uploaded_images WHERE source_path = ? AND image_path = ?" : "", {path, image}},
      {"DELETE FROM screenshots WHERE source_path = ? AND image_path = ? AND purpose = ?",
       {path, image, api::kScreenshotPurposeMenu}},
  };
  for (const auto& [sql, args] : deletes) {
    // An empty statement stands for the links step when the links are to stay.
    if (sql.empty()) continue;
    if (auto r = tx.Exec(ctx, sql, args); !r) {
      return Unexpected(Errorf("db delete screenshot references: %w", r.error()));
    }
  }
  return {};
}

// A menu captured again is often the same picture: the links the host gave for it stay, so it goes
// out as that link. Only a link of the bytes now at the path stays, or, with no file there, any link
// that knows its picture's bytes; the rest go with the old screen.
static Status keepLinksOfHeldPicturesTx(const Context& ctx, Tx& tx, const std::string& path, const std::string& image) {
  const std::string now = digest::PictureDigest(image);
  // A link without a digest goes in either case: with no digest for the path the first statement
  // names it, and with one the second does, because an empty text differs from `now`. A link whose
  // digest equals `now` is the one kind that outlives the second statement.
  auto r = now.empty()
               ? tx.Exec(ctx, "DELETE FROM uploaded_images WHERE source_path = ? AND image_path = ? AND image_digest = ''",
                         {path, image})
               : tx.Exec(ctx, "DELETE FROM uploaded_images WHERE source_path = ? AND image_path = ? AND image_digest <> ?",
                         {path, image, now});
  if (!r) return Unexpected(Errorf("db replace DVD menu screenshots: drop links of other pictures: %w", r.error()));
  return {};
}

// Collects the links of an image in full, so that they can be stored again after a delete. The
// release and image path are filled in from the arguments, and the rest is read by column
// position. Ordering by id gives the links in row order, which makes the result the same from call
// to call.
Result<std::vector<api::UploadedImageLink>> listUploadedImagesForImageTx(const Context& ctx, Tx& tx,
                                                                         const std::string& path,
                                                                         const std::string& image) {
  auto rows = tx.Query(ctx,
                       "SELECT host, usage_scope, img_url, raw_url, web_url, size_bytes, uploaded_at, image_digest "
                       "FROM uploaded_images WHERE source_path = ? AND image_path = ? ORDER BY id ASC",
                       {path, image});
  if (!rows) return Unexpected(Errorf("db delete disc menu screenshot: list uploaded images: %w", rows.error()));
  std::vector<api::UploadedImageLink> out;
  while (rows->Next()) {
    api::UploadedImageLink l;
    l.SourcePath = path;
    l.ImagePath = image;
    l.Host = rows->Text(0);
    l.UsageScope = rows->Text(1);
    l.ImgURL = rows->Text(2);
    l.RawURL = rows->Text(3);
    l.WebURL = rows->Text(4);
    l.SizeBytes = rows->Int(5);
    l.UploadedAt = parseTimeText(rows->Text(6));
    l.ImageDigest = rows->Text(7);
    out.push_back(std::move(l));
  }
  if (auto err = rows->Err(); !err) {
    return Unexpected(Errorf("db delete disc menu screenshot: iterate uploaded images: %w", err.error()));
  }
  return out;
}

// Reads the slots and variants that deleteScreenshotReferencesTx would remove, using the same
// conditions, so it has to run before that delete. If one of the two conditions changes, the other
// must follow, or rows would be deleted that no restore can bring back. Variants come in a flat
// list of their own, since one may sit under a slot that shows another image and is not deleted.
Status listDeletedScreenshotSlotsTx(const Context& ctx, Tx& tx, const std::string& path, const std::string& image,
                                    std::vector<api::ScreenshotSlot>& slots,
                                    std::vector<api::ScreenshotSlotVariant>& variants) {
  // The output lists are emptied first, so they hold the rows of this call and nothing left from
  // an earlier attempt.
  slots.clear();
  variants.clear();
  {
    // This result set lives in its own block and is gone before the variants are queried.
    auto rows = tx.Query(ctx,
                         Sprintf("SELECT %s FROM screenshot_slots WHERE source_path = ? AND image_path = ? ORDER BY "
                                 "slot_order ASC",
                                 kSlotColumns),
                         {path, image});
    if (!rows) return Unexpected(Errorf("db delete disc menu screenshot: list slots: %w", rows.error()));
    while (rows->Next()) {
      slots.push_back(scanScreenshotSlotRow(*rows, path));
    }
    if (auto err = rows->Err(); !err) {
      return Unexpected(Errorf("db delete disc menu screenshot: iterate slots: %w", err.error()));
    }
  }
  auto rows = tx.Query(
      ctx, Sprintf("SELECT %s FROM screenshot_slot_variants WHERE %s ORDER BY slot_order ASC", kVariantColumns,
                   kVariantsOfImage),
      {path, image, path, image});
  if (!rows) return Unexpected(Errorf("db delete disc menu screenshot: list slot variants: %w", rows.error()));
  while (rows->Next()) {
    api::ScreenshotSlotVariant v;
    v.SourcePath = path;
    v.SlotOrder = rows->Int(0);
    v.Host = rows->Text(1);
    v.UsageScope = rows->Text(2);
    // Taken from the row, not from `image`: a variant picked up through its slot may name another
    // image, and a restore has to write back what was there.
    v.ImagePath = rows->Text(3);
    v.ImgURL = rows->Text(4);
    v.RawURL = rows->Text(5);
    v.WebURL = rows->Text(6);
    v.UploadedAt = parseTimeText(rows->Text(7));
    variants.push_back(std::move(v));
  }
  if (auto err = rows->Err(); !err) {
    return Unexpected(Errorf("db delete disc menu screenshot: iterate slot variants: %w", err.error()));
  }
  return {};
}

// Writes back what listDeletedScreenshotSlotsTx gathered. Both statements are upserts, so a slot
// number filled again since the delete does not fail the restore: if slot 3 shows another image by
// now, the restored slot 3 overwrites it. Empty lists prepare no statement and change nothing.
Status restoreScreenshotSlotsTx(const Context& ctx, Tx& tx, const std::string& path,
                                const std::vector<api::ScreenshotSlot>& slots,
                                const std::vector<api::ScreenshotSlotVariant>& variants) {
  if (!slots.empty()) {
    auto stmt = tx.Prepare(
        ctx, Sprintf("INSERT INTO screenshot_slots (source_path, %s) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON "
                     "CONFLICT(source_path, slot_order) DO UPDATE SET source_kind = excluded.source_kind, "
                     "original_key = excluded.original_key, original_url = excluded.original_url, original_host = "
                     "excluded.original_host, image_path = excluded.image_path, from_description = "
                     "excluded.from_description, tracker = excluded.tracker, section_kind = excluded.section_kind, "
                     "render_in_screenshots = excluded.render_in_screenshots",
                     kSlotColumns));
    if (!stmt) return Unexpected(Errorf("db restore disc menu screenshot: prepare slots: %w", stmt.error()));
    for (const auto& s : slots) {
      // Values are bound in the order of kSlotColumns after the release path: 10 columns, 11
      // placeholders. The two flags are stored as 1 or 0.
      auto r = stmt->Exec(
          ctx, {path, s.SlotOrder, trimmedText(s.SourceKind), trimmedText(s.OriginalKey), trimmedText(s.OriginalURL),
                trimmedText(s.OriginalHost), trimmedText(s.ImagePath), s.FromDescription ? 1 : 0,
                trimmedText(s.Tracker), trimmedText(s.SectionKind), s.RenderInScreenshots ? 1 : 0});
      if (!r) return Unexpected(Errorf("db restore disc menu screenshot: insert slot: %w", r.error()));
    }
  }
  if (!variants.empty()) {
    // A variant is identified by release, slot, usage scope and host together, so one slot can
    // hold several hosts, and the same host under several scopes. Just the columns outside that
    // key are updated on a conflict.
    auto stmt = tx.Prepare(
        ctx, Sprintf("INSERT INTO screenshot_slot_variants (source_path, %s) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON "
                     "CONFLICT(source_path, slot_order, usage_scope, host) DO UPDATE SET image_path = "
                     "excluded.image_path, img_url = excluded.img_url, raw_url = excluded.raw_url, web_url = "
                     "excluded.web_url, uploaded_at = excluded.uploaded_at",
                     kVariantColumns));
    if (!stmt) return Unexpected(Errorf("db restore disc menu screenshot: prepare slot variants: %w", stmt.error()));
    for (const auto& v : variants) {
      auto r = stmt->Exec(
          ctx, {path, v.SlotOrder, trimmedText(v.Host), trimmedText(v.UsageScope), trimmedText(v.ImagePath),
                trimmedText(v.ImgURL), trimmedText(v.RawURL), trimmedText(v.WebURL), uploadedTimeText(v.UploadedAt)});
      if (!r) return Unexpected(Errorf("db restore disc menu screenshot: insert slot variant: %w", r.error()));
    }
  }
  return {};
}

// Adds menu images behind those added by hand before. The screenshot rows, the new orders and the
// rewritten selection list share one write transaction, so a refused image leaves none of them
// stored. The `Order` values the caller gives are ignored; the position in `selections` decides.
Status SQLiteRepository::AppendManualMenuScreenshots(const Context& ctx, const std::string& sourcePath,
                                                     const std::vector<api::Screenshot>& screenshots,
                                                     const std::vector<api::ScreenshotFinalSelection>& selections) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty() || !validMenuScreenshotBatch(path, screenshots, selections, api::kSelectionSourceMenu)) {
    return Unexpected(ErrInvalidInput);
  }
  return withWriteTx(ctx, "append manual menu screenshots", [&](Tx& tx) -> Status {
    POMEX_RETURN_IF_ERROR(upsertMenuScreenshotsTx(ctx, tx, path, screenshots));
    // The list covers selections of every source, because it is handed back whole to the rewrite
    // below; leaving the other sources out would lose them.
    POMEX_ASSIGN_OR_RETURN(auto stored, listFinalSelectionsTx(ctx, tx, path));
    // Starting at -1 gives the first image order 0 when no menu selection is stored. With menu
    // orders 4 and 7 the next two images get 8 and 9. Orders of other sources do not count, so a
    // DVD-menu screen at 9 changes nothing.
    int64_t highest = -1;
    for (const auto& s : stored) {
      if (trimmedText(s.Source) == api::kSelectionSourceMenu && s.Order > highest) highest = s.Order;
    }
    for (size_t i = 0; i < selections.size(); ++i) {
      auto s = selections[i];
      s.Order = highest + 1 + static_cast<int64_t>(i);
      stored.push_back(std::move(s));
    }
    return rewriteFinalSelectionsTx(ctx, tx, path, stored);
  });
}

// Swaps the DVD-menu screens of a release for a new set and returns the image paths of the old
// set. That list is not compared with the new screens, so a path in it may be in use again. Empty
// input lists are valid and remove the old set without a replacement.
Result<std::vector<std::string>> SQLiteRepository::ReplaceDVDMenuScreenshots(
    const Context& ctx, const std::string& sourcePath, const std::vector<api::Screenshot>& screenshots,
    const std::vector<api::ScreenshotFinalSelection>& selections) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty() || !validMenuScreenshotBatch(path, screenshots, selections, api::kSelectionSourceDVDMenu)) {
    return Unexpected(ErrInvalidInput);
  }
  std::vector<std::string> replaced;
  auto status = withWriteTx(ctx, "replace DVD menu screenshots", [&](Tx& tx) -> Status {
    replaced.clear();  // a busy retry starts over
    POMEX_ASSIGN_OR_RETURN(auto stored, listFinalSelectionsTx(ctx, tx, path));
    std::vector<api::ScreenshotFinalSelection> kept;
    for (const auto& s : stored) {
      if (trimmedText(s.Source) == api::kSelectionSourceDVDMenu) {
        // Selections of the DVD-menu source are dropped with their records; those of other
        // sources, menu images added by hand among them, go to `kept` unchanged.
        replaced.push_back(s.ImagePath);
        // The digest is taken from the file now at the path, so a new capture has to be on disk
        // before this method is called. This step decides about the links, which is why the next
        // one is told to leave them.
        POMEX_RETURN_IF_ERROR(keepLinksOfHeldPicturesTx(ctx, tx, path, s.ImagePath));
        POMEX_RETURN_IF_ERROR(deleteScreenshotReferencesTx(ctx, tx, path, s.ImagePath, false));
      } else {
        kept.push_back(s);
      }
    }
    // Must follow the deletes: an image that is in both the old and the new set would otherwise be
    // stored first and then removed with the old one.
    POMEX_RETURN_IF_ERROR(upsertMenuScreenshotsTx(ctx, tx, path, screenshots));
    kept.insert(kept.end(), selections.begin(), selections.end());
    return rewriteFinalSelectionsTx(ctx, tx, path, kept);
  });
  if (!status) return Unexpected(status.error());
  return replaced;
}

// Deletes one menu screen, captured or added by hand, and returns what RestoreDiscMenuScreenshot
// needs to undo it. Each related row is read before the first delete, in the same transaction, so
// the result matches what was removed. ErrNotFound means the image is not selected;
// ErrInvalidInput means a blank argument or a selection that is not a menu screen.
Result<api::DiscMenuDeleteResult> SQLiteRepository::DeleteDiscMenuScreenshot(const Context& ctx,
                                                                              const std::string& sourcePath,
                                                                              const std::string& imagePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  const std::string image = trimmedText(imagePath);
  if (path.empty() || image.empty()) return Unexpected(ErrInvalidInput);
  api::DiscMenuDeleteResult result;
  auto status = withWriteTx(ctx, "delete disc menu screenshot", [&](Tx& tx) -> Status {
    result = {};  // a busy retry starts over
    {
      auto rows = tx.Query(ctx,
                           "SELECT sort_order, source, selected_at FROM screenshot_final_selections WHERE source_path "
                           "= ? AND image_path = ? LIMIT 1",
                           {path, image});
      if (!rows) return Unexpected(Errorf("db delete disc menu screenshot: load selection: %w", rows.error()));
      // No row can mean an absent selection or a failed read. Err() tells them apart, so that a
      // database error is not reported as ErrNotFound.
      if (!rows->Next()) {
        if (auto err = rows->Err(); !err) {
          return Unexpected(Errorf("db delete disc menu screenshot: load selection: %w", err.error()));
        }
        return Unexpected(ErrNotFound);
      }
      result.Selection = {path, image, rows->Int(0), rows->Text(1), parseTimeText(rows->Text(2))};
    }
    // Checked before anything is deleted, so a normal screenshot named by mistake keeps all its
    // records.
    if (!api::IsDiscMenuSelectionSource(result.Selection.Source)) return Unexpected(ErrInvalidInput);
    {
      auto rows = tx.Query(ctx,
                           "SELECT timestamp, frame_number, width, height, purpose, captured_at FROM screenshots "
                           "WHERE source_path = ? AND image_path = ? LIMIT 1",
                           {path, image});
      if (!rows) return Unexpected(Errorf("db delete disc menu screenshot: load screenshot: %w", rows.error()));
      // The screenshot row is optional: without one `Screenshot` stays empty and the delete goes
      // on. The purpose is read but not filtered here, so a row of another purpose is reported
      // although deleteScreenshotReferencesTx leaves it in place.
      if (rows->Next()) {
        result.Screenshot = api::Screenshot{path,          image,         rows->Double(0),
                                            rows->Int(1),  rows->Int(2),  rows->Int(3),
                                            rows->Text(4), parseTimeText(rows->Text(5))};
      } else if (auto err = rows->Err(); !err) {
        return Unexpected(Errorf("db delete disc menu screenshot: load screenshot: %w", err.error()));
      }
    }
    POMEX_ASSIGN_OR_RETURN(result.UploadedImages, listUploadedImagesForImageTx(ctx, tx, path, image));
    result.UploadedLinks = static_cast<int64_t>(result.UploadedImages.size());
    POMEX_RETURN_IF_ERROR(
        listDeletedScreenshotSlotsTx(ctx, tx, path, image, result.ScreenshotSlots, result.ScreenshotSlotVariants));
    // The reads are finished by now. The uploaded links go as well in this call, unlike in
    // ReplaceDVDMenuScreenshots.
    POMEX_RETURN_IF_ERROR(deleteScreenshotReferencesTx(ctx, tx, path, image));
    POMEX_ASSIGN_OR_RETURN(auto stored, listFinalSelectionsTx(ctx, tx, path));
    // The selection itself is removed by rewriting the list without it.
    std::vector<api::ScreenshotFinalSelection> rest;
    for (const auto& s : stored) {
      if (s.ImagePath != image) rest.push_back(s);
    }
    return rewriteFinalSelectionsTx(ctx, tx, path, rest);
  });
  if (!status) return Unexpected(status.error());
  return result;
}

// Undoes DeleteDiscMenuScreenshot from its result. The caller hands that result in, so each part
// is checked against the release and image before the transaction starts. The writes are upserts
// or a list rewrite, so rows stored again since the delete are overwritten instead of causing a
// failure.
Status SQLiteRepository::RestoreDiscMenuScreenshot(const Context& ctx, const std::string& sourcePath,
                                                   const api::DiscMenuDeleteResult& deleted) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  api::ScreenshotFinalSelection selection = deleted.Selection;
  // The copy is trimmed so that the stored selection and the comparisons below use the same text;
  // `image` refers into this copy.
  selection.SourcePath = trimmedText(selection.SourcePath);
  selection.ImagePath = trimmedText(selection.ImagePath);
  const std::string& image = selection.ImagePath;
  // Everything is checked before anything is written.
  if (path.empty() || selection.SourcePath != path || image.empty() ||
      !api::IsDiscMenuSelectionSource(selection.Source)) {
    return Unexpected(ErrInvalidInput);
  }
  // A result without a screenshot row is accepted. One with a purpose other than menu is refused,
  // as the upsert would write that purpose over the stored row.
  if (const auto& s = deleted.Screenshot;
      s && (trimmedText(s->SourcePath) != path || trimmedText(s->ImagePath) != image ||
            s->Purpose != api::kScreenshotPurposeMenu)) {
    return Unexpected(ErrInvalidInput);
  }
  for (const auto& l : deleted.UploadedImages) {
    if (trimmedText(l.SourcePath) != path || trimmedText(l.ImagePath) != image || trimmedText(l.Host).empty()) {
      return Unexpected(ErrInvalidInput);
    }
  }
  for (const auto& s : deleted.ScreenshotSlots) {
    if (trimmedText(s.SourcePath) != path || trimmedText(s.ImagePath) != image) return Unexpected(ErrInvalidInput);
  }
  // The image of a variant is not compared, unlike that of a link or slot: a variant can belong to
  // the image through its slot while naming another one. A blank host is refused because the host
  // is part of the variant's key.
  for (const auto& v : deleted.ScreenshotSlotVariants) {
    if (trimmedText(v.SourcePath) != path || trimmedText(v.Host).empty()) return Unexpected(ErrInvalidInput);
  }
  return withWriteTx(ctx, "restore disc menu screenshot", [&](Tx& tx) -> Status {
    if (deleted.Screenshot) POMEX_RETURN_IF_ERROR(upsertMenuScreenshotsTx(ctx, tx, path, {*deleted.Screenshot}));
    POMEX_ASSIGN_OR_RETURN(auto stored, listFinalSelectionsTx(ctx, tx, path));
    std::vector<api::ScreenshotFinalSelection> combined;
    // An entry for the same image stored since the delete is dropped, so the restored selection
    // takes its place instead of appearing beside it.
    for (const auto& s : stored) {
      if (s.ImagePath != image) combined.push_back(s);
    }
    // Last in the list, so it sorts after a selection that took its old order meanwhile.
    combined.push_back(selection);
    POMEX_RETURN_IF_ERROR(rewriteFinalSelectionsTx(ctx, tx, path, combined));
    POMEX_RETURN_IF_ERROR(
        restoreScreenshotSlotsTx(ctx, tx, path, deleted.ScreenshotSlots, deleted.ScreenshotSlotVariants));
    return upsertUploadedImagesTx(ctx, tx, path, deleted.UploadedImages);
  });
}

}  // namespace pomex::db
