/*
 * Formats text the way Go's fmt package does, from a format string and an array of tagged
 * arguments. DoPrintf copies literal text, parses the flags, index, width and precision of a verb
 * into shared state and hands the argument to PrintArg, which picks a routine by its kind. The
 * routines append to one output string and read the same flags, so a flag changed for one piece is
 * restored afterwards. Mistakes in the format do not fail the call but show up in the text as
 * marks starting with %!. FormatError also keeps the errors that %w took as causes.
 */
#include "base/format.h"

#include <cxxabi.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/strings.h"

namespace pomex {
namespace {

using format_internal::Arg;
using Kind = Arg::Kind;

constexpr char kLowerHex[] = "0123456789abcdefx";
constexpr char kUpperHex[] = "0123456789ABCDEFX";
// Widths and precisions past this are treated as malformed, as Go does.
constexpr int kMaxWidth = 1000000;
// Room for the digits, sign and prefix of a 64-bit integer in base 2.
constexpr size_t kIntBufSize = 68;
// Stack room for float text before falling back to the heap.
constexpr size_t kFloatBufSize = 512;
// A double has at most 767 significant decimal digits; later ones are zeros.
constexpr int kMaxFloatDigits = 800;

constexpr std::string_view kErrorTypeName = "*errors.errorString";

// ---- Durations -------------------------------------------------------------------------------

// Writes the fraction of v / 10^prec into the tail of buf[0, w) without trailing zeros; returns
// the new start and v's integer part.
size_t FmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  // Digits come from the low end and are written backwards, so the first ones seen are trailing
  // zeros and are skipped until print turns true. With v = 1500000000 and prec 9 this writes ".5"
  // and leaves v = 1. With nothing but zeros there is no point either.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    auto digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

// Writes v so that it ends just before buf[w], and returns where it starts. Zero is handled apart
// because the loop would write no digit for it.
size_t FmtInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

constexpr size_t kDurationBufSize = 32;

// Fills buf from the back and returns a view into it, so buf must outlive the result. The longest
// text, "-2562047h47m16.854775808s", takes 25 of the 32 bytes. Below one second a single unit is
// used, such as "1.5ms"; above it minutes and hours are added as far as the value reaches, and one
// hour keeps its zeros as "1h0m0s".
std::string_view FormatDuration(int64_t d, char (&buf)[kDurationBufSize]) {
  size_t w = kDurationBufSize;
  uint64_t u = static_cast<uint64_t>(d);
  bool neg = d < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  if (neg) u = ~u + 1;
  constexpr uint64_t kMicro = 1000;
  constexpr uint64_t kMilli = 1000 * kMicro;
  constexpr uint64_t kSecond = 1000 * kMilli;
  if (u < kSecond) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) {
      buf[--w] = '0';
      return {buf + w, kDurationBufSize - w};
    }
    if (u < kMicro) {
      buf[--w] = 'n';
    } else if (u < kMilli) {
      prec = 3;
      // Written back to front, so the second UTF-8 byte goes in first.
      buf[--w] = '\xb5';  // U+00B5 MICRO SIGN, as Go writes it
      buf[--w] = '\xc2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    w = FmtFrac(buf, w, u, prec);
    w = FmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = FmtFrac(buf, w, u, 9);
    w = FmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return {buf + w, kDurationBufSize - w};
}

// ---- Floats ----------------------------------------------------------------------------------

// Decimal digits without trailing zeros; the value is 0.d[0..nd) * 10^dp.
struct Digits {
  char d[kMaxFloatDigits];
  int nd = 0;
  int dp = 0;
};

// Parses to_chars' scientific text "d.ddde±XX" of a non-negative finite value.
void ParseScientific(const char* first, const char* last, Digits& out) {
  // "1.25e+02" gives the digits 125 and dp 3, that is 0.125 * 10^3. Zero loses its only digit and
  // ends with nd = 0 and dp = 0, which FmtE and FmtF turn back into a "0".
  out.nd = 0;
  const char* p = first;
  int exp = 0;
  for (; p < last && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (out.nd < static_cast<int>(sizeof(out.d))) out.d[out.nd++] = *p;
  }
  // from_chars accepts a minus but no plus, so a plus is stepped over.
  if (p < last) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, exp);
  while (out.nd > 0 && out.d[out.nd - 1] == '0') --out.nd;
  out.dp = out.nd == 0 ? 0 : exp + 1;
}

// Writes at least two exponent digits, as in e+06 and e-10.
void AppendExponent(std::string& dst, char fmt, int exp) {
  dst.push_back(fmt);
  dst.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) dst.push_back('0');
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof(buf), exp);
  dst.append(buf, res.ptr);
}

// prec is the number of digits after the point; places past d.nd are filled with zeros, so the
// digits 125 with dp 3 and prec 4 give 1.2500e+02. A prec of -1, which a shortest zero leads to,
// prints no point.
void FmtE(std::string& dst, bool neg, const Digits& d, int prec, char fmt) {
  if (neg) dst.push_back('-');
  dst.push_back(d.nd != 0 ? d.d[0] : '0');
  if (prec > 0) {
    dst.push_back('.');
    int i = 1;
    int m = std::min(d.nd, prec + 1);
    if (i < m) {
      dst.append(d.d + i, static_cast<size_t>(m - i));
      i = m;
    }
    if (i <= prec) dst.append(static_cast<size_t>(prec - i + 1), '0');
  }
  int exp = d.nd == 0 ? 0 : d.dp - 1;
  AppendExponent(dst, fmt, exp);
}

