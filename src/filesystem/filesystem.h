// Questions about a release's source path on the local disk: path checks, disc type, content
// size, video files, and a plain file copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::filesystem {

inline constexpr std::string_view kDiscTypeBDMV = "BDMV";
inline constexpr std::string_view kDiscTypeDVD = "DVD";
inline constexpr std::string_view kDiscTypeHDDVD = "HDDVD";

// Permission bits of a file made by CopyFile before the process's mask.
inline constexpr unsigned kCopyFileMode = 0666;
inline constexpr size_t kCopyBufferSize = 1 << 20;

// Checks request paths; the one FilesystemService.
class Validator final : public api::FilesystemService {
 public:
  explicit Validator(std::shared_ptr<api::Logger> logger);
  Result<std::vector<std::string>> ValidatePaths(const Context& ctx, std::vector<std::string> paths) override;

 private:
  std::shared_ptr<api::Logger> logger_;
};

// A validator that logs nothing.
std::shared_ptr<Validator> NewValidator();
std::shared_ptr<Validator> NewValidatorWithLogger(std::shared_ptr<api::Logger> logger);

// "BDMV", "DVD", "HDDVD" or "" for the first marker folder in walk order.
Result<std::string> DetectDiscType(const Context& ctx, std::string_view path);
// The content size in bytes: the disc tree for a disc, else the listed files (or the video).
Result<int64_t> SourceSize(const Context& ctx, std::string_view source_path, std::string_view disc_type,
                           const std::vector<std::string>& file_list, std::string_view video_path);

struct VideoFiles {
  std::string Primary;
  std::vector<std::string> Files;
};
// The video files at the top level of a folder (samples left out), or the file itself.
Result<VideoFiles> CollectVideoFiles(const Context& ctx, std::string_view path, bool pick_largest);

bool IsVideoFile(std::string_view name);
// ".mkv", ".mp4", ".ts"
std::vector<std::string> SupportedVideoExtensions();

// The VIDEO_TS folder of a DVD disc image, read through the image's UDF file system: the same
// reads as the folder on disk.
Result<dvdvideo::videots::Folder> OpenImageVideoTS(const std::string& imagePath);

Status CopyFile(const std::string& source, const std::string& destination);

// The path made absolute against the working directory and cleaned; links are not resolved.
Result<std::string> AbsolutePath(std::string_view path);

}  // namespace pomex::filesystem
