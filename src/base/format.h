// Go-style formatting: Sprintf and Errorf print their arguments exactly as Go's fmt package does,
// so messages written with Go's verbs come out byte for byte.
//
// Verbs: %v %s %d %q %x %X %o %O %b %c %U %t %f %F %e %E %g %G %T %w %%, the flags "-+# 0",
// widths and precisions (also "*" and explicit argument indexes "%[2]d").
// Arguments: integers, bool, float, double, std::string, std::string_view, const char*,
// pomex::Error, std::optional<T> (nullopt is nil), std::vector<T>, std::map<K, V>,
// std::chrono durations (time.Duration), enums (their integer; their String() via a free
// `String(e)` found by ADL) and any type with a `std::string String() const` member.
// A C++ int prints its type as "int", int64_t as "int64", char as "uint8" (in "%!d(int=3)" and %T).
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/error.h"

namespace pomex {

// Go's time.Duration.String: "1h2m0.5s", "1.5µs", "0s".
std::string DurationString(std::chrono::nanoseconds d);
// Go's strconv.FormatFloat for fmt 'e', 'E', 'f', 'g', 'G', 'x', 'X', 'b'; prec -1 is the shortest
// text that reads back to the same value at bitSize (32 or 64).
std::string FormatFloat(double f, char fmt, int prec, int bitSize);
// Go's strconv.Quote, QuoteToASCII and QuoteRune.
std::string Quote(std::string_view s);
std::string QuoteToASCII(std::string_view s);
std::string QuoteRune(char32_t r);

namespace format_internal {

class Printer;
struct Arg;

struct CustomType {
  void (*print)(Printer& p, const Arg& self, char32_t verb);
  const char* (*type_name)();
};

// One type-erased argument; it refers to the caller's object, which outlives the call.
struct Arg {
  enum class Kind : uint8_t { kNil, kBool, kInt, kUint, kFloat32, kFloat64, kString, kBytes, kError, kDuration, kCustom };
  struct Str {
    const char* data;
    size_t size;
  };

  Kind kind = Kind::kNil;
  union {
    const char* name;  // kInt, kUint: Go's type name
    const CustomType* type;  // kCustom
  };
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double f;
    Str s;
    const Error* err;
    const void* obj;
  };

  Arg() : name(nullptr), u(0) {}
};

// Entry points into the printer for the header's container and Stringer printers.
void PrintArg(Printer& p, const Arg& arg, char32_t verb);
void WriteRaw(Printer& p, std::string_view s);
// Whether verb calls an argument's String() method here (not while reporting a bad verb).
bool UsesMethods(const Printer& p, char32_t verb);
// Prints a Stringer's text, or reports verb as bad for self.
void PrintStringer(Printer& p, const Arg& self, std::string_view text, char32_t verb);

std::string Format(std::string_view format, const Arg* args, size_t n);
Error FormatError(std::string_view format, const Arg* args, size_t n);
std::string Demangle(const char* mangled);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
concept HasStringMethod = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};
template <class T>
concept HasFreeString = std::is_enum_v<T> && requires(const T& v) {
  { String(v) } -> std::convertible_to<std::string>;
};
template <class T>
concept StringLike = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                     std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

template <class T>
constexpr const char* IntTypeName() {
  if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char8_t>) return "uint8";
  else if constexpr (std::is_same_v<T, char16_t>) return "uint16";
  else if constexpr (std::is_same_v<T, char32_t> || std::is_same_v<T, wchar_t>) return "int32";
  else if constexpr (std::is_same_v<T, int>) return "int";
  else if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "int8";
    else if constexpr (sizeof(T) == 2) return "int16";
    else if constexpr (sizeof(T) == 4) return "int32";
    else return "int64";
  } else {
    if constexpr (sizeof(T) == 1) return "uint8";
    else if constexpr (sizeof(T) == 2) return "uint16";
    else if constexpr (sizeof(T) == 4) return "uint32";
    else return "uint64";
  }
}

template <class T>
std::string TypeNameOf();

// Go's spelling of T's type, built once.
template <class T>
const char* StaticTypeName() {
  static const std::string name = TypeNameOf<T>();
  return name.c_str();
}

template <class T>
std::string TypeNameOf() {
  if constexpr (std::is_same_v<T, Error>) return "error";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_integral_v<T>) return IntTypeName<T>();
  else if constexpr (std::is_same_v<T, float>) return "float32";
  else if constexpr (std::is_floating_point_v<T>) return "float64";
  else if constexpr (StringLike<T>) return "string";
  else if constexpr (IsOptional<T>::value) return "*" + TypeNameOf<typename T::value_type>();
  else if constexpr (IsVector<T>::value) return "[]" + TypeNameOf<typename T::value_type>();
  else if constexpr (IsMap<T>::value) {
    return "map[" + TypeNameOf<typename T::key_type>() + "]" + TypeNameOf<typename T::mapped_type>();
  } else if constexpr (IsDuration<T>::value) return "time.Duration";
  else return Demangle(typeid(T).name());
}

template <class T>
Arg MakeArg(const T& v);

template <class T>
void PrintVector(Printer& p, const Arg& self, char32_t verb) {
  const auto& v = *static_cast<const T*>(self.obj);
  WriteRaw(p, "[");
  bool first = true;
  for (const auto& e : v) {
    if (!first) WriteRaw(p, " ");
    first = false;
    PrintArg(p, MakeArg(static_cast<const typename T::value_type&>(e)), verb);
  }
  WriteRaw(p, "]");
}

