// The user's choices for a release: release-name overrides, playlists and description overrides,
// and the description edits a change of its ids dropped.
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "db/repository.h"
#include "db/time_text.h"

namespace pomex::db {
namespace {

// The order here is a contract: GetReleaseNameOverrides reads these 22 columns by index (category
// is 0, region is 21) and SaveReleaseNameOverrides binds its values in the same order. Save also
// splits the text on a comma and one space, so a different separator would yield wrong column
// names.
constexpr std::string_view kOverrideColumns =
    "category, release_type, release_source, release_resolution, tag, service, edition, season, episode, "
    "episode_title, manual_year, manual_date, use_season_episode, no_season, no_year, no_aka, no_tag, no_edition, "
    "no_dub, no_dual, dual_audio, region";

// Applied to keys on the way in and again to those of override rows read back, so " UNIT3D " and
// "unit3d" name the same group. A blank key becomes the empty key, which is a valid group of its
// own.
std::string normalizeDescriptionOverrideGroupKey(std::string_view key) { return strings::ToLower(trimmedText(key)); }

// The trackers an edit was saved for, as stored: upper-case, sorted, once each, comma-joined.
std::string trackersText(const std::vector<std::string>& trackers) {
  // Equal sets give equal text, so SQL can compare whole sets with a plain "=": {"LDU", "AITHER",
  // "ldu"} becomes "AITHER,LDU". No trackers gives the empty text, which marks an edit saved
  // without trackers.
  return strings::Join(NormalizeTrackerSet(trackers), ",");
}

// The reverse of trackersText. Blank pieces are skipped, so the empty text reads back as an empty
// list and not as a list holding one empty name.
std::vector<std::string> trackersFromText(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& t : strings::Split(text, ",")) {
    if (!strings::TrimSpace(t).empty()) out.push_back(std::string(strings::TrimSpace(t)));
  }
  return out;
}

// Expects the columns group_key, description, updated_at, trackers in that order; both SELECTs on
// description_overrides must keep it. The path is the caller's trimmed one, since the queries do
// not select it.
api::DescriptionOverride descriptionOverrideRow(const std::string& path, const Rows& rows) {
  return api::DescriptionOverride{path, normalizeDescriptionOverrideGroupKey(rows.Text(0)), rows.Text(1),
                                  parseTimeText(rows.Text(2)), trackersFromText(rows.Text(3))};
}

// Keeps three states apart: unset is stored as NULL, false as 0 and true as 1. Storing unset as 0
// would turn "no choice made" into an explicit "no".
Arg Flag(const std::optional<bool>& v) {
  if (!v) return nullptr;
  return *v ? 1 : 0;
}

// NULL means the user made no choice, while an empty text is a choice and comes back as a present,
// empty string.
std::optional<std::string> OptText(const Rows& rows, int col) {
  if (rows.IsNull(col)) return std::nullopt;
  return rows.Text(col);
}

// NULL is unset, 0 and 1 are the two choices, and another number is an error, so a damaged row
// fails the read and is not taken for true.
Result<std::optional<bool>> OptFlag(const Rows& rows, int col) {
  if (rows.IsNull(col)) return std::optional<bool>();
  const int64_t v = rows.Int(col);
  if (v != 0 && v != 1) return Unexpected(Errorf("sql/driver: couldn't convert %d into type bool", v));
  return std::optional<bool>(v == 1);
}

}  // namespace

