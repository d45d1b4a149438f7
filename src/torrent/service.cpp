/*
 * Finds or builds the .torrent for a release. Service::Create resolves the tracker rules, then
 * tries existing torrents in a fixed order and returns the first that passes validation. If none
 * does, resolveCreateSpec turns the source and its wanted files into a path, a name and include
 * patterns, or into a staged directory when patterns can't express the names. The library hashes
 * that into the release's temp path, and the new file is then checked, stamped with its creator
 * and measured, in that order. Each stage is reported as upload progress through the context.
 */
#include "torrent/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "api/progress.h"
#include "base/files.h"
#include "base/format.h"
#include "base/missing_path.h"
#include "base/strings.h"
#include "base/time.h"
#include "filesystem/filesystem.h"
#include "halyn/torrent/create.h"
#include "halyn/torrent/metainfo.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "base/error.h"
#include "torrent/policy.h"
#include "torrent/validation.h"

namespace pomex::torrent {

namespace {


// Returns the part of path below root, and an empty string both for root itself and for a path
// outside it, so callers treat empty as "not below". Root "/m/Rel/" is cleaned to "/m/Rel", and
// "/m/Rel/Subs/en.srt" gives "Subs/en.srt".
std::string RelativeSlash(const std::string& root, const std::string& path) {
  std::string r = pathutil::Clean(root);
  if (!files::IsWithin(r, path) || path.size() <= r.size()) return std::string();
  // The root "/" already ends in the separator, so one character is dropped; otherwise the root
  // and the slash after it go.
  return r == "/" ? path.substr(1) : path.substr(r.size() + 1);
}

// Fills st on success. A path that doesn't exist, or that runs through something that isn't a
// directory, gets the missing-path error; other failures keep their stat error.
Status StatusOf(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) return {};
  // Saved at once, because later calls may overwrite errno.
  int e = errno;
  if (e == ENOENT || e == ENOTDIR) return Unexpected(files::MissingPath("torrent", path));
  return Unexpected(Errorf("torrent: path %q: %w", path, files::MakePathError("stat", path, e)));
}

// Carries what all progress updates of one Create call share. The tracker is named only when the
// request has exactly one, since with several the torrent belongs to no single tracker.
class Progress {
 public:
  Progress(const Context& ctx, const api::PreparedMetadata& meta, std::string source)
      : ctx_(ctx), source_(std::move(source)), tracker_(meta.Trackers.size() == 1 ? meta.Trackers[0] : "") {}

  void Emit(std::string_view status, std::string_view message, int64_t completed = 0, int64_t total = 0,
            double rate = 0) const {
    api::UploadProgressUpdate u;
    u.SourcePath = source_;
    u.Tracker = tracker_;
    u.Task = "torrent";
    u.Status = status;
    u.Message = message;
    u.CompletedPieces = completed;
    u.TotalPieces = total;
    u.Percent = progressPercent(completed, total);
    u.HashRateMiB = rate;
    u.Timestamp = Time::Now().UTC().Format(kRFC3339);
    api::EmitUploadProgress(ctx_, u);
  }

  // The library's callback: runs on the caller's thread and on the hashing monitor thread.
  halyn::torrent::ProgressCallback Callback() const {
    // The callback holds its own copy, so it doesn't depend on how long this object lives.
    Progress self = *this;
    return [self](int64_t completed, int64_t total, double rate) {
      // Without a total there is nothing to divide by or count towards, so the message leaves out
      // the numbers.
      if (total < 1) {
        self.Emit("running", "Preparing torrent pieces", completed, total, rate);
      } else if (completed < total) {
        int64_t pct = progressPercent(completed, total);
        // A rate of zero or less is left out of the text, though it is still passed on in the
        // update.
        std::string msg = rate > 0 ? Sprintf("Hashing pieces... [%.0f MiB/s] %d%% (%d/%d pieces)", rate, pct, completed, total)
                                   : Sprintf("Hashing pieces... %d%% (%d/%d pieces)", pct, completed, total);
        self.Emit("running", msg, completed, total, rate);
      } else {
        self.Emit("completed", "Hashing complete", completed, total, rate);
      }
    };
  }