// The digits before the point run up to dp, with zeros once d has no more. After it, j can be
// negative for small values: 0.0125 has the digits 125 and dp -1, so the first place has j = -1
// and gets a 0, and the next three get 1, 2 and 5.
void FmtF(std::string& dst, bool neg, const Digits& d, int prec) {
  if (neg) dst.push_back('-');
  if (d.dp > 0) {
    int m = std::min(d.nd, d.dp);
    dst.append(d.d, static_cast<size_t>(m));
    if (m < d.dp) dst.append(static_cast<size_t>(d.dp - m), '0');
  } else {
    dst.push_back('0');
  }
  if (prec > 0) {
    dst.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      int j = d.dp + i - 1;
      dst.push_back(j >= 0 && j < d.nd ? d.d[j] : '0');
    }
  }
}

struct FloatBits {
  uint64_t mant;
  int exp;
  int mantbits;
  bool neg;
};

// Splits v into an integer mantissa and a power of two, so that its size is mant * 2^(exp -
// mantbits). Normal numbers get their implied top bit back; denormals have none and share the
// exponent of the smallest normal number, hence the step from 0 to 1.
FloatBits DecomposeFloat(double v, int bit_size) {
  FloatBits fb{};
  int expbits;
  int bias;
  uint64_t bits;
  if (bit_size == 32) {
    bits = std::bit_cast<uint32_t>(static_cast<float>(v));
    fb.mantbits = 23;
    expbits = 8;
    bias = -127;
  } else {
    bits = std::bit_cast<uint64_t>(v);
    fb.mantbits = 52;
    expbits = 11;
    bias = -1023;
  }
  fb.neg = (bits >> (expbits + fb.mantbits)) != 0;
  int exp = static_cast<int>(bits >> fb.mantbits) & ((1 << expbits) - 1);
  fb.mant = bits & ((uint64_t{1} << fb.mantbits) - 1);
  if (exp == 0) {
    ++exp;  // denormal
  } else {
    fb.mant |= uint64_t{1} << fb.mantbits;
  }
  fb.exp = exp + bias;
  return fb;
}

// %b: decimal mantissa and binary exponent.
void FmtB(std::string& dst, const FloatBits& fb) {
  if (fb.neg) dst.push_back('-');
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof(buf), fb.mant);
  dst.append(buf, res.ptr);
  dst.push_back('p');
  int exp = fb.exp - fb.mantbits;
  if (exp >= 0) dst.push_back('+');
  res = std::to_chars(buf, buf + sizeof(buf), exp);
  dst.append(buf, res.ptr);
}

