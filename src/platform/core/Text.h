#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small text helpers shared by every layer. All are pure functions on bytes: no
// locale, no allocation beyond the returned string, safe from any thread.
//
//   plat::Lower("Android")                 -> "android"
//   plat::HexLower(digest, 32)             -> 64 lowercase hex digits
//   plat::IsCdnDomain("cdn.example.com:8080") -> true
namespace plat {

// A 32-bit signed decimal, white space around it and a leading sign allowed;
// false (out untouched) for anything else, including overflow.
[[nodiscard]] bool TryParseInt32(std::string_view s, int32_t& out);

// ASCII letters lowered; every other byte (UTF-8 included) kept as it is.
[[nodiscard]] std::string Lower(std::string_view s);

// Two lowercase hex digits a byte, in order.
[[nodiscard]] std::string HexLower(const unsigned char* bytes, size_t n);

// A host name (labels of letters, digits and inner hyphens) or IPv4 address, with an
// optional port 1 to 65535 after one colon. Anything else (a scheme, a path, a query,
// spaces, a second colon) would let a stored or typed value steer requests elsewhere.
[[nodiscard]] bool IsCdnDomain(std::string_view domain);

}  // namespace plat
