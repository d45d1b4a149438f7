#include "web/address_login.h"

#include <cctype>

#include "web/url.h"

namespace pomex::web {
namespace {

bool HostChar(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~'; }

// host, host:port, [v6] or [v6]:port, with a port of digits; the text before the first "/",
// "?" or "#".
bool IsHostPort(std::string_view s) {
  if (s.empty()) return false;
  std::string_view rest;
  if (s.front() == '[') {
    const size_t close = s.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : s.substr(1, close - 1)) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.' || c == '%')) return false;
    }
    rest = s.substr(close + 1);
  } else {
    const size_t colon = s.find(':');
    const std::string_view host = s.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host) {
      if (!HostChar(static_cast<unsigned char>(c))) return false;
    }
    rest = colon == std::string_view::npos ? std::string_view() : s.substr(colon);
  }
  if (rest.empty()) return true;
  if (rest.front() != ':' || rest.size() == 1) return false;
  for (char c : rest.substr(1)) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

std::string Unescaped(std::string_view part) {
  Result<std::string> plain = PathUnescape(part);
  return plain ? *plain : std::string(part);
}

}  // namespace

AddressLogin SplitAddressLogin(std::string_view text) {
  AddressLogin out;
  out.address = std::string(text);
  const size_t scheme = text.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  if (text.find('@', start) == std::string_view::npos) return out;
  out.found = true;
  for (size_t at = text.rfind('@'); at != std::string_view::npos && at >= start; at = at == 0 ? std::string_view::npos : text.rfind('@', at - 1)) {
    const std::string_view after = text.substr(at + 1);
    const size_t end = after.find_first_of("/?#");
    if (!IsHostPort(after.substr(0, end))) continue;
    const std::string_view user = text.substr(start, at - start);
    const size_t colon = user.find(':');
    out.user = Unescaped(user.substr(0, colon));
    if (colon != std::string_view::npos) {
      out.hasPassword = true;
      out.password = Unescaped(user.substr(colon + 1));
    }
    out.address = std::string(text.substr(0, start)) + std::string(after);
    return out;
  }
  out.readable = false;
  out.address.clear();
  return out;
}

}  // namespace pomex::web
