// Our torrents read by independent implementations: python3-libtorrent and qbittorrent-nox.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/process.h"
#include "halyn/torrent/create.h"
#include "halyn/torrent/metainfo.h"
#include "httpclient/client.h"
#include "testing/qbittorrent_nox.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "torrent/service.h"

namespace pomex::torrent {
namespace {

namespace fs = std::filesystem;

// The Debian interpreter, which carries python3-libtorrent.
constexpr const char* kSystemPython = "/usr/bin/python3";

// Prints what libtorrent read, and whether every piece hash equals one computed here over the
// content read file by file.
constexpr const char* kLibtorrentScript = R"PY(
import hashlib, json, os, sys
import libtorrent as lt
ti = lt.torrent_info(sys.argv[1])
save = sys.argv[2]
fs = ti.files()
files = [{"path": fs.file_path(i), "size": fs.file_size(i)} for i in range(fs.num_files())]
plen = ti.piece_length()
data = b"".join(open(os.path.join(save, f["path"]), "rb").read() for f in files)
ok = ti.num_pieces() == (len(data) + plen - 1) // plen
for i in range(ti.num_pieces()):
    want = hashlib.sha1(data[i * plen:(i + 1) * plen]).digest()
    if bytes(ti.hash_for_piece(i)) != want:
        ok = False
print(json.dumps({"hash": str(ti.info_hashes().v1), "piece_length": plen, "private": ti.priv(),
                  "name": ti.name(), "files": files, "pieces_ok": ok}))
)PY";

// Parsing runs with exceptions off, so output that isn't JSON comes back as a discarded value,
// which the caller's is_object check catches.
nlohmann::json ReadWithLibtorrent(const std::string& torrent, const std::string& save_path) {
  ProcessResult out;
  testing::RunToolOk({kSystemPython, "-c", kLibtorrentScript, torrent, save_path}, &out);
  return nlohmann::json::parse(out.stdout_text, nullptr, false);
}

// save_path is the directory that holds the torrent's root, not the root itself, because the
// script joins it with paths that begin with the torrent's name. The ASSERT lines leave just this
// helper; the calling test carries on with its next step.
void ExpectLibtorrentAgrees(const std::string& torrent_path, const std::string& save_path, bool is_private) {
  Result<halyn::torrent::MetaInfo> mi = halyn::torrent::MetaInfo::Load(torrent_path);
  ASSERT_TRUE(mi);
  halyn::torrent::Info info = *mi->UnmarshalInfo();
  nlohmann::json got = ReadWithLibtorrent(torrent_path, save_path);
  ASSERT_TRUE(got.is_object()) << torrent_path;
  EXPECT_EQ(got["hash"], mi->InfoHashHex());
  EXPECT_EQ(got["piece_length"], info.PieceLength);
  EXPECT_EQ(got["private"], is_private);
  EXPECT_EQ(got["pieces_ok"], true);
  // Rebuilds the paths in libtorrent's form. A folder torrent has its name in front, as in
  // Rel/Subs/en.srt, while a single-file torrent is the bare name.
  std::vector<std::pair<std::string, int64_t>> ours;
  if (info.IsDir()) {
    for (const auto& f : info.Files) {
      std::string p = info.Name;
      for (const auto& e : f.Path) p += "/" + e;
      ours.emplace_back(p, f.Length);
    }
  } else {
    ours.emplace_back(info.Name, info.Length);
  }
  std::vector<std::pair<std::string, int64_t>> theirs;
  for (const auto& f : got["files"]) theirs.emplace_back(f["path"].get<std::string>(), f["size"].get<int64_t>());
  // Compares the lists as sequences, so a different file order fails as well as a different path
  // or length.
  EXPECT_EQ(theirs, ours);
}

// Repeatable filler that looks random: the same seed gives the same bytes on each run, and
// different seeds keep the files distinct.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : s) {
    // Relies on unsigned arithmetic wrapping at 32 bits.
    x = x * 1103515245u + 12345u;
    // Takes the top byte, since the low bits of such a generator repeat after short cycles. From x
    // = 1 the next x is 1103527590, and shifted right by 24 that gives 65.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The sizes and names are chosen for edge cases: no non-empty file is a multiple of 65536 bytes,
// so files end inside a piece; one file is empty; and one name has a comma, which an include
// pattern can't carry.
void MakeRelease(const testing::TempDir& dir, const std::string& root) {
  dir.WriteFile(root + "/Rel.mkv", Pattern(200000, 1));
  dir.WriteFile(root + "/Subs/en.srt", Pattern(40000, 2));
  dir.WriteFile(root + "/Subs/empty.srt", "");
  dir.WriteFile(root + "/Extras/b,c.mkv", Pattern(70001, 3));
}

// Checks torrents from both Service::Create and the library itself, each against the files it was
// made from. The null logger is fine here because Service puts a no-op one in its place.
TEST(LibtorrentTest, ReadsEveryTorrentWeWrite) {
  testing::TempDir dir;
  MakeRelease(dir, "media/Rel");
  dir.WriteFile("media/Single.mkv", Pattern(100000, 4));
  Service service(nullptr, dir.Join("tmp").string());

  api::PreparedMetadata folder;
  folder.SourcePath = dir.Join("media/Rel").string();
  Result<api::TorrentResult> r = service.Create(Context(), folder);
  ASSERT_TRUE(r) << r.error().Message();
  ExpectLibtorrentAgrees(r->Path, dir.Join("media").string(), true);

  api::PreparedMetadata single;
  single.SourcePath = dir.Join("media/Single.mkv").string();
  // A single file's torrent is named after the file, so its save path is the directory around it,
  // the same media directory as for the folder.
  r = service.Create(Context(), single);
  ASSERT_TRUE(r) << r.error().Message();
  ExpectLibtorrentAgrees(r->Path, dir.Join("media").string(), true);

  // Staged wanted files (a comma in a name) and a single-wanted-file torrent.
  api::PreparedMetadata staged = folder;
  // The comma in b,c.mkv sends Create through stageWantedFiles. The staged root is still called
  // Rel, so libtorrent finds the original files under media.
  staged.FileList = {dir.Join("media/Rel/Rel.mkv").string(), dir.Join("media/Rel/Extras/b,c.mkv").string()};
  // The folder torrent made above sits at the temp path of this same source; without a rehash it
  // would be a candidate for reuse and staging might not run.
  staged.TorrentOverrides.Rehash = true;
  r = service.Create(Context(), staged);
  ASSERT_TRUE(r) << r.error().Message();
  ExpectLibtorrentAgrees(r->Path, dir.Join("media").string(), true);
  // With one wanted file the torrent is built from that file alone, with no Rel in its paths, so
  // the save path moves down to Subs. Rehash is still set from the step above.
  staged.FileList = {dir.Join("media/Rel/Subs/en.srt").string()};
  r = service.Create(Context(), staged);
  ASSERT_TRUE(r) << r.error().Message();
  ExpectLibtorrentAgrees(r->Path, dir.Join("media/Rel/Subs").string(), true);

  // The library's own options: public, announce list, web seed, source tag, larger pieces.
  halyn::torrent::CreateOptions o;
  // Calls the library directly because Service::Create marks its torrents private; this one leaves
  // the flag alone and expects a public torrent.
  o.Path = dir.Join("media/Rel").string();
  o.OutputPath = dir.Join("pub.torrent").string();
  o.TrackerURLs = {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b"};
  o.WebSeeds = {"http://127.0.0.1:3/"};
  o.Source = "SRC";
  // Fixes the pieces at 1 << 16 = 65536 bytes.
  o.PieceLengthExp = 16;
  o.Quiet = true;
  Result<halyn::torrent::TorrentInfo> t = halyn::torrent::Create(o);
  ASSERT_TRUE(t) << t.error().Message();
  ExpectLibtorrentAgrees(t->Path, dir.Join("media").string(), false);
}

// qbittorrent-nox on loopback with a profile of its own, stopped with the test.
class Qbittorrent {
 public:
  explicit Qbittorrent(const testing::TempDir& dir) : nox_(dir.Join("qbit"), {}) {}

  std::string URL(std::string_view path) const { return nox_.BaseURL() + std::string(path); }

  bool WaitReady() { return nox_.WaitReady(); }

  // Returns whether the request was accepted with status 200. That doesn't mean the content has
  // been checked, which is what CheckedProgress waits for.
  bool Add(const std::string& torrent, const std::string& save_path) {
    httpclient::MultipartBody body;
    std::string bytes;
    {
      Result<std::string> data = files::ReadFile(torrent, 1 << 24);
      if (!data) return false;
      bytes = *data;
    }
    body.AddFile("torrents", "t.torrent", "application/x-bittorrent", bytes);
    body.AddField("savepath", save_path);
    // Automatic management would let qBittorrent choose the directory itself, so it is off to keep
    // the savepath given above.
    body.AddField("autoTMM", "false");
    Result<httpclient::Response> r = client_.Do(Context(), httpclient::Request::Post(URL("/api/v2/torrents/add"), body));
    return r && r->status == 200;
  }

  // Removes the torrent but keeps its content, which the test copies afterwards. The reply is
  // ignored; WaitGone is what confirms the removal.
  void Delete(const std::string& hash) {
    httpclient::FormBody form;
    form.Add("hashes", hash).Add("deleteFiles", "false");
    (void)client_.Do(Context(), httpclient::Request::Post(URL("/api/v2/torrents/delete"), form));
  }

  // Needs a good reply with an empty list. A failed request or an unreadable body counts as not
  // gone yet and the poll goes on.
  bool WaitGone(const std::string& hash) {
    return testing::PollQbitUntil([&] {
      Result<httpclient::Response> r = client_.Get(Context(), URL("/api/v2/torrents/info?hashes=" + hash));
      if (!r || r->status != 200) return false;
      nlohmann::json list = nlohmann::json::parse(r->body, nullptr, false);
      return list.is_array() && list.empty();
    });
  }

  // Progress once the check is over and the torrent has been judged: nullopt when it never is.
  std::optional<double> CheckedProgress(const std::string& hash, bool expect_complete) {
    // Set just before the poll succeeds, so it is still empty if the poll gives up, and the poll's
    // own result isn't needed.
    std::optional<double> judged;
    testing::PollQbitUntil([&] {
      Result<httpclient::Response> r = client_.Get(Context(), URL("/api/v2/torrents/info?hashes=" + hash));
      if (!r || r->status != 200) return false;
      nlohmann::json list = nlohmann::json::parse(r->body, nullptr, false);
      // An empty list means the torrent has not shown up yet, so keep polling.
      if (!list.is_array() || list.empty()) return false;
      std::string state = list[0].value("state", "");
      double progress = list[0].value("progress", 0.0);
      // The prefix test covers the whole family of checking states, such as checkingDL and
      // checkingUP. In these and the other listed states the progress isn't final.
      bool checking = state.rfind("checking", 0) == 0 || state == "metaDL" || state == "allocating" ||
                      state == "moving" || state == "unknown";
      // A partly valid copy is judged once some pieces count as done.
      if (checking || !(expect_complete ? progress >= 1.0 : progress > 0.0)) return false;
      judged = progress;
      return true;
    });
    return judged;
  }

 private:
  testing::QbittorrentNox nox_;
  httpclient::Client client_{[] {
    httpclient::ClientOptions o;
    // A backstop for one exchange with a program that may be slow on a loaded machine.
    o.total_timeout = std::chrono::minutes(2);
    return o;
  }()};
};

// Adds one torrent twice, first over the true content and then over a damaged copy, so that a full
// score in the first half is known to come from real hash checks.
TEST(QbittorrentTest, ChecksOurTorrentOverTheContent) {
  POMEX_REQUIRE_TOOL(qbit, "qbittorrent-nox");
  testing::TempDir dir;
  MakeRelease(dir, "media/Rel");
  Service service(nullptr, dir.Join("tmp").string());
  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("media/Rel").string();
  Result<api::TorrentResult> r = service.Create(Context(), meta);
  ASSERT_TRUE(r) << r.error().Message();

  Qbittorrent q(dir);
  ASSERT_TRUE(q.WaitReady()) << "qbittorrent-nox web UI never answered";
  ASSERT_TRUE(q.Add(r->Path, dir.Join("media").string()));
  // Waits for a progress of 1.0, so a torrent stuck below that ends as nullopt and not as a lower
  // number.
  std::optional<double> complete = q.CheckedProgress(r->InfoHash, true);
  ASSERT_TRUE(complete) << "the torrent never reached 100% after its check";
  EXPECT_DOUBLE_EQ(*complete, 1.0);

  // The same torrent over a copy with one byte flipped falls short.
  q.Delete(r->InfoHash);
  // fs::copy creates Rel itself but not a missing parent, so flipped has to exist first.
  fs::create_directories(dir.Join("flipped"));
  fs::copy(dir.Join("media/Rel"), dir.Join("flipped/Rel"), fs::copy_options::recursive);
  std::string mkv = dir.ReadFile("flipped/Rel/Rel.mkv");
  // XOR with 1 changes the byte whatever its value was and leaves the file's length alone, so only
  // a hash check can tell the copies apart.
  mkv[1234] = static_cast<char>(mkv[1234] ^ 0x01);
  dir.WriteFile("flipped/Rel/Rel.mkv", mkv);
  // Both adds have the same info hash. Until the first torrent is gone, the second add would be a
  // duplicate and the poll could read the old, complete entry.
  ASSERT_TRUE(q.WaitGone(r->InfoHash));
  ASSERT_TRUE(q.Add(r->Path, dir.Join("flipped").string()));
  // With false, any progress above zero ends the wait, so the copy must keep at least one good
  // piece for the assertion below to hold.
  std::optional<double> partial = q.CheckedProgress(r->InfoHash, false);
  ASSERT_TRUE(partial);
  EXPECT_LT(*partial, 1.0);
}

}  // namespace
}  // namespace pomex::torrent
