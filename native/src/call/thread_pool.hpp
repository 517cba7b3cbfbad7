// A fixed pool of worker threads: the runtime asynchronous commands run on.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "call/call.hpp"

namespace quarvine {

class ThreadPool final : public TaskRuntime {
public:
    explicit ThreadPool(unsigned threads = 0);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void spawn(std::function<void()> task) override;
    // Blocks until every task spawned so far has finished.
    void wait_idle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> tasks_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quarvine
