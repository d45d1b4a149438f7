// Screenshot slots of a release's descriptions and their uploaded variants.
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/screenshot_tx.h"
#include "db/time_text.h"

namespace pomex::db {

// Reads columns by position, so the numbers must follow the SELECT in ListScreenshotSlotsByPath.
// The path is not among the columns and comes from the caller, and Variants stays empty for the
// caller to fill.
api::ScreenshotSlot scanScreenshotSlotRow(Rows& rows, const std::string& path) {
  api::ScreenshotSlot s;
  s.SourcePath = path;
  s.SlotOrder = rows.Int(0);
  s.SourceKind = rows.Text(1);
  s.OriginalKey = rows.Text(2);
  s.OriginalURL = rows.Text(3);
  s.OriginalHost = rows.Text(4);
  s.ImagePath = rows.Text(5);
  s.FromDescription = rows.Int(6) != 0;
  s.Tracker = rows.Text(7);
  s.SectionKind = rows.Text(8);
  s.RenderInScreenshots = rows.Int(9) != 0;
  return s;
}
namespace {

// A zero upload time is stored as an empty text.

constexpr std::string_view kInsertSlot =
    "INSERT INTO screenshot_slots (source_path, slot_order, source_kind, original_key, original_url, original_host, "
    "image_path, from_description, tracker, section_kind, render_in_screenshots) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?)";
// Ends without a conflict clause: a plain insert fails on a repeated key, and
// UpsertScreenshotSlotVariants appends its own clause to update instead.
constexpr std::string_view kInsertVariant =
    "INSERT INTO screenshot_slot_variants (source_path, slot_order, host, usage_scope, image_path, img_url, raw_url, "
    "web_url, uploaded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The values must stay in the column order of kInsertVariant. Path and order are passed apart from
// the variant, so its own SourcePath is not used and the caller decides which slot it belongs to.
// Trimming Host and UsageScope matters most, since both are part of the key that the upsert
// matches on.
Args VariantArgs(const std::string& path, int64_t order, const api::ScreenshotSlotVariant& v) {
  return {path,
          order,
          trimmedText(v.Host),
          trimmedText(v.UsageScope),
          trimmedText(v.ImagePath),
          trimmedText(v.ImgURL),
          trimmedText(v.RawURL),
          trimmedText(v.WebURL),
          uploadedTimeText(v.UploadedAt)};
}

}  // namespace

// Replaces the slots of a release and their variants as one unit. An empty list clears both tables
// for the path, and any failed row undoes the whole replacement.
Status SQLiteRepository::ReplaceScreenshotSlots(const Context& ctx, const std::string& sourcePath,
                                                const std::vector<api::ScreenshotSlot>& slots) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (ctx.Done()) return Unexpected(Errorf("db replace screenshot slots: context canceled: %w", ctx.Err()));
  return withWriteTx(ctx, "replace screenshot slots", [&](Tx& tx) -> Status {
    // Variants are cleared as well as slots, because they are tied to a slot only by its order.
    // Any left behind would attach to whichever new slot took the same number.
    if (auto r = tx.Exec(ctx, "DELETE FROM screenshot_slot_variants WHERE source_path = ?", {path}); !r) {
      return Unexpected(Errorf("db replace screenshot slots: clear variants: %w", r.error()));
    }
    if (auto r = tx.Exec(ctx, "DELETE FROM screenshot_slots WHERE source_path = ?", {path}); !r) {
      return Unexpected(Errorf("db replace screenshot slots: clear slots: %w", r.error()));
    }
    // Both statements are prepared once and run again for each row.
    auto slot_stmt = tx.Prepare(ctx, kInsertSlot);
    if (!slot_stmt) return Unexpected(Errorf("db replace screenshot slots: prepare slots: %w", slot_stmt.error()));
    auto variant_stmt = tx.Prepare(ctx, kInsertVariant);
    if (!variant_stmt) {
      return Unexpected(Errorf("db replace screenshot slots: prepare variants: %w", variant_stmt.error()));
    }
    for (const auto& s : slots) {
      auto r = slot_stmt->Exec(
          ctx, {path, s.SlotOrder, trimmedText(s.SourceKind), trimmedText(s.OriginalKey), trimmedText(s.OriginalURL),
                trimmedText(s.OriginalHost), trimmedText(s.ImagePath), s.FromDescription ? 1 : 0,
                trimmedText(s.Tracker), trimmedText(s.SectionKind), s.RenderInScreenshots ? 1 : 0});
      // Two slots with the same order end here: the second insert of slot 2 fails and the list
      // from before the call stays.
      if (!r) return Unexpected(Errorf("db replace screenshot slots: insert slot %d: %w", s.SlotOrder, r.error()));
      for (const auto& v : s.Variants) {
        // The slot's order overrides the variant's own, so a variant marked 9 inside slot 2 is
        // stored under 2.
        auto vr = variant_stmt->Exec(ctx, VariantArgs(path, s.SlotOrder, v));
        if (!vr) {
          return Unexpected(Errorf("db replace screenshot slots: insert variant slot=%d host=%s: %w", s.SlotOrder,
                                   v.Host, vr.error()));
        }
      }
    }
    return {};
  });
}

