// Screenshots of a release and the user's final, ordered choice of images.
#include <algorithm>
#include <set>

#include "api/helpers.h"
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/screenshot_tx.h"
#include "db/time_text.h"
#include "digest/sha256.h"

namespace pomex::db {
namespace {

// Stored in place of a blank source, so both writers of screenshot_final_selections below put some
// text in that column.
constexpr std::string_view kUnknownSource = "unknown";
// Shared by SaveFinalSelections and rewriteFinalSelectionsTx. It has no conflict clause, so both
// delete the rows of the path first, and a row that breaks a constraint fails the whole call.
constexpr std::string_view kInsertSelection =
    "INSERT INTO screenshot_final_selections (source_path, image_path, sort_order, source, selected_at) VALUES (?, ?, "
    "?, ?, ?)";

// A zero time is written as it is, as 0001-01-01T00:00:00Z, and reads back as zero.
std::string UTCText(const Time& t) { return t.UTC().FormatRFC3339Nano(); }
// For times that must not be stored as zero: a zero time becomes the current one.
std::string UTCTextOrNow(const Time& t) { return t.IsZero() ? Time::Now().UTC().FormatRFC3339Nano() : UTCText(t); }

// Trims but keeps letter case: " menu " becomes "menu", "Menu" stays "Menu", and "" or " " becomes
// "unknown".
std::string SourceOrUnknown(std::string_view source) {
  std::string s = trimmedText(source);
  return s.empty() ? std::string(kUnknownSource) : s;
}

// Takes an Executor so the same query runs on a plain connection or inside an open transaction;
// in_tx only changes the error texts. The caller passes a trimmed path, which is both the lookup
// key and the SourcePath of each result.
Result<std::vector<api::ScreenshotFinalSelection>> ReadSelections(const Context& ctx, Executor& exec,
                                                                  const std::string& path, bool in_tx) {
  const std::string_view prefix = in_tx ? "db list final selections in transaction" : "db list final selections";
  auto rows = exec.Query(ctx,
                         "SELECT image_path, sort_order, source, selected_at FROM screenshot_final_selections WHERE "
                         "source_path = ? ORDER BY sort_order ASC",
                         {path});
  if (!rows) return Unexpected(Errorf("%s: %w", prefix, rows.error()));
  std::vector<api::ScreenshotFinalSelection> out;
  while (rows->Next()) {
    out.push_back({path, rows->Text(0), rows->Int(1), rows->Text(2), parseTimeText(rows->Text(3))});
  }
  // Next() returns false at the end and on failure alike, so without this check a broken read
  // would pass for a shorter list.
  if (auto err = rows->Err(); !err) {
    return Unexpected(in_tx ? Errorf("%s: iterate: %w", prefix, err.error()) : Errorf("%s: %w", prefix, err.error()));
  }
  return out;
}

}  // namespace

// Builds the list that rewriteFinalSelectionsTx stores: DVD menus first, then other menus, then
// the rest, each image once, numbered from 0. For example g:0:generated, d:5:dvd_menu,
// g:1:dvd_menu and a blank image give g:0:dvd_menu, d:1:dvd_menu. The blank one is skipped, g
// sorts before d by order 1 against 5, and the generated g repeats an image already taken.
std::vector<api::ScreenshotFinalSelection> orderFinalSelections(
    const std::string& path, const std::vector<api::ScreenshotFinalSelection>& selections) {
  std::vector<api::ScreenshotFinalSelection> groups[3];
  for (auto s : selections) {
    s.ImagePath = trimmedText(s.ImagePath);
    if (s.ImagePath.empty()) continue;
    s.Source = SourceOrUnknown(s.Source);
    // The trimmed source is compared exactly, so one that differs only in letter case lands in the
    // last group.
    const int g = s.Source == api::kSelectionSourceDVDMenu ? 0 : s.Source == api::kSelectionSourceMenu ? 1 : 2;
    groups[g].push_back(std::move(s));
  }
  std::vector<api::ScreenshotFinalSelection> out;
  std::set<std::string> taken;
  for (auto& group : groups) {
    // A stable sort keeps the caller's sequence for entries with equal Order.
    std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.Order < b.Order; });
    for (auto& s : group) {
      // The set spans the three groups, so an image that is both a menu and a normal selection
      // stays only as the menu one.
      if (!taken.insert(s.ImagePath).second) continue;
      s.SourcePath = path;
      // Numbers count the kept entries, so skipped repeats leave no gaps in the sequence.
      s.Order = static_cast<int64_t>(out.size());
      if (s.SelectedAt.IsZero()) s.SelectedAt = Time::Now().UTC();
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Reads through the transaction, so it sees the rows as the transaction has them, including its
// own writes not yet committed.
Result<std::vector<api::ScreenshotFinalSelection>> listFinalSelectionsTx(const Context& ctx, Tx& tx,
                                                                         const std::string& path) {
  return ReadSelections(ctx, tx, path, true);
}

// Replaces the rows of the path inside the caller's transaction. The delete has already run when a
// later step fails, so on an error the caller must roll back or the old list is lost. A list with
// no usable image leaves the path without rows.
Status rewriteFinalSelectionsTx(const Context& ctx, Tx& tx, const std::string& path,
                                const std::vector<api::ScreenshotFinalSelection>& selections) {
  if (auto r = tx.Exec(ctx, "DELETE FROM screenshot_final_selections WHERE source_path = ?", {path}); !r) {
    return Unexpected(Errorf("db rewrite final selections: clear: %w", r.error()));
  }
  const auto ordered = orderFinalSelections(path, selections);
  auto stmt = tx.Prepare(ctx, kInsertSelection);
  if (!stmt) return Unexpected(Errorf("db rewrite final selections: prepare: %w", stmt.error()));
  for (const auto& s : ordered) {
    auto r = stmt->Exec(ctx, {path, s.ImagePath, s.Order, s.Source, UTCText(s.SelectedAt)});
    if (!r) return Unexpected(Errorf("db rewrite final selections: insert: %w", r.error()));
  }
  return {};
}

namespace {

// OR REPLACE drops a stored row that clashes on a unique key, which is how an image saved again
// for another release moves there instead of failing.
Status saveScreenshotRowTx(const Context& ctx, Tx& tx, const api::Screenshot& s) {
  if (auto r = tx.Exec(ctx,
                       "INSERT OR REPLACE INTO screenshots (source_path, image_path, timestamp, frame_number, width, "
                       "height, purpose, captured_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       {s.SourcePath, s.ImagePath, s.Timestamp, s.FrameNumber, s.Width, s.Height, s.Purpose,
                        UTCText(s.CapturedAt)});
      !r) {
    return Unexpected(Errorf("db save screenshot: %w", r.error()));
  }
  return {};
}

}  // namespace

Status SQLiteRepository::SaveScreenshot(const Context& ctx, const api::Screenshot& s) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (trimmedText(s.SourcePath).empty() || trimmedText(s.ImagePath).empty()) return Unexpected(ErrInvalidInput);
  // A capture may write a new picture over a path that had links: links (and the slot variants
  // made from them) of other bytes than the file's now are of a picture that is gone. With no file
  // to read there are no bytes to compare, and nothing is dropped.
  const std::string now = digest::PictureDigest(s.ImagePath);
  return withWriteTx(ctx, "save screenshot", [&](Tx& tx) -> Status {
    if (now.empty()) return saveScreenshotRowTx(ctx, tx, s);
    // An empty image_digest also differs from the new digest, so links of unknown bytes go too.
    // What stays for this release and image are links whose digest equals the file's.
    if (auto r = tx.Exec(ctx,
                         "DELETE FROM uploaded_images WHERE source_path = ? AND image_path = ? AND image_digest <> ?",
                         {s.SourcePath, s.ImagePath, now});
        !r) {
      return Unexpected(Errorf("db save screenshot: drop links of other pictures: %w", r.error()));
    }
    // Must follow the delete above: a variant stays only if a link of the same release, image,
    // host and usage scope survived it with a known digest. Run first, it would still find the
    // outdated links and keep their variants.
    if (auto r = tx.Exec(ctx,
                         "DELETE FROM screenshot_slot_variants WHERE source_path = ? AND image_path = ? AND NOT EXISTS "
                         "(SELECT 1 FROM uploaded_images u WHERE u.source_path = screenshot_slot_variants.source_path "
                         "AND u.image_path = screenshot_slot_variants.image_path AND u.host = "
                         "screenshot_slot_variants.host AND u.usage_scope = screenshot_slot_variants.usage_scope AND "
                         "u.image_digest <> '')",
                         {s.SourcePath, s.ImagePath});
        !r) {
      return Unexpected(Errorf("db save screenshot: drop slot variants of other pictures: %w", r.error()));
    }
    return saveScreenshotRowTx(ctx, tx, s);
  });
}

