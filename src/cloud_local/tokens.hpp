#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace taliro::cloud_local {

// `bytes` random bytes from the kernel, written as lower-case hex.
tl::expected<std::string, std::string> random_hex(std::size_t bytes);

// The SHA-256 of a text in lower-case hex: what the ledger keeps instead of a key. The keys are
// long random strings, so an unsalted hash cannot be reversed by guessing.
std::string key_hash(std::string_view key);

}  // namespace taliro::cloud_local
