/*
 * Turns a release's torrent into the clean upload torrent and into one artifact per tracker, all
 * kept in the release's temp folder. A torrent is loaded with its info dictionary as raw bytes,
 * stripped of tracker data, has its info rebuilt from a fixed set of keys with the wanted source
 * tag, and is then written through a staged file that replaces the target by rename. The Prepare
 * functions choose the source and announce, resolve the clean torrent first, write the artifact
 * from it and point the metadata at the result. Info hashes are taken over the very bytes that are
 * written, so the returned hash and the file agree.
 */
#include "trackers/tracker_torrents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "bencode/bencode.h"
#include "halyn/torrent/metainfo.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "trackers/impl/commonhttp/artifacts.h"

namespace pomex::trackers {

namespace fs = std::filesystem;

namespace {

// Concurrent adapters may normalise the same upload torrent: one lock per target keeps two
// replacements of one file from tripping over each other's backup.
std::shared_ptr<std::mutex> targetLock(const std::string& target) {
  // Guards only the table below and is held just for the lookup, not while a torrent is being
  // written.
  static std::mutex mu;
  // Keyed by the path as spelled, so callers that write one file must spell it alike. Weak
  // pointers let a mutex go once its last user is done; the next caller then gets a new one under
  // the same key.
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::lock_guard lock(mu);
  auto& weak = locks[target];
  std::shared_ptr<std::mutex> m = weak.lock();
  // Either the first use of this path or the previous users have all finished. Anyone still
  // holding the mutex would have kept the pointer alive and be sharing it.
  if (!m) {
    m = std::make_shared<std::mutex>();
    weak = m;
  }
  return m;
}

Error errnoError(std::string_view op, const std::string& path, int err) { return files::MakePathError(op, path, err); }

// The outer keys of a metainfo record; anything else is dropped on writing.
constexpr std::string_view kOuterKeys[] = {"announce", "announce-list", "nodes",    "creation date", "comment",
                                           "created by", "encoding",    "url-list", "piece layers"};

// A torrent split in two: outer members that can be edited one by one, and info bytes that stay
// untouched until rewriteTorrentInfoSource replaces them.
struct metainfo {
  bencode::Dict outer;  // the outer keys above, info excluded
  std::string info;     // the raw info dictionary
};

// Fails on a file over the size limit, on broken bencode, and on a torrent whose top level or info
// member is not usable. Outer keys that are not listed are left behind here.
Result<metainfo> loadTorrent(const std::string& path) {
  POMEX_ASSIGN_OR_RETURN(std::string data, files::ReadFile(path, kMaxTorrentFileBytes));
  bencode::DecodeOptions opts;
  // Keeps the info dictionary as it was in the file instead of decoding it along with the rest.
  opts.raw_top_level_keys = {"info"};
  POMEX_ASSIGN_OR_RETURN(bencode::Value v, bencode::Decode(data, opts));
  if (!v.IsDict()) return Unexpected(errors::New("torrent is not a dictionary"));
  const bencode::Value* info = v.Find("info");
  if (!info || !info->IsRaw()) return Unexpected(errors::New("torrent has no info dictionary"));
  metainfo mi;
  mi.info = info->AsRaw().bytes;
  for (std::string_view key : kOuterKeys) {
    const bencode::Value* member = v.Find(key);
    if (member) mi.outer.emplace(std::string(key), *member);
  }
  return mi;
}

// Decides what is left out on writing. A zero integer counts as empty, so a "creation date" of 0
// is not written.
bool emptyValue(const bencode::Value& v) {
  switch (v.kind()) {
    case bencode::Value::Kind::kInt: return v.AsInt() == 0;
    case bencode::Value::Kind::kString: return v.AsString().empty();
    case bencode::Value::Kind::kList: return v.AsList().empty();
    case bencode::Value::Kind::kDict: return v.AsDict().empty();
    case bencode::Value::Kind::kRaw: return v.AsRaw().bytes.empty();
  }
  return true;
}

// Writes the non-empty outer members and the info bytes in key order, as the dictionary is sorted.
// The info bytes are embedded verbatim, which is what makes infoHashHex valid for the file.
std::string encodeTorrent(const metainfo& mi) {
  bencode::Dict out;
  for (const auto& [k, v] : mi.outer)
    if (!emptyValue(v)) out.emplace(k, v);
  out.emplace("info", bencode::Raw{mi.info});
  return bencode::Encode(bencode::Value(std::move(out)));
}

// Removes web seeds and DHT nodes as well as the announce URLs, then stamps the fixed comment and
// creator over whatever was there. The creation date, encoding and piece layers stay.
void clearTrackerKeys(metainfo& mi) {
  for (std::string_view key : {"announce", "announce-list", "nodes", "url-list"}) mi.outer.erase(std::string(key));
  mi.outer["comment"] = std::string(kUploadTorrentComment);
  mi.outer["created by"] = std::string(kUploadTorrentCreatedBy);
}

// The metainfo info record: the keys it carries, how each must be typed, and whether it is
// written even when empty. Keys outside the record ("entropy" and the like) are not kept.
enum class infoKind { kInt, kString, kStrings, kFiles, kDict, kFlag };
// One row of a record: a key, the type it must have, and whether a missing or empty value is still
// written.
struct infoKey {
  std::string_view name;
  infoKind kind;
  bool always = false;
};
// The order of rows does not affect the output, since recordOf collects into a sorted dictionary.
// Adding or removing a key changes the info hash of torrents that carry it.
constexpr infoKey kInfoKeys[] = {
    {"piece length", infoKind::kInt, true}, {"pieces", infoKind::kString}, {"name", infoKind::kString, true},
    {"name.utf-8", infoKind::kString},      {"length", infoKind::kInt},    {"attr", infoKind::kString},
    {"symlink path", infoKind::kStrings},   {"sha1", infoKind::kString},   {"private", infoKind::kFlag},
    {"source", infoKind::kString},          {"files", infoKind::kFiles},   {"meta version", infoKind::kInt},
    {"file tree", infoKind::kDict},
};
// The same for one entry of the "files" list; "length" and "path" are written even when empty.
constexpr infoKey kFileKeys[] = {
    {"length", infoKind::kInt, true}, {"path", infoKind::kStrings, true},   {"path.utf-8", infoKind::kStrings},
    {"attr", infoKind::kString},      {"symlink path", infoKind::kStrings}, {"sha1", infoKind::kString},
};

// Lists are checked down to their elements, because recordValue later reads each entry of "files"
// as a dictionary without asking again. An empty list fits both list kinds.
bool typedAs(const bencode::Value& v, infoKind kind) {
  switch (kind) {
    case infoKind::kInt:
    case infoKind::kFlag:
      return v.IsInt();
    case infoKind::kString:
      return v.IsString();
    case infoKind::kDict:
      return v.IsDict();
    case infoKind::kStrings:
    case infoKind::kFiles:
      if (!v.IsList()) return false;
      for (const bencode::Value& e : v.AsList()) {
        if (kind == infoKind::kStrings ? !e.IsString() : !e.IsDict()) return false;
      }
      return true;
  }
  return false;
}

// The value for a required key that is missing: zero for numbers, otherwise an empty string, list
// or dictionary.
bencode::Value zeroOf(infoKind kind) {
  switch (kind) {
    case infoKind::kInt:
    case infoKind::kFlag:
      return bencode::Value(int64_t{0});
    case infoKind::kString:
      return bencode::Value(std::string());
    case infoKind::kDict:
      return bencode::Value(bencode::Dict{});
    case infoKind::kStrings:
    case infoKind::kFiles:
      return bencode::Value(bencode::List{});
  }
  return bencode::Value(int64_t{0});
}

// Declared ahead because recordValue and recordOf call each other. The nesting ends after one
// level, as the file keys have no member of the files kind.
template <size_t N>
Result<bencode::Dict> recordOf(const bencode::Dict& in, const infoKey (&keys)[N]);

// Expects a value that typedAs has accepted. Flags and file lists are rebuilt; anything else, the
// whole "file tree" included, is passed on as it is.
Result<bencode::Value> recordValue(const bencode::Value& v, infoKind kind) {
  // Any non-zero number becomes 1, so "private" set to 5 is written as 1, while 0 stays 0.
  if (kind == infoKind::kFlag) return bencode::Value(int64_t{v.AsInt() != 0 ? 1 : 0});
  if (kind != infoKind::kFiles) return v;
  bencode::List files;
  for (const bencode::Value& f : v.AsList()) {
    // A wrongly typed member in a single file entry fails the whole torrent.
    POMEX_ASSIGN_OR_RETURN(bencode::Dict file, recordOf(f.AsDict(), kFileKeys));
    files.emplace_back(std::move(file));
  }
  return bencode::Value(std::move(files));
}

// The members of in that the record carries, in canonical (sorted) order: the always-written
// ones even when absent or empty, the others only when not empty; "private" whenever it was read.
template <size_t N>
Result<bencode::Dict> recordOf(const bencode::Dict& in, const infoKey (&keys)[N]) {
  bencode::Dict out;
  for (const infoKey& k : keys) {
    auto it = in.find(std::string(k.name));
    if (it == in.end()) {
      if (k.always) out.emplace(std::string(k.name), zeroOf(k.kind));
      continue;
    }
    // A known key of the wrong type is an error, even an optional one; unknown keys are simply not
    // looked at.
    if (!typedAs(it->second, k.kind)) return Unexpected(Errorf("%q has the wrong type", std::string(k.name)));
    // Flags are exempt, so an explicit "private" of 0 is kept and differs in its hash from a
    // torrent without the key.
    if (!k.always && k.kind != infoKind::kFlag && emptyValue(it->second)) continue;
    POMEX_ASSIGN_OR_RETURN(bencode::Value v, recordValue(it->second, k.kind));
    out.emplace(std::string(k.name), std::move(v));
  }
  return out;
}

// Sets the info dictionary's "source" (an empty tag removes it). The dictionary is always
// re-encoded from the info record, even when the source stays: the upload torrent and every
// artifact carry canonical bencode of the record's keys only, whatever the torrent they came
// from held, so their info hashes follow from the content and the tag alone.
Status rewriteTorrentInfoSource(metainfo& mi, std::string_view sourceTag, std::string_view label) {
  auto decoded = bencode::Decode(mi.info);
  if (!decoded || !decoded->IsDict())
    return Unexpected(Errorf("trackers: unmarshal %s info: %w", label,
                             decoded ? errors::New("info is not a dictionary") : decoded.error()));
  auto record = recordOf(decoded->AsDict(), kInfoKeys);
  if (!record) return Unexpected(Errorf("trackers: unmarshal %s info: %w", label, record.error()));
  std::string tag(strings::TrimSpace(sourceTag));
  // The tag was trimmed first, so one made only of spaces also removes the source.
  if (tag.empty()) {
    record->erase("source");
  } else {
    (*record)["source"] = tag;
  }
  // From here on the info hash is that of the rebuilt dictionary and may differ from the loaded
  // torrent's.
  mi.info = bencode::Encode(bencode::Value(std::move(*record)));
  return OkStatus();
}

// The temporary file and its open descriptor; fd is -1 once it no longer needs closing.
struct stagedFile {
  std::string path;
  int fd = -1;
};

// Creates the file in the target's own directory, since rename cannot cross file systems. The
// random ending keeps writers in other processes from sharing a name.
Result<stagedFile> createStaged(const std::string& dir, const std::string& name, std::string_view suffix) {
  std::string templ = (fs::path(dir) / (name + std::string(suffix) + "XXXXXX")).string();
  // mkstemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return Unexpected(errnoError("open", templ, errno));
  return stagedFile{std::string(buf.data()), fd};
}

// write may accept only part of the data, so the loop drops what was taken and goes on with the
// rest. A signal that interrupts the call leads to another try, not to an error.
Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(errnoError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return OkStatus();
}

// Creates the folder, stages the whole file, and only then swaps it in, so a reader does not find
// a half-written torrent under the target name. Whatever fails after staging goes through fail,
// which removes the staged file.
Status writeTorrentMeta(const std::string& target, std::string_view label, const metainfo& mi) {
  fs::path dir = fs::path(target).parent_path();
  // A bare file name has no parent, and the staged file must still land beside the target.
  if (dir.empty()) dir = ".";
  if (auto st = files::MkdirAll(dir, files::kPrivateDirMode); !st)
    return Unexpected(Errorf("trackers: create %s dir: %w", label, st.error()));
  // The shared pointer is declared before the guard and so outlives it; the mutex must not be
  // destroyed while locked.
  auto lock = targetLock(target);
  std::lock_guard guard(*lock);
  auto staged = createStaged(dir.string(), fs::path(target).filename().string(), ".tmp-");
  if (!staged) return Unexpected(Errorf("trackers: create temp %s: %w", label, staged.error()));
  auto fail = [&](Error err) -> Status {
    // The descriptor is -1 when close has already been tried, so it is not closed a second time.
    if (staged->fd >= 0) ::close(staged->fd);
    ::unlink(staged->path.c_str());
    return Unexpected(std::move(err));
  };
  // Set on the open descriptor before any data is written, so the torrent already has its private
  // mode when it takes the target name.
  if (::fchmod(staged->fd, files::kPrivateFileMode) != 0)
    return fail(Errorf("trackers: chmod temp %s: %w", label, errnoError("chmod", staged->path, errno)));
  if (auto st = writeAll(staged->fd, encodeTorrent(mi), staged->path); !st)
    return fail(Errorf("trackers: write %s: %w", label, st.error()));
  int fd = staged->fd;
  // Marked as gone before close is called, because a failed close must not be repeated: the number
  // could by then belong to another thread's file.
  staged->fd = -1;
  // Some write errors only show up at close, so its result is checked before the old torrent is
  // replaced.
  if (::close(fd) != 0) return fail(Errorf("trackers: close temp %s: %w", label, errnoError("close", staged->path, errno)));
  if (auto st = replaceStagedTorrent(staged->path, target); !st)
    return fail(Errorf("trackers: replace %s: %w", label, st.error()));
  return OkStatus();
}

// Hashes the info bytes as held now, so it must be called after the source was rewritten.
std::string infoHashHex(const metainfo& mi) { return halyn::torrent::HexLower(halyn::torrent::SHA1(mi.info)); }

// Accepts an existing path that is not a directory and ends in .torrent in any letter case.
bool isTorrentCandidate(std::string_view path) {
  if (path.empty()) return false;
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "a.torrent/movie" has no extension. Both
  // slash styles count as separators.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  if (!strings::EqualFold(path.substr(dot), ".torrent")) return false;
  std::error_code ec;
  return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

bool blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

Result<paths::ReleaseTempFolder> releaseFolder(std::string_view dbPath, const api::PreparedMetadata& meta) {
  POMEX_ASSIGN_OR_RETURN(std::string tmp, paths::Subdir(dbPath, paths::kTmpFolderName));
  return paths::ReleaseTempDir(tmp, meta.SourcePath, meta);
}

// Resolves the clean torrent, writes the tracker's artifact from it, and changes the metadata only
// after the write has succeeded. A release without a torrent comes back unchanged and is no error.
Result<api::PreparedMetadata> prepareWithFields(std::string_view dbPath, std::string_view tracker,
                                                api::PreparedMetadata meta, const std::string& source,
                                                const std::string& announce) {
  auto upload = ResolveUploadTorrentPath(dbPath, meta);
  if (!upload) {
    if (errors::Is(upload.error(), ErrTorrentFileNotFound)) return meta;
    return Unexpected(upload.error());
  }
  auto artifact = ResolveTrackerTorrentArtifactPath(dbPath, tracker, meta);
  if (!artifact) {
    // With both paths given, the failure is a real one. Without them there is simply no place for
    // an artifact, and the metadata is returned as it came.
    if (!blank(dbPath) && !blank(meta.SourcePath)) return Unexpected(artifact.error());
    return meta;
  }
  // The empty comment leaves the standard upload comment in place.
  POMEX_RETURN_IF_ERROR(WritePersonalizedTorrent(*upload, *artifact, announce, "", source));
  meta.TorrentPath = *artifact;
  return meta;
}

}  // namespace

// No error stays no error. The cause is wrapped, so errors::Is still recognises it.
Error wrapTrackerError(const Error& err) {
  if (!err) return Error();
  return Errorf("trackers: %w", err);
}

// Built on first use, so homes may register from static initialisers in any order.
TorrentSourceRegistry& TorrentSources() {
  static TorrentSourceRegistry registry;
  return registry;
}

// An untouched result means there is nothing to personalise, and the callers test ok for it. The
// configured announce URL comes first, then the default of the registered source. A source alone
// is enough unless the tracker requires an announce URL.
trackerUploadTorrentFieldsResult trackerUploadTorrentFields(std::string_view tracker, const config::TrackerConfig& tc) {
  std::optional<TorrentSource> found = TorrentSources().Find(tracker);
  if (!found) return {};
  const TorrentSource& spec = *found;
  std::string announce(strings::TrimSpace(spec.useMyAnnounce ? tc.MyAnnounceURL : tc.AnnounceURL));
  if (announce.empty()) announce = spec.defaultAnnounce;
  if (spec.requireAnnounce && announce.empty()) return {};
  std::string source(strings::TrimSpace(spec.source));
  if (source.empty() && announce.empty()) return {};
  return {source, announce, true};
}

std::string trackerTorrentArtifactName(std::string_view tracker, std::string_view base) {
  return impl::commonhttp::TrackerTorrentFileName(tracker, base);
}

// Only works out the path; the folder and file come into being when a torrent is written.
Result<std::string> ResolveTrackerTorrentArtifactPath(std::string_view dbPath, std::string_view tracker,
                                                      const api::PreparedMetadata& meta) {
  if (blank(dbPath) || blank(meta.SourcePath))
    return Unexpected(errors::New("trackers: tracker torrent path requires db path and source path"));
  auto folder = releaseFolder(dbPath, meta);
  if (!folder) return Unexpected(wrapTrackerError(folder.error()));
  return (fs::path(folder->Path) / trackerTorrentArtifactName(tracker, folder->Base)).string();
}

// Same folder as the artifact but under the name for returned torrents, so the two files are kept
// apart.
Result<std::string> ResolveReturnedTorrentPath(std::string_view dbPath, std::string_view tracker,
                                               const api::PreparedMetadata& meta) {
  if (blank(dbPath) || blank(meta.SourcePath))
    return Unexpected(errors::New(
        Sprintf("trackers: %s tracker torrent path requires db path and source path", NormalizeTrackerID(tracker))));
  auto folder = releaseFolder(dbPath, meta);
  if (!folder) return Unexpected(wrapTrackerError(folder.error()));
  return (fs::path(folder->Path) / impl::commonhttp::ReturnedTorrentFileName(tracker, folder->Base)).string();
}

// An empty string stands for every failure, and ResolveUploadTorrentPath takes it to mean that no
// clean copy can be stored.
std::string uploadTorrentCleanPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  if (blank(dbPath) || blank(meta.SourcePath)) return "";
  auto folder = releaseFolder(dbPath, meta);
  if (!folder) return "";
  return (fs::path(folder->Path) / (folder->Base + ".torrent")).string();
}

// Takes the first usable torrent of the three, writes its cleaned form into the release folder and
// returns that path. With no usable candidate it falls back to a clean torrent stored by an
// earlier run.
Result<std::string> ResolveUploadTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  std::string own = uploadTorrentCleanPath(dbPath, meta);
  // The order is the priority. The source path is last and counts only when the release itself was
  // given as a .torrent file.
  for (const std::string* candidate : {&meta.TorrentPath, &meta.ClientTorrentPath, &meta.SourcePath}) {
    std::string path(strings::TrimSpace(*candidate));
    if (!isTorrentCandidate(path)) continue;
    if (own.empty()) return path;
    auto written = WriteUploadTorrent(path, own);
    if (!written) {
      // A file that could not be loaded as a torrent is returned as it is. Other errors, such as a
      // failed write or a wrongly typed info key, are passed up.
      if (errors::Is(written.error(), ErrInvalidUploadTorrent)) return path;
      return Unexpected(written.error());
    }
    return own;
  }
  if (!blank(dbPath) && !blank(meta.SourcePath)) {
    std::string again = uploadTorrentCleanPath(dbPath, meta);
    std::error_code ec;
    if (!again.empty() && fs::exists(again, ec) && !fs::is_directory(again, ec)) {
      // Reads and writes the same path. This works because the torrent is fully loaded before the
      // target is replaced, and it brings an older file into the current form.
      auto written = WriteUploadTorrent(again, again);
      if (!written && !errors::Is(written.error(), ErrInvalidUploadTorrent)) return Unexpected(written.error());
      return again;
    }
  }
  return Unexpected(wrapTrackerError(ErrTorrentFileNotFound));
}