 private:
  Context ctx_;
  std::string source_;
  std::string tracker_;
};

}  // namespace

// Rounds to the nearest whole percent and clamps to 0..100: 1 of 3 gives 33 and 2 of 3 gives 67.
// 999 of 1000 already gives 100, so the status, not the percentage, tells that hashing is over.
int64_t progressPercent(int64_t completed, int64_t total) {
  // Also keeps the division below from having a zero divisor.
  if (total <= 0) return 0;
  double p = std::round(static_cast<double>(completed) / static_cast<double>(total) * 100);
  return std::clamp<int64_t>(static_cast<int64_t>(p), 0, 100);
}

// The root is trimmed, so one made of blanks counts as empty: Create then skips the temp torrent
// and refuses to build a new one. A null logger is replaced so the methods can log without
// checking.
Service::Service(std::shared_ptr<api::Logger> logger, std::string tmp_root)
    : logger_(std::move(logger)), tmpRoot_(strings::TrimSpace(tmp_root)) {
  if (!logger_) logger_ = std::make_shared<api::NopLogger>();
}

// Create uses this both to look for an earlier torrent and to choose the output path, which is how
// one run finds what another left behind. Changing the name here cuts off existing temp torrents.
Result<std::string> TempTorrentPath(const std::string& tmp_root, const std::string& release_path,
                                    const api::PreparedMetadata& meta) {
  Result<paths::ReleaseTempFolder> folder = paths::ReleaseTempDir(tmp_root, release_path, meta);
  if (!folder) return Unexpected(Errorf("torrent: tmp dir: %w", folder.error()));
  return folder->Path + "/" + folder->Base + ".torrent";
}

Result<std::string> loadInfoHash(const std::string& path) {
  Result<halyn::torrent::MetaInfo> mi = halyn::torrent::MetaInfo::Load(path);
  if (!mi) return Unexpected(Errorf("torrent: read %q: %w", path, mi.error()));
  return mi->InfoHashHex();
}

// Makes a pattern that matches text literally: each of * ? { } and [ goes into a character class
// of its own, and the whole is wrapped in braces. "a*b[1].mkv" becomes "{a[*]b[[]1].mkv}". A comma
// is not escaped, so callers must keep such names out.
std::string globLiteral(std::string_view text) {
  std::string out = "{";
  for (char c : text) {
    if (c == '*' || c == '?' || c == '{' || c == '}') {
      out += '[';
      out += c;
      out += ']';
    } else if (c == '[') {
      out += "[[]";
    } else {
      out += c;
    }
  }
  out += '}';
  return out;
}

// Looks at the part below the source root, so a comma in the root's own path doesn't call for
// staging.
bool needsWantedFileStaging(const std::string& source, const std::vector<std::string>& wanted) {
  Result<std::string> root = absolutePath(source);
  // Paths that don't resolve are passed over here without an error; the function that runs next
  // resolves them again and reports the failure.
  if (!root) return false;
  for (const std::string& w : wanted) {
    Result<std::string> abs = absolutePath(w);
    if (!abs) continue;
    if (strings::Contains(RelativeSlash(*root, *abs), ",")) return true;
  }
  return false;
}

