#include "halyn/torrent/display.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <map>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::halyn::torrent {

namespace {
constexpr double kBytesPerMiB = 1048576.0;
}  // namespace

Info Torrent::GetInfo() const {
  Info info;
  (void)DecodeInfo(meta_.InfoBytes, info);
  return info;
}

void callbackDisplayer::ShowProgress(int64_t total) {
  total_ = total;
  if (callback_) callback_(0, total, 0);
}

void callbackDisplayer::UpdateProgress(int64_t completed, double rate) {
  if (callback_) callback_(completed, total_, rate / kBytesPerMiB);
}

void callbackDisplayer::FinishProgress() {
  if (callback_) callback_(total_, total_, 0);
}

std::string Formatter::FormatBytes(int64_t n) {
  if (n < 10) return Sprintf("%d B", n);
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int e = 0;
  double unit = 1;
  while (e < 6 && static_cast<double>(n) >= unit * 1024) {
    unit *= 1024;
    ++e;
  }
  double value = std::floor(static_cast<double>(n) / unit * 10 + 0.5) / 10;
  if (value < 10) return Sprintf("%.1f %s", value, kUnits[e]);
  return Sprintf("%.0f %s", value, kUnits[e]);
}

std::string Formatter::FormatDuration(double seconds) {
  if (seconds < 1) return Sprintf("%dms", static_cast<int64_t>(seconds * 1000));
  if (seconds < 60) return Sprintf("%.1fs", seconds);
  auto total = static_cast<int64_t>(seconds);
  if (seconds < 3600) return Sprintf("%dm %ds", total / 60, total % 60);
  return Sprintf("%dh %dm %ds", total / 3600, (total % 3600) / 60, total % 60);
}

void Display::SetQuiet(bool quiet) {
  quiet_ = quiet;
  out_ = quiet ? nullptr : stdout_;
}

void Display::Write(std::string_view text) {
  if (out_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Display::ShowProgress(int64_t total) {
  if (quiet_) return;
  total_ = total;
  Write("\nHashing pieces...\n");
}

void Display::UpdateProgress(int64_t completed, double rate) {
  if (batch_ || quiet_ || total_ < 0) return;
  std::string line = Sprintf("\rHashing pieces... %d/%d", completed, total_);
  if (rate > 0) line += Sprintf(" [%s/s]", Formatter::FormatBytes(static_cast<int64_t>(rate)));
  Write(line);
}

void Display::FinishProgress() {
  if (quiet_ || total_ < 0) return;
  Write(Sprintf("\rHashing pieces... %d/%d\n\n", total_, total_));
}

namespace {

struct fileNode {
  std::string name;
  int64_t size = 0;
  bool isDir = false;
  std::map<std::string, fileNode> children;
};

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void PrintChildren(const fileNode& node, const std::string& prefix, std::string& out) {
  size_t i = 0;
  for (const auto& [name, child] : node.children) {
    bool last = ++i == node.children.size();
    const char* branch = last ? "\u2514\u2500" : "\u251c\u2500";
    if (child.isDir) {
      out += Sprintf("%s%s %s\n", prefix, branch, name);
    } else {
      out += Sprintf("%s%s %s (%s)\n", prefix, branch, name, Formatter::FormatBytes(child.size));
    }
    PrintChildren(child, prefix + (last ? "  " : "\u2502 "), out);
  }
}

std::string MagnetLink(const std::string& hash, const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string dn;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      dn += static_cast<char>(c);
    } else {
      dn += '%';
      dn += kHex[c >> 4];
      dn += kHex[c & 0xf];
    }
  }
  return "magnet:?xt=urn:btih:" + hash + "&dn=" + dn;
}

}  // namespace

void Display::ShowFiles(const std::vector<fileEntry>& files, int workers) {
  if (quiet_) return;
  Write(Sprintf("\n%s %s\n", "Concurrency:",
                workers == 0 ? std::string("Using automatic worker count") : Sprintf("Using %d worker(s)", workers)));
  if (!formatter_.verbose() && files.size() > kMaxListedFiles) {
    Write(Sprintf("%s suppressed file output (limit 20, found %d), use --verbose to show all\n", "Note:",
                  static_cast<int64_t>(files.size())));
    Write(Sprintf("%s\n", "Files being processed:"));
    return;
  }
  Write(Sprintf("\n%s\n", "Files being hashed:"));
  if (files.empty()) return;
  std::string root = DirOf(files[0].path);
  for (const fileEntry& f : files) {
    while (!strings::HasPrefix(DirOf(f.path), root) && root != "/" && root != ".") root = DirOf(root);
  }
  fileNode tree;
  tree.isDir = true;
  tree.name = root == "/" ? "/" : root.substr(root.rfind('/') == std::string::npos ? 0 : root.rfind('/') + 1);
  for (const fileEntry& f : files) {
    std::string rel = f.path;
    if (root == "/") {
      rel = rel.substr(1);
    } else if (root != "." && strings::HasPrefix(rel, root + "/")) {
      rel = rel.substr(root.size() + 1);
    }
    std::vector<std::string> parts = strings::Split(rel, "/");
    fileNode* node = &tree;
    for (size_t i = 0; i < parts.size(); ++i) {
      fileNode& child = node->children[parts[i]];
      child.name = parts[i];
      if (i + 1 < parts.size()) {
        child.isDir = true;
      } else {
        child.size = f.length;
      }
      node = &child;
    }
  }
  std::string out = Sprintf("%s %s\n", "\u2514\u2500", tree.name);
  PrintChildren(tree, "  ", out);
  Write(out);
}

