/*
 * Moves cookies from per-tracker files into the encrypted store. EnsureCookieMigration is the way
 * in: it looks for qualifying files, obtains the key, has MigrateFromFilesToDB read and save file
 * by file, and then cleans up. The result of the middle step decides the last one: deletion needs
 * a run without a failed save, and touches just the files listed as migrated.
 */
#include "cookies/migration.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "cookies/cookie_files.h"

namespace pomex::cookies {
namespace {

namespace fs = std::filesystem;

// The tracker id of a qualifying file (".txt" or ".json" in any case), or "".
std::string TrackerIDOf(const fs::directory_entry& entry) {
  // The extension may be in any case and the id keeps its own: "HDB.TXT" gives "HDB". A file named
  // just ".txt" has no extension for std::filesystem and gives "".
  std::error_code ec;
  if (entry.is_directory(ec)) return "";
  const std::string name = entry.path().filename().string();
  const std::string ext = strings::ToLower(entry.path().extension().string());
  if (ext != ".txt" && ext != ".json") return "";
  return name.substr(0, name.size() - ext.size());
}

Result<std::vector<fs::directory_entry>> ListDir(const std::string& dir, bool& missing) {
  std::error_code ec;
  missing = false;
  auto st = fs::status(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      missing = true;
      return std::vector<fs::directory_entry>{};
    }
    return Unexpected(Errorf("failed to stat cookies directory: %w", files::MakePathError("stat", dir, ec.value())));
  }
  if (!fs::is_directory(st)) return Unexpected(Errorf("cookie path is not a directory: %s", dir));
  std::vector<fs::directory_entry> entries;
  // An error ends the loop and the next line turns it into a failure, so a partial list is not
  // returned. Sorting follows because directory order is unspecified.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return Unexpected(Errorf("failed to read cookies directory: %w", files::MakePathError("open", dir, ec.value())));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

Status deleteMigratedCookieFiles(const std::string& dir, const std::set<std::string>& migrated, api::Logger& logger) {
  bool missing = false;
  POMEX_ASSIGN_OR_RETURN(auto entries, ListDir(dir, missing));
  std::vector<Error> failures;
  for (const auto& entry : entries) {
    if (TrackerIDOf(entry).empty() || !migrated.contains(entry.path().filename().string())) continue;
    std::error_code ec;
    // remove returns false without an error when the file is already gone, which is no failure
    // here.
    if (!fs::remove(entry.path(), ec) && ec) {
      Error err = files::MakePathError("remove", entry.path(), ec.value());
      logger.Warnf("cookies: failed to delete migrated cookie file path=%s: %v", entry.path().string(), err);
      failures.push_back(Errorf("remove %s: %w", entry.path().string(), err));
    }
  }
  if (!failures.empty()) return Unexpected(Errorf("failed to delete one or more migrated cookie files: %w", errors::Join(failures)));
  return {};
}

}  // namespace

// The extension must match exactly here, unlike in TrackerIDOf: a folder holding just "HDB.TXT"
// starts no migration, but that file is moved along once "BTN.txt" lies beside it. A missing or
// unreadable folder gives false.
bool hasLegacyCookieFiles(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    const std::string ext = it->path().extension().string();
    if (ext == ".txt" || ext == ".json") return true;
  }
  return false;
}

