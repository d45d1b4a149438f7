#include "config/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "authmaterial/authmaterial.h"
#include "base/files.h"
#include "testing/temp_dir.h"

namespace pomex::config {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The settings an import replaces are kept only when it changes something, and of those exports
// the newest ten stay, by the time and number in their names; files that only look like them
// are not touched.
TEST(ImportBackupsTest, KeptOnlyForAChangeAndTheNewestTenStay) {
  testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(db, "alice", "a long enough password"));
  Config stored;
  stored.MainSettings.DBPath = db;
  stored.MainSettings.TMDBAPI = "zq-tmdb-key";
  Config same = cloneConfig(stored);
  same.MainSettings.DBPath = "";  // the path is not a stored value

  Result<std::string> none = KeepSettingsBeforeImport(stored, same, db);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, "");
  Config changed = cloneConfig(stored);
  changed.MainSettings.TMDBAPI = "zq-other-key";
  EXPECT_FALSE(SameStoredSettings(stored, changed));

  // Older backups: the number after the time orders those of one second.
  std::vector<std::string> older = {
      "config-before-import-20200101-000000.yaml",   "config-before-import-20200101-000000-2.yaml",
      "config-before-import-20200101-000000-10.yaml", "config-before-import-20200102-000000.yaml",
      "config-before-import-20200103-000000.yaml",   "config-before-import-20200104-000000.yaml",
      "config-before-import-20200105-000000.yaml",   "config-before-import-20200106-000000.yaml",
      "config-before-import-20200107-000000.yaml",   "config-before-import-20200108-000000.yaml",
      "config-before-import-20200109-000000.yaml",
  };
  for (const std::string& name : older) ASSERT_TRUE(files::WriteFileAtomic(dir.Join(name).string(), "x", 0600));
  // Not backups: another name, a folder and a link under a backup's name.
  const std::vector<std::string> foreign = {"config-before-import-notes.yaml", "config-before-import-2020.yaml",
                                            "config-before-import-20200101-000000-1.yaml"};
  for (const std::string& name : foreign) ASSERT_TRUE(files::WriteFileAtomic(dir.Join(name).string(), "x", 0600));
  fs::create_directory(dir.Join("config-before-import-19990101-000000.yaml"));
  fs::create_symlink(dir.Join(older[0]), dir.Join("config-before-import-19990102-000000.yaml"));

  Result<std::string> written = KeepSettingsBeforeImport(stored, changed, db);
  ASSERT_TRUE(written) << written.error().Message();
  ASSERT_FALSE(written->empty());
  struct stat st {};
  ASSERT_EQ(::lstat(written->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<std::string> want = {older.begin() + 2, older.end()};
  want.push_back(fs::path(*written).filename().string());
  for (const std::string& name : foreign) want.push_back(name);
  want.push_back("config-before-import-19990101-000000.yaml");
  want.push_back("config-before-import-19990102-000000.yaml");
  std::vector<std::string> names = NamesIn(dir.Path());
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return !n.starts_with(kImportBackupPrefix); }),
              names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);

  // Two in the same second: the second's number sorts it after the first, so it is the newer.
  Result<std::string> next = KeepSettingsBeforeImport(changed, stored, db);
  ASSERT_TRUE(next) << next.error().Message();
  EXPECT_TRUE(fs::exists(*next));
  EXPECT_TRUE(fs::exists(*written));
  EXPECT_FALSE(fs::exists(dir.Join(older[2])));
}

}  // namespace
}  // namespace pomex::config
