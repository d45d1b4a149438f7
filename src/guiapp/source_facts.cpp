// The sources' keys, kept while nothing in them changes.
#include "guiapp/source_facts.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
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
// Sources kept at once; the one used longest ago is walked again when next asked.
constexpr size_t kSourcesKept = 64;
// Every change to a folder's entries or to a file in it.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

int64_t folderMtime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

int64_t entryMtimeNanos(const fs::directory_entry& e) {
  std::error_code ec;
  auto t = e.last_write_time(ec);
  return ec ? 0 : static_cast<int64_t>(t.time_since_epoch().count());
}

}  // namespace

SourceFacts::SourceFacts() { inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

SourceFacts::~SourceFacts() {
  if (inotify_ >= 0) ::close(inotify_);
}

int64_t SourceFacts::walks() const {
  std::lock_guard lock(mu_);
  return walks_;
}

void SourceFacts::drainEvents() {
  if (inotify_ < 0) return;
  alignas(inotify_event) char buf[16 * 1024];
  for (;;) {
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        // Events were lost: nothing kept can be trusted.
        for (auto& [_, e] : entries_) e.stale = true;
        continue;
      }
      if (auto it = watchers_.find(ev->wd); it != watchers_.end()) {
        for (const std::string& root : it->second) {
          if (auto e = entries_.find(root); e != entries_.end()) e->second.stale = true;
        }
      }
    }
  }
}

void SourceFacts::forget(const std::string& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return;
  for (int wd : it->second.watches) {
    auto w = watchers_.find(wd);
    if (w == watchers_.end()) continue;
    w->second.erase(path);
    if (w->second.empty()) {
      (void)::inotify_rm_watch(inotify_, wd);
      watchers_.erase(w);
    }
  }
  entries_.erase(it);
  order_.remove(path);
}

// Folder times catch what a watch cannot see (a share changed from another machine).
bool SourceFacts::foldersUnchanged(const entry& e) const {
  return std::ranges::all_of(e.folders, [](const auto& f) { return folderMtime(f.first) == f.second; });
}

SourceFacts::entry SourceFacts::walk(const Context& ctx, const std::string& path) {
  ++walks_;
  entry e;
  auto watch = [&](const std::string& p) {
    if (inotify_ < 0) return;
    int wd = ::inotify_add_watch(inotify_, p.c_str(), kWatchMask);
    if (wd < 0) return;
    e.watches.insert(wd);
    watchers_[wd].insert(path);
  };
  std::error_code ec;
  fs::directory_entry root(path, ec);
  if (ec || !root.exists(ec)) {
    // Watched from the folder above, so that the source's arrival is seen.
    std::string parent = fs::path(path).parent_path().string();
    if (!parent.empty()) {
      watch(parent);
      e.folders[parent] = folderMtime(parent);
    }
    e.facts.key = "absent";
    return e;
  }
  std::vector<std::string> lines;
  if (!root.is_directory(ec)) {
    // Watched before it is read: a change during the read is seen at the next call.
    watch(path);
    e.folders[path] = folderMtime(path);
    lines.push_back(Sprintf("%d %d", static_cast<int64_t>(root.file_size(ec)), entryMtimeNanos(root)));
  } else {
    watch(path);
    e.folders[path] = folderMtime(path);
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end && lines.size() < kSourceKeyFileLimit; it.increment(ec)) {
      std::error_code fe;
      if (it->is_directory(fe)) {
        const std::string dir = it->path().string();
        watch(dir);
        e.folders[dir] = folderMtime(dir);
        continue;
      }
      if (!it->is_regular_file(fe)) continue;
      lines.push_back(Sprintf("%s %d %d", fs::relative(it->path(), path, fe).string(),
                              static_cast<int64_t>(it->file_size(fe)), entryMtimeNanos(*it)));
    }
    std::ranges::sort(lines);
  }
  e.facts.key = digest::SHA256Hex(strings::Join(lines, "\n")).substr(0, 20);
  // A disc's kind walks the folders too: it is kept with the rest. One that cannot be told is
  // asked again at the next call.
  if (auto disc = filesystem::DetectDiscType(ctx, path); disc)
    e.facts.disc = *disc;
  else
    e.stale = true;
  return e;
}

SourceFacts::Facts SourceFacts::factsOf(const Context& ctx, const std::string& path) {
  std::lock_guard lock(mu_);
  drainEvents();
  auto it = entries_.find(path);
  // Without a change watch only the folders' times tell, and they miss a file rewritten in place:
  // nothing is kept then.
  if (it != entries_.end() && inotify_ >= 0 && !it->second.stale && foldersUnchanged(it->second)) {
    order_.remove(path);
    order_.push_front(path);
    return it->second.facts;
  }
  forget(path);
  entry e = walk(ctx, path);
  Facts facts = e.facts;
  entries_[path] = std::move(e);
  order_.push_front(path);
  while (order_.size() > kSourcesKept) forget(order_.back());
  return facts;
}

}  // namespace pomex::guiapp::internal
