/*
 * Presents a mounted UDF image through the same interfaces as a folder, leaving the parsing to
 * UDFReader. Mount must succeed before paths can be looked up; from then on the file system object
 * holds the reader and a cache of directories keyed by normalised path. Directory handles list
 * their children through the UDF objects and put each subdirectory they find into that cache, so a
 * walk down the tree spares later lookups by path. Unmount closes the reader and empties the
 * cache.
 */
#include <algorithm>
#include <filesystem>

#include "base/format.h"
#include "bdinfo/fs/fs.h"
#include "bdinfo/fs/udf/udf.h"

namespace pomex::bdinfo {

namespace {

// Declared early because directories point to the file system and the file system creates
// directories.
class isoFileSystem;

// Without any slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is returned.
std::string lastElement(const std::string& normalized) {
  if (normalized == "/") return "/";
  const size_t slash = normalized.rfind('/');
  return normalized.substr(slash + 1);
}

// For the root, "/" and "BDMV" make "//BDMV", which normalises to "/BDMV". This matches the form
// NormalizeImagePath gives, so both can serve as keys to the same cache.
std::string joinClean(const std::string& dir, const std::string& name) {
  return std::filesystem::path(dir + "/" + name).lexically_normal().generic_string();
}

class isoFileInfo : public FileInfo {
 public:
  isoFileInfo(std::string name, std::string fullPath, std::shared_ptr<UDFFile> file)
      : name_(std::move(name)), fullPath_(std::move(fullPath)), file_(std::move(file)) {}
  // Keeps the case of the name, so "00000.MPLS" gives ".MPLS". Only the name is searched, hence no
  // check for separators.
  std::string Extension() const override {
    const size_t dot = name_.rfind('.');
    return dot == std::string::npos ? "" : name_.substr(dot);
  }
  std::string FullName() const override { return fullPath_; }
  bool IsDirectory() const override { return false; }
  int64_t Length() const override { return file_ ? file_->Size() : 0; }
  std::chrono::system_clock::time_point ModTime() const override {
    return file_ ? file_->ModTime() : std::chrono::system_clock::time_point{};
  }
  std::string Name() const override { return name_; }
  Result<std::unique_ptr<ReadStream>> OpenRead() const override {
    if (!file_) return Unexpected(errors::New("file not initialized"));
    return file_->Open();
  }

 private:
  std::string name_, fullPath_;
  std::shared_ptr<UDFFile> file_;
};

// The file system pointer is not owned: the file system must outlive any directory whose
// subdirectories are still to be listed.
class isoDirectoryInfo : public DirectoryInfo {
 public:
  isoDirectoryInfo(std::string name, std::string fullPath, isoFileSystem* fs, std::shared_ptr<UDFDirectory> dir)
      : name_(std::move(name)), fullPath_(std::move(fullPath)), fs_(fs), dir_(std::move(dir)) {}
  bool Exists() const override { return dir_ != nullptr; }
  std::string FullName() const override { return fullPath_; }
  // The key comes from the UDF directory and not from the path, so a directory reached twice can
  // be recognised.
  std::string Identity() const override { return dir_ ? dir_->Key() : fullPath_; }
  std::string Name() const override { return name_; }
  Result<std::vector<FileInfoPtr>> GetFiles() override {
    if (!dir_) return Unexpected(errors::New("directory not initialized"));
    POMEX_ASSIGN_OR_RETURN(auto files, dir_->GetFiles());
    std::vector<FileInfoPtr> out;
    for (auto& f : files) out.push_back(std::make_shared<isoFileInfo>(f->Name, joinClean(fullPath_, f->Name), f));
    return out;
  }
  Result<std::vector<DirectoryInfoPtr>> GetDirectories() override;
  // Lists all subdirectories and takes the first whose name matches without regard to case, which
  // also caches its siblings. The result bears the image's spelling: asking for "bdmv" returns
  // "BDMV".
  Result<DirectoryInfoPtr> GetDirectory(const std::string& name) override {
    POMEX_ASSIGN_OR_RETURN(auto dirs, GetDirectories());
    for (auto& d : dirs) {
      if (EqualFoldName(d->Name(), name)) return d;
    }
    return Unexpected(Errorf("directory not found: %s", name));
  }
  Result<FileInfoPtr> GetFile(const std::string& name) override {
    POMEX_ASSIGN_OR_RETURN(auto files, GetFiles());
    for (auto& f : files) {
      if (EqualFoldName(f->Name(), name)) return f;
    }
    return Unexpected(Errorf("file not found: %s", name));
  }