// Loads slots and variants with two queries and joins them in memory by slot order. Slots without
// variants are kept with an empty list.
Result<std::vector<api::ScreenshotSlot>> SQLiteRepository::ListScreenshotSlotsByPath(const Context& ctx,
                                                                                     const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  std::vector<api::ScreenshotSlot> slots;
  {
    // The block ends the life of these rows before the second query. They hold the connection's
    // lock while they exist, and the next query has to take that lock itself.
    auto rows = db_->Query(ctx,
                           "SELECT slot_order, source_kind, original_key, original_url, original_host, image_path, "
                           "from_description, tracker, section_kind, render_in_screenshots FROM screenshot_slots "
                           "WHERE source_path = ? ORDER BY slot_order ASC",
                           {path});
    if (!rows) return Unexpected(Errorf("db list screenshot slots: %w", rows.error()));
    while (rows->Next()) {
      slots.push_back(scanScreenshotSlotRow(*rows, path));
    }
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list screenshot slots: %w", err.error()));
  }
  // With no slots there is nothing to attach variants to, so the second query is skipped.
  if (slots.empty()) return slots;
  auto rows = db_->Query(ctx,
                         "SELECT slot_order, host, usage_scope, image_path, img_url, raw_url, web_url, uploaded_at "
                         "FROM screenshot_slot_variants WHERE source_path = ? ORDER BY slot_order ASC",
                         {path});
  if (!rows) return Unexpected(Errorf("db list screenshot slot variants: %w", rows.error()));
  while (rows->Next()) {
    api::ScreenshotSlotVariant v;
    v.SourcePath = path;
    v.SlotOrder = rows->Int(0);
    v.Host = rows->Text(1);
    v.UsageScope = rows->Text(2);
    v.ImagePath = rows->Text(3);
    v.ImgURL = rows->Text(4);
    v.RawURL = rows->Text(5);
    v.WebURL = rows->Text(6);
    // An empty text, the stored form of a zero upload time, reads back as zero.
    v.UploadedAt = parseTimeText(rows->Text(7));
    // A variant whose order matches no slot is left out of the result without an error; one stored
    // under slot 4 stays unseen while only slot 2 exists. The break is needed because v has been
    // moved from.
    for (auto& s : slots) {
      if (s.SlotOrder == v.SlotOrder) {
        s.Variants.push_back(std::move(v));
        break;
      }
    }
  }
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list screenshot slot variants: %w", err.error()));
  return slots;
}

// Adds or updates the given variants and leaves other stored ones alone. It does not check that a
// slot with that order exists. The rows share one transaction, so one failure undoes them all.
Status SQLiteRepository::UpsertScreenshotSlotVariants(const Context& ctx, const std::string& sourcePath,
                                                      const std::vector<api::ScreenshotSlotVariant>& variants) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (variants.empty()) return {};
  return withWriteTx(ctx, "upsert screenshot slot variants", [&](Tx& tx) -> Status {
    // The key is release, slot order, usage scope and host. The same host with another scope is
    // thus a second variant, while a repeat of all four overwrites the links and upload time. ON
    // CONFLICT needs a unique index on exactly these columns.
    auto stmt = tx.Prepare(ctx, std::string(kInsertVariant) +
                                    " ON CONFLICT(source_path, slot_order, usage_scope, host) DO UPDATE SET image_path "
                                    "= excluded.image_path, img_url = excluded.img_url, raw_url = excluded.raw_url, "
                                    "web_url = excluded.web_url, uploaded_at = excluded.uploaded_at");
    if (!stmt) return Unexpected(Errorf("db upsert screenshot slot variants: prepare: %w", stmt.error()));
    for (const auto& v : variants) {
      // Here the variant's own SlotOrder is used, as no slot is given to take it from.
      auto r = stmt->Exec(ctx, VariantArgs(path, v.SlotOrder, v));
      if (!r) {
        return Unexpected(
            Errorf("db upsert screenshot slot variants: slot=%d host=%s: %w", v.SlotOrder, v.Host, r.error()));
      }
    }
    return {};
  });
}

}  // namespace pomex::db
