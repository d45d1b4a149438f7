// Native dialogs, the in-app folder browser, external links, disc detection and application
// information.
#include "guiapp/dialogs_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "config/importer/importer.h"
#include "darodirar/analyser/format.h"
#include "filesystem/filesystem.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guishared/app_info.h"
#include "pathutil/pathutil.h"
#include "pathutil/user_input.h"
#include "web/url.h"

namespace pomex::guiapp::internal {

namespace {

constexpr std::string_view kFileDialogTitle = "Select a file";
constexpr std::string_view kImagesDialogTitle = "Select images";
constexpr std::string_view kFolderDialogTitle = "Select a folder";
// Compared through EqualFold, so "MOVIE.ISO" matches as well as "movie.iso".
constexpr std::string_view kDiscImageExtension = ".iso";

// Adds a slash only when dir lacks one, so "/" and "media" give "/media" rather than "//media",
// while "/media" and "a.mkv" give "/media/a.mkv". An empty dir leaves the name relative.
std::string browseJoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return std::string(dir) + std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

// Works in whole seconds and in UTC: the nanoseconds of st_mtim are dropped, and the text does not
// depend on the machine's time zone.
std::string formatModTime(const struct stat& st) {
  return Time::FromUnix(static_cast<int64_t>(st.st_mtim.tv_sec)).UTC().FormatRFC3339();
}

// Puts folders before files, and orders each group by lower-cased name. The lower-cased key is
// built once per entry instead of at every comparison. For example the file "b.mkv", the file
// "A.mkv" and the folder "zeta" come out as "zeta", "A.mkv", "b.mkv".
void sortEntries(std::vector<api::BrowseDirectoryEntry>& entries) {
  std::vector<std::pair<std::string, api::BrowseDirectoryEntry>> keyed;
  keyed.reserve(entries.size());
  // Reading e.Name beside std::move(e) is sound: std::move is only a cast, and the entry is moved
  // inside emplace_back, after the key has been computed.
  for (auto& e : entries) keyed.emplace_back(strings::ToLower(e.Name), std::move(e));
  // Stable, so names that differ only in letter case, such as "Disc" and "disc", keep the order in
  // which they were read.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.IsDir != b.second.IsDir) return a.second.IsDir;
    return a.first < b.first;
  });
  // The entries were moved from above, so the emptied shells are dropped before the sorted ones
  // are moved back.
  entries.clear();
  for (auto& [_, e] : keyed) entries.push_back(std::move(e));
}

// The files Import… reads, by extension.
bool isSettingsFileName(std::string_view name) {
  const std::string ext = config::importer::fileExtension(name);
  return ext == ".py" || ext == ".yaml" || ext == ".yml" || ext == ".json";
}

// Closes a directory stream on every way out.
struct DirCloser {
  void operator()(DIR* d) const {
    if (d) ::closedir(d);
  }
};

}  // namespace

// The joined pattern serves twice: inside the label the user reads and as the filter itself.
// Sorting first makes the text independent of the order in which the extensions are supplied.
platform::FileFilter videoFileDialogFilter() {
  std::vector<std::string> exts = filesystem::SupportedVideoExtensions();
  std::sort(exts.begin(), exts.end());
  std::vector<std::string> patterns;
  patterns.reserve(exts.size());
  for (const auto& e : exts) patterns.push_back("*" + e);
  std::string pattern = strings::Join(patterns, ";");
  return platform::FileFilter{"Video files (" + pattern + ")", pattern};
}

std::vector<platform::FileFilter> imageFileDialogFilters() {
  return {{"Image files", "*.png;*.jpg;*.jpeg;*.webp"}, {"All files", "*.*"}};
}

// Trims and lower-cases before comparing, so " File " gives "file". Blank or unknown text falls
// back to the mode that lists no files.
std::string normalizeBrowseMode(std::string_view mode) {
  std::string m = strings::ToLower(strings::TrimSpace(mode));
  if (m == kBrowseModeFile) return std::string(kBrowseModeFile);
  if (m == kBrowseModeConfig) return std::string(kBrowseModeConfig);
  return std::string(kBrowseModeFolder);
}

