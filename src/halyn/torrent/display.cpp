/*
 * Turns hashing progress, file lists and torrent, batch and verification results into console
 * text, or passes progress on to a callback. Console text goes through Display::WriteChecked,
 * which drops it when quiet and flushes it otherwise. Colour hangs on one process-wide atomic
 * switch that Paint and ExpandMarkup consult while a text is built, so changing it affects later
 * texts in all threads. Progress needs ShowProgress first, since it creates the bar that
 * UpdateProgress and FinishProgress redraw; without a bar those two do nothing. The static
 * Formatter functions supply the sizes and durations shown in the reports.
 */
#include "halyn/torrent/display.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/hex.h"
#include "base/strings.h"

namespace pomex::halyn::torrent {

namespace {
constexpr double kBytesPerMiB = 1048576.0;

// -1 until first asked: then decided from the terminal and environment.
std::atomic<int> g_colors{-1};

// NO_COLOR counts as soon as it exists, even with an empty value. The terminal test looks at
// standard output, whatever stream a Display was given.
bool ColorsByDefault() {
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return ::isatty(STDOUT_FILENO) == 1;
}

// The switch has no default, which lets a compiler warn when a new Colour lacks a case. A value
// outside the enum falls through to the empty string and so adds no code.
const char* Code(Colour c) {
  switch (c) {
    case Colour::Magenta: return "\x1b[35m";
    case Colour::Yellow: return "\x1b[33m";
    case Colour::Green: return "\x1b[32m";
    case Colour::Cyan: return "\x1b[36m";
    case Colour::BrightWhite: return "\x1b[97m";
    case Colour::Red: return "\x1b[31m";
  }
  return "";
}

constexpr std::string_view kReset = "\x1b[0m";

// The result already holds the escape codes while colours are on, and these bytes count towards
// widths such as %-13s. Cyan plus reset adds 9 bytes, so "Name:" becomes 14 bytes and gets no
// padding.
std::string Label(std::string_view text) { return Paint(Colour::Cyan, text); }

// Expands the bar's "[name]" markup into ANSI codes, or drops it while colours are off.
std::string ExpandMarkup(std::string_view text) {
  // Bracketed text that is not in this table stays as it is. The bar relies on that for its own
  // "[" and for a rate such as "[2.0 KiB/s]".
  static constexpr std::pair<std::string_view, std::string_view> kTags[] = {
      {"[reset]", "\x1b[0m"}, {"[bold]", "\x1b[1m"},     {"[cyan]", "\x1b[36m"}, {"[green]", "\x1b[32m"},
      {"[red]", "\x1b[31m"},  {"[yellow]", "\x1b[33m"}, {"[magenta]", "\x1b[35m"},
  };
  // Read once for the whole text, so a switch change halfway cannot leave a line partly coloured.
  bool colors = ColorsEnabled();
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    if (text[i] == '[') {
      for (auto [tag, code] : kTags) {
        // Near the end of the text substr returns a shorter view, which cannot equal the tag, so
        // no bounds check is needed.
        if (text.substr(i, tag.size()) == tag) {
          if (colors) out += code;
          i += tag.size();
          matched = true;
          break;
        }
      }
    }
    // Copying one byte when no tag matched moves i forward, which guarantees that the loop ends.
    if (!matched) out += text[i++];
  }
  return out;
}

constexpr std::string_view kHashingDescription = "[cyan][bold]Hashing pieces...[reset]";

}  // namespace

// The first call decides from the environment and stores the answer. Later calls read the stored 0
// or 1, so changing NO_COLOR or TERM afterwards has no effect.
bool ColorsEnabled() {
  int v = g_colors.load();
  if (v < 0) {
    int decided = ColorsByDefault() ? 1 : 0;
    // The exchange succeeds only while the switch is still negative. If another thread called
    // SetColorsEnabled in between, its value stays, and the reload below returns that value
    // instead of the local decision.
    g_colors.compare_exchange_strong(v, decided);
    return g_colors.load() == 1;
  }
  return v == 1;
}

