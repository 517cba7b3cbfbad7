// What a command row is: its name, where it runs and its handler; and the
// table that holds the rows in table order (assembled in app/).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "call/args.hpp"
#include "call/call.hpp"
#include "common/expected.hpp"
#include "json/json.hpp"

namespace quarvine {

// What a body answers: resolve with a JSON text, or reject with an error
// text (sent to the page as a JSON string).
struct Answer {
    bool ok = true;
    std::string json;  // the value's JSON text, or the error text when !ok

    static Answer value(std::string json_text) { return {true, std::move(json_text)}; }
    static Answer null() { return {true, "null"}; }
    static Answer error(std::string text) { return {false, std::move(text)}; }
};

// A row's handler reads its arguments (the first failure is returned as the
// argument error) and runs the body.
struct CommandContext {
    const std::string& name;
    ArgReader args;
    const ShellHandles& handles;
};

using Handler = std::function<Answer(CommandContext&)>;

// sync: on the calling thread (the event loop's, for the page); async: as a
// task on the shell's worker pool, so a long body never holds the window.
enum class Runs { sync, async };

struct CommandRow {
    std::string_view name;
    Runs runs;
    Handler handler;
};

// The rows in the order they were added. A name can be added once: a second
// row of the same name is refused when the table is built.
class CommandTable {
public:
    // Throws std::logic_error "duplicate command name `{}`" for a name already held.
    void add(CommandRow row);
    // The row of exactly this name (case and blanks count), or null.
    const CommandRow* find(std::string_view name) const;
    const std::vector<CommandRow>& rows() const { return rows_; }

private:
    std::vector<CommandRow> rows_;
};

// Runs one call of `row` on the calling thread and answers it exactly once.
// An exception that escapes the handler rejects the call with
// internal_error_text instead of ending the process.
void run_command(const CommandRow& row, CommandCall& call);

// "Internal error in command {command}: {what}".
std::string internal_error_text(std::string_view command, std::string_view what);

// Unwraps an argument, or returns its error as the answer.
#define QV_ARG(var, expr)                                                  \
    auto var##_read = (expr);                                              \
    if (!var##_read) return ::quarvine::Answer::error(var##_read.error()); \
    auto var = std::move(*var##_read)

}  // namespace quarvine
