// Which network addresses a connection may go to. The check runs on the address actually
// dialled (after name resolution, on every redirect hop), never on a second lookup.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct sockaddr;

namespace pomex::web {

// Returned (wrapped) when the address policy refuses a connection.
extern const Error ErrAddressBlocked;

// An IPv4 or IPv6 address. IPv4 is held on its own (is_v4), not in mapped form.
struct IPAddress {
  std::array<uint8_t, 16> bytes{};
  bool is_v4 = false;

  static std::optional<IPAddress> Parse(std::string_view text);
  static std::optional<IPAddress> FromSockaddr(const sockaddr* addr);
  static IPAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

  // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address; others unchanged.
  IPAddress Unmap() const;
  std::string String() const;
  friend bool operator==(const IPAddress&, const IPAddress&) = default;
};

// An address range such as "100.64.0.0/10" or "fc00::/7".
struct IPPrefix {
  IPAddress addr;
  int bits = 0;

  static std::optional<IPPrefix> Parse(std::string_view text);
  // For constant tables; aborts on malformed text.
  static IPPrefix MustParse(std::string_view text);
  // Mapped IPv6 addresses are compared as IPv4.
  bool Contains(const IPAddress& ip) const;
};

// Why the address is not a public unicast address ("loopback", "private", "link-local",
// "unspecified", "multicast", "broadcast"), or nullopt when it is one. Mapped IPv6 addresses
// are judged as IPv4.
std::optional<std::string_view> NonPublicReason(const IPAddress& ip);
inline bool IsPublicAddress(const IPAddress& ip) { return !NonPublicReason(ip); }

// Special-purpose ranges beyond NonPublicReason that a public-only dialer refuses by default:
// shared (CGNAT) space, documentation and benchmarking nets, reserved 240/4, NAT64.
const std::vector<IPPrefix>& DefaultReservedPrefixes();

struct AddressPolicy {
  enum class Mode { kAllowAll, kPublicOnly };
  Mode mode = Mode::kAllowAll;
  // With kPublicOnly: ranges refused besides the non-public ones.
  std::vector<IPPrefix> blocked;
  // Ranges let through whatever the rest says (tests open loopback this way).
  std::vector<IPPrefix> allowed;

  static AddressPolicy AllowAll() { return {}; }
  static AddressPolicy PublicOnly() { return PublicOnly(DefaultReservedPrefixes()); }
  static AddressPolicy PublicOnly(std::vector<IPPrefix> blocked);
  AddressPolicy& Allow(IPPrefix prefix) {
    allowed.push_back(prefix);
    return *this;
  }
  AddressPolicy& AllowLoopback();

  bool Restricts() const { return mode != Mode::kAllowAll; }
  // Nil, or an error wrapping ErrAddressBlocked that names the address and the reason.
  Status Check(const IPAddress& ip) const;
};

// Test runs set this variable (to anything but blank) so that no test reaches a name outside
// loopback: every lookup and connection of a name that is not loopback is refused before DNS.
inline constexpr std::string_view kLoopbackOnlyVariable = "POMEX_TEST_LOOPBACK_ONLY";
bool LoopbackOnly();
// "localhost", a name under ".localhost", or a loopback address literal.
bool IsLoopbackName(std::string_view host);
// Nil, or (only under kLoopbackOnlyVariable) an error wrapping ErrOutsideLoopback for a host
// that is not a loopback name.
extern const Error ErrOutsideLoopback;
Status CheckLoopbackOnly(std::string_view host);

}  // namespace pomex::web
