// Seeds a release database and times the history list, the stored-paths list and one purge.
//   db-history run <file>           seed a new file, then time the repository calls
//   db-history sql history|paths    print the SQL the repository runs for that list
//   db-history sql purge <path>     print the purge deletes for one release, as one transaction
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"
#include "db/repository.h"
#include "db/time_text.h"

namespace db = pomex::db;
using pomex::Sprintf;

namespace {

// Indexes run from 0 to 9999, which fits the five digits releasePath pads to.
constexpr int kReleases = 10000;
constexpr int kUploadsPerRelease = 10;  // 100,000 upload records in all
// Must be at least 1, since timeIt reads the first sample. It is also the number of releases the
// purge timing uses up, so it must stay below kReleases.
constexpr int kRepeats = 5;
const char* const kTrackers[] = {"alpha", "bravo", "charlie", "delta"};
const char* const kStatuses[] = {"pending", "uploaded", "failed"};

// Seeding, the purge timing and the printed purge SQL all get their paths here, so an index means
// the same release in each. Index 7 gives a name starting Release.00007, and the padding makes
// text order match index order.
std::string releasePath(int i) { return Sprintf("/media/releases/Release.%05d.1080p.BluRay.x264-GRP", i); }

// The history query as ListHistoryEntries builds it.
std::string historySQL() {
  // The inner SELECT picks one upload per release, the latest by instant and then the highest id,
  // so the join never multiplies rows. LEFT JOIN with COALESCE keeps releases that have no upload,
  // with empty texts. The long WHERE NOT drops rows in which every listed field is blank or zero.
  // The text is a copy, so a change to the repository's query has to be repeated here; only the
  // ordering key is shared, through instantKey.
  return Sprintf(
      "SELECT f.path, f.release_title, f.release_source, f.release_resolution, f.updated_at, "
      "COALESCE(u.status, ''), COALESCE(u.created_at, ''), "
      "(SELECT COUNT(*) FROM tracker_rule_failures r WHERE r.source_path = f.path AND r.severity <> 'warning'), "
      "(SELECT COUNT(*) FROM tracker_rule_failures r WHERE r.source_path = f.path AND r.severity = 'warning') "
      "FROM file_metadata f "
      "LEFT JOIN upload_records u ON u.id = (SELECT u2.id FROM upload_records u2 WHERE u2.source_path = f.path "
      "ORDER BY %s DESC, u2.id DESC LIMIT 1) "
      "WHERE NOT (f.source_size = 0 AND TRIM(f.disc_type) = '' AND TRIM(f.video_path) = '' "
      "AND (TRIM(f.file_list) = '' OR TRIM(f.file_list) = '[]') "
      "AND TRIM(f.release_type) = '' AND TRIM(f.release_artist) = '' AND TRIM(f.release_title) = '' "
      "AND TRIM(f.release_subtitle) = '' AND TRIM(f.release_alt) = '' "
      "AND f.release_year = 0 AND f.release_month = 0 AND f.release_day = 0 "
      "AND TRIM(f.release_source) = '' AND TRIM(f.release_resolution) = '' AND TRIM(f.release_ext) = '' "
      "AND TRIM(f.release_site) = '' AND TRIM(f.release_genre) = '' AND TRIM(f.release_channels) = '' "
      "AND TRIM(f.release_collection) = '' AND TRIM(f.release_region) = '' AND TRIM(f.release_size) = '' "
      "AND TRIM(f.release_group) = '' AND TRIM(f.release_disc) = '') "
      "ORDER BY %s DESC, f.path ASC",
      db::instantKey("u2.created_at"), db::instantKey("f.updated_at"));
}

// The stored-paths query as ListStoredReleasePaths runs it.
constexpr std::string_view kPathsSQL =
    "SELECT p FROM (SELECT path AS p FROM file_metadata "
    "UNION SELECT source_path FROM dvd_darodirar UNION SELECT source_path FROM external_metadata "
    "UNION SELECT source_path FROM external_ids UNION SELECT source_path FROM release_overrides "
    "UNION SELECT source_path FROM description_overrides UNION SELECT source_path FROM playlist_selections "
    "UNION SELECT source_path FROM tracker_metadata UNION SELECT source_path FROM tracker_rule_failures "
    "UNION SELECT source_path FROM screenshot_final_selections UNION SELECT source_path FROM screenshots "
    "UNION SELECT source_path FROM screenshot_slots UNION SELECT source_path FROM screenshot_slot_variants "
    "UNION SELECT source_path FROM uploaded_images UNION SELECT source_path FROM upload_records) "
    "WHERE p IS NOT NULL AND TRIM(p) <> '' ORDER BY p COLLATE BINARY ASC";

// The per-table deletes of PurgeContentData, in its order.
constexpr std::string_view kPurgeTables[][2] = {
    {"dvd_darodirar", "source_path"},     {"external_metadata", "source_path"},
    {"external_ids", "source_path"},      {"release_overrides", "source_path"},
    {"description_overrides", "source_path"}, {"playlist_selections", "source_path"},
    {"tracker_metadata", "source_path"},  {"tracker_rule_failures", "source_path"},
    {"screenshot_final_selections", "source_path"}, {"screenshots", "source_path"},
    {"screenshot_slot_variants", "source_path"}, {"screenshot_slots", "source_path"},
    {"uploaded_images", "source_path"},   {"upload_records", "source_path"},
    {"file_metadata", "path"},
};

std::string sqlQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // A quote inside an SQL literal is written twice: O'Neil becomes 'O''Neil'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string purgeSQL(std::string_view path) {
  // IMMEDIATE takes SQLite's write lock at the start instead of at the first delete, and the
  // single transaction means one commit for all the tables.
  std::string out = "BEGIN IMMEDIATE;\n";
  // Table and column names come from the constant table above, so only the path needs quoting.
  for (const auto& t : kPurgeTables) out += Sprintf("DELETE FROM %s WHERE %s = %s;\n", t[0], t[1], sqlQuote(path));
  return out + "COMMIT;\n";
}

