#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "call/args.hpp"
#include "call/table.hpp"
#include "call/thread_pool.hpp"
#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using Json = nlohmann::json;

namespace {

struct ArgCase {
    const char* command;
    Json args;
    const char* error;  // nullptr: the arguments are accepted
};

// Arguments are checked in turn and the first bad one ends the call. The copy_3d_asset row passes
// two wrong types, yet the answer names sourcePath alone; the write_show_index row gives a good
// indexPath so that the check gets as far as content. In {1, 256} the 1 fits a u8 and 256 is one
// past its top value of 255, so the error quotes the element, not the array.
TEST(Dispatcher, ArgumentErrors) {
    // The JSON library turns a braced list into an object when its elements are pairs starting
    // with a string, and into an array otherwise. So {{"a", 1}} reaches greet as a map, while
    // {1.5} is a one-element array.
    const std::vector<ArgCase> cases = {
        {"read_show_index", Json::object(),
         "invalid args `indexPath` for command `read_show_index`: command read_show_index missing required key "
         "indexPath"},
        {"read_show_index",
         {{"indexPath", 5}},
         "invalid args `indexPath` for command `read_show_index`: invalid type: integer `5`, expected a string"},
        {"read_show_index",
         {{"indexPath", nullptr}},
         "invalid args `indexPath` for command `read_show_index`: invalid type: null, expected a string"},
        {"write_show_index",
         {{"indexPath", "/nonexistent-dir-q/x"}},
         "invalid args `content` for command `write_show_index`: command write_show_index missing required key "
         "content"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", {1, 256}}},
         "invalid args `data` for command `write_cached_mesh`: invalid value: integer `256`, expected u8"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", {1.5}}},
         "invalid args `data` for command `write_cached_mesh`: invalid type: floating point `1.5`, expected u8"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", "abc"}},
         "invalid args `data` for command `write_cached_mesh`: invalid type: string \"abc\", expected a sequence"},
        {"write_cached_mesh",
         {{"dataDir", "d"}, {"sourcePath", "s"}, {"cacheKey", "k"}, {"data", {-1}}},
         "invalid args `data` for command `write_cached_mesh`: invalid value: integer `-1`, expected u8"},
        {"copy_3d_asset",
         {{"sourcePath", true}, {"dataDir", 1}},
         "invalid args `sourcePath` for command `copy_3d_asset`: invalid type: boolean `true`, expected a string"},
        {"greet",
         {{"name", {{"a", 1}}}},
         "invalid args `name` for command `greet`: invalid type: map, expected a string"},
    };
    Harness h;
    for (const auto& c : cases) {
        auto out = h.call(c.command, c.args);
        // found separates a name the dispatcher doesn't know from a call it knows and rejects;
        // both have to be settled before error() means anything.
        ASSERT_TRUE(out.found) << c.command;
        ASSERT_FALSE(out.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(out.error(), c.error);
    }
}

// Lookup compares the name exactly: a capital, a trailing space or a newline makes it a different
// name. Such a call comes back with found false instead of a rejection, which leaves the caller
// free to try elsewhere.
TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
    Harness h;
    for (const char* name : {"Greet", "greet ", "", "plugin:fs|exists", "read_show_index\n"}) {
        EXPECT_FALSE(h.call(name, {{"name", "x"}}).found) << name;
    }
    // The same arguments under the exact name are found, so the misses above come from the names.
    EXPECT_TRUE(h.call("greet", {{"name", "x"}}).found);
}

// A raw byte payload has no keys, so the lookup of the first required key fails, with a text of
// its own rather than the one for an absent key.
TEST(Dispatcher, BytesPayloadIsRefusedByKey) {
    Harness h;
    auto out = h.call_payload("read_show_index", InvokePayload(std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_FALSE(out.ok);
    EXPECT_EQ(
        out.error(),
        "invalid args `indexPath` for command `read_show_index`: command read_show_index expected a value for key "
        "indexPath but the IPC call used a bytes payload");
}

TEST(Dispatcher, GreetEmbedsTheName) {
    Harness h;
    auto out = h.call("greet", {{"name", "Ada"}});
    ASSERT_TRUE(out.ok);
    // A substring search leaves the rest of the greeting free to change.
    EXPECT_NE(out.value().get<std::string>().find("Ada"), std::string::npos);
}

// The limit is 2^32 - 1: 4294967295 passes and 4294967296 is refused. Integers out of range are an
// invalid value, other kinds an invalid type; 1.0 counts as a floating point number although it is
// whole.
TEST(ArgReader, U32Range) {
    struct Case {
        Json value;
        const char* error;
    };
    const std::vector<Case> cases = {
        {0, nullptr},
        {4294967295ull, nullptr},
        {4294967296ull, "invalid value: integer `4294967296`, expected u32"},
        {-1, "invalid value: integer `-1`, expected u32"},
        {1.5, "invalid type: floating point `1.5`, expected u32"},
        {1.0, "invalid type: floating point `1.0`, expected u32"},
        {"12", "invalid type: string \"12\", expected u32"},
    };
    for (const auto& c : cases) {
        InvokePayload payload(Json{{"rid", c.value}});
        // The command name given here goes into the error text; nothing is dispatched.
        ArgReader r("gdtf_download_file", payload);
        auto v = r.u32("rid");
        if (!c.error) {
            ASSERT_TRUE(v) << c.value.dump();
            EXPECT_EQ(*v, c.value.get<std::uint64_t>());
        } else {
            ASSERT_FALSE(v) << c.value.dump();
            EXPECT_EQ(v.error(), std::string("invalid args `rid` for command `gdtf_download_file`: ") + c.error);
        }
    }
}

// optional_text has three outcomes: an error for a wrong type, an empty optional for null or an
// absent key, and the text itself. A channel is required, so its absent key is an error.
TEST(ArgReader, OptionalTextAndChannel) {
    auto sink = std::make_shared<RecordingChannels>();
    InvokePayload payload(
        Json{{"a", nullptr}, {"b", "x"}, {"c", 3}, {"ch", "__CHANNEL__:42"}, {"bad", "__CHANNEL__:4x"}, {"num", 7}});
    ArgReader r("import_mvr", payload);
    EXPECT_FALSE(r.optional_text("a")->has_value());
    EXPECT_FALSE(r.optional_text("missing")->has_value());
    // The first star opens the result, the second the optional inside it.
    EXPECT_EQ(**r.optional_text("b"), "x");
    EXPECT_EQ(r.optional_text("c").error(),
              "invalid args `c` for command `import_mvr`: invalid type: integer `3`, expected a string");
    auto ch = r.channel("ch", sink);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->id(), 42u);
    // The message reaches the sink paired with the id parsed from the text, 42, which is how the
    // receiver tells channels apart.
    ch->send("{\"n\":1}");
    ASSERT_EQ(sink->messages.size(), 1u);
    EXPECT_EQ(sink->messages[0].first, 42u);
    // A string of the wrong form, here with 4x where a number belongs, gets a message without the
    // argument and command prefix that the two cases below carry.
    EXPECT_EQ(r.channel("bad", sink).error(),
              "invalid channel value `__CHANNEL__:4x`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(r.channel("num", sink).error(),
              "invalid args `num` for command `import_mvr`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(r.channel("none", sink).error(),
              "invalid args `none` for command `import_mvr`: command import_mvr missing required key none");
}

// A runtime that keeps the tasks it is given until told to run them.
class HeldRuntime final : public TaskRuntime {
public:
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void run_all() {
        // The list is moved out before it is run, so a task that spawns another appends to the
        // emptied member and doesn't disturb this loop. The new task waits for the next run_all.
        auto held = std::move(tasks);
        for (auto& t : held) t();
    }
    std::vector<std::function<void()>> tasks;
};

TEST(Dispatcher, LongCommandsAnswerFromTheWorkerPoolOthersAtOnce) {
    // The long ones (files, archives, the network, the folder chooser) leave
    // the event-loop thread; the rest answer inside the dispatcher call.
    const std::set<std::string> on_workers = {"write_show_index",
                                              "write_user_library",
                                              "write_settings_file",
                                              "read_cached_mesh",
                                              "write_cached_mesh",
                                              "copy_3d_asset",
                                              "select_directory",
                                              "parse_gdtf_file",
                                              "read_gdtf_file",
                                              "read_primitive_model",
                                              "extract_gdtf_resources",
                                              "import_mvr",
                                              "export_mvr",
                                              "gdtf_login",
                                              "gdtf_logout",
                                              "gdtf_get_list",
                                              "gdtf_download_file",
                                              "test_gdtf_connection",
                                              "read_share_password",
                                              "write_share_password"};
    Harness h;
    h.state = std::make_shared<ManagedState>();  // no share session: nothing goes to the network
    // No session bus either: the keyring read must not reach the user's own keyring.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarvine-no-bus", 1);
    // The loop walks the application's own names, so a new command that runs on a worker fails
    // here until it is added to on_workers.
    for (const auto& name : command_names()) {
        // A fresh runtime and responder per command make both counts start at zero.
        auto runtime = std::make_shared<HeldRuntime>();
        auto handles = h.handles();
        handles.runtime = runtime;
        auto responder = std::make_shared<RecordingResponder>();
        // An empty argument object: each call is answered with an argument
        // error or a refusal, wherever it runs.
        ASSERT_TRUE(dispatch_command(CommandCall{name, Json::object(), responder, handles})) << name;
        const bool worker = on_workers.count(name) > 0;
        // Checked before the held tasks run: a worker command has 0 answers and 1 task at this
        // point, an inline one 1 answer and 0 tasks.
        EXPECT_EQ(responder->answers(), worker ? 0 : 1) << name;
        EXPECT_EQ(runtime->tasks.size(), worker ? 1u : 0u) << name;
        runtime->run_all();
        // Running the tasks brings a worker command to 1 answer and must not give an inline one a
        // second.
        EXPECT_EQ(responder->answers(), 1) << name;
    }
}

TEST(CommandTable, RefusesADuplicateName) {
    CommandTable t;
    auto row = [](std::string_view name) {
        return CommandRow{name, Runs::sync, [](CommandContext&) { return Answer::null(); }};
    };
    t.add(row("first"));
    t.add(row("second"));
    try {
        t.add(row("first"));
        FAIL() << "a second row named first was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "duplicate command name `first`");
    }
    // The refused add leaves the table as it was, with both earlier rows still in place.
    ASSERT_EQ(t.rows().size(), 2u);
    // find returns the address of the stored row, not of a copy.
    EXPECT_EQ(t.find("second"), &t.rows()[1]);
    EXPECT_EQ(t.find("First"), nullptr);
    // The application's own table holds each name once.
    auto names = command_names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

// The handlers cover an exception with a message, one from the standard library, and a thrown int,
// which has no text to quote. In each case the caller still gets exactly one answer.
TEST(RunCommand, AnEscapedExceptionRejectsTheCallNamingTheCommand) {
    struct Case {
        Handler handler;
        const char* error;
    };
    // The lambdas spell out their return type because a body that just throws would be deduced as
    // void.
    const std::vector<Case> cases = {
        {[](CommandContext&) -> Answer { throw std::runtime_error("the scene is inside out"); },
         "Internal error in command boom: the scene is inside out"},
        {[](CommandContext&) -> Answer { throw std::bad_alloc(); }, "Internal error in command boom: std::bad_alloc"},
        {[](CommandContext&) -> Answer { throw 42; }, "Internal error in command boom: unknown exception"},
    };
    for (const auto& c : cases) {
        CommandRow row{"boom", Runs::sync, c.handler};
        auto responder = std::make_shared<RecordingResponder>();
        CommandCall call{"boom", Json{{"n", 1}}, responder, {}};
        // The row is passed in directly, so boom needs no place in a table.
        run_command(row, call);
        auto out = responder->wait();
        EXPECT_EQ(responder->answers(), 1);
        ASSERT_FALSE(out.ok);
        EXPECT_EQ(out.error(), c.error);
    }
}

TEST(ThreadPool, ATaskThatThrowsLeavesTheWorkersRunning) {
    // With a single worker both tasks share one thread, so the second can run only if that thread
    // outlives the first one's exception.
    ThreadPool pool(1);
    std::atomic<int> done{0};
    std::ostringstream err;
    auto* old = std::cerr.rdbuf(err.rdbuf());
    pool.spawn([] { throw std::runtime_error("lost wheel"); });
    pool.spawn([&] { ++done; });
    // Both tasks must be over before the stream buffer is put back and the locals go out of scope.
    // The pool is declared first and so destroyed last, after done and err, which its tasks use.
    pool.wait_idle();
    std::cerr.rdbuf(old);
    EXPECT_EQ(done.load(), 1);
    EXPECT_NE(err.str().find("a worker task failed: lost wheel"), std::string::npos) << err.str();
}

}  // namespace
