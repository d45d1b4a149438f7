/*
 * Runs one read query that joins stored metadata with upload records, so a release is listed when
 * it has both.
 */
#include "db/content_uploads.h"

#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"

namespace pomex::db {

Result<std::vector<std::string>> ListUploadedReleasesOfSize(const Context& ctx, SQLiteRepository& repo,
                                                            int64_t sourceSize, const std::string& exceptPath) {
  std::shared_ptr<Handle> db = repo.RawDB();
  if (!db) return Unexpected(errors::New("db: repository not initialized"));
  std::vector<std::string> out;
  if (sourceSize <= 0) return out;
  // The join yields a row for each upload record; DISTINCT folds them, so a release with two
  // records is listed once.
  auto rows = db->Query(ctx,
                        "SELECT DISTINCT f.path FROM file_metadata f JOIN upload_records u ON u.source_path = f.path "
                        "WHERE f.source_size = ? AND f.path <> ? ORDER BY f.path ASC",
                        {sourceSize, std::string(strings::TrimSpace(exceptPath))});
  if (!rows) return Unexpected(Errorf("db list uploaded releases of size: %w", rows.error()));
  while (rows->Next()) out.push_back(rows->Text(0));
  // Next() returns false at the end and on failure alike; without this check a cut-off list would
  // pass as complete.
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list uploaded releases of size: %w", err.error()));
  return out;
}

}  // namespace pomex::db
