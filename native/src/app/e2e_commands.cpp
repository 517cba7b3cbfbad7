/*
 * Answers one test command on a worker: the task reads its arguments, sends numbered messages
 * through the page's channel, and resolves after the last send.
 */
#include "app/e2e_commands.hpp"

#include "call/args.hpp"
#include "json/json.hpp"

namespace quarvine::app::e2e {

bool handle(CommandCall& call) {
    if (call.name != "e2e_channel_burst") return false;
    // The closure owns the call, so the payload that args refers to stays alive on the worker.
    call.handles.runtime->spawn([call = std::move(call)]() {
        ArgReader args(call.name, call.payload);
        auto count = args.u32("count");
        if (!count) return call.responder->reject(json::quote(count.error()));
        auto channel = args.channel("onMessage", call.handles.channels);
        if (!channel) return call.responder->reject(json::quote(channel.error()));
        for (std::uint32_t i = 0; i < *count; ++i) channel->send("{\"n\":" + std::to_string(i) + "}");
        call.responder->resolve(std::to_string(*count));
    });
    return true;
}

}  // namespace quarvine::app::e2e
