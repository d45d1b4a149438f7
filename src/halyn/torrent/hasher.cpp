#include "halyn/torrent/hasher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
// A run of pieces a worker takes at a time: about this many bytes, and at least this many runs
// per worker when the torrent allows.
constexpr int64_t kHashChunkBytes = 32 * kMiB;
constexpr int64_t kRunsPerWorker = 8;
// Reads go through a buffer that stays near the core's cache, so the digest reads back what the
// copy from the page cache just wrote. Once the buffer is page-aligned, reads of 64 KiB to 4 MiB
// (and a mapping of the file) cost the same CPU time; 1 MiB keeps the system calls few.
constexpr int64_t kMinReadSize = 64 * kKiB;
constexpr int64_t kMaxReadBuffer = kMiB;
constexpr size_t kReadBufferAlignment = 4096;

// A run's current file, closed when its bytes of the run are read.
struct openFile {
  int fd;
  explicit openFile(int f) : fd(f) {}
  ~openFile() {
    if (fd >= 0) ::close(fd);
  }
  openFile(const openFile&) = delete;
  openFile& operator=(const openFile&) = delete;
};

}  // namespace

// SHA-1 through OpenSSL, one context reused for piece after piece.
struct hashDigest {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  hashDigest() {
    md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    ctx = EVP_MD_CTX_new();
  }
  ~hashDigest() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  hashDigest(const hashDigest&) = delete;
  hashDigest& operator=(const hashDigest&) = delete;
  bool ok() const { return md != nullptr && ctx != nullptr; }
};