// Gives one pattern per wanted file, in the same order. One bad entry fails the whole call, so a
// torrent isn't built with files left out.
Result<std::vector<std::string>> includePatternsForFiles(const std::string& source,
                                                         const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  Result<std::string> root = absolutePath(source);
  if (!root) return Unexpected(Errorf("torrent: resolve source root: %w", root.error()));
  for (const std::string& w : wanted) {
    Result<std::string> abs = absolutePath(w);
    if (!abs) return Unexpected(Errorf("torrent: resolve wanted file: %w", abs.error()));
    POMEX_RETURN_IF_ERROR(ensureWithinRoot(*root, *abs));
    // A backslash is a file-name character on Linux and stays as it is.
    std::string rel = RelativeSlash(*root, *abs);
    // Catches an entry that is the source root itself, which would otherwise become an empty
    // pattern.
    if (rel.empty()) {
      return Unexpected(Errorf("torrent: wanted file relative path: %w", errors::New("not below " + *root)));
    }
    // Inside the braces of globLiteral a comma would split the name into two alternatives. Callers
    // ask needsWantedFileStaging first; this guards against one that doesn't.
    if (strings::Contains(rel, ",")) return Unexpected(Errorf("torrent: wanted file %q requires staging", *abs));
    out.push_back(globLiteral(rel));
  }
  return out;
}

// Rebuilds the wanted files under a fresh directory: for source /m/Rel, the file
// /m/Rel/Extras/b,c.mkv lands at Rel/Extras/b,c.mkv inside it. On success the caller owns
// stagingDir and has to remove it; on failure it is removed here.
Result<stagedFiles> stageWantedFiles(const std::string& tmp_root, const std::string& source,
                                     const std::vector<std::string>& wanted) {
  std::string root(strings::TrimSpace(tmp_root));
  if (root.empty()) return Unexpected(errors::New("torrent: tmp root is required for staged wanted files"));
  std::string name = baseName(cleanPath(source));
  // The name becomes a directory inside the staging directory and the torrent's name, so a source
  // such as "/" that has no usable last element is refused before anything is created.
  if (name.empty() || name == "." || name == "\\" || name == "/" || strings::HasPrefix(name, "/")) {
    return Unexpected(Errorf("torrent: invalid source root name %q", name));
  }
  std::string tmpl = root + "/" + std::string(kStagingPrefix) + "XXXXXX";
  // mkdtemp writes the chosen name over the X's in tmpl itself, so from here on tmpl is the real
  // directory.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return Unexpected(Errorf("torrent: create wanted file staging dir: %w", files::MakePathError("mkdir", tmpl, errno)));
  }
  stagedFiles staged{tmpl + "/" + name, tmpl};
  // Takes the error-code form of remove_all, so trouble while cleaning up neither throws nor hides
  // the error being returned.
  auto fail = [&](Error err) -> Result<stagedFiles> {
    std::error_code ec;
    std::filesystem::remove_all(staged.stagingDir, ec);
    return Unexpected(std::move(err));
  };
  Result<std::string> abs_root = absolutePath(source);
  if (!abs_root) return fail(Errorf("torrent: resolve source root: %w", abs_root.error()));
  for (const std::string& w : wanted) {
    Result<std::string> abs = absolutePath(w);
    if (!abs) return fail(Errorf("torrent: resolve wanted file: %w", abs.error()));
    std::string rel = RelativeSlash(*abs_root, *abs);
    if (rel.empty()) return fail(Errorf("torrent: wanted file relative path: %w", errors::New("not below " + *abs_root)));
    std::string target = staged.root + "/" + rel;
    // The parent includes the staged root, so the first file creates that directory too.
    std::string parent = target.substr(0, target.rfind('/'));
    if (Status made = files::MkdirAll(parent, kStagingDirMode); !made) {
      return fail(Errorf("torrent: create wanted file staging parent: %w", made.error()));
    }
    // A hard link costs no data copy, but it can't cross file systems and some don't support it,
    // hence the copy as a second try.
    if (::link(abs->c_str(), target.c_str()) == 0) continue;
    // Built before the copy runs, as that may change errno; if both fail, the message gives both
    // reasons.
    Error link_err = files::MakePathError("link", *abs, errno);
    if (Status copied = filesystem::CopyFile(*abs, target); !copied) {
      return fail(Errorf("torrent: stage wanted file %q: link: %w; copy: %w", *abs, link_err, copied.error()));
    }
  }
  return staged;
}