template <class T>
void PrintMap(Printer& p, const Arg& self, char32_t verb) {
  const auto& m = *static_cast<const T*>(self.obj);
  WriteRaw(p, "map[");
  bool first = true;
  for (const auto& [k, val] : m) {
    if (!first) WriteRaw(p, " ");
    first = false;
    PrintArg(p, MakeArg(k), verb);
    WriteRaw(p, ":");
    PrintArg(p, MakeArg(val), verb);
  }
  WriteRaw(p, "]");
}

template <class T>
void PrintStringMethod(Printer& p, const Arg& self, char32_t verb) {
  const auto& v = *static_cast<const T*>(self.obj);
  PrintStringer(p, self, std::string(v.String()), verb);
}

template <class T>
Arg MakeEnumInt(const T& v) {
  using U = std::underlying_type_t<T>;
  Arg a;
  a.name = StaticTypeName<T>();
  if constexpr (std::is_signed_v<U>) {
    a.kind = Arg::Kind::kInt;
    a.i = static_cast<int64_t>(v);
  } else {
    a.kind = Arg::Kind::kUint;
    a.u = static_cast<uint64_t>(v);
  }
  return a;
}

template <class T>
void PrintEnum(Printer& p, const Arg& self, char32_t verb) {
  const auto& v = *static_cast<const T*>(self.obj);
  if (UsesMethods(p, verb)) {
    PrintStringer(p, self, std::string(String(v)), verb);
  } else {
    PrintArg(p, MakeEnumInt(v), verb);
  }
}

template <class T>
inline constexpr CustomType kVectorType{&PrintVector<T>, &StaticTypeName<T>};
template <class T>
inline constexpr CustomType kMapType{&PrintMap<T>, &StaticTypeName<T>};
template <class T>
inline constexpr CustomType kStringerType{&PrintStringMethod<T>, &StaticTypeName<T>};
template <class T>
inline constexpr CustomType kEnumType{&PrintEnum<T>, &StaticTypeName<T>};

inline Arg MakeString(const char* data, size_t size) {
  Arg a;
  a.kind = Arg::Kind::kString;
  a.s = {data, size};
  return a;
}

inline Arg MakeCustom(const CustomType* type, const void* obj) {
  Arg a;
  a.kind = Arg::Kind::kCustom;
  a.type = type;
  a.obj = obj;
  return a;
}

template <class T>
Arg MakeArg(const T& v) {
  Arg a;
  if constexpr (std::is_same_v<T, Error>) {
    if (v) {
      a.kind = Arg::Kind::kError;
      a.err = &v;
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    a.kind = Arg::Kind::kBool;
    a.b = v;
  } else if constexpr (std::is_integral_v<T>) {
    a.name = IntTypeName<T>();
    if constexpr (std::is_signed_v<T>) {
      a.kind = Arg::Kind::kInt;
      a.i = static_cast<int64_t>(v);
    } else {
      a.kind = Arg::Kind::kUint;
      a.u = static_cast<uint64_t>(v);
    }
  } else if constexpr (std::is_same_v<T, float>) {
    a.kind = Arg::Kind::kFloat32;
    a.f = v;
  } else if constexpr (std::is_floating_point_v<T>) {
    a.kind = Arg::Kind::kFloat64;
    a.f = static_cast<double>(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    a = MakeString(v.data(), v.size());
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (v) a = MakeString(v, std::char_traits<char>::length(v));
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
    // A character array: up to its first NUL.
    size_t n = 0;
    while (n < std::extent_v<T> && v[n] != '\0') ++n;
    a = MakeString(v, n);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    a.kind = Arg::Kind::kBytes;
    a.s = {reinterpret_cast<const char*>(v.data()), v.size()};
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) a = MakeArg(*v);
  } else if constexpr (IsDuration<T>::value) {
    a.kind = Arg::Kind::kDuration;
    a.i = std::chrono::duration_cast<std::chrono::nanoseconds>(v).count();
  } else if constexpr (IsVector<T>::value) {
    a = MakeCustom(&kVectorType<T>, &v);
  } else if constexpr (IsMap<T>::value) {
    a = MakeCustom(&kMapType<T>, &v);
  } else if constexpr (HasStringMethod<T>) {
    a = MakeCustom(&kStringerType<T>, &v);
  } else if constexpr (HasFreeString<T>) {
    a = MakeCustom(&kEnumType<T>, &v);
  } else if constexpr (std::is_enum_v<T>) {
    a = MakeEnumInt(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    std::string_view sv = v;
    a = MakeString(sv.data(), sv.size());
  } else {
    static_assert(sizeof(T) == 0, "pomex::Sprintf: unsupported argument type");
  }
  return a;
}

}  // namespace format_internal

// Go's fmt.Sprintf.
template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return format_internal::Format(format, nullptr, 0);
  } else {
    const format_internal::Arg argv[] = {format_internal::MakeArg(args)...};
    return format_internal::Format(format, argv, sizeof...(A));
  }
}

// Go's fmt.Errorf: the formatted message, wrapping every Error formatted by %w.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return format_internal::FormatError(format, nullptr, 0);
  } else {
    const format_internal::Arg argv[] = {format_internal::MakeArg(args)...};
    return format_internal::FormatError(format, argv, sizeof...(A));
  }
}

}  // namespace pomex