// %x: hexadecimal fraction with a leading 1 and a binary exponent.
void FmtX(std::string& dst, int prec, char fmt, FloatBits fb) {
  uint64_t mant = fb.mant;
  int exp = fb.exp;
  if (mant == 0) exp = 0;
  // Puts the leading 1 at bit 60, so that each later shift by four brings one hex digit to the
  // same place. Denormals are shifted up until they have that 1, with exp lowered to match.
  mant <<= 60 - fb.mantbits;
  while (mant != 0 && (mant & (uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    auto shift = static_cast<unsigned>(prec * 4);
    uint64_t extra = (mant << shift) & ((uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    // Rounds half to even: extra is the part cut off, scaled so that half is 2^59. Exactly half
    // exceeds that only when an odd low bit of mant is ored in.
    if ((extra | (mant & 1)) > (uint64_t{1} << 59)) ++mant;
    mant <<= 60 - shift;
    // Rounding up can carry: 1.5 at precision 0 becomes 2, which is halved again with exp raised
    // and prints as 0x1p+01.
    if ((mant & (uint64_t{1} << 61)) != 0) {
      mant >>= 1;
      ++exp;
    }
  }
  const char* hex = fmt == 'X' ? kUpperHex : kLowerHex;
  if (fb.neg) dst.push_back('-');
  dst.push_back('0');
  dst.push_back(fmt);
  dst.push_back(static_cast<char>('0' + ((mant >> 60) & 1)));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    dst.push_back('.');
    while (mant != 0) {
      dst.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  } else if (prec > 0) {
    dst.push_back('.');
    for (int i = 0; i < prec; ++i) {
      dst.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  }
  dst.push_back(fmt == 'X' ? 'P' : 'p');
  dst.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) dst.push_back('0');
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof(buf), exp);
  dst.append(buf, res.ptr);
}

// Runs to_chars into a stack buffer, or a heap one for very long output.
template <class F>
void WithCharBuffer(size_t need, F&& f) {
  // The lambdas passed in do not look at the error of to_chars, so need has to cover the longest
  // possible text.
  if (need <= kFloatBufSize) {
    char buf[kFloatBufSize];
    f(buf, buf + kFloatBufSize);
  } else {
    auto heap = std::make_unique<char[]>(need);
    f(heap.get(), heap.get() + need);
  }
}

void AppendFloat(std::string& dst, double v, char fmt, int prec, int bit_size) {
  // Drops whatever a float32 cannot hold before any digits are made.
  if (bit_size == 32) v = static_cast<float>(v);
  if (std::isnan(v)) {
    dst.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    dst.append(v > 0 ? "+Inf" : "-Inf");
    return;
  }
  if (fmt == 'b') {
    FmtB(dst, DecomposeFloat(v, bit_size));
    return;
  }
  if (fmt == 'x' || fmt == 'X') {
    FmtX(dst, prec, fmt, DecomposeFloat(v, bit_size));
    return;
  }
  bool neg = std::signbit(v);
  double a = std::fabs(v);
  bool shortest = prec < 0;
  if (!shortest && (fmt == 'f' || fmt == 'F')) {
    // Exact fixed-point text, rounded half to even as Go rounds.
    if (neg) dst.push_back('-');
    // The largest double has 309 digits before the point; 320 covers these, the point and some
    // spare.
    WithCharBuffer(static_cast<size_t>(prec) + 320, [&](char* first, char* last) {
      auto res = std::to_chars(first, last, a, std::chars_format::fixed, prec);
      dst.append(first, res.ptr);
    });
    return;
  }
  Digits d;
  int digs = 0;
  if (shortest) {
    // The shortest text that reads back as the same value. For 32 bits the float overload is
    // asked, since 0.1f taken as a double would need many more digits than 0.1.
    char buf[64];
    std::to_chars_result res = bit_size == 32
        ? std::to_chars(buf, buf + sizeof(buf), static_cast<float>(a), std::chars_format::scientific)
        : std::to_chars(buf, buf + sizeof(buf), a, std::chars_format::scientific);
    ParseScientific(buf, res.ptr, d);
  } else {
    if (fmt == 'e' || fmt == 'E') {
      digs = prec + 1;
    } else {
      // %g counts significant digits, and a precision of 0 is taken as 1.
      if (prec == 0) prec = 1;
      digs = prec;
    }
    // FmtE and FmtF add the zeros beyond the cap themselves, so a huge precision needs no huge
    // buffer.
    int want = std::min(digs, kMaxFloatDigits);
    WithCharBuffer(static_cast<size_t>(want) + 16, [&](char* first, char* last) {
      auto res = std::to_chars(first, last, a, std::chars_format::scientific, want - 1);
      ParseScientific(first, res.ptr, d);
    });
  }
  switch (fmt) {
    case 'e':
    case 'E':
      FmtE(dst, neg, d, shortest ? d.nd - 1 : prec, fmt);
      return;
    case 'f':
    case 'F':
      FmtF(dst, neg, d, std::max(d.nd - d.dp, 0));
      return;
    case 'g':
    case 'G': {
      if (shortest) prec = d.nd;
      int eprec = prec;
      if (eprec > d.nd && d.nd >= d.dp) eprec = d.nd;
      // Shortest output switches to %e at the same exponent as %g's default precision.
      if (shortest) eprec = 6;
      int exp = d.dp - 1;
      // Shortest 100000 has exponent 5 and is written out, while 1000000 has exponent 6 and
      // becomes 1e+06. At the low end 0.0001 is written out and 0.00001 becomes 1e-05.
      if (exp < -4 || exp >= eprec) {
        if (prec > d.nd) prec = d.nd;
        FmtE(dst, neg, d, prec - 1, fmt == 'g' ? 'e' : 'E');
        return;
      }
      if (prec > d.dp) prec = d.nd;
      FmtF(dst, neg, d, std::max(prec - d.dp, 0));
      return;
    }
    default:
      // An unknown letter is shown as it came; FormatFloat passes fmt on unchecked, so it can get
      // here.
      dst.push_back('%');
      dst.push_back(fmt);
  }
}

// ---- Quoting ---------------------------------------------------------------------------------

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  // Only the quote in use is escaped, so a single quote inside double-quoted text stays bare.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (ascii_only ? (r < strings::kRuneSelf && strings::IsPrint(r)) : strings::IsPrint(r)) {
    strings::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out.append("\\a"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    case '\v': out.append("\\v"); return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out.append("\\x");
    out.push_back(kLowerHex[(r >> 4) & 0xF]);
    out.push_back(kLowerHex[r & 0xF]);
    return;
  }
  if (!strings::ValidRune(r)) r = strings::kRuneError;
  int n;
  if (r < 0x10000) {
    out.append("\\u");
    n = 4;
  } else {
    out.append("\\U");
    n = 8;
  }
  // Takes four bits at a time from the top: U+00AD with n = 4 is shifted by 12, 8, 4 and 0 and
  // gives 00ad.
  for (int s = (n - 1) * 4; s >= 0; s -= 4) out.push_back(kLowerHex[(r >> s) & 0xF]);
}

void AppendQuoted(std::string& out, std::string_view s, char quote, bool ascii_only) {
  out.push_back(quote);
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c < strings::kRuneSelf && c >= 0x20 && c != 0x7F && c != static_cast<uint8_t>(quote) && c != '\\') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    strings::DecodedRune d = strings::DecodeRune(s.substr(i));
    i += static_cast<size_t>(d.size);
    // Size 1 marks a byte that is not valid UTF-8, kept as a hex escape of its own value. A
    // genuine U+FFFD takes three bytes in the input and goes on to the normal path.
    if (d.size == 1 && d.rune == strings::kRuneError) {
      out.append("\\x");
      out.push_back(kLowerHex[c >> 4]);
      out.push_back(kLowerHex[c & 0xF]);
      continue;
    }
    AppendEscapedRune(out, d.rune, quote, ascii_only);
  }
  out.push_back(quote);
}

void AppendQuotedRune(std::string& out, char32_t r, bool ascii_only) {
  // An invalid value is replaced first, so the literal always names a real code point.
  if (!strings::ValidRune(r)) r = strings::kRuneError;
  out.push_back('\'');
  AppendEscapedRune(out, r, '\'', ascii_only);
  out.push_back('\'');
}