// The path is only checked for being blank and is then used exactly as given, so "/r " and "/r"
// are different rows. The description methods below trim theirs.
Result<api::ReleaseNameOverrides> SQLiteRepository::GetReleaseNameOverrides(const Context& ctx,
                                                                            const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx, Sprintf("SELECT %s FROM release_overrides WHERE source_path = ?", kOverrideColumns),
                         {sourcePath});
  if (!rows) return Unexpected(Errorf("db get release overrides: %w", rows.error()));
  // Next() is false both when there is no row and when reading failed. Err() is asked first so
  // that a failed read is not reported as ErrNotFound, which a caller may take as "no overrides
  // stored".
  if (!rows->Next()) {
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db get release overrides: %w", err.error()));
    return Unexpected(ErrNotFound);
  }
  api::ReleaseNameOverrides o;
  o.Category = OptText(*rows, 0);
  o.Type = OptText(*rows, 1);
  o.Source = OptText(*rows, 2);
  o.Resolution = OptText(*rows, 3);
  o.Tag = OptText(*rows, 4);
  o.Service = OptText(*rows, 5);
  o.Edition = OptText(*rows, 6);
  o.Season = OptText(*rows, 7);
  o.Episode = OptText(*rows, 8);
  o.EpisodeTitle = OptText(*rows, 9);
  // Left unset on NULL, so a missing year is not mistaken for the year 0.
  if (!rows->IsNull(10)) o.ManualYear = rows->Int(10);
  o.ManualDate = OptText(*rows, 11);
  // The pointers follow the columns from use_season_episode (12) to dual_audio (20): flags[6] is
  // NoDub and is read from column 18, no_dub. A flag added or moved must change here, in the
  // column list and in the loop's count together.
  std::optional<bool>* flags[] = {&o.UseSeasonEpisode, &o.NoSeason, &o.NoYear, &o.NoAKA, &o.NoTag,
                                  &o.NoEdition,        &o.NoDub,    &o.NoDual, &o.DualAudio};
  for (int i = 0; i < 9; ++i) {
    auto flag = OptFlag(*rows, 12 + i);
    if (!flag) return Unexpected(Errorf("db get release overrides: %w", flag.error()));
    *flags[i] = *flag;
  }
  o.Region = OptText(*rows, 21);
  return o;
}

// Replaces the whole row and merges nothing: a field left unset in o overwrites a stored value
// with NULL. A caller who wants to change one field must read the overrides, change that field and
// save them all.
Status SQLiteRepository::SaveReleaseNameOverrides(const Context& ctx, const std::string& sourcePath,
                                                  const api::ReleaseNameOverrides& o) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  std::string updates;
  // Builds "category = excluded.category, " and so on for each column, where excluded is SQLite's
  // name for the row that was to be inserted. The trailing comma and space are wanted, because
  // updated_at follows directly in the statement.
  for (const auto& col : strings::Split(kOverrideColumns, ", ")) updates += col + " = excluded." + col + ", ";
  // There are 24 placeholders: the path, the 22 columns and updated_at. A new column needs one
  // more here as well as its value in args and its index in the getter.
  const std::string sql = Sprintf(
      "INSERT INTO release_overrides (source_path, %s, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(source_path) DO UPDATE SET %supdated_at = excluded.updated_at",
      kOverrideColumns, updates);
  // Bound by position, so the order must be the path, then kOverrideColumns, then the time. The
  // zero Time() asks timeTextOrNow for the present moment.
  const Args args = {sourcePath,         o.Category,  o.Type,   o.Source,           o.Resolution, o.Tag,
                     o.Service,          o.Edition,   o.Season, o.Episode,          o.EpisodeTitle,
                     o.ManualYear,       o.ManualDate, Flag(o.UseSeasonEpisode), Flag(o.NoSeason),
                     Flag(o.NoYear),     Flag(o.NoAKA), Flag(o.NoTag), Flag(o.NoEdition), Flag(o.NoDub),
                     Flag(o.NoDual),     Flag(o.DualAudio), o.Region, timeTextOrNow(Time())};
  if (auto r = execWrite(ctx, "save release overrides", sql, args); !r) {
    return Unexpected(Errorf("db save release overrides: %w", r.error()));
  }
  return {};
}

// The number of rows removed is not looked at, so deleting the overrides of a path that has none
// succeeds.
Status SQLiteRepository::DeleteReleaseNameOverrides(const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(ctx, "delete release overrides", "DELETE FROM release_overrides WHERE source_path = ?",
                         {sourcePath});
      !r) {
    return Unexpected(Errorf("db delete release overrides: %w", r.error()));
  }
  return {};
}

