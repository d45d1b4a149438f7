// The torrent link plan: the injected torrent's files paired with the release's source files
// (by relative path, then name, then size alone, letter case ignored), laid out as links under a
// tracker folder, with the links removed again when a step fails.
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "base/strings.h"
#include "bencode/bencode.h"
#include "clients/internal.h"
#include "pathutil/pathutil.h"

namespace pomex::clients::internal {

namespace fs = std::filesystem;

namespace {

// Works out which source file on disk stands for each file of a torrent, then links those files
// into place. buildTorrentLinkPlan reads the torrent, lists the source files as candidates and
// gives each non-padding torrent file one of them, without changing anything on disk.
// createTorrentLinkPlan takes the finished plan and makes the links through createLinkTree. The
// matching shares the candidates' used flags, so files early in the torrent narrow the choice for
// later ones. The first failing step ends either method, and while links are being made it also
// takes back the new ones.
constexpr size_t kMaxInjectedTorrentBytes = size_t{64} << 20;

// One regular file of the release. rel is its path below the source folder (or just the file name
// when the source is a file), and size is that of the file a symbolic link leads to. used is set
// once a torrent file has taken the candidate, so no source file is paired twice.
struct sourceLinkCandidate {
  std::string path;
  std::string rel;
  std::string name;
  int64_t size = 0;
  bool used = false;
};

struct metaFile {
  std::vector<std::string> path;  // components; empty for a single-file torrent
  int64_t length = 0;
  bool padding = false;
};

Status planCtxErr(const Context& ctx) {
  if (Error e = ctx.Err()) return Unexpected(Errorf("torrent link planning canceled: %w", e));
  return OkStatus();
}

// A missing key and a value of another type both give "", which lets the caller fall back from
// "name.utf-8" to "name" with one test.
std::string dictText(const bencode::Value& d, std::string_view key) {
  const bencode::Value* v = d.Find(key);
  return v && v->IsString() ? v->AsString() : "";
}

// An element that is not a string becomes "" instead of being dropped. Dropping it would silently
// shorten the path, while the empty component is later refused by safeTorrentLinkComponent.
std::vector<std::string> textList(const bencode::Value* v) {
  std::vector<std::string> out;
  if (!v || !v->IsList()) return out;
  for (const bencode::Value& e : v->AsList()) out.push_back(e.IsString() ? e.AsString() : "");
  return out;
}

// In a v2 file tree the keys are path components, and an empty key marks its parent as a file and
// holds the length. For {"S01": {"e1.mkv": {"": {length: 700}}}} prefix grows to S01, e1.mkv and
// one file of 700 bytes is recorded. prefix is shared by the whole recursion, so each push needs
// its pop.
void walkFileTree(const bencode::Value& node, std::vector<std::string>& prefix, std::vector<metaFile>& out) {
  if (!node.IsDict()) return;
  for (const auto& [k, child] : node.AsDict()) {
    if (k.empty()) {
      const bencode::Value* len = child.Find("length");
      out.push_back({prefix, len && len->IsInt() ? len->AsInt() : 0, false});
      continue;
    }
    prefix.push_back(k);
    walkFileTree(child, prefix, out);
    prefix.pop_back();
  }
}

Result<std::vector<sourceLinkCandidate>> sourceLinkCandidates(const Context& ctx, const api::PreparedMetadata& meta) {
  POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
  std::string src(strings::TrimSpace(meta.SourcePath));
  if (src.empty()) return Unexpected(errors::New("source path is required for torrent link staging"));
  POMEX_ASSIGN_OR_RETURN(std::string abs, absLocalPath("torrent link source", src));
  std::error_code ec;
  fs::file_status st = fs::status(abs, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    return Unexpected(Errorf("stat torrent link source: %w", errors::New(ec ? ec.message() : "no such file or directory")));
  }
  std::vector<sourceLinkCandidate> out;
  std::set<std::string> seen;
  // Sizes come from stat, which follows symbolic links: a link to a file is a candidate with its
  // target's size, and a link to a folder is passed over as not regular. A path that cannot be
  // read by stat, such as a dangling link, fails the whole listing.
  auto add = [&](const fs::path& p, const std::string& rel) -> Status {
    POMEX_ASSIGN_OR_RETURN(std::string a, absLocalPath("torrent link candidate", p.string()));
    struct stat s {};
    if (::stat(a.c_str(), &s) != 0) {
      return Unexpected(Errorf("stat torrent link candidate: %w", errors::New(std::strerror(errno))));
    }
    if (!S_ISREG(s.st_mode)) return OkStatus();
    // Case-sensitive file system: paths are distinct by their bytes.
    if (!seen.insert(a).second) return OkStatus();
    out.push_back({a, pathutil::Clean(rel), fs::path(a).filename().string(), static_cast<int64_t>(s.st_size), false});
    return OkStatus();
  };
  if (st.type() == fs::file_type::directory) {
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(abs, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return Unexpected(Errorf("walk torrent link candidates: %w", Errorf("walk torrent link source: %w", errors::New(ec.message()))));
    // Directory iteration has no fixed order; sorting gives the candidates the same order on each
    // run.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& e : entries) {
      POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
      std::error_code sec;
      if (fs::symlink_status(e, sec).type() == fs::file_type::directory) continue;
      POMEX_RETURN_IF_ERROR(add(e, e.lexically_relative(abs).string()));
    }
  } else {
    POMEX_RETURN_IF_ERROR(add(abs, fs::path(abs).filename().string()));
  }
  POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
  return out;
}

// Tries the rules from strict to loose and takes a candidate only when exactly one unused file
// fits. With a/x.nfo and b/x.nfo both 700 bytes, "b/x.nfo" is found by path, while "c/x.nfo" has
// no path match and two matches by name and by size, so it fails. The result points into cands,
// which must not be resized while the pointer is in use.
Result<std::pair<sourceLinkCandidate*, std::string>> matchSourceLinkCandidate(const Context& ctx,
                                                                               std::vector<sourceLinkCandidate>& cands,
                                                                               const std::string& wanted, int64_t length) {
  std::string want = pathutil::Clean(wanted);
  std::string name = fs::path(want).filename().string();
  using Rule = std::function<bool(const sourceLinkCandidate&)>;
  // Every rule demands the exact length. Each later rule also accepts whatever the one before it
  // accepts, so a tie under one rule remains a tie under the next and ends in the error below. The
  // rule names travel into the plan as each file's match.
  std::vector<std::pair<std::string, Rule>> rules = {
      {"path_size", [&](const sourceLinkCandidate& c) { return c.size == length && strings::EqualFold(pathutil::Clean(c.rel), want); }},
      {"name_size", [&](const sourceLinkCandidate& c) { return c.size == length && strings::EqualFold(c.name, name); }},
      {"unique_size", [&](const sourceLinkCandidate& c) { return c.size == length; }},
  };
  for (const auto& [ruleName, rule] : rules) {
    POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
    sourceLinkCandidate* hit = nullptr;
    bool ambiguous = false;
    for (sourceLinkCandidate& c : cands) {
      POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
      if (c.used || !rule(c)) continue;
      if (hit) {
        ambiguous = true;
        break;
      }
      hit = &c;
    }
    if (hit && !ambiguous) {
      // Taking the file out of the running can make a later size match unique: of two 700-byte
      // files, once one is taken by path the other is the only one left for a renamed 700-byte
      // entry.
      hit->used = true;
      return std::make_pair(hit, ruleName);
    }
  }
  return Unexpected(errors::New(Sprintf("no unique source match with length=%d", length)));
}

// Always returns an error: cause alone when the removal went well, or cause joined with the
// removal failures. One failure does not stop the rest, and a link that is already gone counts as
// removed. created must hold only paths that were absent before this run.
Status rollbackTorrentLinkPlan(const std::string& trackerDir, const std::vector<std::string>& created, Error cause) {
  std::vector<Error> recorded;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (!pathutil::IsWithinRoot(trackerDir, *it)) {
      recorded.push_back(errors::New("torrent link rollback destination escapes tracker directory"));
      continue;
    }
    if (::remove(it->c_str()) != 0 && errno != ENOENT) {
      recorded.push_back(Errorf("remove staged torrent link: %w", errors::New(std::strerror(errno))));
    }
  }
  if (recorded.empty()) return Unexpected(cause);
  std::vector<Error> all = {cause};
  all.insert(all.end(), recorded.begin(), recorded.end());
  return Unexpected(Errorf("rollback failed: %w", errors::Join(all)));
}

}  // namespace