// Writes the torrent without tracker data and without a source tag, and returns its info hash.
Result<std::string> WriteUploadTorrent(const std::string& source, const std::string& target) {
  auto mi = loadTorrent(source);
  // Wraps both errors: callers test for ErrInvalidUploadTorrent, while the text keeps the actual
  // cause.
  if (!mi) return Unexpected(Errorf("trackers: load upload torrent: %w: %w", ErrInvalidUploadTorrent, mi.error()));
  clearTrackerKeys(*mi);
  POMEX_RETURN_IF_ERROR(rewriteTorrentInfoSource(*mi, "", "upload torrent"));
  POMEX_RETURN_IF_ERROR(writeTorrentMeta(target, "upload torrent", *mi));
  return infoHashHex(*mi);
}

// Starts from the same cleaning as the upload torrent and then adds the tracker's announce URL,
// comment and source. Blank values add nothing, and a different source tag gives a different info
// hash.
Result<std::string> WritePersonalizedTorrent(const std::string& source, const std::string& target,
                                             std::string_view announce, std::string_view comment,
                                             std::string_view sourceTag) {
  auto mi = loadTorrent(source);
  if (!mi) return Unexpected(Errorf("trackers: load torrent artifact: %w", mi.error()));
  clearTrackerKeys(*mi);
  POMEX_RETURN_IF_ERROR(rewriteTorrentInfoSource(*mi, sourceTag, "torrent artifact"));
  std::string url(strings::TrimSpace(announce));
  if (!url.empty()) {
    mi->outer["announce"] = url;
    // A list of tiers, each a list of URLs: here one tier with one URL, the same as "announce".
    mi->outer["announce-list"] = bencode::List{bencode::Value(bencode::List{bencode::Value(url)})};
  }
  if (std::string c(strings::TrimSpace(comment)); !c.empty()) mi->outer["comment"] = c;
  POMEX_RETURN_IF_ERROR(writeTorrentMeta(target, "torrent artifact", *mi));
  return infoHashHex(*mi);
}

