/*
 * Parses a set of program-stream files into a single parser and reports which bytes the result
 * rests on. readFileSet picks the route: whole files, the menu read, or the head and tail of a
 * title set, which decoded captions send round again with a wider window. The routes share one
 * psFileReads, so bytesRead and cutWindows also cover probes and discarded attempts, while
 * scannedBytes counts only the main parse that was kept. A file's cost reaches that tally when its
 * psSetFile closes, so the result has to be built after that.
 */
#include "darodirar/analyser/container/mpegps/ps_files.h"

#include <algorithm>
#include <utility>

namespace pomex::darodirar::analyser::mpegps {

namespace {

constexpr const char* kPSSetHeadWindow = "ps set head";
constexpr const char* kPSSetTailWindow = "ps set tail";
constexpr const char* kPSSetFileWindow = "ps set file";

// An unset speed of 0 counts as full speed.
double psSetSpeed(const mpegPSOptions& o) { return o.parseSpeed == 0 ? 1 : o.parseSpeed; }

// The flag is true only below full speed with neither DVD option set, so setting dvdIFO on a copy
// of the options forces it off for one read.
std::unique_ptr<psStreamParser> newSetParser(const mpegPSOptions& o) {
  return std::make_unique<psStreamParser>(psSetSpeed(o) < 1 && !o.dvdIFO && !o.vob);
}

// A file of the set, open for one read, its costs added to the tally when it closes.
class psSetFile {
 public:
  psSetFile(psFileReads& reads, const std::string& path) : reads_(reads) {
    if (auto f = reads.open(path)) file_.emplace(std::move(*f));
  }
  // The destructor body runs while file_ is still open, which account needs. A file that did not
  // open adds nothing.
  ~psSetFile() {
    if (file_) reads_.account(*file_);
  }
  // A copy would add the same file's reads to the tally twice.
  psSetFile(const psSetFile&) = delete;
  psSetFile& operator=(const psSetFile&) = delete;

  // The open file's size; 0 when it could not be opened or stated.
  int64_t size() const {
    if (!file_) return 0;
    Result<int64_t> s = file_->Size();
    return s ? *s : 0;
  }
  explicit operator bool() const { return file_.has_value(); }
  mediaFile& operator*() { return *file_; }

