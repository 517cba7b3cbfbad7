/*
 * Holds the command rows and runs one of them for a call. run_command lets the handler finish with
 * an Answer before it touches the responder, so an exception from the handler can still become a
 * rejection.
 */
#include "call/table.hpp"

namespace quarvine {

void CommandTable::add(CommandRow row) {
    if (find(row.name)) throw std::logic_error("duplicate command name `" + std::string(row.name) + "`");
    rows_.push_back(std::move(row));
}

const CommandRow* CommandTable::find(std::string_view name) const {
    // The returned pointer leads into rows_, so a later add can leave it dangling.
    for (const auto& row : rows_)
        if (row.name == name) return &row;
    return nullptr;
}

std::string internal_error_text(std::string_view command, std::string_view what) {
    return "Internal error in command " + std::string(command) + ": " + std::string(what);
}

void run_command(const CommandRow& row, CommandCall& call) {
    Answer a;
    try {
        CommandContext ctx{call.name, ArgReader(call.name, call.payload), call.handles};
        a = row.handler(ctx);
    } catch (...) {
        a = Answer::error(internal_error_text(call.name, current_exception_text()));
    }
    try {
        // On success json already holds JSON, on failure plain text, so only the error is quoted.
        if (a.ok)
            call.responder->resolve(std::move(a.json));
        else
            call.responder->reject(json::quote(a.json));
    } catch (...) {
        // The answer itself could not be made (memory): the text is small.
        call.responder->reject(json::quote(internal_error_text(call.name, current_exception_text())));
    }
}

}  // namespace quarvine
