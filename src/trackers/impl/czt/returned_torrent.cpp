// The site's own copy of the torrent, stored as CZT's torrent of the release. The bytes are
// proven to be a torrent first, then staged beside the target, synced and moved into place; an
// earlier torrent is moved aside to a backup name first and put back when the move fails, so
// a failure never leaves the folder without a torrent nobody can find.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "authmaterial/crypto.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "halyn/torrent/metainfo.h"
#include "trackers/impl/czt/adapter.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers::impl::czt {

namespace fs = std::filesystem;

namespace {

// One hook for the whole process, set by setReturnedTorrentFault and asked by the steps below.
testing::returnedTorrentFault& storeFault() {
  static testing::returnedTorrentFault hook;
  return hook;
}

// The errno a test injects for a step, or 0.
int storeFaultAt(std::string_view step) {
  const testing::returnedTorrentFault& hook = storeFault();
  // The test for a hook is needed because calling an empty std::function throws.
  return hook ? hook(step) : 0;
}

// Runs a system call unless a test fails the step; the errno of the failure, or 0.
template <class Call>
int storeStep(std::string_view step, Call&& call) {
  // A failure injected here skips the call altogether, so the disk stays as it was before the
  // step.
  if (int err = storeFaultAt(step)) return err;
  return call() == 0 ? 0 : errno;
}

// Closes fd whatever a test injects, so that a failed step leaks nothing.
int closeStep(std::string_view step, int fd) {
  // The descriptor is closed even when the step is made to fail; the injected errno then takes
  // precedence over a real one.
  int err = storeFaultAt(step);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

Error renameError(const std::string& from, const std::string& to, int err) {
  // Both paths go into the message, so a failed restore also tells where the earlier torrent now
  // lies.
  return files::MakePathError("rename", from + " " + to, err);
}

// A new file made exclusively from dir/prefix with a random suffix; its descriptor and path.
Result<std::pair<int, std::string>> createUnique(const std::string& dir, const std::string& prefix,
                                                 std::string_view step) {
  // mkstemp requires the name to end in six X characters and overwrites them in place, hence the
  // separate buffer below. Errors name the template, because no final name exists yet.
  std::string templ = (fs::path(dir) / (prefix + "XXXXXX")).string();
  if (int err = storeFaultAt(step)) return Unexpected(files::MakePathError("open", templ, err));
  std::string buf = templ;
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return Unexpected(files::MakePathError("open", templ, errno));
  return std::make_pair(fd, buf);
}

// Staged copies and backups go in the target's own folder, because rename cannot cross file
// systems. A bare file name has an empty parent and gives ".".
std::string storeDir(const std::string& target) {
  fs::path parent = fs::path(target).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

namespace testing {
void setReturnedTorrentFault(returnedTorrentFault hook) { storeFault() = std::move(hook); }
}  // namespace testing

// Finds a free name by creating a file with a random suffix and deleting it again, so that nothing
// lies at the returned path when the earlier torrent is moved there.
Result<std::string> reserveReturnedTorrentBackupPath(const std::string& dir, std::string_view pattern) {
  std::string prefix(pattern);
  // The star only marks where the suffix goes: "x.torrent.backup-*" becomes "x.torrent.backup-"
  // plus six random characters.
  if (!prefix.empty() && prefix.back() == '*') prefix.pop_back();
  auto made = createUnique(dir, prefix, "reserve");
  if (!made) return Unexpected(Errorf("create temp returned torrent backup marker: %w", made.error()));
  const auto& [fd, path] = *made;
  // Errors are gathered instead of returned at once, so the marker is still deleted when closing
  // it fails.
  std::vector<Error> errs;
  if (int err = closeStep("reserve-close", fd)) errs.push_back(files::MakePathError("close", path, err));
  if (int err = storeStep("reserve-remove", [&] { return ::unlink(path.c_str()); }))
    errs.push_back(files::MakePathError("remove", path, err));
  if (!errs.empty()) return Unexpected(errors::Join(std::move(errs)));
  return path;
}

// Expects staged to be complete and closed. On success it has been moved to target; when an error
// comes before that move, staged is still there and the caller must delete it.
Status replaceStagedReturnedTorrent(const std::string& staged, const std::string& target) {
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link at the target counts as existing even when it
  // points nowhere, and the link is what gets moved aside.
  if (int err = storeStep("stat", [&] { return ::lstat(target.c_str(), &st); }); err != 0) {
    // Only "no such file" proves the name free; with another error nothing is moved.
    if (err != ENOENT)
      return Unexpected(Errorf("stat returned torrent: %w", files::MakePathError("lstat", target, err)));
    if (int moved = storeStep("rename", [&] { return ::rename(staged.c_str(), target.c_str()); }))
      return Unexpected(Errorf("rename staged returned torrent into place: %w", renameError(staged, target, moved)));
    return OkStatus();
  }
  // Refused before the backup step, since rename would move a directory aside just as readily as a
  // file.
  if (S_ISDIR(st.st_mode)) return Unexpected(Errorf("%s is a directory", target));
  POMEX_ASSIGN_OR_RETURN(std::string backup, reserveReturnedTorrentBackupPath(
                                                 storeDir(target), fs::path(target).filename().string() + ".backup-*"));
  if (int err = storeStep("backup", [&] { return ::rename(target.c_str(), backup.c_str()); })) {
    ::unlink(backup.c_str());
    return Unexpected(Errorf("backup existing returned torrent: %w", renameError(target, backup, err)));
  }
  // From the backup step until this rename succeeds, nothing lies at the target, so a failure here
  // must at once try to move the backup back.
  if (int err = storeStep("rename", [&] { return ::rename(staged.c_str(), target.c_str()); })) {
    Error replaceErr = renameError(staged, target, err);
    if (int restore = storeStep("restore", [&] { return ::rename(backup.c_str(), target.c_str()); })) {
      // The earlier torrent now lives only under the backup name, which the error names.
      return Unexpected(errors::Join(
          {replaceErr, Errorf("restore existing returned torrent: %w", renameError(backup, target, restore))}));
    }
    return Unexpected(Errorf("replace existing returned torrent: %w", replaceErr));
  }
  // The new torrent is already in place by now. The separate error type lets
  // persistReturnedTorrent tell this leftover backup from a store that failed.
  if (int err = storeStep("remove-backup", [&] { return ::unlink(backup.c_str()); }))
    return Unexpected(errors::Make<returnedTorrentCleanupError>(
        Errorf("remove returned torrent backup: %w", files::MakePathError("remove", backup, err))));
  return OkStatus();
}

Status writeReturnedTorrent(const std::string& target, std::string_view bytes) {
  auto made = createUnique(storeDir(target), fs::path(target).filename().string() + ".tmp-", "create");
  if (!made) return Unexpected(Errorf("create temp returned torrent: %w", made.error()));
  const auto [fd, staged] = *made;
  bool placed = false;
  bool open = true;
  // Holds references to the two flags, so it acts on their values at the moment of return. It is
  // declared after them and so is destroyed first.
  struct cleanup {
    const std::string& path;
    const int fd;
    bool& open;
    bool& placed;
    ~cleanup() {
      if (open) ::close(fd);
      if (!placed) ::unlink(path.c_str());
    }
  } guard{staged, fd, open, placed};

  // Done before the first byte is written, and on the descriptor, so the content is not exposed
  // under another mode; the rename keeps the mode.
  if (int err = storeStep("chmod", [fd] { return ::fchmod(fd, files::kPrivateFileMode); }))
    return Unexpected(Errorf("chmod temp returned torrent: %w", files::MakePathError("chmod", staged, err)));
  for (size_t done = 0; done < bytes.size();) {
    if (int err = storeFaultAt("write"))
      return Unexpected(Errorf("write temp returned torrent: %w", files::MakePathError("write", staged, err)));
    // A write may take fewer bytes than asked: if 1000 of 3000 are taken, the next pass starts at
    // offset 1000 with 2000 left.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Unexpected(Errorf("write temp returned torrent: %w", files::MakePathError("write", staged, errno)));
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name pointing
  // at incomplete content.
  if (int err = storeStep("sync", [fd] { return ::fsync(fd); }))
    return Unexpected(Errorf("sync temp returned torrent: %w", files::MakePathError("sync", staged, err)));
  // Cleared before the call because closeStep closes the descriptor even when it reports an error;
  // a second close by the guard could hit a descriptor reused elsewhere.
  open = false;
  if (int err = closeStep("close", fd))
    return Unexpected(Errorf("close temp returned torrent: %w", files::MakePathError("close", staged, err)));
  // On an error placed stays false and the guard deletes the staged file. After a cleanup error
  // that file has already been renamed, so the deletion finds nothing.
  POMEX_RETURN_IF_ERROR(replaceStagedReturnedTorrent(staged, target));
  placed = true;
  return OkStatus();
}

// A path without an error means stored, an error without a path means not stored, and both
// together mean stored with the old backup left behind.
persistedTorrent persistReturnedTorrent(std::string_view torrentB64, const UploadRequest& req) {
  auto fail = [](Error err) { return persistedTorrent{"", std::move(err)}; };
  std::string text(strings::TrimSpace(torrentB64));
  if (text.empty()) return fail(errors::New("empty torrent_b64"));
  auto bytes = authmaterial::Base64Decode(text);
  if (!bytes) return fail(Errorf("decode torrent_b64: %w", bytes.error()));
  if (bytes->empty()) return fail(errors::New("decoded torrent_b64 is empty"));
  std::string data(bytes->begin(), bytes->end());
  if (data.size() > halyn::torrent::kMaxTorrentFileBytes)
    return fail(Errorf("load returned torrent: %w", errors::New("torrent too large")));
  // Proven a torrent before anything on disk changes: an error page never replaces one.
  auto meta = halyn::torrent::MetaInfo::Parse(data);
  if (!meta) return fail(Errorf("load returned torrent: %w", meta.error()));
  // Parsing the outer file does not prove the info part: "d4:infod4:namei5eee" parses, but its
  // name is a number, and it is refused here.
  if (auto info = meta->UnmarshalInfo(); !info)
    return fail(Errorf("unmarshal returned torrent info: %w", info.error()));
  auto target = ResolveReturnedTorrentPath(req.AppConfig.MainSettings.DBPath, kTrackerID, req.Meta);
  if (!target) return fail(Errorf("resolve returned torrent path: %w", target.error()));
  if (auto written = writeReturnedTorrent(*target, data); !written) {
    Error err = Errorf("write returned torrent: %w", written.error());
    if (errors::As<returnedTorrentCleanupError>(written.error())) return {*target, err};
    return fail(err);
  }
  return {*target, Error()};
}

}  // namespace pomex::trackers::impl::czt