// Reads the row into locals inside a block, so the query result is gone before the list is
// decoded. As with the release names, the path is matched untrimmed.
Result<api::PlaylistSelection> SQLiteRepository::GetPlaylistSelection(const Context& ctx,
                                                                      const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  std::string text;
  bool use_all = false;
  Time updated;
  {
    // The time of the choice is read too: the picker shows when it was stored.
    auto rows =
        db_->Query(ctx, "SELECT selected_playlists, use_all, updated_at FROM playlist_selections WHERE source_path = ?",
                   {sourcePath});
    if (!rows) return Unexpected(Errorf("db get playlist selection: %w", rows.error()));
    if (!rows->Next()) {
      if (auto err = rows->Err(); !err) return Unexpected(Errorf("db get playlist selection: %w", err.error()));
      return Unexpected(ErrNotFound);
    }
    text = rows->Text(0);
    // Other than the flags of the release names, which accept 0 and 1 alone, a nonzero number
    // counts as true here.
    use_all = rows->Int(1) != 0;
    updated = parseTimeText(rows->Text(2));
  }
  api::PlaylistSelection sel;
  sel.SourcePath = sourcePath;
  sel.UseAll = use_all;
  sel.UpdatedAt = updated;
  // An empty text and "[]" both mean no playlists and skip the decoder, leaving the list empty.
  // Other text must decode, and if it does not the whole read fails, so a damaged choice is not
  // shown as an empty one.
  if (!text.empty() && text != "[]") {
    auto list = decodeFileList(text);
    if (!list) return Unexpected(Errorf("db parse playlist selection: %w", list.error()));
    sel.SelectedPlaylists = *list;
  }
  return sel;
}

// The list and useAll are stored side by side without a check of one against the other, so an
// empty list with useAll false is accepted. A second save for the path replaces both and moves
// updated_at to the time of that save.
Status SQLiteRepository::SavePlaylistSelection(const Context& ctx, const std::string& sourcePath,
                                               const std::vector<std::string>& playlists, bool useAll) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(ctx, "save playlist selection",
                         "INSERT INTO playlist_selections (source_path, selected_playlists, use_all, updated_at) "
                         "VALUES (?, ?, ?, ?) ON CONFLICT(source_path) DO UPDATE SET selected_playlists = "
                         "excluded.selected_playlists, use_all = excluded.use_all, updated_at = excluded.updated_at",
                         {sourcePath, encodeStringList(playlists), useAll ? 1 : 0, timeTextOrNow(Time())});
      !r) {
    return Unexpected(Errorf("db save playlist selection: %w", r.error()));
  }
  return {};
}

// Succeeds too when nothing was stored, as the count of removed rows is not checked.
Status SQLiteRepository::DeletePlaylistSelection(const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  if (isBlankText(sourcePath)) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(ctx, "delete playlist selection", "DELETE FROM playlist_selections WHERE source_path = ?",
                         {sourcePath});
      !r) {
    return Unexpected(Errorf("db delete playlist selection: %w", r.error()));
  }
  return {};
}

// Takes no trackers, though a group key can hold one edit for each tracker set. A caller who must
// tell the sets apart needs ListDescriptionOverridesByPath.
Result<api::DescriptionOverride> SQLiteRepository::GetDescriptionOverride(const Context& ctx,
                                                                          const std::string& sourcePath,
                                                                          const std::string& groupKey) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  const std::string key = normalizeDescriptionOverrideGroupKey(groupKey);
  // Of several edits under the key the latest wins. On equal times the lowest trackers text comes
  // first, so an edit without trackers beats one for "AITHER", and the answer does not vary
  // between calls.
  auto rows = db_->Query(ctx,
                         "SELECT group_key, description, updated_at, trackers FROM description_overrides WHERE "
                         "source_path = ? AND group_key = ? ORDER BY updated_at DESC, trackers ASC LIMIT 1",
                         {path, key});
  if (!rows) return Unexpected(Errorf("db get description override: %w", rows.error()));
  if (!rows->Next()) {
    if (auto err = rows->Err(); !err) return Unexpected(Errorf("db get description override: %w", err.error()));
    return Unexpected(ErrNotFound);
  }
  return descriptionOverrideRow(path, *rows);
}

