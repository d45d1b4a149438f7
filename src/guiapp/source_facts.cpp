// The sources' keys, kept while nothing in them can have changed unseen.
#include "guiapp/source_facts.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "digest/sha256.h"
#include "filesystem/file_system_kind.h"
#include "filesystem/filesystem.h"

namespace pomex::guiapp::internal {

namespace fs = std::filesystem;

namespace {

// Watches one source holds at most, and the share of the user's watches (every program of the
// user draws on them) one source and all of them together may take: a link may lead into a tree
// of any size.
constexpr size_t kWatchesPerSourceMost = 4096;
constexpr size_t kUserWatchesPerSource = 32;  // a 32nd
constexpr size_t kUserWatchesInAll = 8;  // an eighth
constexpr const char* kUserWatchLimitFile = "/proc/sys/fs/inotify/max_user_watches";
// The kernel's own default, for a system that does not say.
constexpr size_t kUserWatchLimitUnknown = 8192;
// What the key of a walk cut at a limit begins with.
constexpr std::string_view kCutKeyPrefix = "cut:";
// Sources kept at once; the one used longest ago is walked again when next asked.
constexpr size_t kSourcesKept = 64;
// Every change to a folder's entries or to a file in it.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

int64_t nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

size_t userWatchLimit() {
  std::ifstream in(kUserWatchLimitFile);
  long long n = 0;
  if (in >> n && n > 0) return static_cast<size_t>(n);
  return kUserWatchLimitUnknown;
}

std::optional<int64_t> kindOf(const char* path) {
  Result<int64_t> kind = filesystem::FileSystemKindOf(path);
  if (!kind) return std::nullopt;
  return *kind;
}

// What a file is: its size and time, which tools can give back, and its inode and change time,
// which none can.
std::string fileLine(std::string_view name, const struct stat& st) {
  return Sprintf("%s %d %d %d %d", name, static_cast<int64_t>(st.st_size), nanos(st.st_mtim),
                 static_cast<int64_t>(st.st_ino), nanos(st.st_ctim));
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

}  // namespace

// One walk of one source: the key's lines, the folders met and their watches.
class SourceFacts::walker {
 public:
  static folderMark markOf(const struct stat& st) {
    return folderMark{static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino), nanos(st.st_mtim)};
  }

  walker(SourceFacts& owner, slot& s, const std::string& root, WatchCall watchCall, KindCall kindCall, Limits limits)
      : owner_(owner),
        slot_(s),
        root_(root),
        watchCall_(std::move(watchCall)),
        kindCall_(std::move(kindCall)),
        limits_(limits) {}

  walked run(const Context& ctx) {
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) {
      // Watched from the folder above, so that the source's arrival is seen.
      const std::string parent = fs::path(root_).parent_path().string();
      if (!parent.empty()) folder(parent);
      out_.facts.key = "absent";
      return finish();
    }
    if (S_ISDIR(st.st_mode)) {
      tree();
      std::ranges::sort(lines_);
    } else {
      // Watched before it is read: a change during the read is seen at the next call. A link
      // is read and watched as its target; its own folder is watched so that a link pointed
      // elsewhere is seen.
      out_.folders[root_] = markOf(st);
      watch(root_);
      struct stat lst {};
      if (::lstat(root_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        const std::string parent = fs::path(root_).parent_path().string();
        if (!parent.empty()) folder(parent);
      }
      file("", st);
    }
    out_.facts.key = digest::SHA256Hex(strings::Join(lines_, "\n")).substr(0, 20);
    if (cut_) {
      // The key of what was walked, the same while that is: the steps that just ran stand on it,
      // and the screen says once that changes past the cut are not followed. Never trusted, so
      // each call walks it again.
      out_.trusted = false;
      out_.facts.key = std::string(kCutKeyPrefix) + out_.facts.key;
    }
    // A disc's kind walks the folders too: it is kept with the rest. One that cannot be told is
    // asked again at the next call.
    if (auto disc = filesystem::DetectDiscType(ctx, root_); disc)
      out_.facts.disc = *disc;
    else
      out_.trusted = false;
    return finish();
  }

  std::set<int> takeWatches() { return std::move(watches_); }

 private:
  walked finish() {
    out_.facts.watched = out_.trusted;
    return std::move(out_);
  }

