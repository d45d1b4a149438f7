#include "pathutil/user_input.h"

#include <sys/stat.h>

#include <optional>

#include "base/strings.h"
#include "web/url.h"

namespace pomex::pathutil {

namespace {

bool existsAsIs(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The first line that is neither blank nor a "#" comment, as a URI list gives several.
std::string_view firstLine(std::string_view text) {
  for (std::string_view rest = text; !rest.empty();) {
    size_t end = rest.find('\n');
    std::string_view line = strings::TrimSpace(rest.substr(0, end));
    if (!line.empty() && line.front() != '#') return line;
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return strings::TrimSpace(text);
}

// Shell quoting undone: '...' as it stands, "..." with its four escapes, a backslash outside
// quotes escaping the next character. A quote that is never closed is an ordinary character.
std::string unshell(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      out += s[i + 1];
      i += 2;
    } else if (c == '\'' && s.find('\'', i + 1) != std::string_view::npos) {
      size_t end = s.find('\'', i + 1);
      out += s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '"') {
      std::string inner;
      size_t j = i + 1;
      for (; j < s.size() && s[j] != '"'; ++j) {
        if (s[j] == '\\' && j + 1 < s.size() && std::string_view("\"\\$`").find(s[j + 1]) != std::string_view::npos)
          ++j;
        inner += s[j];
      }
      if (j >= s.size()) {
        out += c;
        ++i;
        continue;
      }
      out += inner;
      i = j + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The local path of a file:// URL ("file:///a", "file://localhost/a", "file:/a"), decoded;
// nullopt for anything else, a URL naming another host included.
std::optional<std::string> fileURLPath(std::string_view text) {
  constexpr std::string_view kScheme = "file:";
  if (text.size() <= kScheme.size() || !strings::EqualFold(text.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(kScheme.size());
  if (strings::HasPrefix(rest, "//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !strings::EqualFold(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  Result<std::string> decoded = web::PathUnescape(rest);
  return decoded ? *decoded : std::string(rest);
}

}  // namespace

std::string FromUserInput(std::string_view text) {
  std::string line(firstLine(text));
  if (existsAsIs(line)) return line;
  std::string path = unshell(line);
  if (std::optional<std::string> local = fileURLPath(path)) path = std::move(*local);
  return path;
}

}  // namespace pomex::pathutil
