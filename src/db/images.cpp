// Uploaded-image links of a release and the list of every stored release path.
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/screenshot_tx.h"
#include "db/time_text.h"

namespace pomex::db {
namespace {

// Stores, lists and deletes the uploaded-image links of a release, and lists every release path
// found in any of the tables it queries. Saving normalizes the path and host, then hands copies of
// the links to upsertUploadedImagesTx inside one write transaction. That helper takes a caller's
// transaction, so it can also be part of a larger write. A link is identified by path, usage
// scope, host and image path, and a blank scope is stored as this default.
constexpr std::string_view kGlobalScope = "global";

}  // namespace

// Stores links inside the caller's transaction; a link keeps its id when it is stored again.
Status upsertUploadedImagesTx(const Context& ctx, Tx& tx, const std::string& path,
                              const std::vector<api::UploadedImageLink>& links) {
  // An empty list succeeds without touching the table; it does not clear links stored earlier.
  if (links.empty()) return {};
  auto stmt = tx.Prepare(ctx,
                         "INSERT INTO uploaded_images (source_path, image_path, host, usage_scope, img_url, raw_url, "
                         "web_url, size_bytes, uploaded_at, image_digest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON "
                         "CONFLICT(source_path, usage_scope, host, image_path) DO UPDATE SET img_url = "
                         "excluded.img_url, raw_url = excluded.raw_url, web_url = excluded.web_url, size_bytes = "
                         "excluded.size_bytes, uploaded_at = excluded.uploaded_at, image_digest = "
                         "excluded.image_digest");
  if (!stmt) return Unexpected(Errorf("db save uploaded images: prepare: %w", stmt.error()));
  for (const auto& link : links) {
    // The trimmed link path is compared with path as given, so the caller must pass path already
    // trimmed: " /r" would refuse a link for "/r". A bad link stops the loop after earlier ones
    // were written, and it is up to the owner of the transaction to discard them.
    if (trimmedText(link.SourcePath) != path || trimmedText(link.ImagePath).empty() || trimmedText(link.Host).empty()) {
      return Unexpected(ErrInvalidInput);
    }
    std::string scope = trimmedText(link.UsageScope);
    // The scope is part of the conflict key, so the default must be filled in before the insert. A
    // link with a blank scope and one with "global" for the same host and image then share one
    // row, and the later one wins.
    if (scope.empty()) scope = kGlobalScope;
    auto r = stmt->Exec(
        ctx, {path, link.ImagePath, trimmedText(link.Host), scope, trimmedText(link.ImgURL), trimmedText(link.RawURL),
              trimmedText(link.WebURL), link.SizeBytes, timeTextOrNow(link.UploadedAt.UTC()),
              trimmedText(link.ImageDigest)});
    if (!r) return Unexpected(Errorf("db save uploaded images: insert: %w", r.error()));
  }
  return {};
}

Status SQLiteRepository::SaveUploadedImages(const Context& ctx, const std::string& sourcePath, const std::string& host,
                                            const std::vector<api::UploadedImageLink>& links) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  const std::string h = trimmedText(host);
  if (path.empty() || h.empty()) return Unexpected(ErrInvalidInput);
  if (ctx.Done()) return Unexpected(Errorf("db save uploaded images: context canceled: %w", ctx.Err()));
  // Works on copies so the caller's links stay unchanged. Path and host are overwritten with the
  // arguments, whatever the links held, which also satisfies the helper's checks on both; a blank
  // image path is still refused there.
  std::vector<api::UploadedImageLink> copies = links;
  for (auto& c : copies) {
    c.SourcePath = path;
    c.Host = h;
  }
  return withWriteTx(ctx, "save uploaded images",
                     [&](Tx& tx) -> Status { return upsertUploadedImagesTx(ctx, tx, path, copies); });
}

