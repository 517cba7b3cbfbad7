#include "call/thread_pool.hpp"

#include <iostream>

#include "common/expected.hpp"

namespace quarvine {

ThreadPool::ThreadPool(unsigned threads) {
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ThreadPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
        }
        // A task that throws must not end the worker (nor the process);
        // command tasks answer their call themselves (run_command).
        try {
            task();
        } catch (...) {
            try {
                std::cerr << "quarvine: a worker task failed: " << current_exception_text() << std::endl;
            } catch (...) {
            }
        }
        // Release what the task holds before it counts as done, so a caller
        // of wait_idle() never sees a call still alive on a worker.
        task = nullptr;
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (tasks_.empty() && running_ == 0) idle_.notify_all();
        }
    }
}

}  // namespace quarvine