void SetColorsEnabled(bool on) { g_colors.store(on ? 1 : 0); }

// The closing reset ends all attributes, so painting a text that contains painted parts would lose
// the outer colour after the first inner part.
std::string Paint(Colour colour, std::string_view text) {
  if (!ColorsEnabled()) return std::string(text);
  std::string out = Code(colour);
  out += text;
  out += kReset;
  return out;
}

// Asking ColorsEnabled first settles an undecided switch, so the saved state is a real on or off.
// Scopes must end in reverse order of creation, or an older state overwrites a newer one.
ScopedColors::ScopedColors(bool on) : previous_(ColorsEnabled()) { SetColorsEnabled(on); }
ScopedColors::~ScopedColors() { SetColorsEnabled(previous_); }

// One line redrawn in place: description, "[", cells, "]", percentage and counts.
class progressBar {
 public:
  // A total of zero or less is accepted and drawn as a full bar.
  progressBar(int64_t total, std::string description) : total_(total), description_(std::move(description)) {}

  void Describe(std::string description) { description_ = std::move(description); }
  // The inner max keeps the upper bound from dropping below 0, which std::clamp requires. With a
  // total of 4, a count of 9 becomes 4 and a count of -1 becomes 0.
  void Set(int64_t completed) { completed_ = std::clamp<int64_t>(completed, 0, std::max<int64_t>(total_, 0)); }
  void Finish() { completed_ = std::max<int64_t>(total_, 0); }

  std::string Render() const {
    // The first test avoids a division by zero. For 2 of 4, done is 2 * 40 / 4 = 20: cells 0 to 19
    // get "=", cell 20 gets ">" and 19 blanks follow. At 4 of 4, done is 40 and no cell is left
    // for the ">".
    int done = total_ <= 0 ? kProgressBarWidth : static_cast<int>(completed_ * kProgressBarWidth / total_);
    std::string cells;
    for (int i = 0; i < kProgressBarWidth; ++i) {
      if (i < done) {
        cells += "[green]=[reset]";
      } else if (i == done) {
        cells += "[green]>[reset]";
      } else {
        cells += " ";
      }
    }
    // Integer division rounds down, so 2 of 3 shows 66% and 100% appears only once the count
    // reaches the total.
    int64_t percent = total_ <= 0 ? 100 : completed_ * 100 / total_;
    // The leading carriage return and the missing newline make the next Render overwrite this
    // line. Tags in the description and the cells are expanded here together, after formatting.
    return ExpandMarkup(Sprintf("\r%s [%s] %3d%% (%d/%d)", description_, cells, percent, completed_, total_));
  }

 private:
  int64_t total_;
  int64_t completed_ = 0;
  std::string description_;
};

// The stream is held twice so that SetQuiet can clear out_ and later restore it. The caller keeps
// ownership; the display does not close it.
Display::Display(Formatter formatter, std::FILE* out) : formatter_(formatter), out_(out), stdout_(out) {}
// Defaulted here and not in the header, because destroying or moving the unique_ptr needs the
// complete progressBar type.
Display::~Display() = default;
Display::Display(Display&&) noexcept = default;
Display& Display::operator=(Display&&) noexcept = default;

// Decodes the raw info bytes anew on each call, so a caller that needs several fields should keep
// the result.
Info Torrent::GetInfo() const {
  Info info;
  (void)DecodeInfo(meta_.InfoBytes, info);
  return info;
}

// Stores the total because the later calls do not carry it, so this must run before UpdateProgress
// and FinishProgress for them to report the right total.
void callbackDisplayer::ShowProgress(int64_t total) {
  total_ = total;
  if (callback_) callback_(0, total, 0);
}

// The incoming rate is in bytes per second; 1572864 reaches the callback as 1.5.
void callbackDisplayer::UpdateProgress(int64_t completed, double rate) {
  if (callback_) callback_(completed, total_, rate / kBytesPerMiB);
}