// Whether s can stand between backquotes, where no escapes exist. Invalid UTF-8, a backquote, DEL,
// control characters other than tab and the invisible U+FEFF rule it out.
bool CanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    strings::DecodedRune d = strings::DecodeRune(s.substr(i));
    i += static_cast<size_t>(d.size);
    if (d.size > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if (d.rune == strings::kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

// ---- The printer -----------------------------------------------------------------------------

struct Flags {
  bool plus = false;
  bool minus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  // For %+v and %#v the plus and sharp flags are moved into these two fields, so that the number
  // and string routines do not take them for a sign or a prefix.
  bool plus_v = false;
  bool sharp_v = false;
  bool wid_present = false;
  bool prec_present = false;
  int wid = 0;
  int prec = 0;
};

bool IsStringVerb(char32_t verb) {
  return verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q';
}

}  // namespace

namespace format_internal {

// Holds the state of one formatting call. buf_ is borrowed from the caller and has to outlive the
// printer. f_ is reset at each verb, erroring_ is set while a bad-verb mark is being written, and
// wrapped_ collects the indexes of the arguments used with %w.
class Printer {
 public:
  explicit Printer(std::string& buf, bool wrap_errs) : buf_(buf), wrap_errs_(wrap_errs) {}

  void DoPrintf(std::string_view format, const Arg* args, size_t n);
  void PrintArg(const Arg& a, char32_t verb);
  void PrintStringer(const Arg& self, std::string_view text, char32_t verb);
  // False inside a bad-verb mark, so that errors and durations print there as plain data.
  bool UsesMethods(char32_t verb) const { return !erroring_ && IsStringVerb(verb); }
  void Write(std::string_view s) { buf_.append(s); }
  const std::vector<size_t>& wrapped() const { return wrapped_; }

 private:
  void WritePadding(int n) {
    if (n > 0) buf_.append(static_cast<size_t>(n), f_.zero ? '0' : ' ');
  }
  // Pads the text written since start to the width, counting runes.
  void PadFrom(size_t start);
  void PadString(std::string_view s);
  void PadStringNoZero(std::string_view s) {
    bool zero = f_.zero;
    f_.zero = false;
    PadString(s);
    f_.zero = zero;
  }

  void BadVerb(char32_t verb, const Arg* a);
  void WriteRune(char32_t r) { strings::AppendRune(buf_, r); }

  void FmtBool(bool v, char32_t verb, const Arg& a);
  void FmtIntegerVerb(uint64_t v, bool is_signed, char32_t verb, const Arg& a);
  void FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, bool upper);
  void FmtUnicode(uint64_t u);
  void FmtFloatVerb(double v, int size, char32_t verb, const Arg& a);
  void FmtFloat(double v, int size, char fmt, int prec);
  void FmtString(std::string_view s, char32_t verb, const Arg& a);
  void FmtBytes(std::string_view s, char32_t verb, const Arg& a);
  void FmtSbx(std::string_view s, bool upper);
  void FmtQ(std::string_view s);
  std::string_view Truncate(std::string_view s) const;
  std::string_view TypeName(const Arg& a) const;

  std::string& buf_;
  Flags f_;
  bool erroring_ = false;
  bool wrap_errs_ = false;
  // Set once an explicit [n] is met. Arguments left over are then not reported as extra, since
  // indexes may skip some.
  bool reordered_ = false;
  bool good_arg_num_ = true;
  std::vector<size_t> wrapped_;
};

// Left padding is inserted at start and shifts the text already written; right padding is
// appended.
void Printer::PadFrom(size_t start) {
  if (!f_.wid_present || f_.wid == 0) return;
  int64_t width = f_.wid - strings::RuneCount(std::string_view(buf_).substr(start));
  if (width <= 0) return;
  if (!f_.minus) {
    buf_.insert(start, static_cast<size_t>(width), f_.zero ? '0' : ' ');
  } else {
    WritePadding(static_cast<int>(width));
  }
}

void Printer::PadString(std::string_view s) {
  if (!f_.wid_present || f_.wid == 0) {
    buf_.append(s);
    return;
  }
  int64_t width = f_.wid - strings::RuneCount(s);
  if (!f_.minus) {
    WritePadding(static_cast<int>(width));
    buf_.append(s);
  } else {
    buf_.append(s);
    WritePadding(static_cast<int>(width));
  }
}

std::string_view Printer::TypeName(const Arg& a) const {
  switch (a.kind) {
    case Kind::kNil: return "<nil>";
    case Kind::kBool: return "bool";
    case Kind::kInt:
    case Kind::kUint: return a.name;
    case Kind::kFloat32: return "float32";
    case Kind::kFloat64: return "float64";
    case Kind::kString: return "string";
    case Kind::kBytes: return "[]uint8";
    case Kind::kError: return kErrorTypeName;
    case Kind::kDuration: return "time.Duration";
    case Kind::kCustom: return a.type->type_name();
  }
  return "?";
}

// Writes marks such as %!d(bool=true). The value goes back through PrintArg with 'v'. erroring_
// returns to its earlier value and not to false, so a mark written inside another does not end the
// outer one's state.
void Printer::BadVerb(char32_t verb, const Arg* a) {
  bool was_erroring = erroring_;
  erroring_ = true;
  buf_.append("%!");
  WriteRune(verb);
  buf_.push_back('(');
  if (a != nullptr && a->kind != Kind::kNil) {
    buf_.append(TypeName(*a));
    buf_.push_back('=');
    PrintArg(*a, 'v');
  } else {
    buf_.append("<nil>");
  }
  buf_.push_back(')');
  erroring_ = was_erroring;
}

void Printer::FmtBool(bool v, char32_t verb, const Arg& a) {
  if (verb == 't' || verb == 'v') {
    PadString(v ? "true" : "false");
  } else {
    BadVerb(verb, &a);
  }
}

void Printer::FmtIntegerVerb(uint64_t v, bool is_signed, char32_t verb, const Arg& a) {
  switch (verb) {
    case 'v':
      if (f_.sharp_v && !is_signed) {
        // DoPrintf cleared sharp for %#v, so it is raised here for the prefix: an unsigned 42
        // prints as 0x2a.
        bool sharp = f_.sharp;
        f_.sharp = true;
        FmtInteger(v, 16, false, verb, false);
        f_.sharp = sharp;
      } else {
        FmtInteger(v, 10, is_signed, verb, false);
      }
      return;
    case 'd': FmtInteger(v, 10, is_signed, verb, false); return;
    case 'b': FmtInteger(v, 2, is_signed, verb, false); return;
    case 'o':
    case 'O': FmtInteger(v, 8, is_signed, verb, false); return;
    case 'x': FmtInteger(v, 16, is_signed, verb, false); return;
    case 'X': FmtInteger(v, 16, is_signed, verb, true); return;
    case 'c': {
      size_t start = buf_.size();
      // Compared as 64 unsigned bits before the cast, so neither a negative number nor a large one
      // can wrap into a valid rune.
      WriteRune(v > strings::kMaxRune ? strings::kRuneError : static_cast<char32_t>(v));
      PadFrom(start);
      return;
    }
    case 'q': {
      size_t start = buf_.size();
      AppendQuotedRune(buf_, v > strings::kMaxRune ? strings::kRuneError : static_cast<char32_t>(v), f_.plus);
      PadFrom(start);
      return;
    }
    case 'U': FmtUnicode(v); return;
    default: BadVerb(verb, &a);
  }
}

// Digits go backwards into tmp; then sign, prefix, zeros and digits are appended in that order.
// Zero padding to a width is turned into a precision, so that the zeros land after the sign: %05d
// of -42 gives prec 4, two zeros and -0042. The final PadFrom runs with zero off, because whatever
// is still to fill must be blanks.
void Printer::FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, bool upper) {
  bool negative = is_signed && static_cast<int64_t>(u) < 0;
  if (negative) u = ~u + 1;
  int prec = 0;
  if (f_.prec_present) {
    prec = f_.prec;
    // Precision 0 and value 0 print nothing but the padding.
    if (prec == 0 && u == 0) {
      bool zero = f_.zero;
      f_.zero = false;
      WritePadding(f_.wid);
      f_.zero = zero;
      return;
    }
  } else if (f_.zero && f_.wid_present) {
    prec = f_.wid;
    if (negative || f_.plus || f_.space) --prec;  // room for the sign
  }
  const char* digits = upper ? kUpperHex : kLowerHex;
  char tmp[kIntBufSize];
  size_t i = kIntBufSize;
  switch (base) {
    case 10:
      while (u >= 10) {
        tmp[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
      }
      break;
    case 16:
      while (u >= 16) {
        tmp[--i] = digits[u & 0xF];
        u >>= 4;
      }
      break;
    case 8:
      while (u >= 8) {
        tmp[--i] = static_cast<char>('0' + (u & 7));
        u >>= 3;
      }
      break;
    default:
      while (u >= 2) {
        tmp[--i] = static_cast<char>('0' + (u & 1));
        u >>= 1;
      }
  }
  // The loops stop with one digit left, which is written here, so 0 still prints as 0.
  tmp[--i] = digits[u];
  int ndigits = static_cast<int>(kIntBufSize - i);
  size_t start = buf_.size();
  if (negative) {
    buf_.push_back('-');
  } else if (f_.plus) {
    buf_.push_back('+');
  } else if (f_.space) {
    buf_.push_back(' ');
  }
  int zeros = prec > ndigits ? prec - ndigits : 0;
  if (verb == 'O') buf_.append("0o");
  if (f_.sharp) {
    switch (base) {
      case 2: buf_.append("0b"); break;
      case 8:
        // Octal needs its leading 0 only when the precision has not supplied one: %#o of 8 gives
        // 010.
        if (zeros == 0 && tmp[i] != '0') buf_.push_back('0');
        break;
      case 16: buf_.append(upper ? "0X" : "0x"); break;
      default: break;
    }
  }
  buf_.append(static_cast<size_t>(zeros), '0');
  buf_.append(tmp + i, static_cast<size_t>(ndigits));
  bool zero = f_.zero;
  f_.zero = false;
  PadFrom(start);
  f_.zero = zero;
}

void Printer::FmtUnicode(uint64_t u) {
  size_t start = buf_.size();
  buf_.append("U+");
  char tmp[kIntBufSize];
  size_t i = kIntBufSize;
  uint64_t v = u;
  // The body runs at least once, so 0 yields a digit and, filled up to four, U+0000.
  do {
    tmp[--i] = kUpperHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  int ndigits = static_cast<int>(kIntBufSize - i);
  int prec = f_.prec_present && f_.prec > 4 ? f_.prec : 4;
  if (ndigits < prec) buf_.append(static_cast<size_t>(prec - ndigits), '0');
  buf_.append(tmp + i, static_cast<size_t>(ndigits));
  if (f_.sharp && u <= strings::kMaxRune && strings::IsPrint(static_cast<char32_t>(u))) {
    buf_.append(" '");
    WriteRune(static_cast<char32_t>(u));
    buf_.push_back('\'');
  }
  bool zero = f_.zero;
  f_.zero = false;
  PadFrom(start);
  f_.zero = zero;
}

void Printer::FmtFloatVerb(double v, int size, char32_t verb, const Arg& a) {
  // Gives each verb its default precision: -1 asks for the shortest text that reads back as the
  // same value, 6 is a fixed count. FmtFloat replaces either with a precision from the format.
  switch (verb) {
    case 'v': FmtFloat(v, size, 'g', -1); return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X': FmtFloat(v, size, static_cast<char>(verb), -1); return;
    case 'f':
    case 'e':
    case 'E': FmtFloat(v, size, static_cast<char>(verb), 6); return;
    case 'F': FmtFloat(v, size, 'f', 6); return;
    default: BadVerb(verb, &a);
  }
}

void Printer::FmtFloat(double v, int size, char fmt, int prec) {
  if (f_.prec_present) prec = f_.prec;
  size_t start = buf_.size();
  AppendFloat(buf_, v, fmt, prec, size);
  // Go's layout: an explicit or implied sign first, then the unsigned number.
  char sign = '+';
  // The sign is taken off and put back at the end, so that zeros and the plus and space flags can
  // be handled on the bare number.
  if (buf_[start] == '-' || buf_[start] == '+') {
    sign = buf_[start];
    buf_.erase(start, 1);
  }
  if (f_.space && sign == '+' && !f_.plus) sign = ' ';
  char first = buf_[start];
  if (first == 'I' || first == 'N') {
    // Infinities and NaN are never zero-padded; NaN shows a sign only when asked.
    bool zero = f_.zero;
    f_.zero = false;
    if (!(first == 'N' && !f_.space && !f_.plus)) buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(start), sign);
    PadFrom(start);
    f_.zero = zero;
    return;
  }
  if (f_.sharp && fmt != 'b') {
    // '#' keeps the decimal point and, for %g and %x, the trailing zeros.
    int digits = 0;
    // digits is how many significant digits are still owed. %#g of 1 starts with 6, counts the 1,
    // adds the point and then five zeros: 1.00000. Leading zeros do not count, and %e and %f owe
    // nothing beyond the point.
    if (fmt == 'g' || fmt == 'G' || fmt == 'x') digits = prec == -1 ? 6 : prec;
    size_t tail_at = buf_.size();
    bool has_point = false;
    bool saw_nonzero = false;
    for (size_t i = start; i < buf_.size(); ++i) {
      char c = buf_[i];
      if (c == '.') {
        has_point = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && fmt != 'x' && fmt != 'X')) {
        // The exponent is set aside, as the point and zeros belong before it. In hex an e is a
        // digit, so only a p ends the number there.
        tail_at = i;
        break;
      } else {
        saw_nonzero = saw_nonzero || c != '0';
        if (saw_nonzero) --digits;
      }
    }
    std::string tail = buf_.substr(tail_at);
    buf_.resize(tail_at);
    if (!has_point) {
      if (buf_.size() - start == 1 && buf_[start] == '0') --digits;  // a lone 0 counts once
      buf_.push_back('.');
    }
    if (digits > 0) buf_.append(static_cast<size_t>(digits), '0');
    buf_.append(tail);
  }
  if (f_.plus || sign != '+') {
    size_t len = buf_.size() - start + 1;
    // %06.1f of -2.5 has len 4, so two zeros go in front of 2.5 and then the sign: -002.5.
    if (f_.zero && f_.wid_present && f_.wid > static_cast<int>(len)) {
      // Zero padding goes between the sign and the digits.
      buf_.insert(start, static_cast<size_t>(f_.wid) - len, '0');
      buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(start), sign);
      return;
    }
    buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(start), sign);
  }
  PadFrom(start);
}