 private:
  psFileReads& reads_;
  std::optional<mediaFile> file_;
};

// [from, to) of the file into the parser, counted in its own read window.
bool parseFileRange(psStreamParser& parser, mediaFile& file, const char* window, int64_t from, int64_t to) {
  if (to <= from) return false;
  readWindowScope scope(file, window, static_cast<uint64_t>(to - from));
  return parser.parseReader(psFileRange(file, from, to));
}

bool anyStream(const psStreamParser& p, bool psStream::*flag) {
  return std::ranges::any_of(p.streams, [flag](const auto& kv) { return kv.second.*flag; });
}

// Call only after the last file has closed: bytesRead is copied here and the cut windows are moved
// out of the shared tally.
psFileSetParse finishedSet(psPieceParse piece, mpegPSOptions options, psFileReads& reads) {
  psFileSetParse out;
  out.parser = std::move(piece.parser);
  out.options = options;
  out.found = true;
  out.bytesRead = reads.bytesRead;
  out.cutWindows = std::move(reads.cutWindows);
  return out;
}

psFileSetParse nothingFound(psFileReads& reads) {
  psFileSetParse out;
  out.bytesRead = reads.bytesRead;
  out.cutWindows = std::move(reads.cutWindows);
  return out;
}

psFileSetParse readFileSet(psFileReads& reads, const std::vector<std::string>& paths, int64_t totalSize,
                           mpegPSOptions options);

// One parser takes every file without section breaks, as one continuous stream. A file that cannot
// be opened rejects the whole set; one that opens empty adds 0 bytes and the loop goes on.
psFileSetParse readWholeFiles(psFileReads& reads, const std::vector<std::string>& paths, mpegPSOptions options) {
  psPieceParse all{std::make_unique<psStreamParser>(false)};
  for (const std::string& path : paths) {
    psSetFile file(reads, path);
    if (!file) return nothingFound(reads);
    const psSampleParse one = parseMPEGPSFileSample(*all.parser, *file);
    all.found = all.found || one.found;
    all.bytes += one.bytes;
  }
  if (!all.found) return nothingFound(reads);
  options.sampled = false;
  options.scannedBytes = all.bytes;
  return finishedSet(std::move(all), options, reads);
}

psFileSetParse readMenuVOB(psFileReads& reads, const std::string& path, int64_t size, int64_t window, int64_t totalSize,
                           mpegPSOptions options) {
  psPieceParse head = parseMPEGPSFileHead(reads, path, std::min(size, kPSMenuHeadLimit), options);
  if (!head.found) return nothingFound(reads);
  // A copy, so that the options handed back to the caller keep their own dvdIFO.
  mpegPSOptions full = options;
  full.dvdIFO = true;  // every AC-3 frame, for the statistics
  psPieceParse edges = parseMPEGPSFileEdges(reads, {path}, window, full);
  if (edges.found) {
    copyMPEGPSAC3Stats(*head.parser, *edges.parser);
    for (auto& [key, s] : edges.parser->streams) {
      // Only sub-picture and navigation streams the head lacks are taken over. Each key also goes
      // to the end of streamOrder, to keep it in step with streams.
      if ((s.kind != "Text" && s.kind != "Menu") || head.parser->streams.contains(key)) continue;
      head.parser->streams.emplace(key, std::move(s));
      head.parser->streamOrder.push_back(key);
    }
  }
  options.sampled = head.bytes < totalSize;
  options.scannedBytes = head.bytes;
  return finishedSet(std::move(head), options, reads);
}

psFileSetParse readTitleSet(psFileReads& reads, const std::vector<std::string>& paths, int64_t firstSize,
                            int64_t window, int64_t totalSize, mpegPSOptions options) {
  if (options.captionRescan) window = std::min(firstSize, kPSCaptionWindow);
  psPieceParse chosen = parseMPEGPSFileEdges(reads, paths, window, options);
  if (!chosen.found) return nothingFound(reads);
  bool headerRescan = false;
  if ((options.dvdIFO || options.vob) && !options.captionRescan) {
    if (anyStream(*chosen.parser, &psStream::ccFound)) {
      // With the flag set the second pass skips this whole branch, so the set is re-entered at
      // most once. That pass probes the first file again and drops this parse.
      options.captionRescan = true;
      return readFileSet(reads, paths, totalSize, options);
    }
    if (anyStream(*chosen.parser, &psStream::ccHeaderFound)) {
      psPieceParse shortEdges = parseMPEGPSFileEdges(reads, paths, kPSCaptionHeaderShortWindow, options);
      psPieceParse longEdges = parseMPEGPSFileEdges(reads, paths, kPSCaptionHeaderLongWindow, options);
      headerRescan = shortEdges.found;
      // The long parse wins only if captions decode in it. Otherwise the short one stays and takes
      // just its AC-3 statistics, so this move has to come first.
      if (shortEdges.found) chosen = std::move(shortEdges);
      if (longEdges.found) {
        if (anyStream(*longEdges.parser, &psStream::ccFound)) {
          chosen = std::move(longEdges);
        } else {
          copyMPEGPSAC3Stats(*chosen.parser, *longEdges.parser);
        }
      }
    }
  }
  // A title whose clock started again between the edges leaves the length between them unknown.
  // The information file's own times measure such a set (many gigabytes of episodes) instead.
  if (!options.dvdIFO && chosen.bytes < totalSize && chosen.parser->restartUnread())
    return readWholeFiles(reads, paths, options);
  options.captionHeaderRescan = headerRescan;
  // In a single file the windows may overlap and count bytes twice, yet the sum reaches the total
  // only when they cover the file: 300,000 bytes give 600,000, not sampled.
  options.sampled = chosen.bytes < totalSize;
  options.scannedBytes = chosen.bytes;
  return finishedSet(std::move(chosen), options, reads);
}

psFileSetParse readFileSet(psFileReads& reads, const std::vector<std::string>& paths, int64_t totalSize,
                           mpegPSOptions options) {
  if (paths.empty()) return nothingFound(reads);
  // Tested before menuVOB, so at full speed a menu is read whole too.
  if (psSetSpeed(options) >= 1) return readWholeFiles(reads, paths, options);
  int64_t size = 0;
  int64_t window = 0;
  {
    // The block closes the probed file, and so books the probe's bytes, before any window is read.
    psSetFile first(reads, paths.front());
    size = first.size();
    if (size <= 0) return nothingFound(reads);
    window = std::min(size, mpegPSBoundedWindow(*first, size));
  }
  if (options.menuVOB) return readMenuVOB(reads, paths.front(), size, window, totalSize, options);
  return readTitleSet(reads, paths, size, window, totalSize, options);
}

}  // namespace

void psFileReads::account(const mediaFile& file) {
  bytesRead += file.BytesRead();
  // The path tells apart windows of the same name in different files.
  for (const std::string& w : file.CutWindows()) cutWindows.push_back(file.Path() + ": " + w);
}

psPieceParse parseMPEGPSFileHead(psFileReads& reads, const std::string& path, int64_t limit,
                                 const mpegPSOptions& options) {
  psPieceParse out{newSetParser(options)};
  if (limit <= 0) return out;
  psSetFile file(reads, path);
  const int64_t size = file.size();
  if (size <= 0) return out;
  out.bytes = std::min(size, limit);
  out.found = parseFileRange(*out.parser, *file, kPSSetHeadWindow, 0, out.bytes);
  return out;
}

psPieceParse parseMPEGPSFileEdges(psFileReads& reads, const std::vector<std::string>& paths, int64_t window,
                                  const mpegPSOptions& options) {
  psPieceParse out{newSetParser(options)};
  if (paths.empty() || window <= 0) return out;
  const bool title = options.vob && !options.menuVOB;
  // Rounds up: 5,040,000 becomes 77 * 65,536 = 5,046,272. Menu VOBs keep the plain window.
  const int64_t headLength = title ? (window + kPSTitleHeadAlign - 1) / kPSTitleHeadAlign * kPSTitleHeadAlign : window;
  // On the caption pass 20,160,000 gives 20,151,808. A window shorter than the trim gives 0, and
  // no tail is parsed.
  const int64_t tailLength =
      options.vob && options.captionRescan ? std::max<int64_t>(window - kPSCaptionTailTrim, 0) : window;
  int64_t head = 0;
  int64_t skipped = 0;
  bool found = false;
  {
    psSetFile first(reads, paths.front());
    const int64_t size = first.size();
    if (size <= 0) return out;
    head = std::min(size, headLength);
    found = parseFileRange(*out.parser, *first, kPSSetHeadWindow, 0, head);
    if (paths.size() > 1) skipped += size - head;
  }
  // Middle files are opened for their size alone; one that cannot be opened adds 0.
  for (size_t i = 1; i + 1 < paths.size(); ++i) skipped += psSetFile(reads, paths[i]).size();
  psSetFile last(reads, paths.back());
  const int64_t size = last.size();
  // A last file that is missing or empty fails the read even if the head found data.
  if (size <= 0) return out;
  const int64_t tail = std::min(size, tailLength);
  // The gap between head and tail: three title files of 6,000,000 bytes leave 953,728 + 6,000,000
  // + 960,000 = 7,913,728. In a single file the windows can overlap, hence the floor at 0.
  skipped += paths.size() > 1 ? size - tail : std::max<int64_t>(size - head - tail, 0);
  out.parser->beginSection(skipped, options.vob ? kPSDVDMaxMuxRate : 0);
  // The parse stands left of the || so that the tail is read even when the head already found
  // data.
  found = parseFileRange(*out.parser, *last, kPSSetTailWindow, size - tail, size) || found;
  out.bytes = head + tail;
  out.found = found;
  return out;
}

psSampleParse parseMPEGPSFileSample(psStreamParser& parser, mediaFile& file) {
  Result<int64_t> size = file.Size();
  if (!size || *size <= 0) return {};
  return {parseFileRange(parser, file, kPSSetFileWindow, 0, *size), *size};
}

// Values are overwritten, not added, so frames that both parsers read are not counted twice. Byte
// and frame counts of the destination stay as they were.
void copyMPEGPSAC3Stats(psStreamParser& destination, const psStreamParser& source) {
  for (const auto& [key, from] : source.streams) {
    auto it = destination.streams.find(key);
    if (it == destination.streams.end() || !from.hasAC3 || !it->second.hasAC3) continue;
    ac3Info& to = it->second.ac3;
    to.dialnormSum = from.ac3.dialnormSum;
    to.dialnormCount = from.ac3.dialnormCount;
    to.dialnormMin = from.ac3.dialnormMin;
    to.dialnormMax = from.ac3.dialnormMax;
    to.hasDialnorm = from.ac3.hasDialnorm;
    to.comprs = from.ac3.comprs;
    to.dynrngs = from.ac3.dynrngs;
    to.dynrngeSeen = from.ac3.dynrngeSeen;
  }
}

psFileSetParse readMPEGPSFileSet(const std::vector<std::string>& paths, int64_t totalSize, mpegPSOptions options,
                                 const Context& ctx) {
  psFileReads reads{ctx, 0, {}};
  return readFileSet(reads, paths, totalSize, options);
}

psParseResult ParseMPEGPSFiles(const std::vector<std::string>& paths, int64_t totalSize, mpegPSOptions options,
                               const Context& ctx) {
  psFileSetParse read = readMPEGPSFileSet(paths, totalSize, options, ctx);
  if (!read.found || !read.parser) return {};
  // The options come from the read, not from the caller: they carry sampled, scannedBytes and the
  // caption flags set on the way.
  return finalizeMPEGPS(*read.parser, totalSize, read.options);
}

}  // namespace pomex::darodirar::analyser::mpegps
