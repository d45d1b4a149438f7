// What each release step's standing result was made from, one row per step.
#include "base/format.h"
#include "base/strings.h"
#include "db/repository.h"
#include "db/time_text.h"

namespace pomex::db {

// Writes the row under the key (source_path, step): a second save for the same pair overwrites
// every other column instead of adding a row. Blankness is tested on a trimmed view only, so both
// keys are stored with any surrounding white space and must be asked for in the same form.
Status SQLiteRepository::SaveStepResult(const Context& ctx, const StepResultRow& row) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(row.SourcePath) || isBlankText(row.Step)) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(ctx, "save step result",
                         "INSERT INTO release_step_results (source_path, step, input_key, result_key, trackers, inputs, "
                         "note, detail, made_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(source_path, step) DO "
                         "UPDATE SET input_key = excluded.input_key, result_key = excluded.result_key, trackers = "
                         "excluded.trackers, inputs = excluded.inputs, note = excluded.note, detail = "
                         "excluded.detail, made_at = excluded.made_at",
                         {row.SourcePath, row.Step, row.InputKey, row.ResultKey, encodeStringList(row.Trackers),
                          row.Inputs, row.Note, row.Detail, timeTextOrNow(row.MadeAt)});
      !r) {
    return Unexpected(Errorf("db save step result: %w", r.error()));
  }
  return {};
}

// Returns the rows of one path keyed by step; a path without rows gives an empty map, not an
// error.
Result<std::map<std::string, StepResultRow>> SQLiteRepository::ListStepResults(const Context& ctx,
                                                                               const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  std::map<std::string, StepResultRow> out;
  auto rows = db_->Query(ctx,
                         "SELECT step, input_key, result_key, trackers, note, detail, made_at, inputs FROM "
                         "release_step_results WHERE source_path = ?",
                         {sourcePath});
  if (!rows) return Unexpected(Errorf("db list step results: %w", rows.error()));
  while (rows->Next()) {
    StepResultRow row;
    row.SourcePath = sourcePath;
    row.Step = rows->Text(0);
    row.InputKey = rows->Text(1);
    row.ResultKey = rows->Text(2);
    // A list that does not read is no list: the row then covers no tracker.
    if (auto list = decodeFileList(rows->Text(3)); list) row.Trackers = std::move(*list);
    row.Note = rows->Text(4);
    row.Detail = rows->Text(5);
    row.MadeAt = parseTimeText(rows->Text(6));
    // Columns are read by their place in the SELECT, where inputs comes last, not by the order of
    // the INSERT.
    row.Inputs = rows->Text(7);
    // The index expression copies the step into the map's key before the assignment moves the
    // row's strings out.
    out[row.Step] = std::move(row);
  }
  // Next() returns false both at the end and on an error, so without this check a read cut short
  // would pass for a full one.
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list step results: %w", err.error()));
  return out;
}

// An empty steps list deletes nothing, and a step without a row is not an error.
Status SQLiteRepository::DeleteStepResults(const Context& ctx, const std::string& sourcePath,
                                           const std::vector<std::string>& steps) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  return withWriteTx(ctx, "delete step results", [&](Tx& tx) -> Status {
    for (const std::string& step : steps) {
      // The delete goes through tx because the transaction holds the only connection; a call on
      // the handle here would wait for that same connection.
      if (auto r =
              tx.Exec(ctx, "DELETE FROM release_step_results WHERE source_path = ? AND step = ?", {sourcePath, step});
          !r) {
        return Unexpected(Errorf("db delete step results: %w", r.error()));
      }
    }
    return {};
  });
}

}  // namespace pomex::db
