// Shared by the client service's tests: a logger that keeps its lines and a .torrent builder.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "api/logger.h"
#include "base/strings.h"
#include "bencode/bencode.h"

namespace pomex::clients::testutil {

class LinesLogger final : public api::Logger {
 public:
  // Every level is on, so code that asks before it logs still has its trace and debug lines kept.
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu_);
    lines_.push_back({level, std::string(message)});
  }
  // The level must match exactly: a warning with the right prefix does not satisfy a search for an
  // error.
  bool Has(api::LogLevel level, std::string_view prefix) const {
    std::lock_guard lock(mu_);
    for (const auto& [l, m] : lines_) {
      if (l == level && strings::HasPrefix(m, prefix)) return true;
    }
    return false;
  }
  // Joins the messages in the order they were logged, without their levels, each ended by a
  // newline.
  std::string All() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& [_, m] : lines_) out += m + "\n";
    return out;
  }

 private:
  // Mutable so that the const readers can lock it too while other threads are logging.
  mutable std::mutex mu_;
  std::vector<std::pair<api::LogLevel, std::string>> lines_;
};

struct TorrentFileSpec {
  std::vector<std::string> path;  // empty: single-file torrent
  int64_t length = 0;
  bool padding = false;
};

// A v1 .torrent with the given files, piece length and piece count (hashes are zeros).
inline std::string BuildTorrent(std::string name, const std::vector<TorrentFileSpec>& files, int64_t pieceLength,
                                int64_t pieces, bencode::Dict extraTop = {}) {
  bencode::Dict info;
  info["name"] = name;
  info["piece length"] = pieceLength;
  // A v1 torrent holds a 20-byte SHA-1 per piece, so 3 pieces give 60 bytes. The count is not
  // derived from the file lengths; the caller has to keep them consistent.
  info["pieces"] = std::string(static_cast<size_t>(pieces) * 20, '\0');
  // A single file that has a path still takes the multi-file form.
  if (files.size() == 1 && files[0].path.empty()) {
    info["length"] = files[0].length;
  } else {
    bencode::List list;
    for (const TorrentFileSpec& f : files) {
      bencode::Dict d;
      d["length"] = f.length;
      bencode::List p;
      for (const std::string& c : f.path) p.push_back(c);
      d["path"] = p;
      if (f.padding) d["attr"] = "p";
      list.push_back(d);
    }
    info["files"] = list;
  }
  bencode::Dict top = std::move(extraTop);
  // Set after extraTop is taken over, so an "info" key in there is replaced.
  top["info"] = info;
  return bencode::Encode(bencode::Value(std::move(top)));
}

}  // namespace pomex::clients::testutil