Result<api::PreparedMetadata> PrepareTrackerUploadTorrent(std::string_view dbPath, std::string_view tracker,
                                                          api::PreparedMetadata meta, const config::TrackerConfig& tc) {
  trackerUploadTorrentFieldsResult f = trackerUploadTorrentFields(tracker, tc);
  if (!f.ok) return meta;
  return prepareWithFields(dbPath, tracker, std::move(meta), f.source, f.announce);
}

// Unlike the real upload, a tracker without usable fields still gets a torrent here, with its
// normalised ID as source.
Result<api::PreparedMetadata> PrepareDryRunInjectionTorrent(std::string_view dbPath, std::string_view tracker,
                                                            api::PreparedMetadata meta,
                                                            const config::TrackerConfig& tc) {
  trackerUploadTorrentFieldsResult f = trackerUploadTorrentFields(tracker, tc);
  if (!f.ok) {
    f.source = NormalizeTrackerID(tracker);
    // In this fallback AnnounceURL goes first and MyAnnounceURL only fills in when it is blank.
    f.announce = std::string(strings::TrimSpace(tc.AnnounceURL));
    if (f.announce.empty()) f.announce = std::string(strings::TrimSpace(tc.MyAnnounceURL));
    if (f.source.empty() && f.announce.empty()) return meta;
  }
  return prepareWithFields(dbPath, tracker, std::move(meta), f.source, f.announce);
}