  // A walk that cannot be trusted takes no more watches: it is walked again whatever they say.
  // Asked of each folder, as the first one off the local disks ends the asking.
  void watch(const std::string& p) {
    if (!out_.trusted) return;
    if (std::optional<int64_t> kind = kindCall_(p.c_str()); !kind || !filesystem::ChangesReachLocalWatches(*kind)) {
      out_.trusted = false;
      return;
    }
    int fd = -1;
    {
      std::lock_guard lock(owner_.mu_);
      if (owner_.inotify_ < 0 || !slot_.live || watches_.size() >= owner_.perSource_) {
        out_.trusted = false;
        return;
      }
      fd = owner_.inotify_;
    }
    // The path is looked up outside the lock: a stalled share holds only this source.
    const int wd = watchCall_(fd, p.c_str(), kWatchMask);
    if (wd < 0) {
      out_.trusted = false;  // out of watches, or a file system without them
      return;
    }
    std::lock_guard lock(owner_.mu_);
    if (!owner_.watchers_.contains(wd) && owner_.watchers_.size() >= owner_.inAll_) {
      // Every source together holds its share of the user's watches: let go once no walk is.
      owner_.unwatch_.insert(wd);
      out_.trusted = false;
      return;
    }
    watches_.insert(wd);
    owner_.watchers_[wd].insert(&slot_);
  }

  void folder(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
      out_.folders[dir] = folderMark{};
      out_.trusted = false;
      return;
    }
    folder(dir, st);
  }

  void folder(const std::string& dir, const struct stat& st) {
    out_.folders[dir] = markOf(st);
    watch(dir);
  }

  // Room for one more line of the key; none past the limit, and the walk is cut.
  bool room(const std::string& dir) {
    if (!cut_ && lines_.size() >= limits_.files) cutHere(dir, "files", limits_.files);
    return !cut_;
  }

  void cutHere(const std::string& dir, std::string_view limit, size_t count) {
    cut_ = true;
    out_.facts.cutAt = dir;
    out_.facts.cutLimit = limit;
    out_.facts.cutCount = count;
  }

  void file(const std::string& name, const struct stat& st) {
    // A write through another name reaches no watch of ours.
    if (st.st_nlink > 1) out_.trusted = false;
    lines_.push_back(fileLine(name, st));
  }

  // The folders by the paths through them, links to folders followed; a folder met twice (a
  // link back up the tree) is walked once.
  void tree() {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::pair<std::string, std::string>> pending = {{root_, ""}};
    while (!pending.empty() && !cut_) {
      auto [dir, rel] = std::move(pending.back());
      pending.pop_back();
      struct stat dst {};
      if (::stat(dir.c_str(), &dst) != 0 || !seen.insert({dst.st_dev, dst.st_ino}).second) continue;
      if (out_.folders.size() >= limits_.folders) {
        cutHere(dir, "folders", limits_.folders);
        break;
      }
      folder(dir, dst);
      std::vector<std::string> names = namesIn(dir);
      std::ranges::sort(names, std::greater<>());  // popped in name order
      for (const std::string& n : names) {
        const std::string path = dir + "/" + n;
        const std::string name = rel.empty() ? n : rel + "/" + n;
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) != 0) continue;  // gone meanwhile: the watch has seen it
        struct stat st = lst;
        const bool link = S_ISLNK(lst.st_mode);
        if (link && ::stat(path.c_str(), &st) != 0) {
          if (!room(dir)) break;
          lines_.push_back(name + " ->");  // a link to nothing, until it leads somewhere
          continue;
        }
        if (S_ISDIR(st.st_mode)) {
          pending.emplace_back(path, name);
        } else if (S_ISREG(st.st_mode)) {
          if (!room(dir)) break;
          // A file reached by a link lives in a folder of its own, watched through it.
          if (link) watch(path);
          file(name, st);
        }
      }
    }
  }

  SourceFacts& owner_;
  slot& slot_;
  const std::string& root_;
  const WatchCall watchCall_;
  const KindCall kindCall_;
  const Limits limits_;
  walked out_;
  std::vector<std::string> lines_;
  std::set<int> watches_;
  bool cut_ = false;
};

SourceFacts::SourceFacts() : SourceFacts(Limits{}) {}