// Fills both tables through two prepared statements inside one write transaction, which spares a
// parse per row and a commit per insert. The first failing insert ends the seeding with its error.
pomex::Status seed(const pomex::Context& ctx, db::SQLiteRepository& repo) {
  return repo.withWriteTx(ctx, "seed", [&](db::Tx& tx) -> pomex::Status {
    POMEX_ASSIGN_OR_RETURN(
        auto release,
        tx.Prepare(ctx,
                   "INSERT INTO file_metadata (path, updated_at, release_title, release_source, release_resolution, "
                   "release_year, release_group, source_size) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    POMEX_ASSIGN_OR_RETURN(
        auto upload,
        tx.Prepare(ctx, "INSERT INTO upload_records (tracker, status, created_at, source_path) VALUES (?, ?, ?, ?)"));
    for (int i = 0; i < kReleases; ++i) {
      const std::string path = releasePath(i);
      // Days stop at 28, so each date exists in its month. Release 13 gets
      // 2025-02-14T13:13:00.000091Z.
      const std::string updated = Sprintf("2025-%02d-%02dT%02d:%02d:00.%06dZ", 1 + i % 12, 1 + i % 28, i % 24,
                                          i % 60, i * 7 % 1000000);
      // The title and the non-zero size keep the row clear of the history query's blank-row
      // filter. The size is 8 GiB and needs the 64-bit type, because the shift would overflow an
      // int.
      if (auto r = release.Exec(ctx, {path, updated, Sprintf("Release %d", i), "BluRay", "1080p", 2000 + i % 25,
                                      "GRP", int64_t{1} << 33});
          !r) {
        return pomex::Unexpected(r.error());
      }
      // Odd uploads carry a +02:00 offset and an hour raised by two, so their instant is still
      // hour j in UTC. For release 0, upload 3 is 2025-04-01T05:00:03+02:00, which is 03:00:03
      // UTC.
      for (int j = 0; j < kUploadsPerRelease; ++j) {
        // Mixed zones, so the ordering key has real work to do.
        const std::string created =
            j % 2 == 0 ? Sprintf("2025-%02d-%02dT%02d:%02d:%02d.%03dZ", 1 + j, 1 + i % 28, j, i % 60, j, i % 1000)
                       : Sprintf("2025-%02d-%02dT%02d:%02d:%02d+02:00", 1 + j, 1 + i % 28, j + 2, i % 60, j);
        // Ten uploads over four trackers give each release two or three per tracker. The status
        // index is a product, so a release whose index divides by three has only pending uploads.
        if (auto r = upload.Exec(ctx, {kTrackers[(i + j) % 4], kStatuses[(i * j) % 3], created, path}); !r) {
          return pomex::Unexpected(r.error());
        }
      }
    }
    return {};
  });
}

// Runs fn kRepeats times and prints the best and median wall times in milliseconds.
bool timeIt(std::string_view label, const std::function<pomex::Result<size_t>()>& fn) {
  // Samples are printed only when all the repeats succeed; the first failure reports its error and
  // returns false. The row count shown is that of the last repeat.
  std::vector<double> ms;
  size_t n = 0;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto r = fn();
    // The clock stops before the result is looked at. The list callbacks free their list before
    // they return, so that cost is part of the figure.
    const auto end = std::chrono::steady_clock::now();
    if (!r) {
      std::fprintf(stderr, "%.*s: %s\n", int(label.size()), label.data(), r.error().Message().c_str());
      return false;
    }
    n = *r;
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  // Sorting puts the best time first and the median in the middle: with five samples, index 5 / 2
  // = 2 is the third fastest.
  std::sort(ms.begin(), ms.end());
  // A string_view need not end in a null byte, so the label is printed with an explicit length.
  std::printf("%-28.*s rows=%-7zu best=%9.2f ms  median=%9.2f ms\n", int(label.size()), label.data(), n, ms.front(),
              ms[ms.size() / 2]);
  return true;
}

int run(const std::string& file) {
  const auto ctx = pomex::Context::Background();
  std::error_code ec;
  // Whatever file stands at the given path is deleted, so it must be one that can be lost. The
  // error code is ignored, as a missing file is the normal case.
  std::filesystem::remove(file, ec);
  auto opened = db::OpenContext(ctx, file);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().Message().c_str());
    return 1;
  }
  // A reference into opened, which therefore has to outlive every use of repo.
  auto& repo = **opened;
  if (auto st = repo.Migrate(); !st) {
    std::fprintf(stderr, "migrate: %s\n", st.error().Message().c_str());
    return 1;
  }
  // Started after the migration, so the seeding figure leaves out creating the schema.
  const auto start = std::chrono::steady_clock::now();
  if (auto st = seed(ctx, repo); !st) {
    std::fprintf(stderr, "seed: %s\n", st.error().Message().c_str());
    return 1;
  }
  std::printf("%-28s %d releases, %d upload records in %.0f ms\n", "seed (one transaction)", kReleases,
              kReleases * kUploadsPerRelease,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  // Both lists are timed before the purge, while all the seeded releases are present. After a
  // failed timing the && chain skips the later ones, but the database is still closed.
  bool ok = timeIt("ListHistoryEntries", [&]() -> pomex::Result<size_t> {
    POMEX_ASSIGN_OR_RETURN(auto v, repo.ListHistoryEntries(ctx));
    return v.size();
  });
  ok = ok && timeIt("ListStoredReleasePaths", [&]() -> pomex::Result<size_t> {
    POMEX_ASSIGN_OR_RETURN(auto v, repo.ListStoredReleasePaths(ctx));
    return v.size();
  });
  // Each repeat purges a different release, so every one deletes real rows.
  int next = 0;
  // The row count printed here is always 1, for the one release purged, and not the number of rows
  // deleted.
  ok = ok && timeIt("PurgeContentData (1 release)", [&]() -> pomex::Result<size_t> {
    POMEX_RETURN_IF_ERROR(repo.PurgeContentData(ctx, releasePath(next++)));
    return size_t{1};
  });
  if (auto st = repo.Close(); !st) {
    std::fprintf(stderr, "close: %s\n", st.error().Message().c_str());
    return 1;
  }
  return ok ? 0 : 1;
}

// Returns 2, which sets a wrong command line apart from the 1 of a failed run.
int usage() {
  std::fprintf(stderr, "usage: db-history run <file> | sql history | sql paths | sql purge <index>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The views point into argv, which lasts as long as the program.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "run") return run(std::string(args[1]));
  if (args.size() >= 2 && args[0] == "sql") {
    if (args[1] == "history") {
      // The semicolon is added here because the query text has none, while purgeSQL already ends
      // each of its statements.
      std::printf("%s;\n", historySQL().c_str());
      return 0;
    }
    if (args[1] == "paths") {
      std::printf("%.*s;\n", int(kPathsSQL.size()), kPathsSQL.data());
      return 0;
    }
    // With a missing or surplus argument this falls through to the usage text.
    if (args[1] == "purge" && args.size() == 3) {
      // The argument is a release index, not a path: 3 prints the deletes for the release seeded
      // as Release.00003.
      std::printf("%s", purgeSQL(releasePath(std::stoi(std::string(args[2])))).c_str());
      return 0;
    }
  }
  return usage();
}