// The path is trimmed before the lookup, so " /r " finds the rows of "/r", and the results carry
// the trimmed form. They come in order of timestamp, not of saving.
Result<std::vector<api::Screenshot>> SQLiteRepository::ListScreenshotsByPath(const Context& ctx,
                                                                             const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx,
                         "SELECT image_path, timestamp, frame_number, width, height, purpose, captured_at FROM "
                         "screenshots WHERE source_path = ? ORDER BY timestamp ASC",
                         {path});
  if (!rows) return Unexpected(Errorf("db list screenshots: %w", rows.error()));
  std::vector<api::Screenshot> out;
  while (rows->Next()) {
    out.push_back({path, rows->Text(0), rows->Double(1), rows->Int(2), rows->Int(3), rows->Int(4), rows->Text(5),
                   parseTimeText(rows->Text(6))});
  }
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list screenshots: %w", err.error()));
  return out;
}

// Matches on the image path alone, whatever release it belongs to. Links and the screenshot row go
// in one transaction, so a failure in the second statement also brings the links back.
Status SQLiteRepository::DeleteScreenshot(const Context& ctx, const std::string& imagePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (trimmedText(imagePath).empty()) return Unexpected(ErrInvalidInput);
  return withWriteTx(ctx, "delete screenshot", [&](Tx& tx) -> Status {
    // A link that knows its picture's bytes stays: the host still holds that picture, and a frame
    // captured again with the same bytes goes out as that link. A link of unknown bytes can serve
    // nothing once its file is gone.
    if (auto r = tx.Exec(ctx, "DELETE FROM uploaded_images WHERE image_path = ? AND image_digest = ''", {imagePath});
        !r) {
      return Unexpected(Errorf("db delete screenshot: delete uploaded images: %w", r.error()));
    }
    if (auto r = tx.Exec(ctx, "DELETE FROM screenshots WHERE image_path = ?", {imagePath}); !r) {
      return Unexpected(Errorf("db delete screenshot: %w", r.error()));
    }
    return {};
  });
}

