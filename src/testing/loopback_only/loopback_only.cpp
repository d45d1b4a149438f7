// Compiled into every test program: for the whole run, and in every program a test starts, no
// name outside loopback is looked up or dialled (web::CheckLoopbackOnly), so a test that forgot
// to point an address at its fake fails instead of reaching the internet.
#include <cstdlib>

namespace {

const bool pomex_test_loopback_only = [] { return ::setenv("POMEX_TEST_LOOPBACK_ONLY", "1", 1) == 0; }();

}  // namespace