// Checks run from the general to the particular, so each refusal names its own cause: blank text,
// text that does not parse, no scheme, a scheme other than http or https, no host.
Result<std::string> validateExternalURL(std::string_view text) {
  std::string_view trimmed = strings::TrimSpace(text);
  if (trimmed.empty()) return Unexpected(errors::New("url is required"));
  Result<web::URL> u = web::ParseURL(trimmed);
  if (!u) return Unexpected(Errorf("parse url: %w", u.error()));
  if (u->scheme.empty()) return Unexpected(errors::New("url must be absolute"));
  // The lower-cased copy is only for the comparison, so "HTTPS" is accepted too.
  std::string scheme = strings::ToLower(strings::TrimSpace(u->scheme));
  if (scheme != "http" && scheme != "https") return Unexpected(errors::New("unsupported url scheme"));
  if (strings::TrimSpace(u->host).empty()) return Unexpected(errors::New("url host is required"));
  // Returns the parsed URL written out again, not the caller's text, so what gets opened is what
  // was checked.
  return u->String();
}

// Works on the text alone and does not touch the disk. "/media/films" has its last slash at index
// 6 and gives "/media"; "/media" has it at index 0 and gives "/"; "/" would be its own parent and
// gives "". A bare name such as "films" gives "." first and then "".
std::string parentPath(std::string_view path) {
  std::string clean = pathutil::Clean(path);
  if (clean.empty()) return "";
  size_t slash = clean.rfind('/');
  std::string parent;
  if (slash == std::string::npos) {
    parent = ".";
  } else if (slash == 0) {
    parent = "/";
  } else {
    parent = clean.substr(0, slash);
  }
  if (parent == clean || parent == ".") return "";
  return parent;
}

// CurrentPath and ParentPath are left unset, since the list of roots is not itself a folder.
api::BrowseDirectoryResponse browseFilesystemRoots(std::string_view mode) {
  api::BrowseDirectoryResponse resp;
  resp.Mode = std::string(mode);
  auto addRoot = [&resp](const std::string& root) {
    struct stat st {};
    // A root that is missing, cannot be examined or is not a folder is left out silently, so the
    // list can be short but the call cannot fail.
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // Keeps a root from appearing twice, as when HOME is "/".
    for (const auto& e : resp.Entries) {
      if (e.Path == root) return;
    }
    api::BrowseDirectoryEntry e;
    e.Name = root;
    e.Path = root;
    e.IsDir = true;
    resp.Entries.push_back(std::move(e));
  };
  addRoot("/");
  if (const char* home = std::getenv("HOME"); home != nullptr) {
    // Cleaned first because addRoot finds duplicates by exact text. A relative or empty HOME fails
    // the prefix test and is ignored.
    std::string h = pathutil::Clean(home);
    if (strings::HasPrefix(h, "/") && strings::ValidUTF8(h)) addRoot(h);
  }
  return resp;
}

// Picks the folder to list, reads it entry by entry, filters by mode, then sorts. The normalized
// mode, not the raw one, is sent back in the response.
Result<api::BrowseDirectoryResponse> browseDirectory(std::string_view path, std::string_view rawMode) {
  std::string mode = normalizeBrowseMode(rawMode);
  std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed.empty()) return browseFilesystemRoots(mode);

  Result<std::string> abs = filesystem::AbsolutePath(trimmed);
  if (!abs) return Unexpected(Errorf("browse directory: resolve current path: %w", abs.error()));
  std::string current = *abs;

  struct stat st {};
  if (::stat(current.c_str(), &st) != 0) {
    return Unexpected(Errorf("browse directory: stat current path: %w", files::MakePathError("stat", current, errno)));
  }
  // A path to a file lists the folder that holds it: "/media/a.mkv" becomes "/media", and
  // CurrentPath then reports "/media".
  if (!S_ISDIR(st.st_mode)) {
    std::string parent = parentPath(current);
    current = parent.empty() ? std::string("/") : parent;
  }

  std::unique_ptr<DIR, DirCloser> dir(::opendir(current.c_str()));
  if (!dir) {
    return Unexpected(Errorf("browse directory: read current path: %w", files::MakePathError("open", current, errno)));
  }
  const bool fileMode = mode == kBrowseModeFile;
  const bool configMode = mode == kBrowseModeConfig;
  std::vector<api::BrowseDirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It has
    // to be cleared before every call, because the stat calls further down may leave a value in
    // it.
    errno = 0;
    struct dirent* item = ::readdir(dir.get());
    if (item == nullptr) {
      if (errno != 0) {
        // A failure midway drops the entries gathered so far, so a partial listing is never passed
        // off as a whole one.
        return Unexpected(
            Errorf("browse directory: read current path: %w", files::MakePathError("readdirent", current, errno)));
      }
      break;
    }
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    // A name that is not UTF-8 cannot travel to the front end and back unchanged, so the
    // browser could never open it.
    if (!strings::ValidUTF8(name)) continue;
    std::string full = browseJoinPath(current, name);
    struct stat est {};
    // Links are followed so a link to a folder browses like the folder; broken links and
    // entries we may not examine are left out.
    if (::stat(full.c_str(), &est) != 0) continue;
    const bool isDir = S_ISDIR(est.st_mode);
    if (!isDir) {
      // Leaves out sockets, pipes and devices, whatever their names end in.
      if (!S_ISREG(est.st_mode)) continue;
      // In folder mode both flags are false, so every file is skipped here.
      if (!(fileMode && filesystem::IsVideoFile(name)) && !(configMode && isSettingsFileName(name))) continue;
    }
    api::BrowseDirectoryEntry e;
    e.Name = name;
    e.Path = std::move(full);
    e.IsDir = isDir;
    // For a folder this is the size of the directory entry itself as stat reports it, not of its
    // contents.
    e.Size = static_cast<int64_t>(est.st_size);
    e.ModifiedAt = formatModTime(est);
    entries.push_back(std::move(e));
  }
  sortEntries(entries);

  api::BrowseDirectoryResponse resp;
  resp.CurrentPath = current;
  resp.ParentPath = parentPath(current);
  resp.Mode = mode;
  resp.Entries = std::move(entries);
  return resp;
}