// Reports the total as the completed count, whatever the last update said, with a rate of 0.
void callbackDisplayer::FinishProgress() {
  if (callback_) callback_(total_, total_, 0);
}

// Values under 10, negative ones included, are printed as whole bytes, which avoids "9.0 B". For
// 1536 the loop stops at unit 1024 with e = 1, the value is 1.5 and the result is "1.5 KiB".
std::string Formatter::FormatBytes(int64_t n) {
  if (n < 10) return Sprintf("%d B", n);
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int e = 0;
  double unit = 1;
  // The limit on e keeps the index inside kUnits, whose last entry is at 6.
  while (e < 6 && static_cast<double>(n) >= unit * 1024) {
    unit *= 1024;
    ++e;
  }
  // Rounds half up to one decimal before the format is chosen. 10189 bytes are about 9.9502 KiB,
  // which rounds to 10.0 and so prints as "10 KiB", not "10.0 KiB".
  double value = std::floor(static_cast<double>(n) / unit * 10 + 0.5) / 10;
  if (value < 10) return Sprintf("%.1f %s", value, kUnits[e]);
  return Sprintf("%.0f %s", value, kUnits[e]);
}

// Milliseconds are cut off, not rounded: 0.9999 gives "999ms". From one minute on, fractions of a
// second are dropped, so 3661.9 gives "1h 1m 1s".
std::string Formatter::FormatDuration(double seconds) {
  if (seconds < 1) return Sprintf("%dms", static_cast<int64_t>(seconds * 1000));
  if (seconds < 60) return Sprintf("%.1fs", seconds);
  auto total = static_cast<int64_t>(seconds);
  if (seconds < 3600) return Sprintf("%dm %ds", total / 60, total % 60);
  return Sprintf("%dh %dm %ds", total / 3600, (total % 3600) / 60, total % 60);
}

// Clearing out_ silences the methods that do not test quiet_ themselves, since WriteChecked then
// returns success without writing.
void Display::SetQuiet(bool quiet) {
  quiet_ = quiet;
  out_ = quiet ? nullptr : stdout_;
}

// Flushes after each write because the progress line has no newline and could otherwise sit in the
// buffer. The flush also brings out errors that a buffered fwrite does not show.
Status Display::WriteChecked(std::string_view text) {
  if (out_ == nullptr) return {};
  size_t n = std::fwrite(text.data(), 1, text.size(), out_);
  if (std::fflush(out_) != 0 || n != text.size()) {
    // Saved at once, because later library calls may change errno.
    int err = errno;
    return Unexpected(Errorf("write console: %s", std::strerror(err)));
  }
  return {};
}

// Replaces an earlier bar with one at zero. Batch mode is not tested here, so a batch run still
// draws this first line.
void Display::ShowProgress(int64_t total) {
  if (quiet_) return;
  Write("\n");
  bar_ = std::make_unique<progressBar>(total, std::string(kHashingDescription));
  Write(bar_->Render());
}

// Batch runs skip the redraws in between. A rate of 0 or less leaves the previous description in
// place, so the last known speed stays visible.
void Display::UpdateProgress(int64_t completed, double rate) {
  if (batch_ || quiet_ || !bar_) return;
  if (rate > 0) {
    bar_->Describe(Sprintf("%s [%s/s]", kHashingDescription, Formatter::FormatBytes(static_cast<int64_t>(rate))));
  }
  bar_->Set(completed);
  // A console failure goes to stderr and is not passed on, so it does not interrupt the caller.
  if (Status s = WriteChecked(bar_->Render()); !s) {
    std::fputs(Sprintf("failed to update progress bar: %v\n", s.error()).c_str(), stderr);
  }
}

