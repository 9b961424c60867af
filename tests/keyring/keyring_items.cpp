#include "keyring_items.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>

namespace taliro::testing {
namespace {

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

// The attributes borrow the strings, which outlive every call below.
Attributes attributes_of(const std::string& service, const std::string* account) {
    Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    if (account != nullptr)
        g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                            const_cast<char*>(account->c_str()));
    return attributes;
}

// True when there was no error; a failure of the test otherwise.
bool succeeded(GError* error) {
    if (error == nullptr) return true;
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return false;
}

}  // namespace

std::size_t count_keyring_items(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    GList* items =
        secret_service_search_sync(nullptr, nullptr, attributes_of(service, &account).get(),
                                   SECRET_SEARCH_ALL, nullptr, &error);
    if (!succeeded(error)) return 0;
    const std::size_t count = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return count;
}

void clear_keyring_service(const std::string& service) {
    GError* error = nullptr;
    // Answers false with no error when nothing matched.
    secret_service_clear_sync(nullptr, nullptr, attributes_of(service, nullptr).get(), nullptr,
                              &error);
    succeeded(error);
}

}  // namespace taliro::testing
