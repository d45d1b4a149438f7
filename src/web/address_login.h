// The user part of a typed address (scheme://user:password@host...), found by its form: a URL
// parser ends the authority at the first "/", "?" or "#", which a password may hold, and then
// keeps the rest of the password in the path or fragment.
#pragma once

#include <string>
#include <string_view>

namespace pomex::web {

struct AddressLogin {
  // Whether the text holds a user part at all ("@" after the scheme, before a host).
  bool found = false;
  // False when an "@" stands after the scheme but no host follows any of them: the text cannot
  // be told apart into a user part and an address, so none of it may be kept or shown.
  bool readable = true;
  // The address without its user part ("scheme://host..."), as typed otherwise.
  std::string address;
  // The user name and password, percent-escapes undone where they are whole; hasPassword when
  // a ":" stood in the user part.
  std::string user, password;
  bool hasPassword = false;
};

// Splits at the last "@" after "://" (or from the start, for an address typed without a scheme)
// that a host[:port] follows, up to the first "/", "?", "#" or the end. Everything before that
// "@" is the user part, whatever it holds ("#", "/", "?", "@", ":", percent-escapes); the user
// name ends at its first ":".
AddressLogin SplitAddressLogin(std::string_view text);

}  // namespace pomex::web
