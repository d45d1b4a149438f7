// The sources' keys, kept while nothing in them can have changed unseen.
#include "guiapp/source_facts.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "digest/sha256.h"
#include "filesystem/filesystem.h"

namespace pomex::guiapp::internal {

namespace fs = std::filesystem;

namespace {

// A folder walked for the key stops here: a key of the first files still moves when any of them
// changes.
constexpr size_t kSourceKeyFileLimit = 20000;
// Folders walked for one key at most: a link may lead anywhere, and each folder takes a watch of
// the user's. A walk cut here is not kept.
constexpr size_t kSourceKeyFolderLimit = 20000;
// Sources kept at once; the one used longest ago is walked again when next asked.
constexpr size_t kSourcesKept = 64;
// Every change to a folder's entries or to a file in it.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

int64_t nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

int64_t folderMtime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return nanos(st.st_mtim);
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
  walker(SourceFacts& owner, slot& s, const std::string& root) : owner_(owner), slot_(s), root_(root) {}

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
      watch(root_);
      out_.folders[root_] = nanos(st.st_mtim);
      struct stat lst {};
      if (::lstat(root_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        const std::string parent = fs::path(root_).parent_path().string();
        if (!parent.empty()) folder(parent);
      }
      file("", st);
    }
    out_.facts.key = digest::SHA256Hex(strings::Join(lines_, "\n")).substr(0, 20);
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
  walked finish() { return std::move(out_); }

  void watch(const std::string& p) {
    WatchCall call;
    int fd = -1;
    {
      std::lock_guard lock(owner_.mu_);
      if (owner_.inotify_ < 0 || !slot_.live) {
        out_.trusted = false;
        return;
      }
      call = owner_.watchCall_;
      fd = owner_.inotify_;
    }
    // The path is looked up outside the lock: a stalled share holds only this source.
    const int wd = call(fd, p.c_str(), kWatchMask);
    if (wd < 0) {
      out_.trusted = false;  // out of watches, or a file system without them
      return;
    }
    std::lock_guard lock(owner_.mu_);
    watches_.insert(wd);
    owner_.watchers_[wd].insert(&slot_);
  }

  void folder(const std::string& dir) {
    watch(dir);
    out_.folders[dir] = folderMtime(dir);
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
    while (!pending.empty() && lines_.size() < kSourceKeyFileLimit) {
      auto [dir, rel] = std::move(pending.back());
      pending.pop_back();
      struct stat dst {};
      if (::stat(dir.c_str(), &dst) != 0 || !seen.insert({dst.st_dev, dst.st_ino}).second) continue;
      if (out_.folders.size() >= kSourceKeyFolderLimit) {
        out_.trusted = false;
        break;
      }
      folder(dir);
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
          lines_.push_back(name + " ->");  // a link to nothing, until it leads somewhere
          continue;
        }
        if (S_ISDIR(st.st_mode)) {
          pending.emplace_back(path, name);
        } else if (S_ISREG(st.st_mode) && lines_.size() < kSourceKeyFileLimit) {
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
  walked out_;
  std::vector<std::string> lines_;
  std::set<int> watches_;
};

SourceFacts::SourceFacts() : watchCall_(::inotify_add_watch) {
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

SourceFacts::~SourceFacts() {
  if (inotify_ >= 0) ::close(inotify_);
}

int64_t SourceFacts::walks() const {
  std::lock_guard lock(mu_);
  return walks_;
}

void SourceFacts::useWatchCall(WatchCall call) {
  std::lock_guard lock(mu_);
  watchCall_ = std::move(call);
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

// Folder times catch what a watch cannot see (a share changed from another machine).
bool SourceFacts::foldersUnchanged(const walked& w) {
  return std::ranges::all_of(w.folders, [](const auto& f) { return folderMtime(f.first) == f.second; });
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
  // Folder times are read outside the lock: a slow share holds only this source.
  if (keep && foldersUnchanged(*s->kept)) return s->kept->facts;
  {
    std::lock_guard lock(mu_);
    // Changes from here on are the next call's to see.
    s->stale = false;
    ++walks_;
    ++walking_;
  }
  walker w(*this, *s, path);
  s->kept = w.run(ctx);
  {
    std::lock_guard lock(mu_);
    std::set<int> now = w.takeWatches();
    --walking_;
    if (s->live) {
      keepWatches(*s, std::move(now));
    } else {
      // Dropped from the kept ones meanwhile: its watches go with it.
      s->watches.insert(now.begin(), now.end());
      keepWatches(*s, {});
    }
  }
  return s->kept->facts;
}

}  // namespace pomex::guiapp::internal
