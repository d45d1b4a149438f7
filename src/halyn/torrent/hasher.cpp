#include "halyn/torrent/hasher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/sync.h"
#include "halyn/torrent/season_pack.h"

namespace pomex::halyn::torrent {

const Error ErrEOF = errors::New("EOF");

namespace {

constexpr int64_t kKiB = int64_t{1} << 10;
constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kMeanSmallFile = 10 * kMiB;

// A worker's open files, one slot per file, closed when the range ends.
class FileTable {
 public:
  explicit FileTable(size_t n) : fds_(n, -1), positions_(n, 0) {}
  ~FileTable() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  int& fd(size_t i) { return fds_[i]; }
  int64_t& position(size_t i) { return positions_[i]; }

 private:
  std::vector<int> fds_;
  std::vector<int64_t> positions_;
};

struct DigestContext {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  DigestContext() {
    md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    ctx = EVP_MD_CTX_new();
  }
  ~DigestContext() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
};

}  // namespace

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

PieceLayout buildPieceLayout(const std::vector<fileEntry>& files, int64_t piece_len, int64_t num_pieces) {
  PieceLayout layout;
  for (const fileEntry& f : files) layout.totalSize += f.length;
  if (num_pieces == 0) return layout;
  layout.lastPieceLength = std::clamp(layout.totalSize - piece_len * (num_pieces - 1), int64_t{0}, piece_len);
  layout.pieceStartFiles.resize(static_cast<size_t>(num_pieces));
  size_t k = 0;
  for (int64_t p = 0; p < num_pieces; ++p) {
    int64_t start = p * piece_len;
    while (k < files.size() && !(start < files[k].offset + files[k].length)) ++k;
    layout.pieceStartFiles[static_cast<size_t>(p)] = k;
  }
  return layout;
}

WorkloadPlan planWorkload(const std::vector<fileEntry>& files, int64_t num_pieces, int processors) {
  WorkloadPlan plan;
  if (files.empty()) return plan;
  int64_t total = 0;
  for (const fileEntry& f : files) total += f.length;
  if (files.size() == 1) {
    if (total < kMiB) {
      plan = {64 * kKiB, 1};
    } else if (total < kGiB) {
      plan = {4 * kMiB, processors};
    } else {
      plan = {8 * kMiB, 2 * processors};
    }
  } else {
    int64_t mean = total / static_cast<int64_t>(files.size());
    if (mean < kMiB) {
      plan = {256 * kKiB, processors};
    } else if (mean < kMeanSmallFile) {
      plan = {kMiB, processors};
    } else if (mean < kGiB) {
      plan = {4 * kMiB, 2 * processors};
    } else {
      plan = {8 * kMiB, 2 * processors};
    }
  }
  if (num_pieces < plan.workers) plan.workers = static_cast<int>(num_pieces);
  return plan;
}

pieceHasher::pieceHasher(std::vector<fileEntry> files, int64_t piece_len, int64_t num_pieces, Displayer* display,
                         bool fail_on_season_pack_warning)
    : display_(display),
      files_(std::move(files)),
      pieceLen_(piece_len),
      numPieces_(num_pieces),
      failOnSeasonPackWarning_(fail_on_season_pack_warning) {
  PieceLayout layout = buildPieceLayout(files_, pieceLen_, numPieces_);
  totalSize_ = layout.totalSize;
  lastPieceLength_ = layout.lastPieceLength;
  pieceStartFiles_ = std::move(layout.pieceStartFiles);
  pieceHashStorage_.assign(static_cast<size_t>(numPieces_) * kPieceHashSize, '\0');
}

std::unique_ptr<pieceHasher> NewPieceHasher(std::vector<fileEntry> files, int64_t piece_len, int64_t num_pieces,
                                            Displayer* display, bool fail_on_season_pack_warning) {
  return std::make_unique<pieceHasher>(std::move(files), piece_len, num_pieces, display, fail_on_season_pack_warning);
}

WorkloadPlan pieceHasher::optimizeForWorkload() const {
  return planWorkload(files_, numPieces_, availableProcessors());
}

size_t pieceHasher::startFileForPiece(int64_t piece) const {
  if (piece < 0 || piece >= static_cast<int64_t>(pieceStartFiles_.size())) return files_.size();
  return pieceStartFiles_[static_cast<size_t>(piece)];
}

Status pieceHasher::hashPieces(int workers) {
  WorkloadPlan plan = optimizeForWorkload();
  readSize_ = plan.readSize;
  int count = workers > 0 ? static_cast<int>(std::min<int64_t>(workers, numPieces_)) : plan.workers;
  if (numPieces_ > 0 && count <= 0) count = 1;
  if (count <= 0) {
    display_->ShowProgress(0);
    display_->FinishProgress();
    return {};
  }
  startTime_ = std::chrono::steady_clock::now();
  bytesProcessed_.store(0);
  display_->ShowFiles(files_, count);
  SeasonPackInfo season = AnalyzeSeasonPack(files_);
  display_->ShowSeasonPackWarnings(season);
  if (season.IsSuspicious && failOnSeasonPackWarning_) {
    return Unexpected(errors::New("season pack is suspicious, and --fail-on-season-warning is enabled"));
  }

  std::atomic<int64_t> completed{0};
  std::mutex err_mu;
  std::vector<Error> queued;  // room for one error per worker
  queued.reserve(static_cast<size_t>(count));
  const int64_t per_worker = (numPieces_ + count - 1) / count;
  display_->ShowProgress(numPieces_);

  std::mutex stop_mu;
  std::condition_variable stop_cv;
  bool stop = false;
  {
    WorkerPool pool(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      int64_t first = std::min<int64_t>(i * per_worker, numPieces_);
      int64_t end = std::min<int64_t>((i + 1) * per_worker, numPieces_);
      pool.Submit([this, first, end, &completed, &err_mu, &queued] {
        Status st = hashPieceRange(first, end, completed);
        if (!st) {
          std::lock_guard lock(err_mu);
          queued.push_back(st.error());
        }
      });
    }
    std::jthread monitor([&] {
      std::unique_lock lock(stop_mu);
      while (true) {
        if (stop_cv.wait_for(lock, kProgressInterval, [&] { return stop; })) return;
        int64_t done = completed.load();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
        double rate = secs > 0 ? static_cast<double>(bytesProcessed_.load()) / secs : 0;
        display_->UpdateProgress(done, rate);
        if (done >= numPieces_) return;
      }
    });
    pool.Wait();
    {
      std::lock_guard lock(stop_mu);
      stop = true;
    }
    stop_cv.notify_all();
  }
  if (!queued.empty()) return Unexpected(queued.front());
  display_->FinishProgress();
  return {};
}

Status pieceHasher::hashPieceRange(int64_t first, int64_t end, std::atomic<int64_t>& completed) {
  if (first >= end) return {};
  std::vector<unsigned char> buffer(static_cast<size_t>(std::max<int64_t>(readSize_, 1)));
  DigestContext digest;
  if (digest.md == nullptr || digest.ctx == nullptr) return Unexpected(errors::New("sha1 unavailable"));
  FileTable table(files_.size());
  for (int64_t p = first; p < end; ++p) {
    int64_t remaining = p == numPieces_ - 1 ? lastPieceLength_ : pieceLen_;
    EVP_DigestInit_ex(digest.ctx, digest.md, nullptr);
    int64_t pos = p * pieceLen_;
    int64_t tally = 0;
    for (size_t f = startFileForPiece(p); f < files_.size() && remaining > 0; ++f) {
      const fileEntry& file = files_[f];
      if (pos >= file.offset + file.length) continue;
      int64_t in_file = std::max<int64_t>(pos - file.offset, 0);
      int64_t count = std::min(remaining, file.length - in_file);
      if (count <= 0) continue;
      int& fd = table.fd(f);
      if (fd < 0) {
        fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          return Unexpected(Errorf("failed to open file %s: %w", file.path, files::MakePathError("open", file.path, errno)));
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        table.position(f) = 0;
      }
      // pread reads from the wanted offset, so a seek is implied rather than a separate call.
      int64_t& fpos = table.position(f);
      if (fpos != in_file) fpos = in_file;
      while (count > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        size_t got = 0;
        while (got < want) {
          ssize_t n = ::pread(fd, buffer.data() + got, want - got, static_cast<off_t>(fpos + static_cast<int64_t>(got)));
          if (n < 0) {
            if (errno == EINTR) continue;
            return Unexpected(Errorf("failed to read file %s: %w", file.path, files::MakePathError("read", file.path, errno)));
          }
          if (n == 0) break;
          got += static_cast<size_t>(n);
        }
        if (got == 0) return Unexpected(Errorf("failed to read file %s: %w", file.path, ErrEOF));
        EVP_DigestUpdate(digest.ctx, buffer.data(), got);
        auto g = static_cast<int64_t>(got);
        fpos += g;
        pos += g;
        tally += g;
        remaining -= g;
        count -= g;
      }
      // Later pieces of this range start past this file, so its handle is released now: a range
      // over many small files would otherwise hold one descriptor per file.
      if (fpos >= file.length) {
        ::close(fd);
        fd = -1;
      }
    }
    if (remaining != 0) return Unexpected(Errorf("failed to hash piece %d completely: %d bytes remaining", p, remaining));
    if (tally > 0) bytesProcessed_.fetch_add(tally);
    unsigned int len = 0;
    EVP_DigestFinal_ex(digest.ctx, reinterpret_cast<unsigned char*>(pieceHashStorage_.data()) + p * kPieceHashSize, &len);
    completed.fetch_add(1);
  }
  return {};
}

}  // namespace pomex::halyn::torrent