// Unlike UpdateProgress this ignores batch mode, so a batch bar still jumps to 100%. The newline
// at the end leaves the redrawn line, so later output starts below it.
void Display::FinishProgress() {
  if (quiet_ || !bar_) return;
  bar_->Finish();
  if (Status s = WriteChecked(bar_->Render()); !s) {
    std::fputs(Sprintf("failed to finish progress bar: %v\n", s.error()).c_str(), stderr);
  }
  Write("\n");
}

namespace {

// The map sorts children by byte value, files and folders mixed, so "Sub" comes before "a.mkv".
struct fileNode {
  std::string name;
  int64_t size = 0;
  bool isDir = false;
  std::map<std::string, fileNode> children;
};

// Whether dir is root or lies below it. Compared by whole path elements, so "/r/Release" is not
// taken to lie below "/r/Rel".
bool IsUnder(const std::string& dir, const std::string& root) {
  // Needed because root + "/" would be "//" here, which ordinary absolute paths do not start with.
  if (root == "/") return strings::HasPrefix(dir, "/");
  return dir == root || strings::HasPrefix(dir, root + "/");
}

// Gives "/r" for "/r/a", "/" for "/a" and "." for "a". Repeated calls therefore end at "/" or ".",
// which the root search in ShowFiles relies on to stop.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Prints depth first, with two more columns of prefix per level. Below the last child these are
// blank; below others they carry a vertical line that leads to the next sibling.
void PrintChildren(const fileNode& node, const std::string& prefix, std::string& out) {
  size_t i = 0;
  for (const auto& [name, child] : node.children) {
    bool last = ++i == node.children.size();
    const char* branch = last ? "\u2514\u2500" : "\u251c\u2500";
    if (child.isDir) {
      out += Sprintf("%s%s %s\n", prefix, branch, Paint(Colour::Green, name));
    } else {
      out += Sprintf("%s%s %s (%s)\n", prefix, branch, Paint(Colour::Green, name),
                     Paint(Colour::Cyan, Formatter::FormatBytes(child.size)));
    }
    // Files have no children, so the call returns without output for them.
    PrintChildren(child, prefix + (last ? "  " : "\u2502 "), out);
  }
}

std::string MagnetLink(const std::string& hash, const std::string& name) {
  std::string dn;
  // The unsigned type matters: std::isalnum is undefined for negative values, which bytes of UTF-8
  // names could have as plain char. Bytes other than letters, digits and "-._~" are
  // percent-encoded, so a space becomes %20.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      dn += static_cast<char>(c);
    } else {
      dn += '%';
      hex::AppendByte(dn, c, true);
    }
  }
  return "magnet:?xt=urn:btih:" + hash + "&dn=" + dn;
}

}  // namespace

void Display::ShowFiles(const std::vector<fileEntry>& files, int workers) {
  if (quiet_) return;
  Write(Sprintf("\n%s %s\n", Label("Concurrency:"),
                workers == 0 ? std::string("Using automatic worker count") : Sprintf("Using %d worker(s)", workers)));
  // Exactly 20 files are still listed and 21 are not. A verbose formatter lifts the limit.
  if (!formatter_.verbose() && files.size() > kMaxListedFiles) {
    Write(Sprintf("%s suppressed file output (limit 20, found %d), use --verbose to show all\n",
                  Paint(Colour::Yellow, "Note:"), static_cast<int64_t>(files.size())));
    Write(Sprintf("%s\n", Paint(Colour::Magenta, "Files being processed:")));
    return;
  }
  Write(Sprintf("\n%s\n", Paint(Colour::Magenta, "Files being hashed:")));
  // The root search below reads files[0], so an empty list must stop here.
  if (files.empty()) return;
  std::string root = DirOf(files[0].path);
  // Starts from the first file's folder and climbs until it holds each file's folder. For /r/Rel/a
  // and /r/Release/b it goes from "/r/Rel" to "/r".
  for (const fileEntry& f : files) {
    while (!IsUnder(DirOf(f.path), root) && root != "/" && root != ".") root = DirOf(root);
  }
  fileNode tree;
  tree.isDir = true;
  // The tree is headed by the last element of the root, "Rel" for "/r/Rel". The root "/" has no
  // such element and stands for itself.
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
      // The lookup creates the node or returns the existing one, so files of the same folder meet
      // under one node. A path element with more elements after it is marked as a folder; the last
      // one gets the file's length.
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
  std::string out = Sprintf("%s %s\n", "\u2514\u2500", Paint(Colour::Green, tree.name));
  PrintChildren(tree, "  ", out);
  Write(out);
}

