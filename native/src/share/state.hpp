// The share-service session: one cookie store behind a first-come-first-served
// lock, kept as managed state for the life of the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace quarvine {
class ManagedState;
}

namespace quarvine::share {

// Cookies the service set, kept by domain and path, shared by every request of
// the session. Only in memory: nothing is ever written to disk. Safe to use
// from several threads.
class CookieStore {
public:
    CookieStore();
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // The libcurl share handle (CURLSH*) that holds the cookies.
    void* handle() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct GdtfState {
    std::shared_ptr<CookieStore> cookie_jar;
};

// A state with a new, empty cookie store.
GdtfState new_gdtf_state();

// A single-permit lock that hands the permit to waiters strictly in the order
// they asked for it (a ticket lock: std::mutex promises no order).
template <class T>
class FifoMutex {
public:
    explicit FifoMutex(T value) : value_(std::move(value)) {}
    FifoMutex(const FifoMutex&) = delete;
    FifoMutex& operator=(const FifoMutex&) = delete;

    class Guard {
    public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_) owner_->release();
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class FifoMutex;
        explicit Guard(FifoMutex* owner) : owner_(owner) {}
        FifoMutex* owner_;
    };

    Guard lock() {
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(lock, [&] { return serving_ == ticket; });
        return Guard(this);
    }

    // How many callers hold or wait for the permit.
    std::uint64_t queued() const {
        std::lock_guard lock(mutex_);
        return next_ticket_ - serving_;
    }

private:
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    T value_;
};

// The managed state the session commands receive.
using GdtfStateMutex = FifoMutex<GdtfState>;

// Registers the session (and the client settings read from the environment)
// in the application's managed state.
void manage_share_state(ManagedState& state);

}  // namespace quarvine::share