 private:
  std::string name_, fullPath_;
  isoFileSystem* fs_;
  std::shared_ptr<UDFDirectory> dir_;
};

class isoFileSystem : public ISOFileSystem {
 public:
  // A destructor cannot report a failed close, so the status is dropped.
  ~isoFileSystem() override { (void)Unmount(); }
  // Members change only after the open has succeeded, so a failed Mount leaves the object
  // unmounted and ready for another try.
  Status Mount(const std::string& imagePath) override {
    if (mounted_) return Unexpected(errors::New("ISO already mounted"));
    auto r = UDFReader::Open(imagePath);
    if (!r) return Unexpected(Errorf("failed to open UDF volume: %w", r.error()));
    reader_ = *r;
    isoPath_ = imagePath;
    volumeLabel_ = reader_->GetVolumeLabel();
    mounted_ = true;
    return OkStatus();
  }
  Status Unmount() override {
    if (!mounted_) return OkStatus();
    // If closing fails, the return here leaves the object mounted with its reader and cache
    // intact.
    if (reader_) POMEX_RETURN_IF_ERROR(reader_->Close());
    reader_.reset();
    mounted_ = false;
    // Cached directories belong to the image just closed; kept, they would answer for the same
    // paths in the next one mounted.
    dirCache_.clear();
    return OkStatus();
  }
  // Empty until the first Mount; Unmount does not reset it.
  std::string GetVolumeLabel() const override { return volumeLabel_; }
  bool IsISO() const override { return true; }

  Result<DirectoryInfoPtr> GetDirectoryInfo(const std::string& path) override {
    if (!mounted_) return Unexpected(errors::New("ISO not mounted"));
    const std::string p = NormalizeImagePath(path);
    std::shared_ptr<UDFDirectory> dir;
    // The key is the normalised path with its case kept: "BDMV\PLAYLIST" and "/BDMV/PLAYLIST"
    // share an entry, "/bdmv/playlist" gets its own. Failures are not stored, so a missing
    // directory is searched for again.
    if (auto it = dirCache_.find(p); it != dirCache_.end()) {
      dir = it->second;
    } else {
      auto d = reader_->ReadDirectory(p);
      if (!d) return Unexpected(Errorf("failed to read directory: %w", d.error()));
      dir = *d;
      dirCache_[p] = dir;
    }
    return DirectoryInfoPtr(std::make_shared<isoDirectoryInfo>(lastElement(p), p, this, dir));
  }
  // Files are not cached. Name and full path come from the request, so "/bdmv/playlist/00000.mpls"
  // is named "00000.mpls" whatever the case in the image.
  Result<FileInfoPtr> GetFileInfo(const std::string& path) override {
    if (!mounted_) return Unexpected(errors::New("ISO not mounted"));
    const std::string p = NormalizeImagePath(path);
    auto f = reader_->FindFile(p);
    if (!f) return Unexpected(Errorf("failed to find file: %w", f.error()));
    return FileInfoPtr(std::make_shared<isoFileInfo>(lastElement(p), p, *f));
  }
  // Replaces an entry already held for the path.
  void Cache(const std::string& path, std::shared_ptr<UDFDirectory> dir) { dirCache_[path] = std::move(dir); }

 private:
  std::string isoPath_;
  std::string volumeLabel_;
  bool mounted_ = false;
  std::shared_ptr<UDFReader> reader_;
  std::map<std::string, std::shared_ptr<UDFDirectory>> dirCache_;
};

// Defined down here because calling Cache needs the complete isoFileSystem. Listing "/" with a
// BDMV folder stores "/BDMV", which a later GetDirectoryInfo("BDMV") finds without asking the
// reader.
Result<std::vector<DirectoryInfoPtr>> isoDirectoryInfo::GetDirectories() {
  if (!dir_) return Unexpected(errors::New("directory not initialized"));
  POMEX_ASSIGN_OR_RETURN(auto dirs, dir_->GetDirectories());
  std::vector<DirectoryInfoPtr> out;
  for (auto& d : dirs) {
    const std::string p = joinClean(fullPath_, d->Name);
    fs_->Cache(p, d);
    out.push_back(std::make_shared<isoDirectoryInfo>(d->Name, p, fs_, d));
  }
  return out;
}

}  // namespace

std::unique_ptr<ISOFileSystem> NewISOFileSystem() { return std::make_unique<isoFileSystem>(); }

}  // namespace pomex::bdinfo
