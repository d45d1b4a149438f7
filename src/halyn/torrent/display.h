// Where hashing reports: the caller's progress callback, or the console.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halyn/torrent/file_entry.h"
#include "halyn/torrent/options.h"
#include "halyn/torrent/season_pack.h"

namespace pomex::halyn::torrent {

class Displayer {
 public:
  virtual ~Displayer() = default;
  virtual void FinishProgress() = 0;
  virtual bool IsBatch() const = 0;
  virtual void ShowFiles(const std::vector<fileEntry>& files, int workers) = 0;
  virtual void ShowProgress(int64_t total) = 0;
  virtual void ShowSeasonPackWarnings(const SeasonPackInfo& info) = 0;
  // rate in bytes per second
  virtual void UpdateProgress(int64_t completed, double rate) = 0;
};

// Forwards progress to a ProgressCallback, with the rate in MiB per second.
class callbackDisplayer final : public Displayer {
 public:
  explicit callbackDisplayer(ProgressCallback callback) : callback_(std::move(callback)) {}
  void FinishProgress() override;
  bool IsBatch() const override { return false; }
  void ShowFiles(const std::vector<fileEntry>&, int) override {}
  void ShowProgress(int64_t total) override;
  void ShowSeasonPackWarnings(const SeasonPackInfo&) override {}
  void UpdateProgress(int64_t completed, double rate) override;

 private:
  ProgressCallback callback_;
  int64_t total_ = 0;
};

// ANSI foreground colours of the console display, behind one process-wide switch. The switch starts on
// only when standard output is a terminal, NO_COLOR is unset and TERM is not "dumb".
enum class Colour { Magenta, Yellow, Green, Cyan, BrightWhite, Red };
bool ColorsEnabled();
void SetColorsEnabled(bool on);
// The text wrapped in the colour's codes, or plain while colours are off.
std::string Paint(Colour colour, std::string_view text);

// Sets the colour switch for its lifetime and restores the previous state afterwards.
class ScopedColors {
 public:
  explicit ScopedColors(bool on);
  ~ScopedColors();
  ScopedColors(const ScopedColors&) = delete;
  ScopedColors& operator=(const ScopedColors&) = delete;

 private:
  bool previous_;
};

// Byte counts and durations as short texts.
class Formatter {
 public:
  explicit Formatter(bool verbose) : verbose_(verbose) {}
  bool verbose() const { return verbose_; }
  static std::string FormatBytes(int64_t n);
  static std::string FormatDuration(double seconds);

 private:
  bool verbose_;
};

class progressBar;

// The console display of the tool's own command line.
class Display final : public Displayer {
 public:
  explicit Display(Formatter formatter, std::FILE* out = stdout);
  ~Display() override;
  Display(Display&&) noexcept;
  Display& operator=(Display&&) noexcept;
  void SetQuiet(bool quiet);
  void SetBatch(bool batch) { batch_ = batch; }

  void FinishProgress() override;
  bool IsBatch() const override { return batch_; }
  void ShowFiles(const std::vector<fileEntry>& files, int workers) override;
  void ShowProgress(int64_t total) override;
  void ShowSeasonPackWarnings(const SeasonPackInfo& info) override;
  void UpdateProgress(int64_t completed, double rate) override;

  void ShowMessage(std::string_view text);
  void ShowWarning(std::string_view text);
  void ShowError(std::string_view text);
  void ShowTorrentInfo(const Torrent& torrent, const Info& info);
  void ShowFileTree(const Info& info);
  void ShowOutputPathWithTime(std::string_view path, double elapsed_seconds);
  void ShowBatchResults(const std::vector<struct BatchResult>& results, double elapsed_seconds);
  void ShowVerificationResult(const struct VerificationResult& result, double elapsed_seconds);

 private:
  Status WriteChecked(std::string_view text);
  void Write(std::string_view text) { (void)WriteChecked(text); }

  Formatter formatter_;
  std::FILE* out_;  // nullptr when quiet
  std::FILE* stdout_;
  std::unique_ptr<progressBar> bar_;  // none until ShowProgress
  bool batch_ = false;
  bool quiet_ = false;
};

// Cells of the hashing progress bar.
inline constexpr int kProgressBarWidth = 40;

// Files listed one by one at most, unless verbose.
inline constexpr size_t kMaxListedFiles = 20;
// Bad piece indices and missing file names listed in a verbose verification summary.
inline constexpr size_t kMaxListedBadPieces = 20;
inline constexpr size_t kMaxListedMissingFiles = 10;

// One torrent of a batch run.
struct BatchJob {
  std::string Output;
  std::string Path;
  std::string Name;
  std::string Comment;
  std::string Source;
  std::vector<std::string> Trackers;
  std::vector<std::string> WebSeeds;
  std::vector<std::string> ExcludePatterns;
  std::vector<std::string> IncludePatterns;
  unsigned PieceLength = 0;
  uint64_t TargetPieceCount = 0;
  bool Private = false;
  bool NoDate = false;
  bool SkipPrefix = false;
  bool Entropy = false;
  bool FailOnSeasonWarning = false;

  CreateOptions ToCreateOptions(bool verbose, bool quiet, bool info_only, std::string_view version) const;
};

struct BatchResult {
  Error Failure;
  std::optional<TorrentInfo> Info;
  std::vector<std::string> Trackers;
  BatchJob Job;
  bool Success = false;
};

// The summary printed after a torrent is written: only for verbose or info-only runs, on standard
// output, with colours off for the print under info-only.
void ShowTorrentSummary(const CreateOptions& options, const Torrent& torrent, const Info& info);

struct VerificationResult {
  std::vector<int64_t> BadPieceIndices;
  std::vector<std::string> MissingFiles;
  int64_t TotalPieces = 0;
  int64_t GoodPieces = 0;
  int64_t BadPieces = 0;
  int64_t MissingPieces = 0;
  double Completion = 0;
};

}  // namespace pomex::halyn::torrent
