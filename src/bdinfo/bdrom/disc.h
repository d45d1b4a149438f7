// A Blu-ray disc as the analyser sees it: a BDMV folder or a UDF disc image opened, its kind
// recognised, and its clip information, playlists and stream files listed, then scanned in
// four stages with progress and cancellation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "bdinfo/bdrom/records.h"
#include "bdinfo/fs/fs.h"
#include "bdinfo/settings/settings.h"

namespace pomex::bdinfo {

struct ScanProgress {
  std::string Stage;  // "clipinfo", "playlist", "stream", "initialize" or "complete"
  int Completed = 0;
  int Total = 0;
  uint64_t ProcessedBytes = 0;
  uint64_t TotalBytes = 0;
};
using ScanProgressFunc = std::function<void(const ScanProgress&)>;

struct ScanResult {
  // Set only when the scan was cancelled: the context's failure.
  Error ScanError;
  std::map<std::string, Error> FileErrors;
};

class BDROM {
 public:
  static Result<std::unique_ptr<BDROM>> New(const std::string& path, const bdinfo::Settings& settings);
  ~BDROM();
  // Runs the stages; a cancelled context stops every stage and worker at its next step.
  ScanResult ScanWithProgress(const Context& ctx, const ScanProgressFunc& progress);
  void Close();

  std::string Path;
  bdinfo::Settings Settings;
  std::string DirectoryRoot, DirectoryBDMV, DirectoryBDJO, DirectoryCLIPINF, DirectoryPLAYLIST, DirectorySNP,
      DirectorySSIF, DirectorySTREAM, DirectoryMeta;
  // BDMV/BACKUP/PLAYLIST, where the disc keeps copies of its playlists; empty when it has none.
  std::string DirectoryBACKUP;
  std::string VolumeLabel;
  std::string DiscTitle;
  uint64_t Size = 0;
  bool IsBDPlus = false, IsBDJava = false, IsDBOX = false, IsPSP = false, Is3D = false, Is50Hz = false, IsUHD = false;
  std::map<std::string, std::unique_ptr<PlaylistFile>> PlaylistFiles;
  std::vector<std::string> PlaylistOrder;
  std::map<std::string, std::unique_ptr<StreamClipFile>> StreamClipFiles;
  std::map<std::string, std::unique_ptr<StreamFile>> StreamFiles;
  std::map<std::string, std::unique_ptr<InterleavedFile>> InterleavedFiles;

 private:
  BDROM() = default;
  std::unique_ptr<FileSystem> fileSystem_;
  ISOFileSystem* iso_ = nullptr;
  std::mutex creditLock_;
};

// A folder or image without a BDMV folder holding PLAYLIST and CLIPINF.
extern const Error ErrNoBDStructure;  // "unable to locate BD structure"

// The worker count of a stage: BDINFO_WORKERS when set, else by items and bytes.
int ScanWorkerLimit(int itemCount, uint64_t totalBytes, int processors);
// The title in a bdmt_eng.xml file's text; empty when it names none.
std::string DiscTitleFromXML(std::string_view xml);

}  // namespace pomex::bdinfo