// Precision on text counts runes, so a multi-byte character is not cut in half. Text shorter than
// the limit comes back whole.
std::string_view Printer::Truncate(std::string_view s) const {
  if (f_.prec_present) {
    int n = f_.prec;
    for (size_t i = 0; i < s.size();) {
      if (--n < 0) return s.substr(0, i);
      i += static_cast<size_t>(strings::DecodeRune(s.substr(i)).size);
    }
  }
  return s;
}

void Printer::FmtQ(std::string_view s) {
  s = Truncate(s);
  size_t start = buf_.size();
  if (f_.sharp && CanBackquote(s)) {
    buf_.push_back('`');
    buf_.append(s);
    buf_.push_back('`');
  } else {
    AppendQuoted(buf_, s, '"', f_.plus);
  }
  PadFrom(start);
}

// Prints bytes in hex, with the precision counting bytes. The width is worked out beforehand
// because left padding is written first: two bytes take 4 places with %x, 5 with % x, 6 with %#x
// and 9 with %# x, as in 0x68 0x69.
void Printer::FmtSbx(std::string_view s, bool upper) {
  const char* digits = upper ? kUpperHex : kLowerHex;
  size_t length = s.size();
  if (f_.prec_present && static_cast<size_t>(f_.prec) < length) length = static_cast<size_t>(f_.prec);
  int64_t width = 2 * static_cast<int64_t>(length);
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;
      width += static_cast<int64_t>(length) - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    if (f_.wid_present) WritePadding(f_.wid);
    return;
  }
  if (f_.wid_present && f_.wid > width && !f_.minus) WritePadding(static_cast<int>(f_.wid - width));
  if (f_.sharp && !f_.space) {
    buf_.push_back('0');
    buf_.push_back(upper ? 'X' : 'x');
  }
  for (size_t i = 0; i < length; ++i) {
    if (f_.space) {
      if (i > 0) buf_.push_back(' ');
      if (f_.sharp) {
        buf_.push_back('0');
        buf_.push_back(upper ? 'X' : 'x');
      }
    }
    auto c = static_cast<uint8_t>(s[i]);
    buf_.push_back(digits[c >> 4]);
    buf_.push_back(digits[c & 0xF]);
  }
  if (f_.wid_present && f_.wid > width && f_.minus) WritePadding(static_cast<int>(f_.wid - width));
}