// Finds an unused name by creating a file and deleting it again, as the caller moves the old
// torrent there by rename. A trailing star is dropped: "a.torrent.backup-*" becomes the template
// "a.torrent.backup-XXXXXX".
Result<std::string> reserveTorrentBackupPath(const std::string& dir, const std::string& pattern) {
  std::string prefix = pattern;
  if (!prefix.empty() && prefix.back() == '*') prefix.pop_back();
  std::string templ = (fs::path(dir) / (prefix + "XXXXXX")).string();
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return Unexpected(Errorf("create temp torrent backup marker: %w", errnoError("open", templ, errno)));
  std::string path(buf.data());
  // Removal is tried even after a failed close, and both errors are reported together.
  std::vector<Error> errs;
  if (::close(fd) != 0) errs.push_back(errnoError("close", path, errno));
  if (::unlink(path.c_str()) != 0) errs.push_back(errnoError("remove", path, errno));
  if (!errs.empty()) return Unexpected(errors::Join(std::move(errs)));
  return path;
}

// Moves an existing target aside, moves the staged file in, then deletes the old one; if the
// second step fails, the old torrent is moved back. The caller keeps responsibility for deleting
// the staged file on failure.
Status replaceStagedTorrent(const std::string& staged, const std::string& target) {
  struct stat st {};
  // lstat looks at a link itself, so a symbolic link at the target is moved aside like a file,
  // even when it points nowhere.
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return Unexpected(Errorf("stat output torrent: %w", errnoError("stat", target, errno)));
    if (::rename(staged.c_str(), target.c_str()) != 0)
      return Unexpected(Errorf("rename staged torrent into place: %w", errnoError("rename", staged, errno)));
    return OkStatus();
  }
  if (S_ISDIR(st.st_mode)) return Unexpected(Errorf("%s is a directory", target));
  fs::path tp(target);
  std::string dir = tp.parent_path().empty() ? std::string(".") : tp.parent_path().string();
  POMEX_ASSIGN_OR_RETURN(std::string backup, reserveTorrentBackupPath(dir, tp.filename().string() + ".backup-*"));
  if (::rename(target.c_str(), backup.c_str()) != 0) {
    Error err = errnoError("rename", target, errno);
    ::unlink(backup.c_str());
    return Unexpected(Errorf("backup existing torrent: %w", err));
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    Error replaceErr = errnoError("rename", staged, errno);
    // Puts the old torrent back under its name. If this fails as well, it remains under the backup
    // name, and both errors are returned.
    if (::rename(backup.c_str(), target.c_str()) != 0) {
      Error restoreErr = errnoError("rename", backup, errno);
      return Unexpected(errors::Join({Errorf("replace existing torrent: %w", replaceErr),
                                      Errorf("restore original torrent: %w", restoreErr)}));
    }
    return Unexpected(Errorf("replace existing torrent: %w", replaceErr));
  }
  // The new torrent is already in place at this point; an error here only means that the old copy
  // was left behind.
  if (::unlink(backup.c_str()) != 0)
    return Unexpected(Errorf("remove replaced torrent backup: %w", errnoError("remove", backup, errno)));
  return OkStatus();
}

}  // namespace pomex::trackers
