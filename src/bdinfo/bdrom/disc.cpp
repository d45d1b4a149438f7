/*
 * Opens a Blu-ray disc from a folder or an .iso image and scans it. BDROM::New sets up the file
 * system, finds the BDMV folder, fills in the label, title and flags, and lists the playlist,
 * stream, clip and interleaved files in maps. ScanWithProgress then works on those maps in a fixed
 * order: clip information, playlists, the stream files that playlists use, and playlist
 * initialisation. runParallel drives each stage and joins its threads before it returns, so a
 * stage's results are complete when the next one reads them. A file that fails is noted in
 * FileErrors and does not stop the others.
 */
#include "bdinfo/bdrom/disc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <semaphore>
#include <set>
#include <thread>

#include "base/format.h"

namespace pomex::bdinfo {

const Error ErrNoBDStructure = errors::New("unable to locate BD structure");

namespace {

const Error& errNoStructure = ErrNoBDStructure;

// PLAYLIST or STREAM is enough here, but New later insists on both CLIPINF and PLAYLIST, so a
// folder can pass this test and still be refused.
bool qualifies(const DirectoryInfoPtr& d) {
  if (!EqualFoldName(d->Name(), "BDMV")) return false;
  return d->GetDirectory("PLAYLIST").has_value() || d->GetDirectory("STREAM").has_value();
}

// Folders below root, breadth first, each visited once: a damaged image can make a directory
// its own descendant, and no disc nests folders this deep. visit returns true to stop.
constexpr int kMaxDirectoryDepth = 32;

template <class Enter, class Visit>
void walkDirectories(const DirectoryInfoPtr& root, Enter enter, Visit visit) {
  std::set<std::string> seen{root->Identity()};
  std::deque<std::pair<DirectoryInfoPtr, int>> queue{{root, 0}};
  while (!queue.empty()) {
    auto [d, depth] = queue.front();
    queue.pop_front();
    if (visit(d)) return;
    // Folders at the depth limit are still visited; only their children are left out.
    if (depth >= kMaxDirectoryDepth) continue;
    auto subs = d->GetDirectories();
    // A folder that cannot be listed is passed over, so one damaged branch does not end the walk.
    if (!subs) continue;
    for (auto& s : *subs) {
      if (enter(s) && seen.insert(s->Identity()).second) queue.emplace_back(s, depth + 1);
    }
  }
}

bool anyDirectory(const DirectoryInfoPtr&) { return true; }

Result<DirectoryInfoPtr> findBDMVDirectory(const DirectoryInfoPtr& root) {
  if (!root) return Unexpected(errNoStructure);
  DirectoryInfoPtr found;
  // The root is visited first, so a path to the BDMV folder itself is accepted, and breadth-first
  // order lets the shallowest match win.
  walkDirectories(root, anyDirectory, [&](const DirectoryInfoPtr& d) {
    if (!qualifies(d)) return false;
    found = d;
    return true;
  });
  if (!found) return Unexpected(errNoStructure);
  return found;
}

// The dot has to come after the last slash, so "a.ssif/b" is not taken for an interleaved file.
bool isSSIF(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return EqualFoldName(name.substr(dot), ".ssif");
}

// Interleaved files on 3D discs cover the same data as the stream files, so counting them would
// count it twice. Folders that cannot be listed add nothing, and a negative length counts as 0.
uint64_t directorySize(const DirectoryInfoPtr& root) {
  if (!root) return 0;
  uint64_t total = 0;
  walkDirectories(
      root, [](const DirectoryInfoPtr& s) { return !isSSIF(s->Name()); },
      [&](const DirectoryInfoPtr& d) {
        if (auto files = d->GetFiles()) {
          for (auto& f : *files) {
            if (!isSSIF(f->Name())) total += static_cast<uint64_t>(std::max<int64_t>(0, f->Length()));
          }
        }
        return false;
      });
  return total;
}

// A single Read may deliver fewer than n bytes and the result is cut to what arrived, so the
// caller has to check the size before using it.
Result<std::vector<uint8_t>> readFileHeader(const FileInfoPtr& file, int n) {
  if (!file || n <= 0) return Unexpected(errors::New("invalid file"));
  POMEX_ASSIGN_OR_RETURN(auto in, file->OpenRead());
  std::vector<uint8_t> buf(static_cast<size_t>(n));
  auto got = in->Read(buf);
  if (!got) return Unexpected(got.error());
  buf.resize(*got);
  return buf;
}

// The first bdmt_eng.xml met ends the walk even if it cannot be read or names no title; the result
// is then empty.
std::string readDiscTitle(const DirectoryInfoPtr& meta) {
  if (!meta) return "";
  std::string title;
  walkDirectories(meta, anyDirectory, [&](const DirectoryInfoPtr& d) {
    auto files = d->GetFiles();
    if (!files) return false;
    for (auto& f : *files) {
      if (!EqualFoldName(f->Name(), "bdmt_eng.xml")) continue;
      if (auto data = ReadWholeFile(f)) {
        title = DiscTitleFromXML(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
      }
      return true;
    }
    return false;
  });
  return title;
}

// The second pattern is tried only when the first fails or matches nothing, so the two lists are
// never merged, and a failure of the second call is what the caller gets.
Result<std::vector<FileInfoPtr>> listPattern(const DirectoryInfoPtr& dir, const char* lower, const char* upper) {
  auto files = dir->GetFilesPattern(lower);
  if (!files || files->empty()) files = dir->GetFilesPattern(upper);
  return files;
}

// hardware_concurrency may return 0 when the count is unknown; ScanWorkerLimit treats that as one
// processor.
int processorCount() { return static_cast<int>(std::thread::hardware_concurrency()); }

// Items start in order, at most `workers` at a time, each on its own thread; a cancelled
// context starts no further item.
template <class T, class Task, class OnOK, class OnErr>
void runParallel(const Context& ctx, const std::vector<T>& items, int workers, Task task, OnOK onOK, OnErr onErr) {
  if (items.empty()) return;
  if (workers <= 0) workers = 1;
  const auto slots = static_cast<ptrdiff_t>(std::min<size_t>(items.size(), static_cast<size_t>(workers)));
  // The semaphore is declared for at most 64 slots, so callers must not ask for more workers than
  // that; ScanWorkerLimit gives at most 8.
  std::counting_semaphore<64> sem(slots);
  // Declared after sem and so destroyed before it: the jthread destructors join the workers while
  // sem and the captured callbacks still exist. That join is also why the function returns only
  // after the started work has ended.
  std::vector<std::jthread> threads;
  for (const T& item : items) {
    // The context is tested after the wait for a slot, so a cancellation that comes while the
    // workers are busy still keeps the next item from starting.
    sem.acquire();
    if (ctx.Done()) {
      sem.release();
      break;
    }
    // onOK and onErr run on the worker's thread, so whatever they share needs its own lock.
    threads.emplace_back([&, item] {
      Status s = task(item);
      if (!s) {
        onErr(item, s.error());
      } else {
        onOK(item);
      }
      sem.release();
    });
  }
}

// Trims and unescapes nothing more than the five predefined entities.
std::string unescapeXML(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (auto [e, c] : entities) {
      if (s.substr(i, e.size()) == e) {
        out += c;
        // The loop's own ++i adds the last step: for "&lt;" at 0, i becomes 3 here and 4 next. The
        // output is not scanned again, so text is unescaped just once.
        i += e.size() - 1;
        done = true;
        break;
      }
    }
    if (!done) out += '&';
  }
  return out;
}

// Cuts off attributes, a trailing slash and the namespace prefix: "di:title" gives "title", so the
// prefix used in the file does not matter.
std::string localName(std::string_view tag) {
  size_t end = 0;
  while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '/' && tag[end] != '>')
    ++end;
  std::string_view name = tag.substr(0, end);
  const size_t colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

std::string trim(std::string s) {
  const auto ws = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && ws(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && ws(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

// One forward pass over the text. inTitle and inName follow the open elements, and text gathers
// the content of a name inside a title; the first name that is not blank after trimming is the
// answer. Markup that breaks off before that gives an empty title.
std::string DiscTitleFromXML(std::string_view xml) {
  bool inTitle = false, inName = false;
  std::string text;
  size_t i = 0;
  while (i < xml.size()) {
    if (xml[i] != '<') {
      const size_t next = xml.find('<', i);
      if (inTitle && inName)
        text += unescapeXML(xml.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
      if (next == std::string_view::npos) break;
      i = next;
      continue;
    }
    if (xml.substr(i, 4) == "<!--") {
      const size_t end = xml.find("-->", i);
      if (end == std::string_view::npos) return "";
      i = end + 3;
      continue;
    }
    if (xml.substr(i, 9) == "<![CDATA[") {
      const size_t end = xml.find("]]>", i);
      if (end == std::string_view::npos) return "";
      // CDATA is literal text, so it is added without unescaping.
      if (inTitle && inName) text += xml.substr(i + 9, end - i - 9);
      i = end + 3;
      continue;
    }
    const size_t end = xml.find('>', i);
    if (end == std::string_view::npos) return "";
    std::string_view tag = xml.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    const bool closing = tag[0] == '/';
    const bool selfClosing = tag.back() == '/';
    const std::string name = localName(closing ? tag.substr(1) : tag);
    if (name.empty()) return "";
    if (!closing) {
      if (name == "title") inTitle = true;
      if (name == "name" && inTitle) {
        text.clear();
        inName = true;
      }
    }
    // A self-closing name opens and closes in the same step: its text is empty, so inName is
    // cleared again and the search goes on.
    if (closing || selfClosing) {
      if (name == "title") inTitle = false;
      if (name == "name" && inTitle) {
        const std::string t = trim(text);
        // This generic name ends the search with no title instead of moving on to a later name.
        if (EqualFoldName(t, "blu-ray")) return "";
        if (!t.empty()) return t;
        inName = false;
      }
    }
  }
  return "";
}

// The ceiling is one less than the processor count, held between 1 and 8. BDINFO_WORKERS counts
// only if its whole value is a positive number, and it is cut to the ceiling. Otherwise a stage
// with a byte total gets one worker and the others get 1 to 4 by item count. Six items without
// bytes on four processors give a ceiling of 3 and a count of 3; on two processors both are 1.
int ScanWorkerLimit(int itemCount, uint64_t totalBytes, int processors) {
  int ceiling = std::clamp((processors <= 0 ? 1 : processors) - 1, 1, 8);
  int count = 0;
  if (const char* env = std::getenv("BDINFO_WORKERS"); env && *env) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (*end == '\0' && v > 0) count = static_cast<int>(std::min<long>(v, ceiling));
  }
  if (count == 0) {
    if (totalBytes > 0) {
      count = 1;
    } else {
      count = itemCount <= 1 ? 1 : itemCount <= 4 ? 2 : itemCount <= 8 ? 3 : 4;
      count = std::min(count, ceiling);
    }
  }
  if (itemCount > 0 && itemCount < count) count = itemCount;
  return count;
}

// Members are destroyed after this body, so iso_ still points to a live file system when Close
// unmounts it.
BDROM::~BDROM() { Close(); }

void BDROM::Close() {
  if (iso_) (void)iso_->Unmount();
}

Result<std::unique_ptr<BDROM>> BDROM::New(const std::string& path, const bdinfo::Settings& settings) {
  std::unique_ptr<BDROM> d(new BDROM());
  d->Settings = settings;
  d->Path = path;
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string rootPath = path;
  std::string label;
  if (lower.ends_with(".iso")) {
    auto iso = NewISOFileSystem();
    POMEX_RETURN_IF_ERROR(iso->Mount(path));
    label = iso->GetVolumeLabel();
    // iso_ does not own the image. It has to be taken before the move below, which leaves iso
    // null.
    d->iso_ = iso.get();
    d->fileSystem_ = std::move(iso);
    rootPath = "/";
  } else {
    d->fileSystem_ = NewDiskFileSystem();
  }
  POMEX_ASSIGN_OR_RETURN(DirectoryInfoPtr root, d->fileSystem_->GetDirectoryInfo(rootPath));
  POMEX_ASSIGN_OR_RETURN(DirectoryInfoPtr bdmv, findBDMVDirectory(root));
  d->DirectoryRoot = root->FullName();
  d->DirectoryBDMV = bdmv->FullName();
  // A missing folder gives null and leaves its path string empty. A null parent is accepted, so
  // SSIF can be looked up without testing stream first.
  auto sub = [](const DirectoryInfoPtr& parent, const char* name, std::string& fullName) -> DirectoryInfoPtr {
    if (!parent) return nullptr;
    auto r = parent->GetDirectory(name);
    if (!r) return nullptr;
    fullName = (*r)->FullName();
    return *r;
  };
  DirectoryInfoPtr bdjo = sub(bdmv, "BDJO", d->DirectoryBDJO);
  DirectoryInfoPtr clipinf = sub(bdmv, "CLIPINF", d->DirectoryCLIPINF);
  DirectoryInfoPtr playlist = sub(bdmv, "PLAYLIST", d->DirectoryPLAYLIST);
  DirectoryInfoPtr stream = sub(bdmv, "STREAM", d->DirectorySTREAM);
  DirectoryInfoPtr meta = sub(bdmv, "META", d->DirectoryMeta);
  DirectoryInfoPtr ssif = sub(stream, "SSIF", d->DirectorySSIF);
  DirectoryInfoPtr snp = sub(root, "SNP", d->DirectorySNP);
  if (!clipinf || !playlist) return Unexpected(errNoStructure);
  if (!label.empty()) {
    d->VolumeLabel = label;
  } else {
    // Without an image label the last path component serves: "/x/MOVIE/" gives "MOVIE".
    std::string r = d->DirectoryRoot;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    const size_t slash = r.rfind('/');
    d->VolumeLabel = slash == std::string::npos ? r : r.substr(slash + 1);
  }
  d->Size = directorySize(root);
  if (auto index = bdmv->GetFile("index.bdmv")) {
    auto head = readFileHeader(*index, 8);
    // The size is tested before eight bytes are copied; a short or unreadable index.bdmv leaves
    // IsUHD false.
    d->IsUHD = head && head->size() >= 8 && std::string(head->begin(), head->begin() + 8) == "INDX0300";
  }
  d->IsBDPlus = root->GetDirectory("BDSVM") || root->GetDirectory("SLYVM") || root->GetDirectory("ANYVM");
  auto hasFiles = [](const DirectoryInfoPtr& dir) {
    if (!dir) return false;
    auto f = dir->GetFiles();
    return f && !f->empty();
  };
  d->IsBDJava = hasFiles(bdjo);
  if (snp) {
    if (auto files = snp->GetFiles()) {
      for (auto& f : *files) {
        std::string n = f->Name();
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
        if (n.ends_with(".mnv")) d->IsPSP = true;
      }
    }
  }
  d->Is3D = hasFiles(ssif);
  d->IsDBOX = root->GetFile("FilmIndex.xml").has_value();
  d->DiscTitle = readDiscTitle(meta);
  std::map<std::string, FileInfoPtr> backups;
  std::string backupRoot;
  if (auto backup = sub(bdmv, "BACKUP", backupRoot)) {
    if (auto copies = sub(backup, "PLAYLIST", d->DirectoryBACKUP)) {
      // Copies are matched to their playlists in any letter case.
      if (auto files = copies->GetFiles()) {
        for (auto& f : *files) {
          if (UpperName(f->Name()).ends_with(".MPLS")) backups[UpperName(f->Name())] = f;
        }
      }
    }
  }
  if (auto files = listPattern(playlist, "*.mpls", "*.MPLS")) {
    for (auto& f : *files) {
      auto pl = std::make_unique<PlaylistFile>(f, d->Settings);
      if (auto it = backups.find(pl->Name); it != backups.end()) pl->BackupFileInfo = it->second;
      // The map sorts by name, so the order of the folder listing is kept separately for the scan.
      d->PlaylistOrder.push_back(pl->Name);
      // std::move is only a cast; ownership passes in the assignment itself, after pl->Name has
      // been read as the key.
      d->PlaylistFiles[pl->Name] = std::move(pl);
    }
  }
  if (stream) {
    if (auto files = listPattern(stream, "*.m2ts", "*.M2TS")) {
      for (auto& f : *files) {
        auto sf = std::make_unique<StreamFile>(f);
        d->StreamFiles[sf->Name] = std::move(sf);
      }
    }
  }
  if (auto files = listPattern(clipinf, "*.clpi", "*.CLPI")) {
    for (auto& f : *files) {
      auto cf = std::make_unique<StreamClipFile>(f);
      d->StreamClipFiles[cf->Name] = std::move(cf);
    }
  }
  if (ssif) {
    if (auto files = listPattern(ssif, "*.ssif", "*.SSIF")) {
      for (auto& f : *files) {
        auto i = std::make_unique<InterleavedFile>();
        i->FileInfo = f;
        i->Name = UpperName(f->Name());
        i->Size = f->Length();
        d->InterleavedFiles[i->Name] = std::move(i);
      }
    }
  }
  return d;
}

// The handler is called on worker threads as well as on the caller's. Within a stage progressMu or
// streamMu is held during the call, so a slow handler holds up the workers.
ScanResult BDROM::ScanWithProgress(const Context& ctx, const ScanProgressFunc& progress) {
  ScanResult result;
  std::mutex errMu, progressMu;
  auto report = [&](const ScanProgress& p) {
    if (progress) progress(p);
  };
  auto fail = [&](const std::string& name, const Error& e) {
    std::lock_guard lock(errMu);
    result.FileErrors[name] = e;
  };
  const int procs = processorCount();

  // Clip information.
  std::vector<StreamClipFile*> clips;
  for (auto& [name, c] : StreamClipFiles) clips.push_back(c.get());
  const int clipCount = static_cast<int>(clips.size());
  report({"clipinfo", 0, clipCount, 0, 0});
  std::atomic<int> done{0};
  runParallel(
      ctx, clips, ScanWorkerLimit(clipCount, 0, procs), [&](StreamClipFile* c) { return c->Scan(); },
      [&](StreamClipFile*) {
        std::lock_guard lock(progressMu);
        // The counter is raised under the lock, so the handler sees the counts in rising order.
        report({"clipinfo", ++done, clipCount, 0, 0});
      },
      [&](StreamClipFile* c, const Error& e) { fail(c->Name, e); });

  for (auto& [name, sf] : StreamFiles) {
    std::string base = name;
    // "00001.M2TS" is looked up as "00001.SSIF". The stream file gets a plain pointer;
    // InterleavedFiles keeps the ownership.
    if (base.ends_with(".M2TS")) base.resize(base.size() - 5);
    auto it = InterleavedFiles.find(UpperName(base + ".SSIF"));
    if (it != InterleavedFiles.end()) sf->Interleaved = it->second.get();
  }

  // Playlists.
  std::vector<PlaylistFile*> playlists;
  if (!PlaylistFiles.empty()) {
    if (!PlaylistOrder.empty()) {
      // Names missing from PlaylistFiles are skipped, so a playlist can be taken out of the map
      // without touching the order.
      for (const auto& n : PlaylistOrder) {
        if (auto it = PlaylistFiles.find(n); it != PlaylistFiles.end()) playlists.push_back(it->second.get());
      }
    } else {
      for (auto& [n, p] : PlaylistFiles) playlists.push_back(p.get());
    }
  }
  const int plCount = static_cast<int>(playlists.size());
  report({"playlist", 0, plCount, 0, 0});
  // No worker of the previous stage is left at this point, so the counter can start again.
  done = 0;
  runParallel(
      ctx, playlists, ScanWorkerLimit(plCount, 0, procs),
      [&](PlaylistFile* p) { return p->Scan(StreamFiles, StreamClipFiles); },
      [&](PlaylistFile*) {
        std::lock_guard lock(progressMu);
        report({"playlist", ++done, plCount, 0, 0});
      },
      [&](PlaylistFile* p, const Error& e) { fail(p->Name, e); });

  // Stream files.
  std::map<StreamFile*, std::vector<PlaylistFile*>> users;
  for (PlaylistFile* p : playlists) {
    for (auto& c : p->StreamClips) {
      if (!c->File) continue;
      auto& list = users[c->File];
      if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
    }
  }
  std::vector<StreamFile*> files;
  // Going through StreamFiles gives name order, where users would follow pointer values. Files
  // that no playlist uses are left out.
  for (auto& [name, sf] : StreamFiles) {
    if (users.contains(sf.get())) files.push_back(sf.get());
  }
  uint64_t totalBytes = 0;
  for (StreamFile* f : files) {
    totalBytes += f->Size > 0 ? static_cast<uint64_t>(f->Size)
                              : static_cast<uint64_t>(std::max<int64_t>(0, f->FileInfo->Length()));
  }
  const int fileCount = static_cast<int>(files.size());
  report({"stream", 0, fileCount, 0, totalBytes});
  std::atomic<uint64_t> processed{0};
  std::atomic<int> filesDone{0};
  std::mutex streamMu;
  uint64_t lastBytes = 0;
  bool reported = false;
  auto lastTime = std::chrono::steady_clock::now();
  // Unforced reports are thinned out: one is sent after 4 MiB of new bytes, when the total is
  // reached or, once a first has been sent, after 500 ms. After a report at 4 MiB, one at 5 MiB is
  // held back unless half a second has passed. Forced ones, sent as a file ends, leave these marks
  // alone.
  auto streamReport = [&](bool force) {
    std::lock_guard lock(streamMu);
    // Read under the lock, so p does not fall below lastBytes and the subtraction cannot wrap.
    const uint64_t p = processed.load();
    const auto now = std::chrono::steady_clock::now();
    if (!force && p < totalBytes && p - lastBytes < (4u << 20) &&
        (!reported || now - lastTime < std::chrono::milliseconds(500))) {
      return;
    }
    if (!force) {
      reported = true;
      lastBytes = p;
      lastTime = now;
    }
    report({"stream", filesDone.load(), fileCount, p, totalBytes});
  };
  runParallel(
      ctx, files, ScanWorkerLimit(fileCount, totalBytes, procs),
      [&](StreamFile* f) {
        // Files scanned at the same time can have a playlist in common, and each scan is handed
        // the same creditLock_. The users map is only read from here on, so the lookup needs no
        // lock.
        return f->ScanWithProgress(
            ctx, users.at(f), false,
            [&](uint64_t n) {
              if (n == 0) return;
              processed += n;
              streamReport(false);
            },
            &creditLock_);
      },
      [&](StreamFile*) {
        ++filesDone;
        streamReport(true);
      },
      [&](StreamFile* f, const Error& e) { fail(f->Name, e); });
  // Failed files do not raise filesDone, so this closing event brings Completed up to Total.
  report({"stream", fileCount, fileCount, processed.load(), totalBytes});

  // A cancellation in an earlier stage ends here too: the stages in between send their opening
  // events but start no items.
  if (ctx.Done()) {
    result.ScanError = ctx.Err();
    return result;
  }

  // Initialisation.
  report({"initialize", 0, plCount, 0, 0});
  done = 0;
  runParallel(
      ctx, playlists, ScanWorkerLimit(plCount, 0, procs),
      [&](PlaylistFile* p) {
        p->Initialize();
        return OkStatus();
      },
      [&](PlaylistFile*) {
        std::lock_guard lock(progressMu);
        report({"initialize", ++done, plCount, 0, 0});
      },
      [&](PlaylistFile*, const Error&) {});
  if (ctx.Done()) {
    result.ScanError = ctx.Err();
    return result;
  }

  for (PlaylistFile* p : playlists) {
    if (Is50Hz) break;
    for (auto& s : p->VideoStreams) {
      auto* v = dynamic_cast<VideoStream*>(s.get());
      if (!v) continue;
      if (v->FrameRate() == 3 || v->FrameRate() == 6) Is50Hz = true;
      if (p->VideoStreams.size() > 1 && Is3D) {
        // MVCBaseViewR decides between the two types: when it is set, the 0x1B stream is the base
        // view and the 0x20 stream is not; when it is clear, the reverse. Streams of other types
        // keep their value.
        if ((v->StreamType == 0x1B && p->MVCBaseViewR) || (v->StreamType == 0x20 && !p->MVCBaseViewR)) {
          v->BaseView = true;
        } else if (v->StreamType == 0x1B || v->StreamType == 0x20) {
          v->BaseView = false;
        }
      }
    }
  }
  report({"complete", 1, 1, 0, 0});
  return result;
}

}  // namespace pomex::bdinfo
