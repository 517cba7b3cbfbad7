// A command call as the dispatcher sees it, and the handles the shell supplies.
// The shell (window, bridge) implements these interfaces; tests and the
// quarvine-invoke tool implement them without a window. This folder is the
// call kit every area builds on; the table itself is assembled in app/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "call/paths.hpp"

namespace quarvine {

// Answers one call exactly once. Both texts are JSON: the value on success,
// the error value (always a JSON string here) on failure.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string json) = 0;
};

// Where channel messages go; the shell delivers them to the page in order.
class ChannelSink {
public:
    virtual ~ChannelSink() = default;
    virtual void send(std::uint64_t channel_id, std::string json) = 0;
};

class Channel {
public:
    Channel(std::uint64_t id, std::shared_ptr<ChannelSink> sink) : id_(id), sink_(std::move(sink)) {}
    std::uint64_t id() const { return id_; }
    void send(std::string json) const {
        if (sink_) sink_->send(id_, std::move(json));
    }

private:
    std::uint64_t id_;
    std::shared_ptr<ChannelSink> sink_;
};

// The application handle: what commands may ask of the running shell.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // The installation's resource folder (holds "resources/...").
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;
    // Shows the folder chooser without blocking the caller; the callback gets
    // the chosen folder, or nothing when the user cancels. May run on any thread.
    virtual void pick_folder(std::function<void(std::optional<std::string>)> done) = 0;
};

// Managed state keyed by type, registered once at start-up.
class ManagedState {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) {
        values_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> get() const {
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// Runs asynchronous commands off the calling thread.
class TaskRuntime {
public:
    virtual ~TaskRuntime() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

// The handles every call carries (shared, owned by the shell).
struct ShellHandles {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<ManagedState> state;
    std::shared_ptr<ChannelSink> channels;
    std::shared_ptr<TaskRuntime> runtime;
    // The files the call may name (call/paths.hpp); none admits nothing.
    std::shared_ptr<const PathScope> paths;
};

// The page sends either one JSON argument object or a raw bytes body.
using InvokePayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandCall {
    std::string name;
    InvokePayload payload;
    std::shared_ptr<Responder> responder;
    ShellHandles handles;
};

}  // namespace quarvine