Result<std::vector<api::UploadedImageLink>> SQLiteRepository::ListUploadedImagesByPath(const Context& ctx,
                                                                                       const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  // Sorting by id gives the order of first insertion. Since storing a link again keeps its id,
  // refreshing its URLs does not move it in the list.
  auto rows = db_->Query(ctx,
                         "SELECT image_path, host, usage_scope, img_url, raw_url, web_url, size_bytes, uploaded_at, "
                         "image_digest FROM uploaded_images WHERE source_path = ? ORDER BY id ASC",
                         {path});
  if (!rows) return Unexpected(Errorf("db list uploaded images: %w", rows.error()));
  std::vector<api::UploadedImageLink> out;
  while (rows->Next()) {
    api::UploadedImageLink l;
    l.SourcePath = path;
    l.ImagePath = rows->Text(0);
    l.Host = rows->Text(1);
    l.UsageScope = rows->Text(2);
    // The save path never stores a blank scope, so this covers rows that got one some other way
    // and gives callers the same default.
    if (trimmedText(l.UsageScope).empty()) l.UsageScope = kGlobalScope;
    l.ImgURL = rows->Text(3);
    l.RawURL = rows->Text(4);
    l.WebURL = rows->Text(5);
    l.SizeBytes = rows->Int(6);
    l.UploadedAt = parseTimeText(rows->Text(7));
    l.ImageDigest = rows->Text(8);
    out.push_back(std::move(l));
  }
  // The loop also ends when stepping fails, so without this check a partial list would be returned
  // as if complete.
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list uploaded images: %w", err.error()));
  return out;  // empty when nothing is stored (callers treat it as no list)
}

Status SQLiteRepository::DeleteUploadedImage(const Context& ctx, const std::string& sourcePath,
                                             const std::string& imagePath, const std::string& host) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  const std::string image = trimmedText(imagePath);
  const std::string h = trimmedText(host);
  if (path.empty() || image.empty() || h.empty()) return Unexpected(ErrInvalidInput);
  // The usage scope is not part of the condition, so one call removes the image from that host
  // under every scope it was stored for.
  auto r = execWrite(ctx, "delete uploaded image",
                     "DELETE FROM uploaded_images WHERE source_path = ? AND host = ? AND image_path = ?",
                     {path, h, image});
  if (!r) return Unexpected(Errorf("db delete uploaded image: %w", r.error()));
  // Deleting nothing counts as an error, and a plain one: it does not wrap ErrNotFound, so callers
  // cannot test for that sentinel.
  if (r->rows_affected == 0) {
    return Unexpected(Errorf("db delete uploaded image: no image found at path %q for host %q", image, h));
  }
  return {};
}

Result<std::vector<std::string>> SQLiteRepository::ListStoredReleasePaths(const Context& ctx) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  // UNION drops duplicates, so a path present in both screenshots and uploaded_images is listed
  // once. TRIM only filters out blank paths; those returned keep their stored spacing, so "/r" and
  // "/r " are two entries. Binary collation sorts by bytes, putting "/B" before "/a". A new table
  // keyed by release must be added here, or releases found only in it will not be listed.
  static constexpr std::string_view kSQL =
      "SELECT p FROM (SELECT path AS p FROM file_metadata "
      "UNION SELECT source_path FROM dvd_darodirar UNION SELECT source_path FROM external_metadata "
      "UNION SELECT source_path FROM external_ids UNION SELECT source_path FROM release_overrides "
      "UNION SELECT source_path FROM description_overrides UNION SELECT source_path FROM playlist_selections "
      "UNION SELECT source_path FROM tracker_metadata UNION SELECT source_path FROM tracker_rule_failures "
      "UNION SELECT source_path FROM screenshot_final_selections UNION SELECT source_path FROM screenshots "
      "UNION SELECT source_path FROM screenshot_slots UNION SELECT source_path FROM screenshot_slot_variants "
      "UNION SELECT source_path FROM uploaded_images UNION SELECT source_path FROM upload_records) "
      "WHERE p IS NOT NULL AND TRIM(p) <> '' ORDER BY p COLLATE BINARY ASC";
  auto rows = db_->Query(ctx, kSQL);
  if (!rows) return Unexpected(Errorf("db list stored release paths: %w", rows.error()));
  std::vector<std::string> out;
  while (rows->Next()) out.push_back(rows->Text(0));
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list stored release paths: %w", err.error()));
  return out;
}

}  // namespace pomex::db