void Printer::FmtString(std::string_view s, char32_t verb, const Arg& a) {
  // Zero padding does not apply to text.
  bool zero = f_.zero;
  f_.zero = false;
  switch (verb) {
    case 'v':
      if (f_.sharp_v) {
        FmtQ(s);
      } else {
        PadString(Truncate(s));
      }
      break;
    case 's': PadString(Truncate(s)); break;
    case 'x': FmtSbx(s, false); break;
    case 'X': FmtSbx(s, true); break;
    case 'q': FmtQ(s); break;
    default: BadVerb(verb, &a);
  }
  f_.zero = zero;
}

void Printer::FmtBytes(std::string_view s, char32_t verb, const Arg& a) {
  switch (verb) {
    case 'v':
    case 'd':
      buf_.push_back('[');
      for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0) buf_.push_back(' ');
        // Each byte is formatted by itself, so a width applies per byte and not to the whole list.
        FmtInteger(static_cast<uint8_t>(s[i]), 10, false, verb, false);
      }
      buf_.push_back(']');
      return;
    case 's':
    case 'x':
    case 'X':
    case 'q':
      FmtString(s, verb, a);
      return;
    default:
      // Any other verb applies to each byte.
      buf_.push_back('[');
      for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0) buf_.push_back(' ');
        Arg b;
        b.kind = Kind::kUint;
        b.name = "uint8";
        b.u = static_cast<uint8_t>(s[i]);
        PrintArg(b, verb);
      }
      buf_.push_back(']');
  }
}

// For a type that supplies its own text. String verbs format that text, a bad-verb mark takes it
// without quoting or zero padding, and any other verb gives a mark that names the type of self.
void Printer::PrintStringer(const Arg& self, std::string_view text, char32_t verb) {
  if (UsesMethods(verb)) {
    FmtString(text, verb, MakeString(text.data(), text.size()));
  } else if (erroring_) {
    PadStringNoZero(text);
  } else {
    BadVerb(verb, &self);
  }
}

