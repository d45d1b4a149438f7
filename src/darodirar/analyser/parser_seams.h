// The functions through which the driver reaches the container parsers and the codec probes
// that are built beside it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/analysis_state.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// Parser and finishing pass of the containers whose passes come with their parsers. Each reads
// state.file, fills state.info, state.streams, state.facts and the General stream.
Status runMPEGTSPass(analysisState& state);      // "MPEG-TS"
Status runBDAVPass(analysisState& state);        // "BDAV"
Status runMPEGPSPass(analysisState& state);      // "MPEG-PS" (also a DVD title set)
Status runDVDVideoPass(analysisState& state);    // "DVD Video"
Status runMPEGVideoPass(analysisState& state);   // "MPEG Video"
Status runMP4Pass(analysisState& state);         // "MPEG-4" and "QuickTime"
Status runAVIPass(analysisState& state);         // "AVI"
Status runOggPass(analysisState& state);         // "Ogg"
Status runWavePass(analysisState& state);        // "Wave"
Status runFLACPass(analysisState& state);        // "FLAC"
Status runMPEGAudioPass(analysisState& state);   // "MPEG Audio"

// Matroska.
struct matroskaAttachment {
  std::string name;
  std::string description;
  std::string mime;
  uint64_t uid = 0;
  std::vector<uint8_t> data;  // the bytes read (bounded)
  int64_t size = 0;
  bool complete = false;
};

struct matroskaTag {
  std::string name;
  std::string value;
};

struct matroskaAnalysisResult {
  ContainerInfo info;
  std::vector<Field> general;  // "Unique ID", "Writing application", "Writing library", …
  std::vector<Stream> streams;
  std::map<std::string, std::string> globalTags;  // read for "CREATION_TIME" and "ENCODER"
  std::vector<matroskaTag> generalTags;           // for applyMatroskaGeneralTags
  std::vector<std::string> attachmentNames;
  std::vector<matroskaAttachment> attachments;
  std::vector<uint8_t> head;  // the file's first bytes as the parser read them, for later scans
  bool truncated = false;     // the Segment declares more bytes than the file holds
  bool ok = false;            // false for a file the parser cannot read; the record is then zero
};

// Random access over file; size is the status size; known holds the file's first bytes that the
// caller has read already. The error is for a stopped analysis only.
Result<matroskaAnalysisResult> parseMatroskaForAnalysis(mediaFile& file, int64_t size, const AnalyzeOptions& options,
                                                        std::span<const uint8_t> known = {});
std::optional<Stream> matroskaAttachmentImageStream(const matroskaAttachment& attachment);
std::string matroskaAttachmentCoverType(const matroskaAttachment& attachment);
std::string matroskaAttachmentImageMIME(std::span<const uint8_t> data);
std::string formatMatroskaTagEncodedDate(std::string_view text);
void applyMatroskaGeneralTags(Stream* general, const std::vector<matroskaTag>& tags);
void applyMatroskaFallbackTypeOrderXMLCompatibility(std::vector<Stream>* streams);
// The frame rate of the H.264 sequence parameter set the Matroska parser kept for an AVC track.
std::optional<double> matroskaH264SPSFrameRate(const Stream& stream);

// x264 and H.264 writing-library finders.
struct x264Info {
  std::string library;
  std::string settings;
};
x264Info findX264Info(std::span<const uint8_t> data);
std::string findH264WritingLibrary(std::span<const uint8_t> data);
// The "vbv_maxrate" and "vbv_bufsize" options as written (kb/s and kbit).
std::optional<double> findX264VbvMaxrate(std::string_view settings);
std::optional<double> findX264VbvBufsize(std::string_view settings);

}  // namespace pomex::darodirar::analyser