// A release without edits gives an empty list, not ErrNotFound as the single read does. The order
// is by bytes, so the empty group key comes first and "unit3d" stands before
// "unit3d|imgbox|global".
Result<std::vector<api::DescriptionOverride>> SQLiteRepository::ListDescriptionOverridesByPath(
    const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx,
                         "SELECT group_key, description, updated_at, trackers FROM description_overrides WHERE "
                         "source_path = ? ORDER BY group_key COLLATE BINARY ASC, trackers COLLATE BINARY ASC",
                         {path});
  if (!rows) return Unexpected(Errorf("db list description overrides: %w", rows.error()));
  std::vector<api::DescriptionOverride> out;
  while (rows->Next()) out.push_back(descriptionOverrideRow(path, *rows));
  // The loop also ends when a read fails. Without this check the rows read so far would pass for
  // the full list.
  if (auto err = rows->Err(); !err) return Unexpected(Errorf("db list description overrides: %w", err.error()));
  return out;
}

// A description that is blank after trimming is refused and leaves the stored one as it was, so an
// edit is removed through DeleteDescriptionOverride and not by saving an empty text.
Status SQLiteRepository::SaveDescriptionOverride(const Context& ctx, const api::DescriptionOverride& o) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(o.SourcePath);
  const std::string description = trimmedText(o.Description);
  if (path.empty() || description.empty()) return Unexpected(ErrInvalidInput);
  const std::string trackers = trackersText(o.Trackers);
  const std::string key = normalizeDescriptionOverrideGroupKey(o.GroupKey);
  // Keeps the caller's time if one is set, else takes the present. It is fixed before the
  // transaction starts.
  const std::string at = timeTextOrNow(o.UpdatedAt);
  // The delete and the insert share one transaction, so a failed insert does not cost the user the
  // earlier edit.
  Status st = withWriteTx(ctx, "save description override", [&](Tx& tx) -> Status {
    // One edit per set of trackers: saved again under another group key (the image host
    // changed), it replaces the one before.
    if (!trackers.empty()) {
      // Skipped for an edit without trackers: matching on the empty text would remove the
      // release's untracked edits under all group keys, so that saving "btn" would wipe "ptp".
      if (auto r = tx.Exec(ctx, "DELETE FROM description_overrides WHERE source_path = ? AND trackers = ?",
                           {path, trackers});
          !r) {
        return Unexpected(r.error());
      }
    }
    // For an edit with trackers the delete above has already cleared a row that could collide, so
    // the conflict branch serves the edits without trackers, where saving the same key again
    // updates the text and time in place.
    if (auto r = tx.Exec(ctx,
                         "INSERT INTO description_overrides (source_path, group_key, trackers, description, "
                         "updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(source_path, group_key, trackers) DO UPDATE "
                         "SET description = excluded.description, updated_at = excluded.updated_at",
                         {path, key, trackers, description, at});
        !r) {
      return Unexpected(r.error());
    }
    return {};
  });
  // The steps inside return their errors bare, and the prefix is added once here, which also
  // covers a failure of the transaction itself.
  if (!st) return Unexpected(Errorf("db save description override: %w", st.error()));
  return {};
}

// Mirrors how a save identifies an edit: by its tracker set if it has one, else by its group key.
Status SQLiteRepository::DeleteDescriptionOverride(const Context& ctx, const std::string& sourcePath,
                                                   const std::string& groupKey,
                                                   const std::vector<std::string>& trackers) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  const std::string ids = trackersText(trackers);
  // With trackers the group key is ignored, as the edit may have moved to another key since. The
  // set must match whole: {"ldu", "aither"} removes the edit for "AITHER,LDU" and leaves the one
  // for "LDU". Without trackers only the untracked edit of that key goes, and the key's tracked
  // edits stay.
  auto r = ids.empty() ? execWrite(ctx, "delete description override",
                                   "DELETE FROM description_overrides WHERE source_path = ? AND group_key = ? AND "
                                   "trackers = ''",
                                   {path, normalizeDescriptionOverrideGroupKey(groupKey)})
                       : execWrite(ctx, "delete description override",
                                   "DELETE FROM description_overrides WHERE source_path = ? AND trackers = ?",
                                   {path, ids});
  if (!r) return Unexpected(Errorf("db delete description override: %w", r.error()));
  return {};
}