// Decides what gets hashed. A spec with an empty name and no patterns stands for the path as a
// whole. If stagingDir is set, the caller must delete that directory once hashing is done.
Result<createSpec> resolveCreateSpec(const std::string& source_in, const std::string& tmp_root,
                                     const api::PreparedMetadata& meta) {
  std::string source(strings::TrimSpace(source_in));
  if (source.empty()) return Unexpected(ErrInvalidInput);
  struct stat st{};
  POMEX_RETURN_IF_ERROR(StatusOf(source, st));
  if (!S_ISDIR(st.st_mode)) return createSpec{source, "", {}, ""};
  // A disc is taken as a whole folder, so FileList isn't consulted.
  if (!strings::TrimSpace(meta.DiscType).empty()) return createSpec{cleanPath(source), "", {}, ""};
  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> wanted, wantedFilesWithin(source, meta.FileList));
  if (wanted.empty()) return createSpec{source, "", {}, ""};
  // One wanted file becomes a single-file torrent built from the file itself, without the release
  // folder around it.
  if (wanted.size() == 1) {
    POMEX_ASSIGN_OR_RETURN(std::string one, absolutePath(wanted[0]));
    return createSpec{cleanPath(one), "", {}, ""};
  }
  createSpec spec;
  // Taken from the source in both cases below, so the torrent has the same name whether or not its
  // files were staged.
  spec.name = baseName(cleanPath(source));
  if (needsWantedFileStaging(source, wanted)) {
    POMEX_ASSIGN_OR_RETURN(stagedFiles staged, stageWantedFiles(tmp_root, source, wanted));
    spec.path = staged.root;
    spec.stagingDir = staged.stagingDir;
    return spec;
  }
  spec.path = source;
  POMEX_ASSIGN_OR_RETURN(spec.includePatterns, includePatternsForFiles(source, wanted));
  return spec;
}

// Created-by lies outside the info dictionary, so the info hash stays the same while the file's
// size may change. Create therefore measures the size after this call.
Status setCreatedBy(const std::string& path, std::string_view text) {
  Result<halyn::torrent::MetaInfo> mi = halyn::torrent::MetaInfo::Load(path);
  if (!mi) return Unexpected(Errorf("torrent: load created torrent metadata: %w", mi.error()));
  mi->CreatedBy = std::string(text);
  // Staged and renamed: the info bytes go back unchanged and no reader sees half a file.
  if (Status s = files::WriteFileAtomic(path, mi->Encode(), files::kPrivateFileMode); !s) {
    return Unexpected(Errorf("torrent: write created torrent metadata: %w", s.error()));
  }
  return {};
}