void Display::ShowSeasonPackWarnings(const SeasonPackInfo& info) {
  if (!info.IsSeasonPack || info.MissingEpisodes.empty()) return;
  Write(Sprintf("\n%s %s\n", "Warning:", "Possible incomplete season pack detected"));
  Write(Sprintf("  %-13s %d\n", "Season number:", info.Season));
  Write(Sprintf("  %-13s %d\n", "Highest episode number found:", info.MaxEpisode));
  Write(Sprintf("  %-13s %d\n", "Episodes found:", static_cast<int64_t>(info.Episodes.size())));
  std::vector<std::string> missing;
  for (int e : info.MissingEpisodes) missing.push_back(Sprintf("episode %d", e));
  Write(Sprintf("  %-13s %s\n", "Missing:", strings::Join(missing, ", ")));
  Write("\nThis may be an incomplete season pack. Check files before uploading.\n");
}

void Display::ShowMessage(std::string_view text) { Write(Sprintf("%s %s\n", "\nInfo:", text)); }

void Display::ShowWarning(std::string_view text) { Write(Sprintf("%s %s\n", "Warning:", text)); }

void Display::ShowError(std::string_view text) { Write(Sprintf("%s\n", text)); }

void Display::ShowFileTree(const Info& info) {
  Write(Sprintf("%s\n", "File tree:"));
  Write(Sprintf("%s %s\n", "\u2514\u2500", info.Name));
  for (size_t i = 0; i < info.Files.size(); ++i) {
    const char* branch = i + 1 == info.Files.size() ? "  \u2514\u2500" : "  \u251c\u2500";
    Write(Sprintf("%s %s (%s)\n", branch, strings::Join(info.Files[i].Path, "/"),
                  Formatter::FormatBytes(info.Files[i].Length)));
  }
  Write("\n");
}

void Display::ShowOutputPathWithTime(std::string_view path, double elapsed_seconds) {
  if (!formatter_.verbose()) Write("\n");
  Write(Sprintf("%s %s (%s)\n", "Wrote", path, Sprintf("elapsed %s", Formatter::FormatDuration(elapsed_seconds))));
}

void Display::ShowBatchResults(const std::vector<BatchResult>& results, double elapsed_seconds) {
  int64_t ok = 0;
  int64_t total_size = 0;
  for (const BatchResult& r : results) {
    if (!r.Success) continue;
    ++ok;
    if (r.Info) total_size += r.Info->Size;
  }
  Write(Sprintf("\n%s\n", "Batch processing results:"));
  Write(Sprintf("  %-15s %d\n", "Total jobs:", static_cast<int64_t>(results.size())));
  Write(Sprintf("  %-15s %s\n", "Successful:", std::to_string(ok)));
  Write(Sprintf("  %-15s %s\n", "Failed:", std::to_string(static_cast<int64_t>(results.size()) - ok)));
  Write(Sprintf("  %-15s %s\n", "Total size:", Formatter::FormatBytes(total_size)));
  Write(Sprintf("  %-15s %s\n", "Processing time:", Formatter::FormatDuration(elapsed_seconds)));
  if (!formatter_.verbose()) return;
  Write(Sprintf("\n%s\n", "Detailed results:"));
  for (size_t i = 0; i < results.size(); ++i) {
    const BatchResult& r = results[i];
    Write(Sprintf("\n%s %d:\n", "Job", static_cast<int64_t>(i + 1)));
    if (r.Success) {
      Write(Sprintf("  %-11s %s\n", "Status:", "Success"));
      if (r.Info) {
        Write(Sprintf("  %-11s %s\n", "Output:", r.Info->Path));
        Write(Sprintf("  %-11s %s\n", "Size:", Formatter::FormatBytes(r.Info->Size)));
        Write(Sprintf("  %-11s %s\n", "Info hash:", r.Info->InfoHash));
      }
      Write(Sprintf("  %-11s %s\n", "Trackers:", strings::Join(r.Trackers, ", ")));
      if (r.Info && r.Info->Files > 0) Write(Sprintf("  %-11s %d\n", "Files:", r.Info->Files));
    } else {
      Write(Sprintf("  %-11s %s\n", "Status:", "Failed"));
      Write(Sprintf("  %-11s %v\n", "Error:", r.Failure));
      Write(Sprintf("  %-11s %s\n", "Input:", r.Job.Path));
    }
  }
}

