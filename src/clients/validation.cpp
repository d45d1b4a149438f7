// Which found torrent can be reused: its .torrent (the stored copy, else an export from the
// client) must be the candidate's, hold the release's files and keep within the piece limits.
// The chosen one, cleaned of trackers and comment, becomes the release's torrent.
#include <openssl/sha.h>

#include <filesystem>

#include "base/files.h"
#include "base/hex.h"
#include "base/strings.h"
#include "bencode/bencode.h"
#include "clients/internal.h"
#include "db/dataroot.h"
#include "pathutil/pathutil.h"
#include "torrent/service.h"

namespace pomex::clients::internal {

namespace fs = std::filesystem;

namespace {

// The cap handed to ReadFile for the stored copy: 64 << 20 is 67108864 bytes. A failed read does
// not end the selection; the candidate goes on to the export.
constexpr size_t kMaxStoredTorrentBytes = size_t{64} << 20;

// Backslashes become slashes and the outer slashes are cut before the split, so
// "/media/Rel/f0.mkv" gives media, Rel, f0.mkv. The leading slash is lost on purpose of
// comparison: an absolute source path and a relative torrent path are then both plain component
// lists. An empty path or "." has no components.
std::vector<std::string> splitPath(std::string_view p) {
  std::string clean = strings::ReplaceAll(pathutil::Clean(p), "\\", "/");
  std::string_view t = strings::Trim(clean, "/");
  if (t.empty() || t == ".") return {};
  return strings::Split(t, "/");
}

// A missing key and a value of another type both read as "", so callers need one test for
// emptiness before they fall back.
std::string infoText(const bencode::Value& d, std::string_view key) {
  const bencode::Value* v = d.Find(key);
  return v && v->IsString() ? v->AsString() : "";
}

// A non-string element stays as an empty component, which keeps the others in position. A missing
// key or a non-list gives an empty vector, the sign for the caller to try its next key.
std::vector<std::string> infoList(const bencode::Value* v) {
  std::vector<std::string> out;
  if (!v || !v->IsList()) return out;
  for (const bencode::Value& e : v->AsList()) out.push_back(e.IsString() ? e.AsString() : "");
  return out;
}

// Puts the torrent's name before each file's path, so f0.mkv in Rel becomes "Rel/f0.mkv". Without
// a "files" list the name alone is the path, and the lack of a slash later tells a bare file from
// one in a folder. An empty "files" list gives an empty result, which validateTorrentPaths
// rejects.
std::vector<std::string> buildTorrentFileList(const bencode::Value& info) {
  std::string name = infoText(info, "name.utf-8");
  if (name.empty()) name = infoText(info, "name");
  std::vector<std::string> out;
  const bencode::Value* files = info.Find("files");
  if (!files || !files->IsList()) {
    out.push_back(name);
    return out;
  }
  for (const bencode::Value& f : files->AsList()) {
    std::vector<std::string> path = infoList(f.Find("path.utf-8"));
    if (path.empty()) path = infoList(f.Find("path"));
    out.push_back(path.empty() ? name : name + "/" + strings::Join(path, "/"));
  }
  return out;
}

// A blank base is refused first, because every string contains the empty one and any torrent would
// match.
bool torrentPathContainsSourceBase(std::string_view path, std::string_view base) {
  std::string b(strings::TrimSpace(base));
  if (b.empty()) return false;
  if (strings::Contains(strings::ToLower(path), strings::ToLower(b))) return true;
  // The second try compares canonical names, which lets a source called "The.Disc" match a torrent
  // called "The Disc". Empty canonical forms are refused for the same reason as a blank base.
  std::string cp = canonicalTorrentName(path), cb = canonicalTorrentName(b);
  return !cp.empty() && !cb.empty() && strings::Contains(cp, cb);
}

// {match, single file inside a folder}
std::pair<bool, bool> validateTorrentPaths(const api::PreparedMetadata& meta, const bencode::Value& info) {
  std::vector<std::string> tfiles = buildTorrentFileList(info);
  if (tfiles.empty()) return {false, false};
  std::string source(strings::TrimSpace(meta.SourcePath));
  // For a disc the file lists are not compared: the folder part shared by the torrent's files has
  // to contain the source's base name. With one file, that shared part is its whole path.
  if (!meta.DiscType.empty()) return {torrentPathContainsSourceBase(commonPath(tfiles), pathutil::Base(source)), false};
  if (tfiles.size() == 1 && meta.FileList.size() == 1) {
    if (!strings::EqualFold(pathutil::Base(tfiles[0]), pathutil::Base(meta.FileList[0]))) return {false, false};
    // A path equal to its own base has no folder: "Movie.mkv" matches, while "Movie/Movie.mkv"
    // sets the second flag instead, which validateTorrentData turns into a client match that is
    // not valid.
    if (tfiles[0] == pathutil::Base(tfiles[0])) return {true, false};
    return {false, true};
  }
  // With equal counts the shared folders decide: files under /media/Rel give "media/rel", which
  // contains the torrent's "rel". The source side is the longer one, since it carries the parent
  // directories.
  if (tfiles.size() == meta.FileList.size()) {
    std::string s = strings::ToLower(commonPath(meta.FileList)), t = strings::ToLower(commonPath(tfiles));
    return {strings::Contains(s, t), false};
  }
  return {false, false};
}

// Fetches the .torrent by hash, either with a form POST to the proxy or through the API client;
// the route not chosen may be null. Failures come back as errors, and selectValidTorrent logs them
// and moves to the next candidate.
Result<std::string> exportTorrent(const Context& ctx, qbittorrent::Client* client, const httpclient::Client* http,
                                  const std::string& proxyURL, const std::string& hash, bool useProxy) {
  if (useProxy) {
    // Trailing slashes go before the path is appended, so a base address written with or without
    // one gives the same URL.
    std::string url = std::string(strings::TrimRight(proxyURL, "/")) + "/api/v2/torrents/export";
    httpclient::FormBody form;
    form.Add("hash", hash);
    httpclient::Request req = httpclient::Request::Post(url, form);
    if (!http) return Unexpected(Errorf("clients: proxy export request: %w", errors::New("no HTTP client")));
    Result<httpclient::Response> resp = http->Do(ctx, req);
    if (!resp) return Unexpected(Errorf("clients: proxy export: %w", resp.error()));
    if (resp->status != 200) return Unexpected(errors::New(Sprintf("clients: proxy export status %d", resp->status)));
    // A cut body is refused here, so that part of a torrent is not passed on as the whole.
    if (resp->body_truncated) return Unexpected(Errorf("clients: read proxy export body: %w", errors::New("body too large")));
    return resp->body;
  }
  if (!client) return Unexpected(errors::New("clients: qbit client is required"));
  Result<std::string> data = client->ExportTorrentCtx(ctx, hash);
  if (!data) return Unexpected(Errorf("clients: export qbit torrent: %w", data.error()));
  return data;
}

// Cleaning comes before the write, so data that does not parse leaves a file already at this path
// as it was.
Result<std::string> writeTorrentFile(const std::string& path, std::string_view data) {
  Result<std::string> clean = sanitizeTorrentData(data);
  if (!clean) return Unexpected(Errorf("clients: sanitize torrent: %w", clean.error()));
  if (Status s = files::WriteFileAtomic(path, *clean, kTorrentFileMode); !s) {
    return Unexpected(Errorf("clients: write torrent: %w", s.error()));
  }
  return path;
}

struct bestCandidate {
  bool set = false;
  std::string hash;
  int64_t piece = 0;
  // No value means the torrent already lies in the stored file; the caller writes a file only when
  // this is filled.
  std::optional<std::string> bytes;
};

// Replaces the held candidate if the new one is better. The first offer is taken whatever its
// length, and without a preference it stays. With a tracker preference the shorter piece wins, and
// that rule comes before the 16 MiB one when both are set. Equal lengths keep the earlier
// candidate, so the order of the candidates matters.
void offer(bestCandidate& best, const std::string& hash, int64_t v, std::optional<std::string> bytes, bool trackerPref,
           bool max16) {
  int64_t e = best.piece;
  bool take = false;
  if (!best.set || e == 0) {
    take = true;
  } else if (!trackerPref && !max16) {
    take = false;
  } else if (trackerPref) {
    take = v < e;
  } else {
    bool vSmall = v <= k16MiB, eSmall = e <= k16MiB;
    // Held 32 MiB against an offer of 8 MiB: only the offer is within 16 MiB, so it is taken. Held
    // 4 MiB against 8 MiB: both are within, 8 is not less than 4, so the held one stays.
    take = (vSmall && !eSmall) || (vSmall == eSmall && v < e);
  }
  if (take) best = {true, hash, v, std::move(bytes)};
}

}  // namespace

std::string sha1Hex(std::string_view bytes) {
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    // The high half goes first and keeps its zero, so byte 0x0A becomes "0a" and a digest is
    // always 40 lower-case digits.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// One spelling per hash, so the recheck set and the export requests agree. Blank input becomes "",
// which selectValidTorrent skips.
std::string normalizeQbitHash(std::string_view h) { return strings::ToLower(strings::TrimSpace(h)); }

// Compares whole components, not characters: "a/bc" and "a/bd" share "a", not "a/b". A single path
// is returned entire, file name included, and the result has no leading slash.
std::string commonPath(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::vector<std::vector<std::string>> split;
  for (const std::string& p : paths) split.push_back(splitPath(p));
  std::vector<std::string> out;
  for (size_t i = 0;; ++i) {
    if (i >= split[0].size()) break;
    bool all = true;
    // The length test must come before the index, since a later path may be shorter than the
    // first, which alone bounds the loop.
    for (const auto& s : split) all = all && i < s.size() && s[i] == split[0][i];
    if (!all) break;
    out.push_back(split[0][i]);
  }
  return strings::Join(out, "/");
}

Result<std::string> sanitizeTorrentData(std::string_view data) {
  bencode::DecodeOptions o;
  // Keeps "info" as its original bytes. The info hash is taken over exactly those, so decoding and
  // encoding them again could give the torrent another identity.
  o.raw_top_level_keys = {"info"};
  Result<bencode::Value> top = bencode::Decode(data, o);
  if (!top || !top->IsDict()) {
    return Unexpected(Errorf("clients: parse torrent metadata: %w", top ? errors::New("not a dictionary") : top.error()));
  }
  bencode::Dict out;
  for (const auto& [k, v] : top->AsDict()) {
    if (k == "info") {
      out[k] = v;
      continue;
    }
    // A list of what may stay, so a key not named here goes, known or not: announce,
    // announce-list, comment and url-list among them.
    if (k != "nodes" && k != "creation date" && k != "created by" && k != "encoding" && k != "piece layers") continue;
    // Emptiness is judged for strings, lists and dictionaries; an integer is kept even when it is
    // 0.
    bool empty = (v.IsString() && v.AsString().empty()) || (v.IsList() && v.AsList().empty()) ||
                 (v.IsDict() && v.AsDict().empty());
    if (!empty) out[k] = v;
  }
  return bencode::Encode(bencode::Value(std::move(out)));
}

// Runs the checks in a fixed order and stops at the first failure, leaving its name in reason. An
// empty expectedHash skips the hash check. infoHash is set before that check, so it is filled even
// for a torrent refused for its hash or paths.
torrentVerdict validateTorrentData(std::string_view expectedHash, std::string_view data, bool trackerPref,
                                   bool preferMax16, const api::PreparedMetadata& meta) {
  (void)preferMax16;
  torrentVerdict v;
  bencode::DecodeOptions o;
  o.raw_top_level_keys = {"info"};
  Result<bencode::Value> top = bencode::Decode(data, o);
  const bencode::Value* rawInfo = top && top->IsDict() ? top->Find("info") : nullptr;
  if (!rawInfo || !rawInfo->IsRaw()) {
    v.reason = "load_failed";
    return v;
  }
  // The same bytes serve twice: raw for the hash, decoded here for the names and piece fields.
  Result<bencode::Value> info = bencode::Decode(rawInfo->AsRaw().bytes);
  if (!info || !info->IsDict()) {
    v.reason = "info_unmarshal_failed";
    return v;
  }
  v.infoHash = sha1Hex(rawInfo->AsRaw().bytes);
  std::string expected(strings::TrimSpace(expectedHash));
  if (!expected.empty() && !strings::EqualFold(expected, v.infoHash)) {
    v.reason = "hash_mismatch";
    return v;
  }
  auto [match, singleInFolder] = validateTorrentPaths(meta, *info);
  if (!match && !singleInFolder) {
    v.reason = "path_mismatch";
    return v;
  }
  const bencode::Value* pl = info->Find("piece length");
  const bencode::Value* pieces = info->Find("pieces");
  int64_t pieceLength = pl && pl->IsInt() ? pl->AsInt() : 0;
  // Each piece has a 20-byte SHA-1 digest in "pieces", so 200 bytes mean 10 pieces.
  int64_t count = pieces && pieces->IsString() ? static_cast<int64_t>(pieces->AsString().size() / 20) : 0;
  v.pieceLength = pieceLength;
  if (pieceLength < 1 || count < 1) {
    v.reason = "piece_metadata_invalid";
    return v;
  }
  // From here the torrent counts as the client's copy of this release. The checks below decide
  // only whether its file can be reused, so a result may have clientMatch without valid.
  v.clientMatch = true;
  if (singleInFolder) {
    v.reason = "path_mismatch";
    return v;
  }
  // The more pieces, the longer each must be: 4999 of 4 MiB pass and 5000 fail, while 5000 of 8
  // MiB pass. A tracker preference lifts the middle rule alone, so 8000 of 8 MiB pass with it, but
  // 12000 fail at any length. The size checked is that of the data as given, before cleaning.
  bool broken = pieceLength < kMinPieceLength || static_cast<int64_t>(data.size()) > kMaxTorrentDataBytes ||
                (count >= kPieceCountLimit1 && pieceLength < kPieceLengthFloor1) ||
                (count >= kPieceCountLimit2 && !trackerPref && pieceLength < kPieceLengthFloor2) ||
                count >= kPieceCountLimit3;
  if (broken) {
    v.reason = "piece_constraints";
    return v;
  }
  v.valid = true;
  return v;
}

// Asks for a recheck and blocks until the client reports a state other than checking. A null
// client or blank hash is a success with nothing done. The limit covers the polling; the recheck
// request itself runs under the caller's context.
Status forceRecheckTorrent(const Context& ctx, qbittorrent::Client* client, const std::string& hash, api::Logger& log,
                           std::chrono::milliseconds poll, std::chrono::milliseconds limit) {
  std::string h(strings::TrimSpace(hash));
  if (!client || h.empty()) return OkStatus();
  log.Debugf("clients: forcing qBittorrent recheck for %s", h);
  if (Status s = client->RecheckCtx(ctx, {h}); !s) return Unexpected(Errorf("clients: qbit recheck %s: %w", h, s.error()));
  auto [wait, cancel] = WithTimeout(ctx, limit);
  // Releases the timeout on each way out of the loop below.
  struct cancelOnExit {
    CancelFunc f;
    ~cancelOnExit() { f(); }
  } guard{cancel};
  while (true) {
    qbittorrent::TorrentInfoOptions o;
    o.Hashes = {h};
    o.Limit = 1;
    Result<std::vector<qbittorrent::Torrent>> list = client->GetTorrentsCtx(wait, o);
    if (!list) {
      // The deadline can pass during a request as well as during the sleep, so it is tested first
      // to report a timeout rather than a failed status call.
      if (wait.Err()) return Unexpected(Errorf("clients: qbit recheck %s timed out: %w", h, wait.Err()));
      return Unexpected(Errorf("clients: qbit recheck status %s: %w", h, list.error()));
    }
    // No entry for the hash gives an empty state, which ends the wait like any state outside the
    // three checking ones.
    const std::string state = list->empty() ? "" : (*list)[0].State;
    if (state != "checkingUP" && state != "checkingDL" && state != "checkingResumeData") {
      log.Debugf("clients: qBittorrent recheck completed for %s", h);
      return OkStatus();
    }
    if (!SleepContext(wait, poll)) return Unexpected(Errorf("clients: qbit recheck %s timed out: %w", h, wait.Err()));
  }
}

// Tries each candidate's stored copy, then its export, and offers the valid ones to a running
// best. The loop does not stop at the first success, because a later candidate may have a better
// piece length and each client match belongs in validated. A cancelled context, a failed path or a
// failed recheck ends the whole selection; a failed export costs just that candidate.
Result<selection> selectValidTorrent(const Context& ctx, const config::Config& cfg, api::Logger& log,
                                     const std::vector<api::TorrentMatch>& candidates, qbittorrent::Client* client,
                                     const httpclient::Client* http, bool useProxy, const api::PreparedMetadata& meta,
                                     const std::optional<trackerPieces>& trackerPref, bool preferMax16,
                                     const std::string& proxyURL) {
  const bool preferTracker = trackerPref.has_value();
  selection out;
  if (candidates.empty()) return out;
  Result<std::string> tmp = db::Subdir(cfg.MainSettings.DBPath, "tmp");
  if (!tmp) return Unexpected(Errorf("clients: tmp dir: %w", tmp.error()));
  bestCandidate best;
  std::string torrentPath;
  // The stored and the exported copy can both match for one hash; this set keeps the second match
  // from starting another recheck.
  std::set<std::string> rechecked;
  bool wantRecheck = meta.ClientOverrides.ForceRecheck.value_or(false);
  auto recheckStep = [&](const std::string& hash) -> Status {
    if (!wantRecheck) return OkStatus();
    if (client && !useProxy) {
      if (rechecked.contains(hash)) return OkStatus();
      POMEX_RETURN_IF_ERROR(forceRecheckTorrent(ctx, client, hash, log));
      rechecked.insert(hash);
      return OkStatus();
    }
    log.Debugf("clients: force-recheck requested for %s but direct qBittorrent access is unavailable", hash);
    return OkStatus();
  };
  for (const api::TorrentMatch& c : candidates) {
    if (ctx.Err()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    std::string hash = normalizeQbitHash(c.Hash);
    if (hash.empty()) continue;
    Result<std::string> path = torrent::TempTorrentPath(*tmp, meta.SourcePath, meta);
    if (!path) return Unexpected(Errorf("clients: %w", path.error()));
    torrentPath = *path;
    std::error_code ec;
    // With an error code the test does not throw; a path that cannot be examined counts as no
    // stored file.
    if (fs::is_regular_file(torrentPath, ec)) {
      if (Result<std::string> stored = files::ReadFile(torrentPath, kMaxStoredTorrentBytes); stored) {
        torrentVerdict v = validateTorrentData(hash, *stored, preferTracker, preferMax16, meta);
        if (v.clientMatch) {
          POMEX_RETURN_IF_ERROR(recheckStep(hash));
          out.validated.push_back(c);
        }
        if (v.valid) {
          log.Debugf("clients: validated existing torrent for %s (piece=%d)", hash, v.pieceLength);
          // No bytes are passed, as the file is already in place. The continue then spares the
          // export.
          offer(best, hash, v.pieceLength, std::nullopt, preferTracker, preferMax16);
          continue;
        }
        if (!v.reason.empty()) log.Debugf("clients: existing torrent failed validation for %s: %s", hash, v.reason);
      }
    }
    Result<std::string> exported = exportTorrent(ctx, client, http, proxyURL, hash, useProxy);
    if (!exported) {
      log.Debugf("clients: export torrent failed for %s: %v", hash, exported.error());
      continue;
    }
    if (exported->empty()) {
      log.Debugf("clients: empty torrent export for %s", hash);
      continue;
    }
    torrentVerdict v = validateTorrentData(hash, *exported, preferTracker, preferMax16, meta);
    if (!v.clientMatch) {
      log.Debugf("clients: exported torrent failed validation for %s: %s", hash, v.reason);
      continue;
    }
    POMEX_RETURN_IF_ERROR(recheckStep(hash));
    out.validated.push_back(c);
    if (v.valid) {
      log.Tracef("clients: validated exported torrent for %s (piece=%d)", hash, v.pieceLength);
      offer(best, hash, v.pieceLength, std::move(*exported), preferTracker, preferMax16);
    } else {
      log.Tracef("clients: validated exported torrent as client match only for %s (reason=%s)", hash, v.reason);
    }
  }
  // Nothing reusable was found, yet validated may hold client matches; an empty hash tells the
  // caller so.
  if (!best.set) return out;
  // Written after the loop, so that during it each candidate is checked against the file that was
  // there at the start.
  if (best.bytes) POMEX_RETURN_IF_ERROR(writeTorrentFile(torrentPath, *best.bytes));
  int64_t p = best.piece;
  if (p <= 0) {
    // The verdict names the preference the chosen length meets. With a tracker limit of 8 MiB, a
    // 16 MiB torrent misses the label; it gets "16MiB" if preferMax16 is also set, and otherwise
    // no branch applies.
    out.verdict = "";
  } else if (preferTracker && p <= trackerPref->maxPieceLength) {
    out.verdict = trackerPref->label;
  } else if (preferMax16 && p <= k16MiB) {
    out.verdict = "16MiB";
  } else if (!preferTracker && !preferMax16) {
    out.verdict = "no_constraints";
  }
  out.hash = best.hash;
  out.torrentPath = torrentPath;
  return out;
}

}  // namespace pomex::clients::internal
