// Closed captions of MPEG-2 video in transport streams: the ATSC A/53 and DVD-style user data per
// video PID (EIA-608 fields, DTVCC services, XDS title and rating) and the caption Text streams
// built from them after the scan.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/mpegts/ts_scan.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser::mpegts {

// Scans MPEG-2 video bytes for pictures, user data and GOP headers.
void consumeMPEG2CaptionsTS(tsStream& s, std::span<const uint8_t> data, uint64_t pts, bool hasPTS);
// Parses the waiting user-data blocks in display order.
void flushMPEG2XDSReorder(tsStream& s);
void updateCCTrackTS(tsStream& s, int field, uint8_t d1, uint8_t d2, uint64_t pts, bool hasPTS, int64_t frame);
std::string normalizeXDSTitle(std::string_view text);

bool hasValidCEA608(const tsStream& s);
bool readyForDTVCCHeadLock(const tsStream& s);
bool hasTSCaptionStreamForPID(const std::vector<Stream>& streams, uint16_t pid);
void appendTSCaptionStreams(std::vector<Stream>& streams, const tsStream& s);

}  // namespace pomex::darodirar::analyser::mpegts
