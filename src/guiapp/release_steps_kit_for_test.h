// What the release-steps tests store as the steps themselves would: a final choice of screenshots
// and the links a host made for it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "db/repository.h"
#include "digest/sha256.h"

namespace pomex::guiapp::testing {

// A final choice of count new screenshots of path: generation names their files, so that each
// choice is of other images.
inline ::testing::AssertionResult StoreFinalChoice(db::SQLiteRepository& repo, const std::string& path, int generation,
                                                   int count) {
  const Context ctx = Context::Background();
  std::vector<api::ScreenshotFinalSelection> finals;
  for (int i = 0; i < count; ++i) {
    api::Screenshot s;
    s.SourcePath = path;
    // Beside the release, not in it: a picture written is no change of the release's files.
    s.ImagePath = Sprintf("%s.shots/shot-%d-%d.png", path, static_cast<int64_t>(generation), static_cast<int64_t>(i));
    s.Timestamp = i * 10.0;
    s.Width = 1920;
    s.Height = 1080;
    s.Purpose = std::string(api::kScreenshotPurposeFinal);
    // The picture itself, where the release is a folder: a link is of its picture's bytes.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(s.ImagePath).parent_path(), ec);
    if (!ec) std::ofstream(s.ImagePath, std::ios::binary) << "frame " << generation << "-" << i;
    if (auto st = repo.SaveScreenshot(ctx, s); !st) return ::testing::AssertionFailure() << st.error().Message();
    finals.push_back({path, s.ImagePath, i, "final", Time::Now()});
  }
  if (auto st = repo.ReplaceNormalFinalSelections(ctx, path, finals); !st)
    return ::testing::AssertionFailure() << st.error().Message();
  return ::testing::AssertionSuccess();
}

// Links on one host for the first n screenshots of the final choice; every one when n is negative.
inline ::testing::AssertionResult StoreLinks(db::SQLiteRepository& repo, const std::string& path, int n = -1) {
  const Context ctx = Context::Background();
  auto finals = repo.ListFinalSelections(ctx, path);
  if (!finals) return ::testing::AssertionFailure() << finals.error().Message();
  std::vector<api::UploadedImageLink> links;
  for (const auto& f : *finals) {
    if (n >= 0 && static_cast<int>(links.size()) >= n) break;
    api::UploadedImageLink l;
    l.SourcePath = path;
    l.ImagePath = f.ImagePath;
    l.Host = "imgbox";
    l.UsageScope = "global";
    l.ImgURL = "https://images.example/" + std::filesystem::path(f.ImagePath).filename().string();
    l.ImageDigest = digest::FileSHA256Hex(f.ImagePath).value_or("");
    links.push_back(l);
  }
  if (links.empty()) return ::testing::AssertionSuccess();
  if (auto st = repo.SaveUploadedImages(ctx, path, "imgbox", links); !st)
    return ::testing::AssertionFailure() << st.error().Message();
  return ::testing::AssertionSuccess();
}

}  // namespace pomex::guiapp::testing