// Nil and %T are settled first, as they need no routine of the argument's kind. %w is checked and
// turned into 'v' before the switch, whose routines therefore do not see it.
void Printer::PrintArg(const Arg& a, char32_t verb) {
  if (a.kind == Kind::kNil) {
    if (verb == 'T' || verb == 'v') {
      PadStringNoZero("<nil>");
    } else {
      BadVerb(verb, nullptr);
    }
    return;
  }
  if (verb == 'T') {
    bool zero = f_.zero;
    f_.zero = false;
    PadString(Truncate(TypeName(a)));
    f_.zero = zero;
    return;
  }
  if (verb == 'w') {
    // %w applies to errors in Errorf only; there it prints as %v.
    if (a.kind != Kind::kError || !wrap_errs_ || erroring_) {
      // In Format, %w of an error with the text x prints as %!w(*errors.errorString=&{x}).
      BadVerb(verb, &a);
      return;
    }
    verb = 'v';
  }
  switch (a.kind) {
    case Kind::kBool: FmtBool(a.b, verb, a); return;
    case Kind::kInt: FmtIntegerVerb(static_cast<uint64_t>(a.i), true, verb, a); return;
    case Kind::kUint: FmtIntegerVerb(a.u, false, verb, a); return;
    case Kind::kFloat32: FmtFloatVerb(a.f, 32, verb, a); return;
    case Kind::kFloat64: FmtFloatVerb(a.f, 64, verb, a); return;
    case Kind::kString: FmtString({a.s.data, a.s.size}, verb, a); return;
    case Kind::kBytes: FmtBytes({a.s.data, a.s.size}, verb, a); return;
    case Kind::kError: {
      std::string msg = a.err->Message();
      // %d of an error with the text x takes the else branch and prints &{%!d(string=x)}.
      if (UsesMethods(verb)) {
        FmtString(msg, verb, MakeString(msg.data(), msg.size()));
      } else {
        // Without its method an error is a pointer to a struct holding the text.
        buf_.append("&{");
        FmtString(msg, verb, MakeString(msg.data(), msg.size()));
        buf_.push_back('}');
      }
      return;
    }
    case Kind::kDuration: {
      if (UsesMethods(verb)) {
        char tmp[kDurationBufSize];
        std::string_view text = FormatDuration(a.i, tmp);
        FmtString(text, verb, MakeString(text.data(), text.size()));
      } else {
        FmtIntegerVerb(static_cast<uint64_t>(a.i), true, verb, a);
      }
      return;
    }
    case Kind::kCustom: a.type->print(*this, a, verb); return;
    case Kind::kNil: return;
  }
}

namespace {

// Parses a decimal number in s[i, end): Go's parsenum.
bool ParseNum(std::string_view s, size_t& i, size_t end, int& num) {
  num = 0;
  bool isnum = false;
  if (i >= end) return false;
  for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Tested before each further digit, so num cannot pass 10000009 and the int cannot overflow.
    // Jumping to end makes an oversized width or precision finish as %!(NOVERB).
    if (num > kMaxWidth) {
      i = end;
      num = 0;
      return false;
    }
    num = num * 10 + (s[i] - '0');
    isnum = true;
  }
  return isnum;
}

// Reads a * width or precision from the arguments. The argument is used up even when it is no
// integer or out of range; arg_num stays only when none is left.
bool IntFromArg(const Arg* args, size_t n, size_t& arg_num, int& num) {
  num = 0;
  if (arg_num >= n) return false;
  const Arg& a = args[arg_num++];
  bool ok = false;
  if (a.kind == Kind::kInt) {
    if (a.i >= -kMaxWidth && a.i <= kMaxWidth) {
      num = static_cast<int>(a.i);
      ok = true;
    }
  } else if (a.kind == Kind::kUint) {
    if (a.u <= static_cast<uint64_t>(kMaxWidth)) {
      num = static_cast<int>(a.u);
      ok = true;
    }
  }
  return ok;
}

}  // namespace

