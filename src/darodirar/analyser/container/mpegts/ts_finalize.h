// The report of a transport-stream or BDAV parse: the streams built from the scan's records, the
// container values, the General fields and the Menu stream; and the parser entries.
#pragma once

#include <cstdint>
#include <vector>

#include "darodirar/analyser/container/mpegts/ts_scan.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser::mpegts {

struct tsParseResult {
  ContainerInfo info;
  std::vector<Stream> streams;
  std::vector<Field> general;
  // Lost sync bytes the scan passed over (the grid was found again after each).
  int64_t resyncs = 0;
  int64_t resyncSkippedBytes = 0;
  int64_t firstSyncLoss = -1;
  bool ok = false;
};

tsParseResult finalizeTSScan(const tsScanState& st, int64_t size);

// The parse of a whole file with 188-byte (transport stream) or 192-byte (BDAV) packets.
tsParseResult parseMPEGTSWithPacketSize(mediaFile& file, int64_t size, int64_t packetSize, double parseSpeed);
tsParseResult ParseMPEGTS(mediaFile& file, int64_t size, double parseSpeed);
tsParseResult ParseBDAV(mediaFile& file, int64_t size, double parseSpeed);

}  // namespace pomex::darodirar::analyser::mpegts