// Takes meta by value because it trims SourcePath in place, so the helpers given meta see the same
// path as the local source.
Result<api::TorrentResult> Service::Create(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  meta.SourcePath = std::string(strings::TrimSpace(meta.SourcePath));
  const std::string source = meta.SourcePath;
  if (source.empty()) return Unexpected(ErrInvalidInput);
  logger_->Debugf("torrent: preparing for %s", source);
  const std::optional<trackerTorrentPolicy> policy = resolveTrackerPolicy(meta);
  const bool force_rehash = meta.TorrentOverrides.Rehash.value_or(false);
  bool reuse_only = meta.TorrentOverrides.NoHash.value_or(false);
  // The two requests contradict each other, and the rehash wins.
  if (force_rehash && reuse_only) {
    logger_->Debugf("torrent: ignoring nohash because rehash is enabled for %s", source);
    reuse_only = false;
  }
  logger_->Debugf("torrent: reuse decision=scan source=%s force_rehash=%t reuse_only=%t", source, force_rehash,
                  reuse_only);
  Progress progress(ctx, meta, source);
  progress.Emit("running", "Checking reusable torrent");

  // A candidate that is missing, is a directory or fails validation just counts as unusable, and
  // the search moves on to the next one.
  auto usable = [&](const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return static_cast<bool>(validateCandidateTorrent(path, policy, logger_.get(), meta));
  };
  // Takes a path that usable or the validation has already accepted; the hash is read from the
  // file, as nothing was created.
  auto reuse = [&](const std::string& path, std::string_view message) -> Result<api::TorrentResult> {
    Result<std::string> hash = loadInfoHash(path);
    if (!hash) return Unexpected(hash.error());
    progress.Emit("completed", message);
    api::TorrentResult r;
    r.Path = path;
    r.InfoHash = *hash;
    return r;
  };

  std::string client(strings::TrimSpace(meta.ClientTorrentPath));
  // Tried before the source itself is looked at, so a good client torrent wins even when the
  // source is a .torrent. A forced rehash skips it.
  if (!force_rehash && !client.empty()) {
    logger_->Debugf("torrent: checking client-provided torrent %s", client);
    if (usable(client)) {
      logger_->Debugf("torrent: using client-provided torrent %s", client);
      return reuse(client, "Using client-provided torrent");
    }
  }
  // A source that is a .torrent has no content to hash, so a failure here is returned and not
  // passed over. It is used even under a forced rehash.
  if (hasTorrentExtension(source)) {
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0) {
      return Unexpected(Errorf("torrent: path %q: %w", source, files::MakePathError("stat", source, errno)));
    }
    if (S_ISDIR(st.st_mode)) return Unexpected(ErrInvalidInput);
    if (Status s = validateCandidateTorrent(source, policy, logger_.get(), meta); !s) {
      return Unexpected(Errorf("torrent: provided torrent %q: %w", source, s.error()));
    }
    logger_->Debugf("torrent: using provided torrent %s", source);
    return reuse(source, "Using provided torrent");
  }
  // The release's own temp torrent goes first, then the ones lying next to the source.
  if (!force_rehash) {
    if (!tmpRoot_.empty()) {
      POMEX_ASSIGN_OR_RETURN(std::string temp, TempTorrentPath(tmpRoot_, source, meta));
      logger_->Debugf("torrent: checking temp torrent %s", temp);
      if (usable(temp)) {
        logger_->Debugf("torrent: reusing existing temp torrent %s", temp);
        return reuse(temp, "Reusing existing torrent");
      }
    }
    // Plain concatenation: "/media/Rel" gives "/media/Rel.torrent", but "/media/Rel/" gives
    // "/media/Rel/.torrent".
    std::string adjacent = source + ".torrent";
    logger_->Debugf("torrent: checking adjacent torrent %s", adjacent);
    if (usable(adjacent)) {
      logger_->Debugf("torrent: reusing existing torrent %s", adjacent);
      return reuse(adjacent, "Reusing existing torrent");
    }
    // The parent is everything before the last element, so "Rel/" has the parent "Rel".
    size_t slash = source.rfind('/');
    std::string parent = slash == std::string::npos ? "." : pathutil::Clean(source.substr(0, slash + 1));
    std::string trimmed = source;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // Differs from adjacent for a source with a trailing slash: "/media/Rel/" leads to
    // "/media/Rel/Rel.torrent". For "/media/Rel" both are the same path and the second check is
    // skipped.
    std::string sibling = pathutil::Clean(parent + "/" + baseName(trimmed) + ".torrent");
    if (sibling != adjacent) {
      logger_->Debugf("torrent: checking sibling torrent %s", sibling);
      if (usable(sibling)) {
        logger_->Debugf("torrent: reusing existing torrent %s", sibling);
        return reuse(sibling, "Reusing existing torrent");
      }
    }
  }
  // Nothing has been staged or hashed up to here, so nohash ends without work to undo.
  if (reuse_only) return Unexpected(Errorf("torrent: no reusable torrent found with nohash enabled: %w", ErrNotFound));

  logger_->Debugf("torrent: resolving create spec for %s", source);
  POMEX_ASSIGN_OR_RETURN(createSpec spec, resolveCreateSpec(source, tmpRoot_, meta));
  logger_->Debugf("torrent: create spec path=%s name=%q include_patterns=%d staged=%t", spec.path, spec.name,
                  static_cast<int64_t>(spec.includePatterns.size()), !spec.stagingDir.empty());
  // Removes the staged files on each return below, whether creation worked or not. It is declared
  // right after the spec so that no early return comes in between. The output is written elsewhere
  // and survives it.
  struct StagingCleanup {
    std::string dir;
    api::Logger* logger;
    ~StagingCleanup() {
      // Empty when nothing was staged; spec.path is then the user's own content and must not be
      // deleted.
      if (dir.empty()) return;
      // A destructor must not throw, so a failed removal is logged as a warning.
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      if (ec) {
        logger->Warnf("torrent: failed to remove staging path path=%s err=%s", dir,
                      redaction::RedactValue(ec.message()));
      }
    }
  } cleanup{spec.stagingDir, logger_.get()};

  struct stat st{};
  // The path may now be a wanted file or a staged root and not the source, so it is checked in its
  // own right before hashing.
  POMEX_RETURN_IF_ERROR(StatusOf(spec.path, st));
  // Last look at cancellation before the long hashing step.
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  // Checked this late so that a service without a temp root can still reuse torrents.
  if (tmpRoot_.empty()) return Unexpected(errors::New("torrent: tmp root is required"));
  POMEX_ASSIGN_OR_RETURN(std::string output, TempTorrentPath(tmpRoot_, source, meta));
  halynPieceOptions pieces = createOptions(policy, meta);
  logger_->Infof("torrent: creating torrent output=%s max_piece_exp=%d piece_exp_set=%t", output, pieces.maxPieceExp,
                 pieces.pieceExp.has_value());
  progress.Emit("running", "Creating torrent with halyn");

  halyn::torrent::CreateOptions opts;
  opts.Path = spec.path;
  opts.Name = spec.name;
  opts.IncludePatterns = spec.includePatterns;
  opts.OutputPath = output;
  // Set when the policy's chart has a row for the source size; otherwise only the maximum below
  // constrains the pieces.
  opts.PieceLengthExp = pieces.pieceExp;
  opts.MaxPieceLength = pieces.maxPieceExp;
  // Without this the tracker's size limit is only checked on reuse, and an oversized torrent
  // would be rejected and rebuilt on every run.
  if (pieces.maxTorrentBytes > 0) opts.MaxTorrentSize = static_cast<uint64_t>(pieces.maxTorrentBytes);
  opts.IsPrivate = true;
  opts.Progress = progress.Callback();
  Result<halyn::torrent::TorrentInfo> created = halyn::torrent::Create(std::move(opts));
  if (!created) {
    progress.Emit("failed", "Torrent creation failed");
    return Unexpected(Errorf("torrent: create %q: %w", spec.path, created.error()));
  }
  // Runs on the file as the library wrote it, before the created-by text is added.
  if (Status s = validateTorrentContent(created->Path, meta); !s) {
    progress.Emit("failed", "Torrent validation failed");
    return Unexpected(Errorf("torrent: validate created torrent %q: %w", created->Path, s.error()));
  }
  if (Status s = setCreatedBy(created->Path, kCreatedBy); !s) {
    progress.Emit("failed", "Torrent metadata update failed");
    return Unexpected(s.error());
  }
  // The library held the limit for the file it wrote, but setCreatedBy has rewritten it since, so
  // the final size is measured again.
  if (Status s = validateTorrentFileSize(created->Path, policy); !s) {
    progress.Emit("failed", "Torrent validation failed");
    return Unexpected(Errorf("torrent: validate created torrent %q: %w", created->Path, s.error()));
  }
  progress.Emit("completed", "Torrent ready");
  logger_->Infof("torrent: created torrent %s", created->Path);
  api::TorrentResult result;
  result.Path = created->Path;
  // The hash from creation still holds, because setCreatedBy left the info bytes unchanged.
  result.InfoHash = created->InfoHash;
  return result;
}

}  // namespace pomex::torrent