// Accepts a single plain path component, so that joining it under a folder cannot climb out or
// start a new root. "e1.mkv" passes; "", "..", "a/b", "a\b" and "C:x" are refused. The cast to
// unsigned char is needed because isalpha is undefined for negative char values.
Result<std::string> safeTorrentLinkComponent(std::string_view c) {
  std::string s(c);
  bool drive = s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
  if (s.empty() || s == "." || s == ".." || s[0] == '/' || drive || strings::HasPrefix(s, "\\\\") ||
      strings::ContainsAny(s, "/\\")) {
    return Unexpected(errors::New(Sprintf("unsafe component %q", s)));
  }
  return s;
}

Result<torrentLinkPlan> buildTorrentLinkPlan(const Context& ctx, const std::string& torrentPath,
                                             const api::PreparedMetadata& meta) {
  POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
  Result<std::string> data = files::ReadFile(torrentPath, kMaxInjectedTorrentBytes);
  // A read failure is carried into top, so one check below reports an unreadable file, bad
  // bencoding and a top value that is not a dictionary.
  Result<bencode::Value> top = data ? bencode::Decode(*data) : Result<bencode::Value>(Unexpected(data.error()));
  if (!top || !top->IsDict()) {
    return Unexpected(Errorf("load injected torrent metainfo: %w", top ? errors::New("not a dictionary") : top.error()));
  }
  POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
  const bencode::Value* info = top->Find("info");
  if (!info || !info->IsDict()) return Unexpected(Errorf("decode injected torrent info: %w", errors::New("no info dictionary")));
  POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
  std::string root = dictText(*info, "name.utf-8");
  if (root.empty()) root = dictText(*info, "name");
  // The root becomes a folder or file name under the tracker folder, so it is checked before the
  // source is scanned.
  Result<std::string> safeRoot = safeTorrentLinkComponent(root);
  if (!safeRoot) return Unexpected(Errorf("injected torrent root: %w", safeRoot.error()));
  POMEX_ASSIGN_OR_RETURN(std::vector<sourceLinkCandidate> cands, sourceLinkCandidates(ctx, meta));
  if (cands.empty()) return Unexpected(errors::New("no regular source files available for injected torrent"));

  torrentLinkPlan plan;
  plan.root = root;
  std::vector<metaFile> list;
  const bencode::Value* version = info->Find("meta version");
  const bencode::Value* tree = info->Find("file tree");
  const bencode::Value* filesV = info->Find("files");
  // The v2 tree comes first, so a torrent that carries both layouts is planned from its tree. A
  // "files" list is used next, and a torrent with neither is taken as a single file.
  if (version && version->IsInt() && version->AsInt() == 2 && tree && tree->IsDict()) {
    std::vector<std::string> prefix;
    walkFileTree(*tree, prefix, list);
    // A single-file v2 torrent lists its one file under the root name: laid out as a file.
    bool single = list.size() == 1 && list[0].path.size() == 1 && list[0].path[0] == root;
    // With the path cleared and multiFile false, the file lands at "movie.mkv" and not at
    // "movie.mkv/movie.mkv".
    if (single) list[0].path.clear();
    plan.multiFile = !single && !list.empty();
  } else if (filesV && filesV->IsList() && !filesV->AsList().empty()) {
    // A "files" list with one entry still counts as multi-file: its file goes inside a folder
    // named after the root.
    plan.multiFile = true;
    for (const bencode::Value& f : filesV->AsList()) {
      metaFile m;
      const bencode::Value* len = f.Find("length");
      m.length = len && len->IsInt() ? len->AsInt() : 0;
      m.path = textList(f.Find("path.utf-8"));
      if (m.path.empty()) m.path = textList(f.Find("path"));
      // An attr holding "p" marks a padding file, which only fills space between pieces.
      m.padding = strings::Contains(dictText(f, "attr"), "p");
      list.push_back(std::move(m));
    }
  } else {
    const bencode::Value* len = info->Find("length");
    list.push_back({{}, len && len->IsInt() ? len->AsInt() : 0, false});
  }

  for (const metaFile& m : list) {
    POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
    // Padding has no source file to match, so it is counted and left out before its path is looked
    // at.
    if (m.padding) {
      ++plan.paddingFiles;
      continue;
    }
    std::string wanted, destRel;
    if (plan.multiFile) {
      if (m.path.empty()) return Unexpected(Errorf("injected torrent file path: %w", errors::New("empty torrent file path")));
      for (const std::string& c : m.path) {
        Result<std::string> ok = safeTorrentLinkComponent(c);
        if (!ok) return Unexpected(Errorf("injected torrent file path: %w", ok.error()));
      }
      // wanted leaves out the root because candidates are relative to the source folder, whose own
      // name may differ. With root "Show" and path S01, e1.mkv, wanted is "S01/e1.mkv" and destRel
      // is "Show/S01/e1.mkv".
      wanted = strings::Join(m.path, "/");
      destRel = root + "/" + wanted;
    } else {
      wanted = destRel = root;
    }
    auto hit = matchSourceLinkCandidate(ctx, cands, wanted, m.length);
    if (!hit) {
      // A cancelled match is passed on as it is, so it does not read as a file without a source.
      if (ctx.Err()) return Unexpected(hit.error());
      return Unexpected(Errorf("map injected torrent file %q: %w", wanted, hit.error()));
    }
    plan.files.push_back({hit->first->path, destRel, m.length, hit->second});
  }
  // Reached by a torrent of padding alone and by a v2 tree that lists no files.
  if (plan.files.empty()) return Unexpected(errors::New("injected torrent has no non-padding files"));
  POMEX_RETURN_IF_ERROR(planCtxErr(ctx));
  return plan;
}

