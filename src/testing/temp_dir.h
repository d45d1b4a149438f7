// Temporary folders for tests: removed with everything in them when the object goes away.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pomex::testing {

inline constexpr mode_t kTestDirMode = 0700;
inline constexpr mode_t kTestFileMode = 0644;

class TempDir {
 public:
  // A new empty folder under the system temporary folder; the test fails when it cannot be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path Join(std::string_view relative) const { return path_ / relative; }
  // Writes a file (parents made as needed) and returns its path.
  std::filesystem::path WriteFile(std::string_view relative, std::string_view content,
                                  mode_t mode = kTestFileMode) const;
  // The file's bytes; the test fails (and "" comes back) when it cannot be read.
  std::string ReadFile(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and puts the old state back when
// destroyed. The environment is process-wide: not for tests that run threads reading it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(ScopedEnv&& other) noexcept;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv& operator=(ScopedEnv&&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
  bool active_ = true;
};

// A temporary data root laid out as the program expects under XDG_CONFIG_HOME:
// <config home>/pomex/ (0700), with the database at <root>/db.sqlite (not created).
class TempDataRoot {
 public:
  TempDataRoot();

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path DBPath() const { return root_ / "db.sqlite"; }
  // <root>/<name>, made with mode 0700 when missing.
  std::filesystem::path Subdir(std::string_view name) const;
  // The folder that, as XDG_CONFIG_HOME, makes Root() the default data root.
  const std::filesystem::path& ConfigHome() const { return dir_.Path(); }
  // Points XDG_CONFIG_HOME at ConfigHome() and HOME at a "home" folder beside it.
  struct Env {
    ScopedEnv config;
    ScopedEnv home;
  };
  Env UseAsDefault() const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace pomex::testing
