/*
 * Parses IP addresses and ranges, sorts addresses into public and non-public, and turns an
 * AddressPolicy into a verdict on one address. Text or a sockaddr becomes an IPAddress in network
 * byte order, with IPv4 in the first four bytes. Comparisons unmap first, so the mapped form of an
 * IPv4 address gets the same answer as the plain one. A separate check on host names, switched by
 * an environment variable, does no lookup of its own.
 */
#include "web/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace pomex::web {

const Error ErrAddressBlocked = errors::New("address not allowed");
const Error ErrOutsideLoopback = errors::New("names outside loopback are refused in tests");

// The environment is read on each call. Unset, empty, or only spaces and tabs means off; any other
// character turns it on, so "0" does too.
bool LoopbackOnly() {
  const char* v = std::getenv(std::string(kLoopbackOnlyVariable).c_str());
  if (v == nullptr) return false;
  for (const char* c = v; *c; ++c)
    if (*c != ' ' && *c != '\t') return true;
  return false;
}

bool IsLoopbackName(std::string_view host) {
  std::string h(host);
  // An IPv6 host in a URL comes in brackets, which inet_pton does not accept: "[::1]" must become
  // "::1".
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  while (!h.empty() && h.back() == '.') h.pop_back();
  for (char& c : h) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // The leading dot matters: "app.localhost" passes, "notlocalhost" does not.
  if (h == "localhost" || h.ends_with(".localhost")) return true;
  auto ip = IPAddress::Parse(h);
  // A name that is not an address literal fails to parse and counts as not loopback; nothing is
  // resolved here.
  return ip && NonPublicReason(*ip) == std::optional<std::string_view>("loopback");
}

Status CheckLoopbackOnly(std::string_view host) {
  if (!LoopbackOnly() || IsLoopbackName(host)) return {};
  return Unexpected(
      errors::Wrapped("lookup " + std::string(host) + ": " + ErrOutsideLoopback.Message(), {ErrOutsideLoopback}));
}

namespace {

constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsMapped(const IPAddress& ip) { return !ip.is_v4 && std::memcmp(ip.bytes.data(), kMappedPrefix, 12) == 0; }

bool InV4(const IPAddress& ip, uint8_t a, uint8_t b, int bits) {
  uint32_t v = (uint32_t{ip.bytes[0]} << 24) | (uint32_t{ip.bytes[1]} << 16) | (uint32_t{ip.bytes[2]} << 8) | ip.bytes[3];
  uint32_t net = (uint32_t{a} << 24) | (uint32_t{b} << 16);
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (v & mask) == (net & mask);
}

}  // namespace

// inet_pton needs a terminated string, hence the copy. IPv4 is tried first and takes only the full
// dotted form, so "127.1" is refused by both attempts.
std::optional<IPAddress> IPAddress::Parse(std::string_view text) {
  std::string s(text);
  IPAddress ip;
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    ip.is_v4 = true;
    std::memcpy(ip.bytes.data(), &v4, 4);
    return ip;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(ip.bytes.data(), &v6, 16);
    return ip;
  }
  return std::nullopt;
}

// The family decides how many bytes are copied, so addr must point to storage as large as that
// family's structure. Copying avoids reading through a pointer of the wrong type. Other families
// give nullopt.
std::optional<IPAddress> IPAddress::FromSockaddr(const sockaddr* addr) {
  if (!addr) return std::nullopt;
  IPAddress ip;
  if (addr->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, addr, sizeof in);
    ip.is_v4 = true;
    std::memcpy(ip.bytes.data(), &in.sin_addr, 4);
    return ip;
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, addr, sizeof in6);
    std::memcpy(ip.bytes.data(), &in6.sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

IPAddress IPAddress::V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IPAddress ip;
  ip.is_v4 = true;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

IPAddress IPAddress::Unmap() const {
  if (!IsMapped(*this)) return *this;
  return V4(bytes[12], bytes[13], bytes[14], bytes[15]);
}

std::string IPAddress::String() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(is_v4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
  return buf;
}

std::optional<IPPrefix> IPPrefix::Parse(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto addr = IPAddress::Parse(text.substr(0, slash));
  if (!addr) return std::nullopt;
  std::string_view bits_text = text.substr(slash + 1);
  if (bits_text.empty() || bits_text.size() > 3) return std::nullopt;
  int bits = 0;
  for (char c : bits_text) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > (addr->is_v4 ? 32 : 128)) return std::nullopt;
  return IPPrefix{*addr, bits};
}

