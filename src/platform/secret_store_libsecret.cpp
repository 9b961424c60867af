#include <libsecret/secret.h>

#include <memory>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "platform/c_handle.hpp"
#include "platform/secret_store.hpp"

namespace taliro {
namespace {

using ErrorPtr = CHandle<GError, g_error_free>;
using HashTablePtr = CHandle<GHashTable, g_hash_table_unref>;
using SecretValuePtr = CHandle<SecretValue, secret_value_unref>;
using ServicePtr = CHandle<SecretService, g_object_unref>;
using CollectionPtr = CHandle<SecretCollection, g_object_unref>;

void free_items(GList* items) {
    g_list_free_full(items, g_object_unref);
}
using ItemListPtr = CHandle<GList, free_items>;

// Generic-password items: found by service and account alone, whoever made them.
const SecretSchema kGenericPassword = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

// The attributes that name one entry, borrowing the two strings.
class Entry {
  public:
    static tl::expected<Entry, SecretStoreError> form(const std::string& service,
                                                      const std::string& account) {
        // libsecret passes over attribute values that are not UTF-8 as if nothing matched,
        // which would read as a missing entry; refuse them instead.
        for (const std::string* name : {&service, &account})
            if (!is_valid_utf8(*name) || name->find('\0') != std::string::npos)
                return tl::unexpected(SecretStoreError{SecretStoreError::Stage::Entry,
                                                       "service and account names must be UTF-8 "
                                                       "text without NUL characters"});
        HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                            const_cast<char*>(service.c_str()));
        g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
        return Entry(std::move(attributes));
    }

    GHashTable* attributes() const { return m_attributes.get(); }

  private:
    explicit Entry(HashTablePtr attributes) : m_attributes(std::move(attributes)) {}
    HashTablePtr m_attributes;
};

SecretStoreError access_error(GError* error) {
    return {SecretStoreError::Stage::Access,
            error != nullptr ? error->message : "the Secret Service gave no reason"};
}

tl::expected<ServicePtr, SecretStoreError> connect() {
    GError* raw_error = nullptr;
    ServicePtr secret_service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
    const ErrorPtr error(raw_error);
    if (!secret_service) return tl::unexpected(access_error(error.get()));
    return secret_service;
}

class LibsecretStore final : public SecretStore {
  public:
    tl::expected<std::optional<std::string>, SecretStoreError> read(
        std::string_view service, std::string_view account) override {
        const std::string service_name(service), account_name(account);
        TALIRO_TRY(auto entry, Entry::form(service_name, account_name));
        TALIRO_TRY(auto secret_service, connect());

        // Secrets are loaded only from unlocked items. The lookup does not ask to unlock: with
        // no one at a prompt (a headless start, or a prompt that cannot be shown) the request
        // would wait for good.
        GError* raw_error = nullptr;
        const ItemListPtr items(
            secret_service_search_sync(secret_service.get(), &kGenericPassword, entry.attributes(),
                                       SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw_error));
        const ErrorPtr search_error(raw_error);
        if (search_error) return tl::unexpected(access_error(search_error.get()));
        if (!items) return std::nullopt;
        // An entry that stays locked exists all the same: reading it as absent
        // would make the caller register the installation again and replace the
        // stored key.
        const SecretValuePtr value(secret_item_get_secret(SECRET_ITEM(items->data)));
        if (!value)
            return tl::unexpected(
                SecretStoreError{SecretStoreError::Stage::Access,
                                 "the keyring holding the entry is locked and was not unlocked"});
        gsize length = 0;
        const gchar* data = secret_value_get(value.get(), &length);
        return std::string(data, length);
    }

    tl::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                               std::string_view value) override {
        const std::string service_name(service), account_name(account);
        TALIRO_TRY(auto entry, Entry::form(service_name, account_name));
        if (auto writable = check_writable(); !writable) return writable;
        const SecretValuePtr secret(
            secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
        const std::string label = account_name + " (" + service_name + ")";
        GError* raw_error = nullptr;
        const gboolean stored = secret_password_storev_binary_sync(
            &kGenericPassword, entry.attributes(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            secret.get(), nullptr, &raw_error);
        const ErrorPtr error(raw_error);
        if (!stored) return tl::unexpected(access_error(error.get()));
        return {};
    }

    // New entries go to the default collection. Storing into a locked or missing one makes the
    // service ask the user to unlock or create a keyring, and with no one to answer (a headless
    // start, a session without a prompter) the write would wait for good.
    tl::expected<void, SecretStoreError> check_writable() override {
        TALIRO_TRY(auto secret_service, connect());
        GError* raw_error = nullptr;
        const CollectionPtr collection(
            secret_collection_for_alias_sync(secret_service.get(), SECRET_COLLECTION_DEFAULT,
                                             SECRET_COLLECTION_NONE, nullptr, &raw_error));
        const ErrorPtr alias_error(raw_error);
        if (alias_error) return tl::unexpected(access_error(alias_error.get()));
        if (!collection)
            return tl::unexpected(SecretStoreError{SecretStoreError::Stage::Access,
                                                   "the Secret Service has no default keyring"});
        if (secret_collection_get_locked(collection.get()))
            return tl::unexpected(
                SecretStoreError{SecretStoreError::Stage::Access,
                                 "the default keyring is locked and was not unlocked"});
        return {};
    }
};

}  // namespace

std::unique_ptr<SecretStore> make_platform_secret_store() {
    return std::make_unique<LibsecretStore>();
}

}  // namespace taliro
