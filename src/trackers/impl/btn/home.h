// Everything particular to BTN that the shared tables read, registered in one call.
#pragma once

#include "trackers/home_registrars.h"

namespace pomex::trackers::impl::btn {

// Registers into every registry r names; the composition calls it once, before the tables are read.
void RegisterHome(const trackers::HomeRegistrars& r);

}  // namespace pomex::trackers::impl::btn
