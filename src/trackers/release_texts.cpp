/*
 * Finds the technical text of a release: for a Blu-ray folder the summary file in the release's
 * temporary folder, otherwise the first non-blank of two report files.
 */
#include "trackers/release_texts.h"

#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "trackers/impl/commonhttp/artifacts.h"

namespace pomex::trackers {

Result<std::string> ReadBDInfo(std::string_view dbPath, const api::PreparedMetadata& meta) {
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return Unexpected(Errorf("trackers: resolve tmp root: %w", tmp.error()));
  auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("trackers: resolve release tmp dir: %w", folder.error()));
  std::string path = paths::BDMVSummaryPath(folder->Path, paths::PrimaryBDMVPlaylist(meta));
  std::error_code ec;
  // A missing summary is an empty success, not an error. The error_code form keeps exists from
  // throwing.
  if (strings::TrimSpace(path).empty() || !std::filesystem::exists(path, ec)) return std::string();
  auto data = files::ReadFile(path, impl::commonhttp::kMaxOptionalFileBytes);
  if (!data) return Unexpected(Errorf("trackers: read text file: %w", data.error()));
  return *data;
}

std::string ReadBDinfoOrDarodIrar(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (strings::EqualFold(strings::TrimSpace(meta.DiscType), "BDMV")) {
    // A failed read and an absent summary both end as an empty string here, without falling back
    // to the report files.
    auto text = ReadBDInfo(dbPath, meta);
    return text ? std::string(strings::TrimSpace(*text)) : std::string();
  }
  // The order is the preference: a main report holding only blanks gives way to the VOB one.
  for (const std::string* path : {&meta.DarodIrarTextPath, &meta.DVDVOBDarodIrarText}) {
    std::string text(strings::TrimSpace(impl::commonhttp::ReadOptionalFile(*path)));
    if (!text.empty()) return text;
  }
  return "";
}

}  // namespace pomex::trackers
