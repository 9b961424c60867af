/*
 * Draws random bytes from the Linux kernel and hashes keys, both given out as text through the
 * same hex writer, so each byte becomes two characters.
 */
#include "cloud_local/tokens.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace taliro::cloud_local {
namespace {

// The high half of a byte comes first: 0x2f gives 2 and then 15, written "2f".
std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0f]);
    }
    return out;
}

}  // namespace

tl::expected<std::string, std::string> random_hex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        // One call may deliver fewer bytes than asked for, so each round asks for the rest behind
        // what is already filled. Asking for 0 bytes skips the loop and gives an empty string.
        const ssize_t got = ::getrandom(buffer.data() + filled, bytes - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered anything; that is no failure, so
            // it is tried again.
            if (errno == EINTR) continue;
            return tl::unexpected(std::string("no random bytes from the kernel: ") +
                                  std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return to_hex(buffer.data(), bytes);
}

std::string key_hash(std::string_view key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
    return to_hex(digest, length);
}

}  // namespace taliro::cloud_local
