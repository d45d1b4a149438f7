/*
 * Turns a path into a report in two stages that share one analysisState. beginAnalysis fills it
 * with the open file, the detected format, the sizes and the first General values;
 * AnalyzeFileWithOptions then lets the selected pass add streams, finishes and sorts them, and
 * moves the result into the Report. The state only points at the file, which openedAnalysis owns,
 * so both must live until the end step has run. The context is checked between the stages, so a
 * cancel ends the analysis with an error instead of a partial report.
 */
#include "darodirar/analyser/analyze.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "darodirar/analyser/analysis_state.h"
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"
#include "darodirar/analyser/continuous_files.h"
#include "darodirar/analyser/format.h"
#include "darodirar/analyser/general.h"
#include "darodirar/analyser/matroska_pass.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/disc_image.h"

namespace pomex::darodirar::analyser {

namespace {

// The one container pass of a format; none for "AIFF" and "Unknown".
containerPass passForFormat(std::string_view format) {
  if (format == kFormatAVI) return runAVIPass;
  if (format == kFormatOgg) return runOggPass;
  if (format == kFormatBDAV) return runBDAVPass;
  if (format == kFormatFLAC) return runFLACPass;
  if (format == kFormatWave) return runWavePass;
  if (format == kFormatMPEGTS) return runMPEGTSPass;
  if (format == kFormatMPEGPS) return runMPEGPSPass;
  if (format == kFormatMatroska) return runMatroskaPass;
  if (format == kFormatDVDVideo) return runDVDVideoPass;
  if (format == kFormatMPEG4 || format == kFormatQuickTime) return runMP4Pass;
  if (format == kFormatMPEGAudio) return runMPEGAudioPass;
  if (format == kFormatMPEGVideo) return runMPEGVideoPass;
  // Without a pass the caller goes straight to the finishing steps, so the report has no streams.
  return nullptr;
}

// Overwrites the totals instead of adding to them, so it can be called again later in the same
// analysis. A null pointer means the caller wants no figures.
void recordStats(analysisStats* stats, const mediaFile& file) {
  if (stats == nullptr) return;
  stats->bytesRead = file.BytesRead();
  stats->budgetReached = file.BudgetReached();
  stats->cutWindows = file.CutWindows();
}

}  // namespace

void mergeGeneralTextFields(Stream& general, const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    bool present = false;
    // Searches the list as it grows, so of two incoming fields with the same label only the first
    // is added.
    for (const Field& g : general.Fields) {
      if (g.Name == f.Name) {
        present = true;
        break;
      }
    }
    if (!present) general.Fields.push_back(f);
  }
}

Result<openedAnalysis> beginAnalysis(const Context& ctx, const std::string& path, AnalyzeOptions options) {
  openedAnalysis out;
  analysisState& state = out.state;
  state.path = path;
  state.options = normalizeAnalyzeOptions(options);
  POMEX_RETURN_IF_ERROR(ctx.Check());

  struct stat st {};
  // A file inside a disc image has no status of its own: its size is the image's record of it.
  bool inImage = false;
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    // The open below says whether a lent reader finds it.
    inImage = err == ENOTDIR;
    if (!inImage) return Unexpected(files::MakePathError("stat", path, err));
  }

  auto opened = mediaFile::Open(path, ctx);
  if (!opened) return Unexpected(opened.error());
  out.file = std::make_unique<mediaFile>(std::move(*opened));
  mediaFile& file = *out.file;
  // Points at the heap object, not at a local, so it stays valid when the result is moved out to
  // the caller.
  state.file = &file;
  state.statusSize = static_cast<int64_t>(st.st_size);
  if (inImage) {
    POMEX_ASSIGN_OR_RETURN(state.statusSize, file.Size());
  }
  state.analysisSize = state.statusSize;

  state.head.resize(kDetectionHeadBytes);
  // Trimmed to the bytes really read, so a file shorter than the head is not judged by zero
  // padding.
  state.head.resize(file.ReadFullAt(0, state.head));
  // The parsers find the stream where the head read left it.
  (void)file.Seek(static_cast<int64_t>(state.head.size()), SEEK_SET);
  // The head read yields only a length, so a cancel during it is caught here, before a cut head is
  // taken for an unknown format.
  POMEX_RETURN_IF_ERROR(ctx.Check());
  state.format = std::string(DetectFormat(state.head, path));

  if (state.options.TestContinuousFileNames && (state.format == kFormatMPEGTS || state.format == kFormatBDAV)) {
    const continuousFileSet set = detectContinuousFileSet(path);
    if (set.ok) {
      state.analysisSize = set.totalSize;
      state.lastPath = set.lastPath;
    }
  }
  if (state.format == kFormatMPEGPS && isDVDTitleVOBPath(path)) {
    dvdTitleSet set = dvdTitleSetVOBs(path);
    // A lone VOB is not a set; the analysis then keeps the file's own size and no last path.
    if (set.paths.size() >= 2 && set.totalSize >= 1) {
      state.analysisSize = set.totalSize;
      state.lastPath = set.paths.back();
      state.dvdTitleSet = std::move(set.paths);
    }
  }

  state.general = buildGeneralBaseFields(path, state.format, state.analysisSize, state.lastPath);
  return out;
}

Result<Report> AnalyzeFileWithOptions(const Context& ctx, const std::string& path, AnalyzeOptions options,
                                      analysisStats* stats) {
  auto begun = beginAnalysis(ctx, path, options);
  if (!begun) return Unexpected(begun.error());
  analysisState& state = begun->state;
  mediaFile& file = *begun->file;
  state.info = {};
  if (containerPass pass = passForFormat(state.format)) {
    Status ran = pass(state);
    // Recorded before the error is looked at, so a pass that was stopped still reports what it
    // read.
    recordStats(stats, file);
    if (!ran) return Unexpected(ran.error());
  }
  POMEX_RETURN_IF_ERROR(ctx.Check());

  applySharedGeneralFinishing(state.general, state.streams, state.format, state.info, state.analysisSize);
  finalizeCanonicalGeneralFields(&state.general);
  sortFields("General", state.general.Fields);
  for (Stream& s : state.streams) sortFields(s.Kind, s.Fields);
  sortStreams(state.streams);
  // Runs after sorting, so whatever it adds or moves keeps the place it chooses.
  if (state.endStep != nullptr) state.endStep(state);

  Report out;
  out.Ref = path;
  out.General = std::move(state.general);
  out.Streams = std::move(state.streams);
  out.CutReadWindows = file.CutWindows();
  attachCanonicalStore(&out);
  // Recorded again because the end step may have read more of the file.
  recordStats(stats, file);
  return out;
}

}  // namespace pomex::darodirar::analyser
