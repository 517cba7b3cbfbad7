/*
 * Runs a function on a new thread with a chosen stack size and blocks the caller until it ends.
 */
#include "shell/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <memory>

namespace quarvine::shell {

namespace {

struct Job {
    std::string name;
    std::function<void()> work;
};

void* start(void* data) {
    auto* job = static_cast<Job*>(data);
    // Linux limits thread names to 15 bytes plus the terminator and rejects longer ones, so
    // "image-decoder-worker" is cut to "image-decoder-w".
    pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
    // The thread's entry is a C boundary: nothing may unwind through it.
    try {
        job->work();
    } catch (...) {
        std::cerr << "quarvine: thread " << job->name << ": " << current_exception_text() << std::endl;
    }
    return nullptr;
}

}  // namespace

Expected<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name, std::function<void()> work) {
    Job job{name, std::move(work)};
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return make_error(std::strerror(e));
    std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> guard(&attr, pthread_attr_destroy);
    if (int e = pthread_attr_setstacksize(&attr, stack_bytes); e != 0) return make_error(std::strerror(e));
    pthread_t thread;
    if (int e = pthread_create(&thread, &attr, start, &job); e != 0) return make_error(std::strerror(e));
    // The join keeps job, which lives on this stack, valid for the thread. Success means that the
    // thread ran: an exception from work is only logged by start().
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace quarvine::shell