// Replaces the whole list of the path and keeps each Order as given. Unlike
// rewriteFinalSelectionsTx it does not group, renumber or drop repeats. An empty list clears the
// path.
Status SQLiteRepository::SaveFinalSelections(const Context& ctx, const std::string& sourcePath,
                                             const std::vector<api::ScreenshotFinalSelection>& selections) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (ctx.Done()) return Unexpected(Errorf("db save final selections: context canceled: %w", ctx.Err()));
  return withWriteTx(ctx, "save final selections", [&](Tx& tx) -> Status {
    if (auto r = tx.Exec(ctx, "DELETE FROM screenshot_final_selections WHERE source_path = ?", {path}); !r) {
      return Unexpected(Errorf("db save final selections: clear: %w", r.error()));
    }
    auto stmt = tx.Prepare(ctx, kInsertSelection);
    if (!stmt) return Unexpected(Errorf("db save final selections: prepare: %w", stmt.error()));
    for (const auto& s : selections) {
      // The old rows are already deleted here, and earlier entries may be inserted. Returning an
      // error makes the transaction undo both, so a blank image at any position leaves the stored
      // list as it was.
      if (trimmedText(s.ImagePath).empty()) return Unexpected(ErrInvalidInput);
      auto r = stmt->Exec(ctx, {path, s.ImagePath, s.Order, SourceOrUnknown(s.Source), UTCTextOrNow(s.SelectedAt)});
      if (!r) return Unexpected(Errorf("db save final selections: insert: %w", r.error()));
    }
    return {};
  });
}

Result<std::vector<api::ScreenshotFinalSelection>> SQLiteRepository::ListFinalSelections(
    const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  // Declared before the read so that the connection stays held until ReadSelections has finished
  // with its rows.
  POMEX_ASSIGN_OR_RETURN(Conn conn, db_->Acquire(ctx));
  return ReadSelections(ctx, conn, path, false);
}

// Deletes by image path across releases and does not renumber: removing the entry with order 1
// from 0, 1, 2, 3 leaves 0, 2, 3.
Status SQLiteRepository::DeleteFinalSelection(const Context& ctx, const std::string& imagePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (trimmedText(imagePath).empty()) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(ctx, "delete final selection", "DELETE FROM screenshot_final_selections WHERE image_path = ?",
                         {imagePath});
      !r) {
    return Unexpected(Errorf("db delete final selection: %w", r.error()));
  }
  return {};
}

// Swaps the selections that are not disc menus and keeps the stored disc menu ones. An empty list
// therefore removes the normal selections only.
Status SQLiteRepository::ReplaceNormalFinalSelections(const Context& ctx, const std::string& sourcePath,
                                                      const std::vector<api::ScreenshotFinalSelection>& selections) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  // The whole input is checked before the transaction opens, so a bad entry causes no write. A
  // blank SourcePath is refused as well, because it differs from the path.
  for (const auto& s : selections) {
    if (trimmedText(s.SourcePath) != path || trimmedText(s.ImagePath).empty() ||
        api::IsDiscMenuSelectionSource(s.Source)) {
      return Unexpected(ErrInvalidInput);
    }
  }
  return withWriteTx(ctx, "replace normal final selections", [&](Tx& tx) -> Status {
    // Read in the same transaction that rewrites the list, so no other write can slip between and
    // have its menu rows lost.
    POMEX_ASSIGN_OR_RETURN(auto stored, listFinalSelectionsTx(ctx, tx, path));
    std::vector<api::ScreenshotFinalSelection> combined;
    for (const auto& s : stored) {
      if (api::IsDiscMenuSelectionSource(s.Source)) combined.push_back(s);
    }
    // Stored m1:0 and m2:1 plus new n2 and n1, both with order 9, end as m1:0, m2:1, n2:2, n1:3. A
    // new entry whose image is already kept as a menu is dropped by the ordering step.
    combined.insert(combined.end(), selections.begin(), selections.end());
    return rewriteFinalSelectionsTx(ctx, tx, path, combined);
  });
}

}  // namespace pomex::db