// Prints nothing for a pack without gaps. Quiet mode is left to WriteChecked.
void Display::ShowSeasonPackWarnings(const SeasonPackInfo& info) {
  if (!info.IsSeasonPack || info.MissingEpisodes.empty()) return;
  Write(Sprintf("\n%s %s\n", Paint(Colour::Yellow, "Warning:"), "Possible incomplete season pack detected"));
  Write(Sprintf("  %-13s %d\n", Label("Season number:"), info.Season));
  Write(Sprintf("  %-13s %d\n", Label("Highest episode number found:"), info.MaxEpisode));
  Write(Sprintf("  %-13s %d\n", Label("Episodes found:"), static_cast<int64_t>(info.Episodes.size())));
  std::vector<std::string> missing;
  for (int e : info.MissingEpisodes) missing.push_back(Sprintf("episode %d", e));
  Write(Sprintf("  %-13s %s\n", Label("Missing:"), Paint(Colour::Red, strings::Join(missing, ", "))));
  Write(Paint(Colour::Yellow, "\nThis may be an incomplete season pack. Check files before uploading."));
  Write("\n");
}

void Display::ShowMessage(std::string_view text) { Write(Sprintf("%s %s\n", Paint(Colour::Green, "\nInfo:"), text)); }

void Display::ShowWarning(std::string_view text) { Write(Sprintf("%s %s\n", Paint(Colour::Yellow, "Warning:"), text)); }

void Display::ShowError(std::string_view text) { Write(Sprintf("%s\n", Paint(Colour::Red, text))); }

// Lists one line per file with its joined path, such as "Sub/b.srt", where ShowFiles nests
// folders.
void Display::ShowFileTree(const Info& info) {
  Write(Sprintf("%s\n", Paint(Colour::Magenta, "File tree:")));
  Write(Sprintf("%s %s\n", "\u2514\u2500", Paint(Colour::Green, info.Name)));
  for (size_t i = 0; i < info.Files.size(); ++i) {
    const char* branch = i + 1 == info.Files.size() ? "  \u2514\u2500" : "  \u251c\u2500";
    Write(Sprintf("%s %s (%s)\n", branch, Paint(Colour::Green, strings::Join(info.Files[i].Path, "/")),
                  Paint(Colour::Cyan, Formatter::FormatBytes(info.Files[i].Length))));
  }
  Write("\n");
}

void Display::ShowOutputPathWithTime(std::string_view path, double elapsed_seconds) {
  if (!formatter_.verbose()) Write("\n");
  Write(Sprintf("%s %s (%s)\n", Paint(Colour::Green, "Wrote"), path,
                Paint(Colour::Magenta, Sprintf("elapsed %s", Formatter::FormatDuration(elapsed_seconds)))));
}

