// The torrent service: reuses an existing torrent of the release when one validates, otherwise
// hashes the release into the upload torrent tmp/<release>/<release>.torrent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::torrent {

inline constexpr std::string_view kCreatedBy = "uploaded with pomex using halyn";
inline constexpr std::string_view kStagingPrefix = "wanted-files-";
inline constexpr unsigned kStagingDirMode = 0700;

class Service final : public api::TorrentService {
 public:
  Service(std::shared_ptr<api::Logger> logger, std::string tmp_root);
  Result<api::TorrentResult> Create(const Context& ctx, api::PreparedMetadata meta) override;

 private:
  std::shared_ptr<api::Logger> logger_;
  std::string tmpRoot_;
};

// The upload torrent's path inside the release working folder (created).
Result<std::string> TempTorrentPath(const std::string& tmp_root, const std::string& release_path,
                                    const api::PreparedMetadata& meta);
// SHA-1 of the info dictionary's bytes as they stand in the file.
Result<std::string> loadInfoHash(const std::string& path);

struct createSpec {
  std::string path;
  std::string name;
  std::vector<std::string> includePatterns;
  std::string stagingDir;
};
Result<createSpec> resolveCreateSpec(const std::string& source, const std::string& tmp_root,
                                     const api::PreparedMetadata& meta);
Result<std::vector<std::string>> includePatternsForFiles(const std::string& source,
                                                         const std::vector<std::string>& wanted);
std::string globLiteral(std::string_view text);
bool needsWantedFileStaging(const std::string& source, const std::vector<std::string>& wanted);
struct stagedFiles {
  std::string root;
  std::string stagingDir;
};
Result<stagedFiles> stageWantedFiles(const std::string& tmp_root, const std::string& source,
                                     const std::vector<std::string>& wanted);
Status setCreatedBy(const std::string& path, std::string_view text);
int64_t progressPercent(int64_t completed, int64_t total);

}  // namespace pomex::torrent
