// The special members of the big records, declared in the header and defaulted in the record's
// .cpp: copying, moving, comparing and destroying a record of dozens of fields is then compiled
// once, not again in every file that passes one around.
#pragma once

// Inside the record's definition, in place of `friend bool operator==(...) = default;`.
#define POMEX_API_RECORD_MEMBERS(R) \
  R();                              \
  R(const R&);                      \
  R(R&&) noexcept;                  \
  R& operator=(const R&);           \
  R& operator=(R&&) noexcept;       \
  ~R();                             \
  friend bool operator==(const R&, const R&)

// In the record's .cpp, in its namespace.
#define POMEX_API_RECORD_DEFAULTS(R)       \
  R::R() = default;                        \
  R::R(const R&) = default;                \
  R::R(R&&) noexcept = default;            \
  R& R::operator=(const R&) = default;     \
  R& R::operator=(R&&) noexcept = default; \
  R::~R() = default;                       \
  bool operator==(const R&, const R&) = default