// Makes the links in plan order. A destination that already matches its source is reused by
// createLinkTree and stays out of created, so a later rollback leaves it in place.
Status createTorrentLinkPlan(const Context& ctx, const std::string& trackerDir, std::string_view mode,
                             const torrentLinkPlan& plan) {
  std::vector<std::string> created;
  for (const torrentLinkFile& f : plan.files) {
    std::string dest = (fs::path(trackerDir) / f.destRel).string();
    if (!pathutil::IsWithinRoot(trackerDir, dest)) {
      return rollbackTorrentLinkPlan(trackerDir, created, errors::New("torrent link destination escapes tracker directory"));
    }
    // Must be asked before createLinkTree, since afterwards a new link and a reused one look
    // alike.
    Result<bool> existed = pathExists(dest);
    if (!existed) return rollbackTorrentLinkPlan(trackerDir, created, Errorf("stat staged torrent file: %w", existed.error()));
    if (Status s = createLinkTree(ctx, f.sourcePath, dest, mode); !s) {
      return rollbackTorrentLinkPlan(trackerDir, created,
                                     Errorf("create metainfo-shaped %s link: %w", std::string(mode), s.error()));
    }
    // Recorded before the checks below, so a new link that fails them is removed with the others.
    if (!*existed) created.push_back(dest);
    struct stat st {};
    // stat follows a symbolic link, so in each mode the size compared is that of the file's data.
    // It can differ from the plan if the source changed after it was listed.
    if (::stat(dest.c_str(), &st) != 0) {
      return rollbackTorrentLinkPlan(trackerDir, created,
                                     Errorf("validate staged torrent file: %w", errors::New(std::strerror(errno))));
    }
    if (!S_ISREG(st.st_mode) || st.st_size != f.length) {
      return rollbackTorrentLinkPlan(
          trackerDir, created,
          errors::New(Sprintf("staged torrent file size mismatch: expected=%d actual=%d", f.length, int64_t(st.st_size))));
    }
  }
  return OkStatus();
}

}  // namespace pomex::clients::internal