// One worker's read buffer and digest, kept for all the runs it hashes. The buffer is left
// uninitialised: every byte hashed is first written by a read, and zero-filling megabytes per
// worker only to overwrite them was a large share of the hashing time. It starts on a page: the
// kernel's copy from the page cache into a buffer that is not cache-line aligned (as a large
// malloc block is, 16 bytes past a page) took three to four times the system time.
struct hashScratch {
  struct freeBuffer {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  explicit hashScratch(size_t n)
      : buffer(static_cast<unsigned char*>(std::aligned_alloc(kReadBufferAlignment, roundUpToAlignment(n)))),
        size(n) {}
  static size_t roundUpToAlignment(size_t n) {
    return (n + kReadBufferAlignment - 1) / kReadBufferAlignment * kReadBufferAlignment;
  }
  std::unique_ptr<unsigned char[], freeBuffer> buffer;
  size_t size;
  hashDigest digest;
};

int64_t hashChunkPieces(int64_t piece_len, int64_t num_pieces, int workers) {
  if (num_pieces <= 0) return 1;
  int64_t by_bytes = std::max<int64_t>(kHashChunkBytes / std::max<int64_t>(piece_len, 1), 1);
  // At least a few runs per worker, so that the last ones finish close together.
  int64_t balanced = std::max<int64_t>(num_pieces / (int64_t{std::max(workers, 1)} * kRunsPerWorker), 1);
  return std::min(by_bytes, balanced);
}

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
      plan = {8 * kMiB, processors};
    }
  } else {
    int64_t mean = total / static_cast<int64_t>(files.size());
    if (mean < kMiB) {
      plan = {256 * kKiB, processors};
    } else if (mean < kMeanSmallFile) {
      plan = {kMiB, processors};
    } else if (mean < kGiB) {
      plan = {4 * kMiB, processors};
    } else {
      plan = {8 * kMiB, processors};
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
  const int64_t chunk = hashChunkPieces(pieceLen_, numPieces_, count);
  const size_t buffer_size = static_cast<size_t>(std::clamp(readSize_, kMinReadSize, kMaxReadBuffer));
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  display_->ShowProgress(numPieces_);

  std::mutex stop_mu;
  std::condition_variable stop_cv;
  bool stop = false;
  {
    WorkerPool pool(static_cast<size_t>(count));
    // Workers take the next run of pieces as they finish one, so a core busy with other work
    // hashes less instead of holding up the whole torrent with a fixed share.
    for (int i = 0; i < count; ++i) {
      pool.Submit([this, chunk, buffer_size, &next, &failed, &completed, &err_mu, &queued] {
        hashScratch scratch(buffer_size);
        while (!failed.load(std::memory_order_relaxed)) {
          int64_t first = next.fetch_add(chunk);
          if (first >= numPieces_) return;
          Status st = hashPieceRange(first, std::min(first + chunk, numPieces_), completed, scratch);
          if (!st) {
            failed.store(true);
            std::lock_guard lock(err_mu);
            queued.push_back(st.error());
            return;
          }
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
  hashScratch scratch(static_cast<size_t>(std::clamp(readSize_, kMinReadSize, kMaxReadBuffer)));
  return hashPieceRange(first, end, completed, scratch);
}

// The run is read as one stream, file after file, into the worker's buffer; each chunk read is
// fed to the digest of the piece it belongs to, and a piece is finished where its bytes end.
// Only bytes a read returned are ever hashed, so the buffer needs no clearing between uses.
Status pieceHasher::hashPieceRange(int64_t first, int64_t end, std::atomic<int64_t>& completed, hashScratch& scratch) {
  if (first >= end) return {};
  if (!scratch.digest.ok()) return Unexpected(errors::New("sha1 unavailable"));
  if (!scratch.buffer) return Unexpected(errors::New("hash buffer unavailable"));
  unsigned char* const buffer = scratch.buffer.get();
  const int64_t buffer_size = static_cast<int64_t>(scratch.size);
  auto piece_size = [&](int64_t p) { return p == numPieces_ - 1 ? lastPieceLength_ : pieceLen_; };
  int64_t p = first;
  int64_t in_piece = 0;
  int64_t want_piece = piece_size(p);
  EVP_DigestInit_ex(scratch.digest.ctx, scratch.digest.md, nullptr);
  auto feed = [&](const unsigned char* data, int64_t n) {
    while (n > 0 && p < end) {
      int64_t take = std::min(n, want_piece - in_piece);
      EVP_DigestUpdate(scratch.digest.ctx, data, static_cast<size_t>(take));
      data += take;
      n -= take;
      in_piece += take;
      if (in_piece < want_piece) continue;
      unsigned int len = 0;
      EVP_DigestFinal_ex(scratch.digest.ctx,
                         reinterpret_cast<unsigned char*>(pieceHashStorage_.data()) + p * kPieceHashSize, &len);
      completed.fetch_add(1);
      if (++p < end) {
        in_piece = 0;
        want_piece = piece_size(p);
        EVP_DigestInit_ex(scratch.digest.ctx, scratch.digest.md, nullptr);
      }
    }
  };

  int64_t pos = first * pieceLen_;
  const int64_t stop = std::min(end * pieceLen_, totalSize_);
  for (size_t f = startFileForPiece(first); f < files_.size() && pos < stop && p < end; ++f) {
    const fileEntry& file = files_[f];
    const int64_t file_end = file.offset + file.length;
    if (pos >= file_end) continue;
    int64_t in_file = std::max<int64_t>(pos - file.offset, 0);
    int64_t count = std::min(stop, file_end) - (file.offset + in_file);
    openFile fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
      return Unexpected(
          Errorf("failed to open file %s: %w", file.path, files::MakePathError("open", file.path, errno)));
    }
    ::posix_fadvise(fd.fd, static_cast<off_t>(in_file), static_cast<off_t>(count), POSIX_FADV_SEQUENTIAL);
    while (count > 0) {
      const int64_t want = std::min(count, buffer_size);
      int64_t got = 0;
      while (got < want) {
        ssize_t n = ::pread(fd.fd, buffer + got, static_cast<size_t>(want - got), static_cast<off_t>(in_file + got));
        if (n < 0) {
          if (errno == EINTR) continue;
          return Unexpected(
              Errorf("failed to read file %s: %w", file.path, files::MakePathError("read", file.path, errno)));
        }
        if (n == 0) break;
        got += n;
      }
      if (got == 0) return Unexpected(Errorf("failed to read file %s: %w", file.path, ErrEOF));
      feed(buffer, got);
      bytesProcessed_.fetch_add(got, std::memory_order_relaxed);
      in_file += got;
      pos = file.offset + in_file;
      count -= got;
    }
  }
  if (p < end) {
    return Unexpected(Errorf("failed to hash piece %d completely: %d bytes remaining", p, want_piece - in_piece));
  }
  return {};
}

}  // namespace pomex::halyn::torrent