// The group keys are returned as stored, since SaveDroppedDescriptionEdits has normalized them. No
// rows gives an empty list.
Result<std::vector<api::DroppedDescriptionEdit>> SQLiteRepository::ListDroppedDescriptionEdits(
    const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  auto rows = db_->Query(ctx,
                         "SELECT group_key, trackers, description, reason, dropped_at FROM dropped_description_edits "
                         "WHERE source_path = ? ORDER BY group_key COLLATE BINARY ASC, trackers COLLATE BINARY ASC",
                         {path});
  if (!rows) return Unexpected(Errorf("db list dropped description edits: %w", rows.error()));
  std::vector<api::DroppedDescriptionEdit> out;
  while (rows->Next()) {
    // Filled by position: the struct's fields and the SELECT must keep the same order, with the
    // path put in front.
    out.push_back(api::DroppedDescriptionEdit{path, rows->Text(0), trackersFromText(rows->Text(1)), rows->Text(2),
                                              rows->Text(3), parseTimeText(rows->Text(4))});
  }
  if (auto err = rows->Err(); !err) {
    return Unexpected(Errorf("db list dropped description edits: %w", err.error()));
  }
  return out;
}

// The list given becomes the release's full set, so an empty list clears it. To add one edit, a
// caller must pass the stored ones along with it.
Status SQLiteRepository::SaveDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath,
                                                     const std::vector<api::DroppedDescriptionEdit>& edits) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  // All edits are checked before the transaction opens, so one bad edit refuses the whole call and
  // the stored set stays. Paths are compared trimmed, so " /r " and "/r" agree.
  for (const auto& e : edits) {
    if (trimmedText(e.SourcePath) != path || isBlankText(e.Description)) return Unexpected(ErrInvalidInput);
  }
  Status st = withWriteTx(ctx, "save dropped description edits", [&](Tx& tx) -> Status {
    // Clearing comes first, in the same transaction as the inserts: readers get the old set or the
    // new one, and a failed insert brings the old one back.
    if (auto r = tx.Exec(ctx, "DELETE FROM dropped_description_edits WHERE source_path = ?", {path}); !r) {
      return Unexpected(r.error());
    }
    for (const auto& e : edits) {
      // Two edits that differ as given can become the same once key and trackers are normalized,
      // such as "PTP" and "ptp" for one set. OR REPLACE lets the later one stand where a unique
      // key would otherwise make the save fail.
      if (auto r = tx.Exec(ctx,
                           "INSERT OR REPLACE INTO dropped_description_edits (source_path, group_key, trackers, "
                           "description, reason, dropped_at) VALUES (?, ?, ?, ?, ?, ?)",
                           {path, normalizeDescriptionOverrideGroupKey(e.GroupKey), trackersText(e.Trackers),
                            trimmedText(e.Description), diagnosticText(e.Reason), timeTextOrNow(e.DroppedAt)});
          !r) {
        return Unexpected(r.error());
      }
    }
    return {};
  });
  if (!st) return Unexpected(Errorf("db save dropped description edits: %w", st.error()));
  return {};
}

// Forgets the edits of this release alone, and succeeds if there are none.
Status SQLiteRepository::DeleteDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath) {
  POMEX_RETURN_IF_ERROR(checkOpen());
  const std::string path = trimmedText(sourcePath);
  if (path.empty()) return Unexpected(ErrInvalidInput);
  if (auto r = execWrite(ctx, "delete dropped description edits",
                         "DELETE FROM dropped_description_edits WHERE source_path = ?", {path});
      !r) {
    return Unexpected(Errorf("db delete dropped description edits: %w", r.error()));
  }
  return {};
}

}  // namespace pomex::db
