// Several files read as one program stream: the title VOBs of a DVD title set (one continuous
// stream cut into files) or a single menu VOB. Below full parse speed only the edges of the set
// are read (the head of the first file, the tail of the last), wider when the video carries
// closed captions; a menu VOB combines a plain head read with an edge read that gathers the AC-3
// statistics and late sub-picture and navigation streams. At full speed every file is read
// whole, in order, into one parser. Each file is opened only for its own reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/container/mpegps/ps_windows.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser::mpegps {

inline constexpr int64_t kPSMenuHeadLimit = 4200000;
inline constexpr int64_t kPSCaptionWindow = 20160000;
inline constexpr int64_t kPSCaptionHeaderShortWindow = 6155000;
inline constexpr int64_t kPSCaptionHeaderLongWindow = 20170000;
// Head windows of title VOBs are whole multiples of this.
inline constexpr int64_t kPSTitleHeadAlign = 65536;
// With the caption window the tail is this much shorter than the head.
inline constexpr int64_t kPSCaptionTailTrim = 8192;

// The files a set read opens, with what their reads cost.
struct psFileReads {
  Context ctx;
  uint64_t bytesRead = 0;
  std::vector<std::string> cutWindows;

  Result<mediaFile> open(const std::string& path) const { return mediaFile::Open(path, ctx); }
  // Adds a file's reads to the tally; call before the file is closed.
  void account(const mediaFile& file);
};

// One parser over some windows of the set: the bytes it was handed and whether it found
// program-stream data.
struct psPieceParse {
  std::unique_ptr<psStreamParser> parser;
  int64_t bytes = 0;
  bool found = false;
};

// [0, min(file size, limit)) of one file into a new parser.
psPieceParse parseMPEGPSFileHead(psFileReads& reads, const std::string& path, int64_t limit,
                                 const mpegPSOptions& options);
// A head window of the first file and a tail window of the last into one new parser, with a
// section break between them.
psPieceParse parseMPEGPSFileEdges(psFileReads& reads, const std::vector<std::string>& paths, int64_t window,
                                  const mpegPSOptions& options);

struct psSampleParse {
  bool found = false;
  int64_t bytes = 0;
};
// One whole file into the given parser, with no section break.
psSampleParse parseMPEGPSFileSample(psStreamParser& parser, mediaFile& file);

// The dialogue-normalisation and gain statistics of the source's AC-3 streams over those of the
// destination streams of the same key.
void copyMPEGPSAC3Stats(psStreamParser& destination, const psStreamParser& source);

struct psFileSetParse : psWindowedParse {
  uint64_t bytesRead = 0;               // by every file the read opened
  std::vector<std::string> cutWindows;  // windows cut by their read limit
};

// Reads the set as the parse speed and the options call for; found false when nothing was
// recognised or a file the read needs cannot be opened. A cancelled context ends every read.
psFileSetParse readMPEGPSFileSet(const std::vector<std::string>& paths, int64_t totalSize, mpegPSOptions options,
                                 const Context& ctx);

}  // namespace pomex::darodirar::analyser::mpegps