// arg_num is the next argument to use: [n] sets it, and a * or a printed verb moves it on.
// after_index tells that an index was the last thing read, after which a literal width or a point
// makes the verb a bad index. Text is appended in format order, so marks stand where the mistake
// was.
void Printer::DoPrintf(std::string_view format, const Arg* args, size_t n) {
  size_t end = format.size();
  size_t arg_num = 0;
  bool after_index = false;
  reordered_ = false;

  // An explicit argument index "[n]" at format[i]: Go's argNumber.
  auto arg_number = [&](size_t& i) -> bool {
    if (i >= end || format[i] != '[') return false;
    reordered_ = true;
    size_t close = format.find(']', i + 1);
    // The shortest index, [1], takes three characters. Only the bracket is stepped over, so
    // parsing goes on right behind it.
    if (end - i < 3 || close == std::string_view::npos || close >= end) {
      good_arg_num_ = false;
      i += 1;
      return false;
    }
    size_t j = i + 1;
    int index = 0;
    bool ok = ParseNum(format, j, close, index) && j == close;
    i = close + 1;
    if (ok && index >= 1 && static_cast<size_t>(index) <= n) {
      arg_num = static_cast<size_t>(index - 1);
      return true;
    }
    good_arg_num_ = false;
    return ok;
  };

  for (size_t i = 0; i < end;) {
    good_arg_num_ = true;
    size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) buf_.append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;  // the '%'
    f_ = Flags{};

    bool simple = false;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        // A minus wins over a zero in either order, since zeros on the right would change the
        // number.
        f_.zero = !f_.minus;
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        // Fast path: flags then a lower-case verb.
        if (c >= 'a' && c <= 'z' && arg_num < n) {
          // Recorded before printing and without a look at the kind; FormatError drops the entries
          // that are no errors.
          if (c == 'w') wrapped_.push_back(arg_num);
          if (c == 'v' || c == 'w') {
            f_.sharp_v = f_.sharp;
            f_.sharp = false;
            f_.plus_v = f_.plus;
            f_.plus = false;
          }
          PrintArg(args[arg_num], static_cast<char32_t>(c));
          ++arg_num;
          ++i;
          simple = true;
        }
        break;
      }
    }
    if (simple) continue;

    after_index = arg_number(i);

    if (i < end && format[i] == '*') {
      ++i;
      f_.wid_present = IntFromArg(args, n, arg_num, f_.wid);
      if (!f_.wid_present) buf_.append("%!(BADWIDTH)");
      // A negative * width means left alignment: -5 acts like %-5d.
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      after_index = false;
    } else {
      f_.wid_present = ParseNum(format, i, end, f_.wid);
      if (after_index && f_.wid_present) good_arg_num_ = false;  // "%[3]2d"
    }

    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num_ = false;  // "%[3].2d"
      after_index = arg_number(i);
      if (i < end && format[i] == '*') {
        ++i;
        f_.prec_present = IntFromArg(args, n, arg_num, f_.prec);
        // A negative * precision counts as a missing one and is reported as BADPREC.
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.prec_present = false;
        }
        if (!f_.prec_present) buf_.append("%!(BADPREC)");
        after_index = false;
      } else {
        f_.prec_present = ParseNum(format, i, end, f_.prec);
        // A point without digits means precision 0, as in %.f.
        if (!f_.prec_present) {
          f_.prec = 0;
          f_.prec_present = true;
        }
      }
    }

    // Reads an index that stands directly before the verb: %[2]*[1]d takes the width from argument
    // 2 and then the value from argument 1.
    if (!after_index) after_index = arg_number(i);

    if (i >= end) {
      buf_.append("%!(NOVERB)");
      break;
    }

    char32_t verb = static_cast<uint8_t>(format[i]);
    size_t size = 1;
    if (verb >= strings::kRuneSelf) {
      strings::DecodedRune d = strings::DecodeRune(format.substr(i));
      verb = d.rune;
      size = static_cast<size_t>(d.size);
    }
    i += size;

    if (verb == '%') {
      buf_.push_back('%');  // takes no argument and ignores width and precision
    } else if (!good_arg_num_) {
      // Tested before the argument count, so a bad index is reported even while arg_num still
      // points at a usable argument.
      buf_.append("%!");
      WriteRune(verb);
      buf_.append("(BADINDEX)");
    } else if (arg_num >= n) {
      buf_.append("%!");
      WriteRune(verb);
      buf_.append("(MISSING)");
    } else {
      if (verb == 'w') wrapped_.push_back(arg_num);
      if (verb == 'v' || verb == 'w') {
        f_.sharp_v = f_.sharp;
        f_.sharp = false;
        f_.plus_v = f_.plus;
        f_.plus = false;
      }
      PrintArg(args[arg_num], verb);
      ++arg_num;
    }
  }

  if (!reordered_ && arg_num < n) {
    // Keeps the last verb's width and flags out of the list. The format "a" with one unused true
    // gives a%!(EXTRA bool=true).
    f_ = Flags{};
    buf_.append("%!(EXTRA ");
    for (size_t k = arg_num; k < n; ++k) {
      if (k > arg_num) buf_.append(", ");
      if (args[k].kind == Kind::kNil) {
        buf_.append("<nil>");
      } else {
        buf_.append(TypeName(args[k]));
        buf_.push_back('=');
        PrintArg(args[k], 'v');
      }
    }
    buf_.push_back(')');
  }
}

// Plain functions over Printer, whose definition stays in this source file, so that the print
// callback of a kCustom type can work with the reference it is given.
void PrintArg(Printer& p, const Arg& arg, char32_t verb) { p.PrintArg(arg, verb); }
void WriteRaw(Printer& p, std::string_view s) { p.Write(s); }
bool UsesMethods(const Printer& p, char32_t verb) { return p.UsesMethods(verb); }
void PrintStringer(Printer& p, const Arg& self, std::string_view text, char32_t verb) {
  p.PrintStringer(self, text, verb);
}

namespace {
// A guess at the output size that avoids most regrowth.
constexpr size_t kBytesPerArg = 16;
}  // namespace

std::string Format(std::string_view format, const Arg* args, size_t n) {
  std::string out;
  out.reserve(format.size() + n * kBytesPerArg);
  Printer p(out, false);
  p.DoPrintf(format, args, n);
  return out;
}

Error FormatError(std::string_view format, const Arg* args, size_t n) {
  std::string out;
  out.reserve(format.size() + n * kBytesPerArg);
  Printer p(out, true);
  p.DoPrintf(format, args, n);
  std::vector<size_t> idx = p.wrapped();
  if (idx.empty()) return errors::New(std::move(out));
  // Causes follow the argument order and an argument counts once: "%[2]w %[1]w %[1]w" gives
  // arguments 1 and 2.
  std::sort(idx.begin(), idx.end());
  idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
  std::vector<Error> causes;
  causes.reserve(idx.size());
  for (size_t k : idx) {
    if (args[k].kind == Kind::kError) causes.push_back(*args[k].err);
  }
  // Also reached when %w met no error at all; the list of causes is then empty.
  return errors::Wrapped(std::move(out), std::move(causes));
}

std::string Demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, so it is released with free. If it fails, the
  // mangled name is returned as it came.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace format_internal

std::string DurationString(std::chrono::nanoseconds d) {
  char buf[kDurationBufSize];
  return std::string(FormatDuration(d.count(), buf));
}

std::string FormatFloat(double f, char fmt, int prec, int bitSize) {
  std::string out;
  AppendFloat(out, f, fmt, prec, bitSize);
  return out;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuoted(out, s, '"', false);
  return out;
}

std::string QuoteToASCII(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuoted(out, s, '"', true);
  return out;
}

std::string QuoteRune(char32_t r) {
  std::string out;
  AppendQuotedRune(out, r, false);
  return out;
}

}  // namespace pomex
