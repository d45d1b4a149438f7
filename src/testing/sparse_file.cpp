/*
 * Creates an empty file, stretches it to the requested size and then writes just the given parts
 * over it, leaving the gaps as holes where the file system supports them.
 */
#include "testing/sparse_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pomex::testing {

std::string WriteSparseFile(const TempDir& dir, std::string_view name, int64_t size,
                            const std::vector<std::pair<int64_t, Bytes>>& parts) {
  const std::filesystem::path path = dir.Join(name);
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size), ec);
  EXPECT_FALSE(ec) << path << ": " << ec.message();
  // Opening for reading as well as writing keeps the resized file; out alone would truncate it to
  // nothing.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [at, bytes] : parts) {
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_TRUE(f.good()) << path;
  return path.string();
}

}  // namespace pomex::testing