void Display::ShowVerificationResult(const VerificationResult& result, double elapsed_seconds) {
  Write(Sprintf("\n%s\n", "Verification results:"));
  Write(Sprintf("  %-15s %s (%d/%d pieces)\n", "Completion:", Sprintf("%.2f%%", result.Completion), result.GoodPieces,
                result.TotalPieces));
  if (result.BadPieces > 0) {
    Write(Sprintf("  %-15s %s\n", "Bad pieces:", std::to_string(result.BadPieces)));
    if (formatter_.verbose()) {
      std::vector<std::string> idx;
      for (size_t i = 0; i < result.BadPieceIndices.size() && i < kMaxListedBadPieces; ++i) {
        idx.push_back(std::to_string(result.BadPieceIndices[i]));
      }
      std::string list = strings::Join(idx, ", ");
      if (result.BadPieceIndices.size() > kMaxListedBadPieces) list += "...";
      Write(Sprintf("    %s %s\n", "Indices:", list));
    }
  }
  if (!result.MissingFiles.empty()) {
    Write(Sprintf("  %-15s %s\n", "Missing files:", std::to_string(static_cast<int64_t>(result.MissingFiles.size()))));
    if (formatter_.verbose()) {
      size_t shown = std::min(result.MissingFiles.size(), kMaxListedMissingFiles);
      for (size_t i = 0; i < shown; ++i) {
        Write(Sprintf("    %s %s\n", i + 1 == shown ? "    \u2514\u2500" : "    \u251c\u2500", result.MissingFiles[i]));
      }
      if (result.MissingFiles.size() > kMaxListedMissingFiles) {
        Write(Sprintf("    %s ...and %d more\n", "\u2514\u2500",
                      static_cast<int64_t>(result.MissingFiles.size() - kMaxListedMissingFiles)));
      }
    }
  }
  Write(Sprintf("  %-15s %s\n", "Check time:", Formatter::FormatDuration(elapsed_seconds)));
}

CreateOptions BatchJob::ToCreateOptions(bool verbose, bool quiet, bool info_only, std::string_view version) const {
  CreateOptions o;
  o.Path = Path;
  o.Name = Name;
  o.Comment = Comment;
  o.Source = Source;
  o.TrackerURLs = Trackers;
  o.WebSeeds = WebSeeds;
  o.ExcludePatterns = ExcludePatterns;
  o.IncludePatterns = IncludePatterns;
  o.IsPrivate = Private;
  o.NoDate = NoDate;
  o.Entropy = Entropy;
  o.SkipPrefix = SkipPrefix;
  o.FailOnSeasonPackWarning = FailOnSeasonWarning;
  if (PieceLength != 0) o.PieceLengthExp = PieceLength;
  if (TargetPieceCount != 0) o.TargetPieceCount = TargetPieceCount;
  o.Verbose = verbose;
  o.Quiet = quiet;
  o.InfoOnly = info_only;
  o.Version = std::string(version);
  return o;
}

void Display::ShowTorrentInfo(const Torrent& torrent, const Info& info) {
  const MetaInfo& mi = torrent.Meta();
  Write("\nTorrent info:\n");
  Write(Sprintf("  %-13s %s\n", "Name:", info.Name));
  Write(Sprintf("  %-13s %s\n", "Hash:", mi.InfoHashHex()));
  Write(Sprintf("  %-13s %s\n", "Size:", Formatter::FormatBytes(info.TotalLength())));
  Write(Sprintf("  %-13s %s\n", "Piece length:", Formatter::FormatBytes(info.PieceLength)));
  Write(Sprintf("  %-13s %d\n", "Pieces:", info.NumPieces()));
  Write(Sprintf("  %-13s %s\n", "Magnet:", MagnetLink(mi.InfoHashHex(), info.Name)));
  if (!mi.AnnounceList.empty()) {
    Write(Sprintf("  %-13s\n", "Trackers:"));
    for (const auto& tier : mi.AnnounceList) {
      for (const std::string& url : tier) Write(Sprintf("    %s\n", url));
    }
  } else if (!mi.Announce.empty()) {
    Write(Sprintf("  %-13s %s\n", "Tracker:", mi.Announce));
  }
  if (!mi.UrlList.empty()) {
    Write(Sprintf("  %-13s\n", "Web seeds:"));
    for (const std::string& seed : mi.UrlList) Write(Sprintf("    %s\n", seed));
  }
  if (info.Private.value_or(0) == 1) Write(Sprintf("  %-13s %s\n", "Private:", "yes"));
  if (!info.Source.empty()) Write(Sprintf("  %-13s %s\n", "Source:", info.Source));
  if (!mi.Comment.empty()) Write(Sprintf("  %-13s %s\n", "Comment:", mi.Comment));
  if (!mi.CreatedBy.empty()) Write(Sprintf("  %-13s %s\n", "Created by:", mi.CreatedBy));
  if (mi.CreationDate != 0) {
    std::time_t t = static_cast<std::time_t>(mi.CreationDate);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
    Write(Sprintf("  %-13s %s\n", "Created on:", std::string(buf)));
  }
  if (info.IsDir()) Write(Sprintf("  %-13s %d\n", "Files:", static_cast<int64_t>(info.Files.size())));
  Write("\n");
}

}  // namespace pomex::halyn::torrent
