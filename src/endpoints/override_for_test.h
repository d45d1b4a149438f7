// Points a named endpoint at a test address for one scope, then drops every override.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "endpoints/endpoints.h"
#include "testing/temp_dir.h"

namespace pomex::endpoints::testing {

class ScopedOverride {
 public:
  ScopedOverride(std::string_view name, std::string_view url) {
    const std::string json = "{\"" + std::string(name) + "\":\"" + std::string(url) + "\"}";
    auto loaded = LoadFile(dir_.WriteFile("endpoints.json", json).string());
    EXPECT_TRUE(loaded) << loaded.error().Message();
  }
  ~ScopedOverride() { ResetOverrides(); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  pomex::testing::TempDir dir_;
};

}  // namespace pomex::endpoints::testing