void Display::ShowBatchResults(const std::vector<BatchResult>& results, double elapsed_seconds) {
  int64_t ok = 0;
  int64_t total_size = 0;
  for (const BatchResult& r : results) {
    if (!r.Success) continue;
    ++ok;
    // A success without Info still counts as successful but adds nothing to the total size.
    if (r.Info) total_size += r.Info->Size;
  }
  Write(Sprintf("\n%s\n", Paint(Colour::Magenta, "Batch processing results:")));
  Write(Sprintf("  %-15s %d\n", Label("Total jobs:"), static_cast<int64_t>(results.size())));
  Write(Sprintf("  %-15s %s\n", Label("Successful:"), Paint(Colour::Green, std::to_string(ok))));
  Write(Sprintf("  %-15s %s\n", Label("Failed:"),
                Paint(Colour::Red, std::to_string(static_cast<int64_t>(results.size()) - ok))));
  Write(Sprintf("  %-15s %s\n", Label("Total size:"), Formatter::FormatBytes(total_size)));
  Write(Sprintf("  %-15s %s\n", Label("Processing time:"), Formatter::FormatDuration(elapsed_seconds)));
  if (!formatter_.verbose()) return;
  Write(Sprintf("\n%s\n", Paint(Colour::Magenta, "Detailed results:")));
  for (size_t i = 0; i < results.size(); ++i) {
    const BatchResult& r = results[i];
    Write(Sprintf("\n%s %d:\n", Label("Job"), static_cast<int64_t>(i + 1)));
    if (r.Success) {
      Write(Sprintf("  %-11s %s\n", Label("Status:"), Paint(Colour::Green, "Success")));
      if (r.Info) {
        Write(Sprintf("  %-11s %s\n", Label("Output:"), r.Info->Path));
        Write(Sprintf("  %-11s %s\n", Label("Size:"), Formatter::FormatBytes(r.Info->Size)));
        Write(Sprintf("  %-11s %s\n", Label("Info hash:"), r.Info->InfoHash));
      }
      Write(Sprintf("  %-11s %s\n", Label("Trackers:"), strings::Join(r.Trackers, ", ")));
      // The row is left out when the file count is 0.
      if (r.Info && r.Info->Files > 0) Write(Sprintf("  %-11s %d\n", Label("Files:"), r.Info->Files));
    } else {
      Write(Sprintf("  %-11s %s\n", Label("Status:"), Paint(Colour::Red, "Failed")));
      Write(Sprintf("  %-11s %v\n", Label("Error:"), r.Failure));
      Write(Sprintf("  %-11s %s\n", Label("Input:"), r.Job.Path));
    }
  }
}

void Display::ShowVerificationResult(const VerificationResult& result, double elapsed_seconds) {
  Write(Sprintf("\n%s\n", Paint(Colour::Magenta, "Verification results:")));
  Write(Sprintf("  %-15s %s (%d/%d pieces)\n", Label("Completion:"),
                Paint(Colour::Green, Sprintf("%.2f%%", result.Completion)), result.GoodPieces,
                result.TotalPieces));
  if (result.BadPieces > 0) {
    Write(Sprintf("  %-15s %s\n", Label("Bad pieces:"), Paint(Colour::Red, std::to_string(result.BadPieces))));
    if (formatter_.verbose()) {
      std::vector<std::string> idx;
      // The count printed above comes from BadPieces, while this list comes from BadPieceIndices
      // and stops after 20. The dots are added only when there are more than that.
      for (size_t i = 0; i < result.BadPieceIndices.size() && i < kMaxListedBadPieces; ++i) {
        idx.push_back(std::to_string(result.BadPieceIndices[i]));
      }
      std::string list = strings::Join(idx, ", ");
      if (result.BadPieceIndices.size() > kMaxListedBadPieces) list += "...";
      Write(Sprintf("    %s %s\n", Label("Indices:"), list));
    }
  }
  if (!result.MissingFiles.empty()) {
    Write(Sprintf("  %-15s %s\n", Label("Missing files:"),
                  Paint(Colour::Red, std::to_string(static_cast<int64_t>(result.MissingFiles.size())))));
    if (formatter_.verbose()) {
      // With 12 missing files, 10 are named, the tenth gets the closing branch, and a further line
      // says "...and 2 more".
      size_t shown = std::min(result.MissingFiles.size(), kMaxListedMissingFiles);
      for (size_t i = 0; i < shown; ++i) {
        Write(Sprintf("    %s %s\n", Paint(Colour::Red, i + 1 == shown ? "    \u2514\u2500" : "    \u251c\u2500"),
                      result.MissingFiles[i]));
      }
      if (result.MissingFiles.size() > kMaxListedMissingFiles) {
        Write(Sprintf("    %s ...and %d more\n", Paint(Colour::Red, "\u2514\u2500"),
                      static_cast<int64_t>(result.MissingFiles.size() - kMaxListedMissingFiles)));
      }
    }
  }
  Write(Sprintf("  %-15s %s\n", Label("Check time:"), Formatter::FormatDuration(elapsed_seconds)));
}

