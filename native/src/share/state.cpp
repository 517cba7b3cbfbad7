/*
 * Owns the libcurl share object through which requests use one set of cookies, and registers the
 * session with the application. The store gives libcurl lock callbacks that work on its own array
 * of mutexes, so the mutexes must outlive the share object. manage_share_state wraps a new store
 * in the first-come-first-served lock and registers it beside the client settings.
 */
#include "share/state.hpp"

#include <curl/curl.h>

#include <array>
#include <new>

#include "call/call.hpp"
#include "share/http.hpp"
#include "share/settings.hpp"

namespace quarvine::share {

struct CookieStore::Impl {
    CURLSH* share = nullptr;
    // libcurl asks for a lock per kind of shared data; only cookies are shared.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The access kind is ignored: readers take the mutex exclusively too, which is stricter than
    // libcurl asks.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

CookieStore::CookieStore() : impl_(std::make_unique<Impl>()) {
    ensure_curl_initialised();
    impl_->share = curl_share_init();
    if (impl_->share == nullptr) throw std::bad_alloc();
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // The callbacks get this pointer back as user. Impl lives on the heap behind impl_, so its
    // address stays fixed for the life of the store.
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// The clean-up runs in the body, before impl_ is destroyed, because libcurl may still call the
// lock functions during it.
CookieStore::~CookieStore() {
    // Every transfer that used the store has ended with its call.
    curl_share_cleanup(impl_->share);
}

void* CookieStore::handle() const { return impl_->share; }

GdtfState new_gdtf_state() { return GdtfState{std::make_shared<CookieStore>()}; }

void manage_share_state(ManagedState& state) {
    state.manage(std::make_shared<GdtfStateMutex>(new_gdtf_state()));
    state.manage(std::make_shared<ShareSettings>(ShareSettings::from_environment()));
}

}  // namespace quarvine::share