SourceFacts::SourceFacts(Limits limits) : limits_(limits), watchCall_(::inotify_add_watch), kindCall_(kindOf) {
  const size_t user = limits.watchesPerSource == 0 || limits.watchesInAll == 0 ? userWatchLimit() : 0;
  perSource_ = limits.watchesPerSource != 0
                   ? limits.watchesPerSource
                   : std::clamp<size_t>(user / kUserWatchesPerSource, 1, kWatchesPerSourceMost);
  inAll_ = limits.watchesInAll != 0 ? limits.watchesInAll : std::max<size_t>(user / kUserWatchesInAll, 1);
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

SourceFacts::~SourceFacts() {
  if (inotify_ >= 0) ::close(inotify_);
}

bool SourceFacts::wholeKey(std::string_view key) { return !key.starts_with(kCutKeyPrefix); }

int64_t SourceFacts::walks() const {
  std::lock_guard lock(mu_);
  return walks_;
}

size_t SourceFacts::watchesHeld() const {
  std::lock_guard lock(mu_);
  return watchers_.size();
}

void SourceFacts::useWatchCall(WatchCall call) {
  std::lock_guard lock(mu_);
  watchCall_ = std::move(call);
}

void SourceFacts::useWalkLimits(size_t files, size_t folders) {
  std::lock_guard lock(mu_);
  limits_.files = files;
  limits_.folders = folders;
}

void SourceFacts::useKindCall(KindCall call) {
  std::lock_guard lock(mu_);
  kindCall_ = std::move(call);
}

void SourceFacts::drainEvents() {
  if (inotify_ < 0) return;
  alignas(inotify_event) char buf[16 * 1024];
  auto staleAll = [&](int wd) {
    auto it = watchers_.find(wd);
    if (it == watchers_.end()) return it;
    for (slot* s : it->second) s->stale = true;
    return it;
  };
  for (;;) {
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing kept can be trusted.
        for (auto& [_, s] : slots_) s->stale = true;
        continue;
      }
      auto it = staleAll(ev->wd);
      if (it != watchers_.end() && (ev->mask & IN_IGNORED)) {
        // The watch is gone (its folder removed or unmounted): no one holds it any more.
        for (slot* s : it->second) s->watches.erase(ev->wd);
        watchers_.erase(it);
      }
    }
  }
}

void SourceFacts::keepWatches(slot& s, std::set<int> now) {
  for (int wd : s.watches) {
    if (now.contains(wd)) continue;
    auto w = watchers_.find(wd);
    if (w == watchers_.end()) continue;
    w->second.erase(&s);
    if (w->second.empty()) {
      watchers_.erase(w);
      unwatch_.insert(wd);
    }
  }
  s.watches = std::move(now);
  // A walk under way may have been given one of these watches and not yet said so: it is let go
  // once no walk is.
  if (walking_ > 0) return;
  for (int wd : unwatch_) {
    if (!watchers_.contains(wd)) (void)::inotify_rm_watch(inotify_, wd);
  }
  unwatch_.clear();
}

void SourceFacts::forget(const std::string& path) {
  auto it = slots_.find(path);
  if (it == slots_.end()) return;
  keepWatches(*it->second, {});
  it->second->live = false;
  slots_.erase(it);
  order_.remove(path);
}

std::shared_ptr<SourceFacts::slot> SourceFacts::slotOf(const std::string& path) {
  std::lock_guard lock(mu_);
  drainEvents();
  std::shared_ptr<slot>& s = slots_[path];
  if (!s) s = std::make_shared<slot>();
  std::shared_ptr<slot> out = s;
  order_.remove(path);
  order_.push_front(path);
  while (order_.size() > kSourcesKept) forget(order_.back());
  return out;
}

SourceFacts::folderMark SourceFacts::markOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return folderMark{};
  return walker::markOf(st);
}

// Folder marks catch what a watch missed: a folder swapped in at its path, times and all, is
// another folder.
bool SourceFacts::foldersUnchanged(const walked& w) {
  return std::ranges::all_of(w.folders, [](const auto& f) { return markOf(f.first) == f.second; });
}

SourceFacts::Facts SourceFacts::factsOf(const Context& ctx, const std::string& path) {
  std::shared_ptr<slot> s = slotOf(path);
  // Another source's walk never holds this one's answer.
  std::lock_guard walking(s->walkMu);
  bool keep = false;
  {
    std::lock_guard lock(mu_);
    drainEvents();
    keep = s->kept && s->kept->trusted && !s->stale && s->live;
  }
  // Folder marks are read outside the lock: a slow share holds only this source.
  if (keep && foldersUnchanged(*s->kept)) return s->kept->facts;
  WatchCall watchCall;
  KindCall kindCall;
  Limits limits;
  {
    std::lock_guard lock(mu_);
    // Changes from here on are the next call's to see.
    s->stale = false;
    ++walks_;
    ++walking_;
    watchCall = watchCall_;
    kindCall = kindCall_;
    limits = limits_;
  }
  walker w(*this, *s, path, std::move(watchCall), std::move(kindCall), limits);
  s->kept = w.run(ctx);
  {
    std::lock_guard lock(mu_);
    std::set<int> now = w.takeWatches();
    --walking_;
    if (s->live && s->kept->trusted) {
      keepWatches(*s, std::move(now));
    } else {
      // Dropped from the kept ones meanwhile, or walked again at each call whatever the watches
      // say: its watches go.
      s->watches.insert(now.begin(), now.end());
      keepWatches(*s, {});
    }
  }
  return s->kept->facts;
}

}  // namespace pomex::guiapp::internal