// Shared first step of the dialog and link methods. The returned shared_ptr keeps the shell alive
// for as long as the caller holds the pair, which covers the whole dialog call.
Result<std::pair<Context, std::shared_ptr<platform::Shell>>> DialogsController::browseDialogTarget() const {
  POMEX_ASSIGN_OR_RETURN(Context ctx, rt_.readyRuntimeContext());
  std::shared_ptr<platform::Shell> shell = rt_.shell();
  // Without a window shell there is nothing to show a dialog in, as before the start hook.
  if (!shell) return Unexpected(errors::New("app context not ready"));
  return std::pair<Context, std::shared_ptr<platform::Shell>>{ctx, shell};
}

Result<std::string> DialogsController::BrowseFile() {
  POMEX_ASSIGN_OR_RETURN(auto target, browseDialogTarget());
  platform::OpenDialogOptions opts;
  opts.title = std::string(kFileDialogTitle);
  opts.filters = {videoFileDialogFilter()};
  Result<std::string> chosen = target.second->OpenFileDialog(target.first, opts);
  if (!chosen) return Unexpected(Errorf("gui: open file dialog: %w", chosen.error()));
  return *chosen;
}

Result<std::vector<std::string>> DialogsController::BrowseImageFiles() {
  POMEX_ASSIGN_OR_RETURN(auto target, browseDialogTarget());
  platform::OpenDialogOptions opts;
  opts.title = std::string(kImagesDialogTitle);
  opts.filters = imageFileDialogFilters();
  Result<std::vector<std::string>> chosen = target.second->OpenMultipleFilesDialog(target.first, opts);
  if (!chosen) return Unexpected(Errorf("gui: open files dialog: %w", chosen.error()));
  return *chosen;
}

Result<std::string> DialogsController::BrowseFolder() {
  POMEX_ASSIGN_OR_RETURN(auto target, browseDialogTarget());
  Result<std::string> chosen = target.second->OpenDirectoryDialog(target.first, kFolderDialogTitle);
  if (!chosen) return Unexpected(Errorf("gui: open directory dialog: %w", chosen.error()));
  return *chosen;
}

// Asks for a file first, and for a folder only if the file dialog returned an empty string. An
// error from the file dialog returns at once, without showing the second dialog.
Result<std::string> DialogsController::BrowsePath() {
  POMEX_ASSIGN_OR_RETURN(std::string file, BrowseFile());
  if (!file.empty()) return file;
  return BrowseFolder();
}

Result<api::BrowseDirectoryResponse> DialogsController::BrowseDirectory(const std::string& path,
                                                                        const std::string& mode) {
  Result<api::BrowseDirectoryResponse> resp = browseDirectory(path, mode);
  if (!resp) return Unexpected(wrapGUIError(resp.error()));
  return resp;
}

// Readiness is checked before the URL, so without a context or shell even a bad URL reports "app
// context not ready". OkStatus says only that the checked URL was handed to the shell.
Status DialogsController::OpenExternalURL(const std::string& rawURL) {
  POMEX_ASSIGN_OR_RETURN(auto target, browseDialogTarget());
  Result<std::string> url = validateExternalURL(rawURL);
  if (!url) return Unexpected(Errorf("open external url: %w", url.error()));
  target.second->OpenURL(target.first, *url);
  return OkStatus();
}

