#include "keyring/keyring.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "common/wipe.hpp"
#include "json/json.hpp"

namespace quarvine::keyring {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        kSchemaName,
        SECRET_SCHEMA_NONE,
        {{kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct SecretDeleter {
    void operator()(gchar* p) const { secret_password_free(p); }  // wipes before freeing
};
using SecretPtr = std::unique_ptr<gchar, SecretDeleter>;

std::string reason(const GError* e) { return e && e->message ? e->message : "unknown error"; }

// One exchange with the store at a time, so that a write and the read after
// it reach the service in the order the page sent them.
std::mutex& store_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

Expected<std::string> read_share_password() {
    std::lock_guard lock(store_mutex());
    GError* raw = nullptr;
    SecretPtr found(
        secret_password_lookup_nonpageable_sync(schema(), nullptr, &raw, kServiceAttribute, kServiceValue, nullptr));
    ErrorPtr error(raw);
    if (error) return make_error("Failed to read the password from the keyring: " + reason(error.get()));
    return std::string(found ? found.get() : "");
}

Expected<void> write_share_password(std::string_view password) {
    std::lock_guard lock(store_mutex());
    GError* raw = nullptr;
    if (password.empty()) {
        // False without an error means there was nothing to remove.
        secret_password_clear_sync(schema(), nullptr, &raw, kServiceAttribute, kServiceValue, nullptr);
        ErrorPtr error(raw);
        if (error) return make_error("Failed to remove the password from the keyring: " + reason(error.get()));
        return {};
    }
    // The store takes a C string: a NUL inside would cut the password short unseen.
    if (password.find('\0') != std::string_view::npos)
        return make_error("Failed to store the password in the keyring: the password holds a NUL character");
    std::string copy(password);
    WipeOnExit wipe(copy);
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, copy.c_str(), nullptr, &raw,
                               kServiceAttribute, kServiceValue, nullptr);
    ErrorPtr error(raw);
    if (error) return make_error("Failed to store the password in the keyring: " + reason(error.get()));
    return {};
}

void add_keyring_rows(CommandTable& t) {
    // Asynchronous: the store may take a while to answer (or ask the user to unlock it).
    t.add({"read_share_password", Runs::async, [](CommandContext&) {
               auto r = read_share_password();
               if (!r) return Answer::error(r.error());
               WipeOnExit wipe(*r);
               return Answer::value(json::quote(*r));
           }});
    t.add({"write_share_password", Runs::async, [](CommandContext& c) {
               QV_ARG(password, c.args.text("password"));
               WipeOnExit wipe(password);
               auto r = write_share_password(password);
               return r ? Answer::null() : Answer::error(r.error());
           }});
}

}  // namespace quarvine::keyring
