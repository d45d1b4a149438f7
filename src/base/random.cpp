/*
 * Reads bytes from getrandom in a loop and builds hex text, 64-bit values and time-based ids on
 * that one loop.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "base/hex.h"
#include "base/time.h"

namespace pomex::random {

Status Fill(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unexpected(Errorf("random source: %s", std::strerror(errno)));
    }
    // getrandom may return fewer bytes than asked for, so the loop goes on after those already
    // written; an empty span makes no call at all.
    done += static_cast<size_t>(got);
  }
  return OkStatus();
}

Result<std::string> Hex(size_t n) {
  std::vector<uint8_t> buf(n);
  POMEX_RETURN_IF_ERROR(Fill(buf));
  return hex::Encode(buf);
}

Result<uint64_t> Uint64() {
  for (;;) {
    uint64_t r = 0;
    POMEX_RETURN_IF_ERROR(Fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&r), sizeof r)));
    if (r != UINT64_MAX) return r;
  }
}

std::string TimeID() {
  int64_t nanos = Time::Now().UnixNano();
  auto r = Uint64();
  if (!r) return Sprintf("%d", nanos);
  return Sprintf("%d-%x", nanos, *r);
}

}  // namespace pomex::random