Status probeReleaseFile(const std::string& path) {
  struct stat st {};
  // Anything that is not a regular file passes here, so OkStatus does not prove that the path
  // exists.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return OkStatus();
  // A disc image is read by the disc readers, not named by its first bytes.
  if (strings::EqualFold(darodirar::analyser::fileExtension(path), kDiscImageExtension)) return OkStatus();
  std::vector<uint8_t> head(darodirar::analyser::kDetectionHeadBytes);
  // Starts at -1 so that a failed open and a failed read both end in the same error branch below.
  ssize_t got = -1;
  if (int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    got = ::read(fd, head.data(), head.size());
    ::close(fd);
  }
  if (got < 0) return Unexpected(files::MakePathError("read", path, errno));
  // Cuts the buffer to the bytes actually read. Without this a file shorter than the head would
  // show the detector trailing zeros that are not in the file; an empty file gives an empty head.
  head.resize(static_cast<size_t>(got));
  if (darodirar::analyser::DetectFormat(head, path) != darodirar::analyser::kFormatUnknown) return OkStatus();
  return Unexpected(Errorf("%s is not a video the analyser can read", pathutil::Base(path)));
}

// Detects the disc type under a time limit, then probes the file only if no type was found. An
// empty string is therefore a valid answer: no disc type, and no objection from the probe.
Result<std::string> DialogsController::DetectDiscType(const std::string& path) {
  if (strings::TrimSpace(path).empty()) return Unexpected(errors::New("path is required"));
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kReleaseWorkTimeout);
  Result<std::string> kind = filesystem::DetectDiscType(ctx, path);
  // Called before the result is examined, so every return below comes after it. The probe further
  // down runs outside the time limit.
  cancel();
  // A missing path gets wording of its own, with the original error kept as the cause; other
  // errors are wrapped as they are.
  if (!kind && shownKindOf(kind.error()) == ShownKind::kPathMissing) {
    return Unexpected(wrapGUIError(errors::Wrapped(notFoundAtOpenWords(path), {kind.error()})));
  }
  if (!kind) return Unexpected(wrapGUIError(kind.error()));
  // A file opened on its own is read by the analyser: one that it cannot name would only fail
  // at the metadata step, or not until the dry run.
  if (kind->empty()) POMEX_RETURN_IF_ERROR(probeReleaseFile(path));
  return kind;
}

Result<std::string> DialogsController::ResolveReleasePath(const std::string& text) {
  std::string path = pathutil::FromUserInput(text);
  if (path.empty()) return Unexpected(errors::New("path is required"));
  return path;
}

Result<api::ApplicationInfo> DialogsController::GetApplicationInfo() {
  appRuntimeSnapshot snap = rt_.runtimeSnapshot();
  // The cast gives null both when there is no core and when the core does not offer this
  // interface, so one test below covers both cases. The cast pointer shares ownership with the
  // snapshot's core.
  std::shared_ptr<api::DVDMenuCapabilityProvider> provider =
      std::dynamic_pointer_cast<api::DVDMenuCapabilityProvider>(snap.core);
  // Without a core (incomplete settings) FFmpeg is asked all the same.
  if (!provider) provider = rt_.coreFreeDVDMenuCapability();
  // FFmpeg's answer is kept: the About box opens at once, not after a probe of FFmpeg each time.
  return appInfo_.Current(rt_.runtimeContext(), provider);
}

namespace {
// The folder browser iterates the entries; an empty folder is an empty list, not null.
void entriesAsList(json::Value& r) {
  if (r.is_object() && r["entries"].is_null()) r["entries"] = json::Value::array();
}
}  // namespace

// The strings are the names callers use and are separate from the C++ names: renaming a method
// leaves its string valid, while changing a string breaks its callers.
void DialogsController::bindMethods(MethodTable& t) {
  t.add("BrowseFile", *this, &DialogsController::BrowseFile);
  // The older name of BrowseImageFiles, kept for the front end.
  t.add("BrowseFiles", *this, &DialogsController::BrowseImageFiles);
  t.add("BrowseImageFiles", *this, &DialogsController::BrowseImageFiles);
  t.add("BrowseFolder", *this, &DialogsController::BrowseFolder);
  t.add("BrowsePath", *this, &DialogsController::BrowsePath);
  // entriesAsList is attached to this method alone, as its result is the one that carries the
  // entries list.
  t.add("BrowseDirectory", *this, &DialogsController::BrowseDirectory, {true, &entriesAsList});
  t.add("OpenExternalURL", *this, &DialogsController::OpenExternalURL);
  t.add("DetectDiscType", *this, &DialogsController::DetectDiscType, bind::kZeroOnError);
  t.add("ResolveReleasePath", *this, &DialogsController::ResolveReleasePath);
  t.add("GetApplicationInfo", *this, &DialogsController::GetApplicationInfo);
}

}  // namespace pomex::guiapp::internal
