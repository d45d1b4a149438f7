/*
 * Damages copies of a Matroska file at random and runs the parsers over them, collecting broken
 * expectations as text instead of stopping at the first. mutateMatroskaBytes makes one damaged
 * copy; runMatroskaMutations feeds it to the in-memory walk and the tag parser, and in chosen
 * rounds also through a scratch file to the file parser, the full analysis and the writers. One
 * generator runs through the rounds, so a seed, an original and a round count reproduce the same
 * copies.
 */
#include "darodirar/analyser/container/matroska/mutation_harness.h"

#include <algorithm>
#include <fstream>

#include "base/format.h"
#include "darodirar/analyser/container/matroska/parse.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {
constexpr int kMaxEdits = 4;
constexpr size_t kMaxInsert = 16;
constexpr size_t kMaxCopy = 64;
// The most a whole parse may read: the head and the three tag reads; a small file reads less.
constexpr uint64_t kMaxParseBytes = uint64_t{kMatroskaHeadBytes} + kMatroskaTagsSeekBytes + kMatroskaWideHeadBytes +
                                    kMatroskaTailBytes;
}  // namespace

// Works on its own copy, so the caller's bytes stay as they are. The result may be longer than the
// input, or empty.
std::vector<uint8_t> mutateMatroskaBytes(std::vector<uint8_t> bytes, std::mt19937_64& rng) {
  const int edits = 1 + static_cast<int>(rng() % kMaxEdits);
  // A cut at position 0 empties the buffer, and then the loop must end: the modulo by the size
  // would divide by zero.
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    const size_t at = rng() % bytes.size();
    switch (rng() % 6) {
      case 0: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: bytes[at] = 0xFF; break;  // unknown sizes
      case 2: bytes[at] = 0x00; break;  // unreadable headers
      case 3: bytes.resize(at); break;  // sizes past the end
      case 4: {
        std::vector<uint8_t> junk(1 + rng() % kMaxInsert);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
        break;
      }
      default: {
        const size_t from = rng() % bytes.size();
        // The length is bounded by the later of the two positions, so that source and target both
        // end inside the buffer: with 100 bytes, at 90 and from 20, at most 10 bytes are copied.
        const size_t n = std::min<size_t>(1 + rng() % kMaxCopy, bytes.size() - std::max(at, from));
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
    }
  }
  return bytes;
}

matroskaMutationReport runMatroskaMutations(const std::vector<uint8_t>& original, uint64_t seed, int rounds,
                                            int file_parse_every, const std::string& scratch_path) {
  matroskaMutationReport report;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < rounds; ++i) {
    // Damage starts from the original in each round and does not pile up. The generator does carry
    // on, so repeating round 7 means running rounds 0 to 6 first.
    const std::vector<uint8_t> damaged = mutateMatroskaBytes(original, rng);
    ++report.rounds;
    // A fresh budget per round keeps one round's attachments from using up the next one's
    // allowance.
    embeddedAssetBudget budget;
    matroskaParseResult r;
    if (parseMatroskaWithBudget(damaged, &budget, &r)) {
      ++report.walksOK;
      // Every track needs a TrackEntry of its own, at least two bytes of the file.
      if (r.tracks.size() > damaged.size() / 2) report.failures.push_back(Sprintf("round %d: too many tracks", i));
      if (r.attachments.size() > kAttachmentMaxItems) report.failures.push_back(Sprintf("round %d: attachments", i));
      // The results are dropped; the calls only have to survive damaged attachments.
      for (const matroskaAttachment& a : r.attachments) {
        matroskaAttachmentImageStream(a);
        matroskaAttachmentCoverType(a);
      }
    }
    parseMatroskaTagsFromBuffer(damaged, "");
    // With 5, the rounds 0, 5, 10 and so on go through the file; zero or less turns the file part
    // off.
    if (file_parse_every <= 0 || i % file_parse_every != 0) continue;
    {
      // The inner block closes the stream, which flushes it before the file is opened for reading.
      std::ofstream out(scratch_path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    }
    auto opened = mediaFile::Open(scratch_path, Context::Background());
    if (!opened) {
      report.failures.push_back(Sprintf("round %d: open: %s", i, opened.error().Message()));
      continue;
    }
    ++report.fileParses;
    auto whole = parseMatroskaWithOptions(*opened, static_cast<int64_t>(damaged.size()), {});
    if (!whole) report.failures.push_back(Sprintf("round %d: %s", i, whole.error().Message()));
    if (opened->BytesRead() > kMaxParseBytes) report.failures.push_back(Sprintf("round %d: read too much", i));
    // The whole analysis and its writers on the same damaged file.
    auto analysed = AnalyzeFile(Context::Background(), scratch_path);
    if (!analysed) {
      report.failures.push_back(Sprintf("round %d: analysis: %s", i, analysed.error().Message()));
      continue;
    }
    for (const char* format : {"TEXT", "JSON", "XML"}) {
      if (!RenderWithOptions({*analysed}, format, "")) report.failures.push_back(Sprintf("round %d: %s", i, format));
    }
  }
  return report;
}

}  // namespace pomex::darodirar::analyser
