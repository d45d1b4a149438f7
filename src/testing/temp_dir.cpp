/*
 * Makes a uniquely named folder for a test, fills and reads files in it and removes it on
 * destruction, and swaps environment variables for the length of a scope. The data root is a
 * folder inside such a temporary folder and can hand out a pair of environment guards that point
 * at it. The guards hold just strings, so the data root must outlive them for the paths to stay
 * real.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pomex::testing {
namespace fs = std::filesystem;

namespace {

// Tests may leave read-only folders behind; give the owner access back so removal succeeds.
void MakeRemovable(const fs::path& root) {
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  // The body runs before increment descends, so each folder is opened up before its contents are
  // listed. Symlinks are passed over because setting permissions follows the link and could change
  // something outside the tree.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
}

}  // namespace

TempDir::TempDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "pomex-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) {
    ADD_FAILURE() << "mkdtemp " << templ << ": " << std::strerror(errno);
    return;
  }
  // Set only on success, so an empty path tells the destructor that there is nothing to remove.
  path_ = templ;
  chmod(path_.c_str(), kTestDirMode);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) {
    MakeRemovable(path_);
    fs::remove_all(path_, ec);
  }
}

fs::path TempDir::WriteFile(std::string_view relative, std::string_view content, mode_t mode) const {
  fs::path p = Join(relative);
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check flushes the buffer, so a late write error also shows in the stream
  // state.
  out.close();
  if (!out) ADD_FAILURE() << "write " << p;
  chmod(p.c_str(), mode);
  return p;
}

std::string TempDir::ReadFile(std::string_view relative) const {
  std::ifstream in(Join(relative), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "read " << Join(relative);
    return "";
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // old_ stays empty when the variable was unset, which the destructor keeps apart from a variable
  // set to "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// The source is made inactive, so just one of the two objects restores the variable.
ScopedEnv::ScopedEnv(ScopedEnv&& other) noexcept
    : name_(std::move(other.name_)), old_(std::move(other.old_)), active_(std::exchange(other.active_, false)) {}

ScopedEnv::~ScopedEnv() {
  if (!active_) return;
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

TempDataRoot::TempDataRoot() : root_(dir_.Path() / "pomex") {
  std::error_code ec;
  fs::create_directory(root_, ec);
  if (ec) ADD_FAILURE() << "mkdir " << root_ << ": " << ec.message();
  chmod(root_.c_str(), kTestDirMode);
}

fs::path TempDataRoot::Subdir(std::string_view name) const {
  fs::path p = root_ / name;
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) ADD_FAILURE() << "mkdir " << p << ": " << ec.message();
  // Folder creation is subject to the umask; this sets the exact mode, also on a folder that
  // already existed.
  chmod(p.c_str(), kTestDirMode);
  return p;
}

TempDataRoot::Env TempDataRoot::UseAsDefault() const {
  fs::path home = dir_.Path() / "home";
  std::error_code ec;
  fs::create_directories(home, ec);
  return Env{ScopedEnv("XDG_CONFIG_HOME", dir_.Path().string()), ScopedEnv("HOME", home.string())};
}

}  // namespace pomex::testing
