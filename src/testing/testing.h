// Shared helpers for the tests of every area: temporary folders and data roots, a loopback
// fake HTTP(S) server, throwaway certificates, and real tools for fixtures.
#pragma once

#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "testing/tls_cert.h"
#include "testing/tools.h"