IPPrefix IPPrefix::MustParse(std::string_view text) {
  auto p = Parse(text);
  if (!p) std::abort();
  return *p;
}

bool IPPrefix::Contains(const IPAddress& raw) const {
  IPAddress ip = raw.Unmap();
  IPAddress net = addr.Unmap();
  if (ip.is_v4 != net.is_v4) return false;
  int full = bits / 8, rest = bits % 8;
  if (std::memcmp(ip.bytes.data(), net.bytes.data(), static_cast<size_t>(full)) != 0) return false;
  // This return also keeps a /128 from reading byte 16, one past the array.
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (ip.bytes[static_cast<size_t>(full)] & mask) == (net.bytes[static_cast<size_t>(full)] & mask);
}

std::optional<std::string_view> NonPublicReason(const IPAddress& raw) {
  IPAddress ip = raw.Unmap();
  const auto& b = ip.bytes;
  if (ip.is_v4) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return "unspecified";
    if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return "broadcast";
    if (b[0] == 127) return "loopback";
    if (InV4(ip, 169, 254, 16)) return "link-local";
    if (InV4(ip, 224, 0, 4)) return "multicast";
    if (InV4(ip, 10, 0, 8) || InV4(ip, 172, 16, 12) || InV4(ip, 192, 168, 16)) return "private";
    return std::nullopt;
  }
  static constexpr uint8_t kZero[16] = {};
  if (std::memcmp(b.data(), kZero, 16) == 0) return "unspecified";
  if (std::memcmp(b.data(), kZero, 15) == 0 && b[15] == 1) return "loopback";
  // The mask keeps the top two bits of the second byte, so fe80 through febf match, which is
  // fe80::/10.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return "link-local";
  if (b[0] == 0xff) return "multicast";
  // Dropping the lowest bit accepts both fc and fd as first byte, which is fc00::/7.
  if ((b[0] & 0xfe) == 0xfc) return "private";
  return std::nullopt;
}

// The table is parsed on the first call, so a malformed entry aborts the process then, not at
// startup.
const std::vector<IPPrefix>& DefaultReservedPrefixes() {
  static const std::vector<IPPrefix> prefixes = {
      IPPrefix::MustParse("0.0.0.0/8"),        IPPrefix::MustParse("100.64.0.0/10"),
      IPPrefix::MustParse("192.0.0.0/24"),     IPPrefix::MustParse("192.0.2.0/24"),
      IPPrefix::MustParse("198.18.0.0/15"),    IPPrefix::MustParse("198.51.100.0/24"),
      IPPrefix::MustParse("203.0.113.0/24"),   IPPrefix::MustParse("240.0.0.0/4"),
      IPPrefix::MustParse("64:ff9b::/96"),     IPPrefix::MustParse("2001:db8::/32"),
  };
  return prefixes;
}

AddressPolicy AddressPolicy::PublicOnly(std::vector<IPPrefix> blocked) {
  AddressPolicy p;
  p.mode = Mode::kPublicOnly;
  p.blocked = std::move(blocked);
  return p;
}

AddressPolicy& AddressPolicy::AllowLoopback() {
  allowed.push_back(IPPrefix::MustParse("127.0.0.0/8"));
  allowed.push_back(IPPrefix::MustParse("::1/128"));
  return *this;
}

// The order decides the result: allowed ranges are tried before any refusal, so loopback opened by
// AllowLoopback passes although NonPublicReason names it. Under kAllowAll the blocked list is not
// consulted. Under kPublicOnly non-public addresses are refused even when blocked is empty.
Status AddressPolicy::Check(const IPAddress& ip) const {
  if (mode == Mode::kAllowAll) return OkStatus();
  for (const IPPrefix& p : allowed) {
    if (p.Contains(ip)) return OkStatus();
  }
  std::string reason;
  if (auto why = NonPublicReason(ip)) {
    reason = std::string(*why) + " address";
  } else {
    for (const IPPrefix& p : blocked) {
      if (p.Contains(ip)) {
        reason = "address in blocked range " + p.addr.String() + "/" + std::to_string(p.bits);
        break;
      }
    }
  }
  // An empty reason means that neither the classification nor a blocked range matched.
  if (reason.empty()) return OkStatus();
  return Unexpected(errors::Wrapped("connection to " + ip.String() + " refused: " + reason + " not allowed",
                                    {ErrAddressBlocked}));
}

}  // namespace pomex::web
