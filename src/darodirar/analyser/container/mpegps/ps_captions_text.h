// The Text stream of the EIA-608 captions that a program stream's MPEG video carried in its
// user data.
#pragma once

#include <optional>

#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser::mpegps {

// None without captions; the second field's service ("CC3") wins over the first ("CC1").
// delay, duration and frameRate are 0 when unknown.
std::optional<Stream> buildCCTextStream(const psStream* video, double delay, double duration, double frameRate);

}  // namespace pomex::darodirar::analyser::mpegps
