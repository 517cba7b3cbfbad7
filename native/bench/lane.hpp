// One side of a benchmark on a thread of its own, so each side keeps a heap
// of its own: glibc gives every thread its own arena. In one shared heap the
// sides pay for each other's frees: a libxml2 DOM frees some hundred thousand
// small blocks, and the next large allocation, whichever side makes it, first
// merges and sorts them all (the GDTF parse took 10x its own time that way).
// The application's commands likewise run on workers with arenas of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quarvine::bench {

class Lane {
public:
    Lane() : thread_([this] { loop(); }) {}
    ~Lane() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Runs `f` on the lane's thread and returns its time in milliseconds,
    // taken on that thread (the hand-over is not counted).
    double ms_of(const std::function<void()>& f) {
        std::unique_lock lock(mutex_);
        job_ = &f;
        done_ = false;
        wake_.notify_all();
        wake_.wait(lock, [&] { return done_; });
        return ms_;
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || job_ != nullptr; });
            if (stop_) return;
            const auto* f = job_;
            lock.unlock();
            const auto t0 = std::chrono::steady_clock::now();
            (*f)();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            lock.lock();
            ms_ = ms;
            job_ = nullptr;
            done_ = true;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* job_ = nullptr;
    bool done_ = false;
    bool stop_ = false;
    double ms_ = 0;
    std::thread thread_;
};

}  // namespace quarvine::bench
