// The General stream: base fields written before any parser runs, the finishing steps every
// format shares, the reconciliation of its text and structured sides, and the two Blu-ray
// helpers of the BDAV pass.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// "Complete name", "Format", "File size" (and "CompleteName_Last" for a set), text and seed.
Stream buildGeneralBaseFields(std::string_view path, std::string_view format, int64_t analysis_size,
                              std::string_view last_path);

// General frame rate, duration and overall bit rate texts after the container pass.
void applySharedGeneralFinishing(Stream& general, const std::vector<Stream>& streams, std::string_view format,
                                 const ContainerInfo& info, int64_t analysis_size);

// Completes the General seed from its text fields.
void finalizeCanonicalGeneralFields(Stream* general);

// The four-character version of the index.bdmv beside a BDMV/STREAM file, or empty.
std::string bdavIndexVersion(std::string_view path);
std::string bdavOverallBitRateMaximum(std::string_view path, bool has_hevc_video, bool has_pcm_audio,
                                      int64_t video_count, int64_t audio_count, int64_t text_count);
bool shouldApplyBDAVSizing(std::string_view video_format, int64_t audio_count, int64_t audio_with_size,
                           int64_t text_count);

}  // namespace pomex::darodirar::analyser