Result<MigrationResult> MigrateFromFilesToDB(const Context* ctx, const std::string& dir, CookieStore& store, const Bytes& key,
                                             api::Logger& logger, const SiteHostOf& siteHost) {
  if (ctx == nullptr) return Unexpected(errors::New("cookies: context is required"));
  MigrationResult out;
  bool missing = false;
  POMEX_ASSIGN_OR_RETURN(auto entries, ListDir(dir, missing));
  for (const auto& entry : entries) {
    const std::string tracker = TrackerIDOf(entry);
    if (tracker.empty()) continue;
    const std::string file = entry.path().filename().string();
    CookieMap cookies;
    Error err;
    if (strings::ToLower(entry.path().extension().string()) == ".txt") {
      // A browser's export holds every site's cookies: only the tracker's own go to it.
      const std::string host = siteHost ? siteHost(tracker) : std::string();
      // Without a host the site's cookies cannot be picked out, so nothing is stored and the file
      // stays off the migrated list. JSON files are read without this filter.
      if (host.empty()) {
        logger.Warnf("cookies: no site address for tracker=%s: its cookie file file=%s is left in place", tracker, file);
        continue;
      }
      std::set<std::string> leftOut;
      auto read = LoadNetscapeCookies(entry.path().string(), host, &leftOut);
      if (!leftOut.empty()) {
        logger.Warnf("cookies: cookies of other sites left out tracker=%s file=%s sites=%s", tracker, file,
                     strings::Join(std::vector<std::string>(leftOut.begin(), leftOut.end()), ", "));
      }
      if (read) {
        // The map holds one value per name: if the list has "sid" twice, the later entry wins.
        for (const auto& c : *read) cookies[c.name] = c.value;
      } else {
        err = Errorf("failed to parse Netscape cookies from %s: %w", file, read.error());
      }
    } else {
      auto read = LoadJSONCookieMap(entry.path().string());
      if (read) {
        cookies = std::move(*read);
      } else {
        err = Errorf("failed to parse JSON cookies from %s: %w", file, read.error());
      }
    }
    // A parse failure is not added to out.failed, so it does not keep the other files from being
    // deleted.
    if (!err.IsNil()) {
      logger.Warnf("cookies: failed to parse cookie file tracker=%s file=%s: %v", tracker, file, err);
      continue;
    }
    bool all_stored = true;
    // A failed save does not stop the remaining cookies, but it keeps the file off the migrated
    // list.
    for (const auto& [name, value] : cookies) {
      if (auto st = store.SaveCookie(ctx, tracker, name, value, key); !st) {
        all_stored = false;
        out.failed.push_back({tracker, name});
        logger.Warnf("cookies: failed to migrate cookie tracker=%s cookie=%s value=%v: %v", tracker, name, "[REDACTED]", st.error());
      } else {
        ++out.stored;
      }
    }
    if (all_stored) out.migrated_files.insert(file);
  }
  return out;
}

Status EnsureCookieMigration(const Context* ctx, std::shared_ptr<db::Handle> handle, std::string_view db_path,
                             const std::string& cookies_dir, api::Logger* logger, const SiteHostOf& siteHost) {
  api::NopLogger nop;
  api::Logger& log = logger ? *logger : nop;
  if (ctx == nullptr) return Unexpected(errors::New("cookies: context is required"));
  // Comes before the key, so a start without such files needs no login and runs no derivation.
  if (!hasLegacyCookieFiles(cookies_dir)) return {};
  KeyManager km(handle);
  auto key = km.InitializeEncryptionKey(ctx, db_path);
  if (!key) return Unexpected(Errorf("failed to initialize encryption key: %w", key.error()));
  CookieStore store(handle);
  auto result = MigrateFromFilesToDB(ctx, cookies_dir, store, *key, log, siteHost);
  // Wiped before the result is checked, so the error return is covered too.
  authmaterial::ZeroBytes(*key);
  if (!result) return Unexpected(Errorf("failed to migrate cookies from files to DB: %w", result.error()));
  // One failed save keeps every file: with BTN fully stored and one PTP cookie refused, both files
  // stay for the next run.
  if (result->failed.empty() && result->stored > 0) {
    // Files that failed to parse are kept: deleting them would lose the user's cookies.
    if (auto st = deleteMigratedCookieFiles(cookies_dir, result->migrated_files, log); !st) {
      // The cookies are already in the database, so a failed deletion is only logged and the call
      // still succeeds.
      log.Warnf("cookies: migration cleanup failed dir=%s migrated=%d: %v", cookies_dir, result->stored, st.error());
    }
  }
  return {};
}

}  // namespace pomex::cookies