// Copies the job's settings and adds those of the whole run. The job's Output is not copied, so
// OutputPath keeps its default.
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
  // Zero means that the job does not set a value; the option then stays empty instead of holding
  // 0.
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
  Write(Sprintf("\n%s\n", Paint(Colour::Magenta, "Torrent info:")));
  Write(Sprintf("  %-13s %s\n", Label("Name:"), info.Name));
  Write(Sprintf("  %-13s %s\n", Label("Hash:"), mi.InfoHashHex()));
  Write(Sprintf("  %-13s %s\n", Label("Size:"), Formatter::FormatBytes(info.TotalLength())));
  Write(Sprintf("  %-13s %s\n", Label("Piece length:"), Formatter::FormatBytes(info.PieceLength)));
  Write(Sprintf("  %-13s %d\n", Label("Pieces:"), info.NumPieces()));
  Write(Sprintf("  %-13s %s\n", Label("Magnet:"), MagnetLink(mi.InfoHashHex(), info.Name)));
  // The tiers take precedence, and the single announce URL is shown only when there are none.
  // Tiers are flattened into one list in their order.
  if (!mi.AnnounceList.empty()) {
    Write(Sprintf("  %-13s\n", Label("Trackers:")));
    for (const auto& tier : mi.AnnounceList) {
      for (const std::string& url : tier) Write(Sprintf("    %s\n", Paint(Colour::Green, url)));
    }
  } else if (!mi.Announce.empty()) {
    Write(Sprintf("  %-13s %s\n", Label("Tracker:"), Paint(Colour::Green, mi.Announce)));
  }
  if (!mi.UrlList.empty()) {
    Write(Sprintf("  %-13s\n", Label("Web seeds:")));
    for (const std::string& seed : mi.UrlList) Write(Sprintf("    %s\n", Paint(Colour::BrightWhite, seed)));
  }
  // An absent flag and a flag of 0 look the same: no row.
  if (info.Private.value_or(0) == 1) Write(Sprintf("  %-13s %s\n", Label("Private:"), "yes"));
  if (!info.Source.empty()) Write(Sprintf("  %-13s %s\n", Label("Source:"), info.Source));
  if (!mi.Comment.empty()) Write(Sprintf("  %-13s %s\n", Label("Comment:"), mi.Comment));
  if (!mi.CreatedBy.empty()) Write(Sprintf("  %-13s %s\n", Label("Created by:"), mi.CreatedBy));
  // Zero counts as no date. Other values are shown in the local time zone of the process,
  // converted by localtime_r into a local struct instead of shared static storage.
  if (mi.CreationDate != 0) {
    std::time_t t = static_cast<std::time_t>(mi.CreationDate);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
    Write(Sprintf("  %-13s %s\n", Label("Created on:"), std::string(buf)));
  }
  if (info.IsDir()) Write(Sprintf("  %-13s %d\n", Label("Files:"), static_cast<int64_t>(info.Files.size())));
  Write("\n");
}

}  // namespace pomex::halyn::torrent

namespace pomex::halyn::torrent {

void ShowTorrentSummary(const CreateOptions& options, const Torrent& torrent, const Info& info) {
  if (!options.Verbose && !options.InfoOnly) return;
  // The optional lives until the function returns, so colours stay off for the whole print and are
  // restored afterwards.
  std::optional<ScopedColors> plain;
  if (options.InfoOnly) plain.emplace(false);
  Display d{Formatter(options.Verbose || options.InfoOnly)};
  d.ShowTorrentInfo(torrent, info);
}

}  // namespace pomex::halyn::torrent
