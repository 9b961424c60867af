#pragma once

// The Secret Service's items seen directly, past the store under test: the suite's tests share one
// keyring, so a test that needs the application's own entries absent clears them first.

#include <cstddef>
#include <string>

namespace taliro::testing {

// How many items the Secret Service holds for one service and account, whoever made them.
std::size_t count_keyring_items(const std::string& service, const std::string& account);

// Deletes every item of one service, whatever its account.
void clear_keyring_service(const std::string& service);

}  // namespace taliro::testing
