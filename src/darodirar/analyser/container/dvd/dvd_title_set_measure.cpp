/*
 * Turns an IFO path and its declared facts into finished stream records for the whole title set. A
 * plan first fixes the VOB paths and two sizes; those paths are parsed as one program stream, and
 * the result is merged with the declared audio and subpictures. The finishing step then settles
 * one duration, from the VOB timing or from the IFO, and derives the video figures from it. An
 * empty plan or a failed parse ends the work early with parsed still false.
 */
#include "darodirar/analyser/container/dvd/dvd_title_set_measure.h"

#include <filesystem>
#include <system_error>

#include "darodirar/analyser/container/dvd/dvd_corrections.h"
#include "darodirar/analyser/container/dvd/dvd_merge.h"
#include "darodirar/analyser/container/dvd/dvd_normalize.h"
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"
#include "darodirar/analyser/container/mpegps/ps_files.h"
#include "darodirar/analyser/disc_image.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::darodirar::analyser {

namespace {

// The DVD mux limit, bits per second: VOB timing giving a higher rate is wrong.
constexpr double kDVDTitleSetMaxMuxRate = 10080000;

// A file's size through its folder, so that a link put in its place since the listing is not
// followed; the folder may be one a disc image records.
std::optional<int64_t> dvdVOBFileSize(const std::string& path) {
  const std::filesystem::path p(path);
  // A bare file name has no parent path, so the current directory is opened instead.
  auto folder = openVideoTSFolder(p.has_parent_path() ? p.parent_path().string() : ".");
  if (!folder) return std::nullopt;
  auto size = folder->FileSize(p.filename().string());
  if (!size) return std::nullopt;
  return *size;
}

}  // namespace

dvdTitleSetVOBPlan planDVDTitleSetVOBs(std::string_view ifoPath, bool hasBackup) {
  dvdTitleSet set = dvdTitleSetVOBs(ifoPath);
  // The empty plan returned here has no paths, which is what measureDVDTitleSetVOBs tests before
  // it parses.
  if (set.paths.empty() || set.totalSize <= 0) return {};
  dvdTitleSetVOBPlan plan;
  plan.total = set.totalSize;
  if (!hasBackup && set.paths.size() > 1) {
    set.paths.resize(1);
    // The total must shrink along with the list; if the first VOB's size cannot be read, the total
    // of the whole set stays.
    if (std::optional<int64_t> first = dvdVOBFileSize(set.paths[0])) plan.total = *first;
  }
  plan.paths = std::move(set.paths);
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, which lets the folder
  // lookup below take over.
  const uintmax_t onDisk = std::filesystem::file_size(std::filesystem::path(ifoPath), ec);
  // An IFO inside a disc image has its size in the image's record.
  const std::optional<int64_t> ifoSize = ec ? dvdVOBFileSize(std::string(ifoPath)) : int64_t(onDisk);
  // An IFO of 12288 bytes with 1000000 bytes of VOBs gives 1012288; if the IFO's size is unknown,
  // the VOB total stands alone.
  plan.setSize = ifoSize ? *ifoSize + plan.total : plan.total;
  return plan;
}

dvdTitleSetStreams finishDVDTitleSetStreams(std::vector<Stream> measured, int64_t total,
                                            const std::vector<dvdAudioAttrs>& audio,
                                            const std::vector<dvdSubpicAttrs>& subpictures, double ifoSeconds,
                                            double timelineSeconds, std::string_view source) {
  dvdTitleSetStreams out;
  std::vector<Stream> streams = mergeDVDTitleSetStreams(std::move(measured), source);
  // Languages go onto the measured streams before the declared ones are merged in by the next
  // call.
  overlayDVDDeclaredLanguages(streams, audio, subpictures);
  streams = mergeDVDDeclaredStreams(std::move(streams), audio, subpictures, ifoSeconds, source);

  double payload = dvdPayloadCanonicalDuration(streams);
  // When the video clock is normalized the payload becomes the IFO duration, yet useIFO stays
  // false.
  if (normalizeDVDConstantVideoClock(streams, ifoSeconds)) payload = ifoSeconds;
  bool useIFO = false;
  // 1260000000 bytes over 1000 s is exactly 10080000 bit/s and still passes; over 600 s it is
  // 16800000 and fails. A zero total or payload fails too.
  const bool plausible = total > 0 && payload > 0 && double(total) * 8 / payload <= kDVDTitleSetMaxMuxRate;
  if (!plausible) {
    // The timeline duration wins over ifoSeconds. With neither above 0, the payload keeps its
    // value and useIFO stays false.
    if (timelineSeconds > 0) {
      useIFO = true;
      payload = timelineSeconds;
    } else if (ifoSeconds > 0) {
      useIFO = true;
      payload = ifoSeconds;
    }
  }
  deriveDVDPSVideoBitRateAndSize(streams, total, useIFO, payload);

  for (Stream& s : streams) refreshCanonicalCompatibilitySnapshot(&s);
  // The stats read the streams, so they are taken before the vector is moved into out.
  const dvdStreamStats stats = dvdJSONStreamStats(streams);
  out.streams = std::move(streams);
  out.payloadDuration = payload;
  out.useIFODuration = useIFO;
  out.frameCount = stats.frameCount;
  out.streamBytes = stats.streamSizes;
  return out;
}

dvdTitleSetMeasured measureDVDTitleSetVOBs(const Context& ctx, std::string_view ifoPath, bool hasBackup,
                                           const dvdTitleSetDeclared& declared, double parseSpeed) {
  dvdTitleSetMeasured out;
  out.plan = planDVDTitleSetVOBs(ifoPath, hasBackup);
  if (out.plan.paths.empty()) return out;
  mpegps::mpegPSOptions options;
  options.dvdIFO = declared.trusted;
  options.vob = true;
  options.parseSpeed = parseSpeed;
  // The parser is given the size that includes the IFO, while the finishing step below works with
  // the VOB bytes alone.
  mpegps::psParseResult parsed = mpegps::ParseMPEGPSFiles(out.plan.paths, out.plan.setSize, options, ctx);
  if (!parsed.found) return out;
  out.parsed = true;
  out.psSeconds = parsed.info.DurationSeconds;
  out.result = finishDVDTitleSetStreams(std::move(parsed.streams), out.plan.total, declared.audio, declared.subpictures,
                                        declared.ifoSeconds, declared.timelineSeconds, declared.source);
  return out;
}

}  // namespace pomex::darodirar::analyser
