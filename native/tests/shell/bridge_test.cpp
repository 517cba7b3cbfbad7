/*
 * Sends messages into a real bridge through BridgeFixture and checks what reaches the page. A
 * message enters by receive, the work it posts waits in a queue until the test drains it, and the
 * recording page turns each script back into an id and its JSON. The callback id marks a success
 * and the error id a rejection. Tests that need control over timing install their own handler,
 * which answers from a pool thread or keeps the call for the test to resolve later. Piece cutting
 * and navigation verdicts are checked by calling their functions directly, without a fixture.
 */
#include <iostream>
#include <sstream>

#include "bridge_fixture.hpp"
#include "call/args.hpp"
#include "shell/navigation.hpp"

using namespace quarvine;
using namespace quarvine::testing;
using Json = nlohmann::json;

namespace {

// One fixture serves all rows. Its page keeps the earlier answers, but every message takes two
// fresh ids, so send picks out the answer of its own row.
TEST(Bridge, RoutesCallsByName) {
    struct Case {
        const char* cmd;
        std::string body;
        bool ok;
        const char* answer;  // the error text, or a part of the value
    };
    // Names match exactly: a capital letter or a trailing space makes another command, and the
    // double space in "greet  not found" is that trailing space. Plugin calls without a grant end
    // at the ACL, whether or not such a plugin exists. The scope-app-index row gets past the ACL
    // and fails later, so its error names the command without the plugin prefix.
    const Case cases[] = {
        {"greet", R"({"name":"Ada"})", true, "Ada"},
        {"read_show_index", "{}", false,
         "invalid args `indexPath` for command `read_show_index`: command read_show_index missing required key "
         "indexPath"},
        {"Greet", R"({"name":"Ada"})", false, "Command Greet not found"},
        {"greet ", R"({"name":"Ada"})", false, "Command greet  not found"},
        {"plugin:path|join", R"({"paths":["/a","b/","c"]})", true, "/a/b/c"},
        {"plugin:window|close", "{}", false, "Command plugin:window|close not allowed by ACL"},
        {"plugin:fs", "{}", false, "Command plugin:fs not allowed by ACL"},
        {"plugin:FS|exists", "{}", false, "Command plugin:FS|exists not allowed by ACL"},
        {"plugin:fs|scope-app-index", "{}", false, "Command scope-app-index not found"},
        {"greet", "{\"name\":", false, "invalid IPC body for command greet: not JSON"},
    };
    BridgeFixture f;
    for (const auto& c : cases) {
        auto a = f.send(f.message(c.cmd, c.body));
        // Stops here when no answer came, because the value would then be null and reading it as a
        // string below would throw.
        ASSERT_TRUE(a.answered) << c.cmd;
        EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << a.value.dump();
        // A value needs only to contain the expected part, while an error must match to the
        // letter.
        if (c.ok)
            EXPECT_NE(a.value.get<std::string>().find(c.answer), std::string::npos) << a.value.dump();
        else
            EXPECT_EQ(a.error(), c.answer);
    }
}

TEST(Bridge, PluginGrantsHoldOnlyForTheMainWindowOfTheAppOrigin) {
    BridgeFixture f;
    // Replaces the source that message() filled in, so the calls below differ only in window and
    // URL while key, command and arguments stay valid.
    auto from = [&](std::string window, std::string url, std::string cmd, std::string body) {
        auto m = f.message(std::move(cmd), std::move(body));
        m.source = {window, window, url};
        return f.send(std::move(m));
    };
    const std::string join = "plugin:path|join", args = R"({"paths":["/a"]})";
    EXPECT_TRUE(from("main", "quarvine://localhost/shows/x", join, args).ok);
    EXPECT_EQ(from("other", "quarvine://localhost/", join, args).error(),
              "Command plugin:path|join not allowed by ACL");
    EXPECT_EQ(from("main", "https://example.org/", join, args).error(), "Command plugin:path|join not allowed by ACL");
    // The application's own commands are never held against the table.
    EXPECT_EQ(from("other", "https://example.org/", "greet", "{}").error(),
              "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST(Bridge, DropsCallsWithAnotherKeyAndSaysSoOnStandardError) {
    BridgeFixture f;
    auto m = f.message("greet", R"({"name":"x"})");
    m.key = "forged";
    std::ostringstream err;
    // The buffer is swapped only around receive and must be put back before err is destroyed, or
    // std::cerr would go on writing to a dead buffer.
    auto* old = std::cerr.rdbuf(err.rdbuf());
    // Calls receive directly, because send would wait out its ten-minute bound for an answer that
    // never comes.
    f.bridge->receive(std::move(m));
    std::cerr.rdbuf(old);
    f.main->run_all();
    EXPECT_TRUE(f.page->calls.empty());
    EXPECT_NE(err.str().find("dropped an IPC call to \"greet\""), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("received \"forged\""), std::string::npos);
    EXPECT_EQ(err.str().find(f.key), std::string::npos) << "the process's key stays secret";
}

// The handler sends from a pool thread while the test thread drains the queue inside send, so the
// order is checked under real concurrency. 500 messages and one answer make the 501 calls expected
// below.
TEST(Bridge, ChannelMessagesArriveInOrderBeforeTheAnswer) {
    auto pool = std::make_shared<ThreadPool>(4);
    BridgeFixture f([pool](CommandCall&& call) {
        if (call.name != "burst") return dispatch_command(std::move(call));
        pool->spawn([c = std::move(call)] {
            // The argument "__CHANNEL__:77" yields a channel whose messages reach the page under
            // id 77, apart from the callback and error ids of the call.
            auto channel = ArgReader(c.name, c.payload).channel("onEvent", c.handles.channels);
            for (int i = 0; i < 500; ++i) channel->send("{\"n\":" + std::to_string(i) + "}");
            c.responder->resolve("\"done\"");
        });
        // Returns before the call is answered; the responder moved into the pool task gives the
        // answer later.
        return true;
    });
    auto a = f.call("burst", {{"onEvent", "__CHANNEL__:77"}});
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(f.page->calls.size(), 501u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(f.page->calls[i].id, 77u);
        EXPECT_EQ(Json::parse(f.page->calls[i].json), Json({{"n", i}}));
    }
    // Being last in the list shows that the answer did not overtake any message.
    EXPECT_EQ(f.page->calls.back().json, "\"done\"");
}

// An answer of several MiB goes over in pieces, one script each, after the
// call's channel messages; the page gets the whole value back. The text holds
// what the escaping and the cuts must get right: quotes, backslashes, line
// breaks, U+2028 and characters of two, three and four bytes.
TEST(Bridge, ALargeAnswerArrivesWholeAndInOrderInPieces) {
    auto pool = std::make_shared<ThreadPool>(2);
    Json big = Json::array();
    // An element with a five-digit number dumps to 68 bytes plus a comma, so the array comes to
    // about 4.1 million bytes, above the 3,145,728 asserted below.
    for (int i = 0; i < 60000; ++i)
        big.push_back({{"n", i}, {"name", "Spot \"" + std::to_string(i) + "\" \\ é € 😀 \xE2\x80\xA8 line\nbreak\r"}});
    const std::string text = big.dump();
    ASSERT_GT(text.size(), 3u * 1024 * 1024);
    BridgeFixture f([pool, text](CommandCall&& call) {
        if (call.name != "big") return dispatch_command(std::move(call));
        pool->spawn([c = std::move(call), text] {
            auto channel = ArgReader(c.name, c.payload).channel("onEvent", c.handles.channels);
            for (int i = 0; i < 3; ++i) channel->send(std::to_string(i));
            c.responder->resolve(text);
        });
        return true;
    });
    auto a = f.call("big", {{"onEvent", "__CHANNEL__:5"}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, big);
    // The page joins the pieces into a single call, so three channel messages and one answer make
    // four.
    ASSERT_EQ(f.page->calls.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.page->calls[i].json, std::to_string(i));
    // Three channel scripts, then the pieces: none of them huge.
    const auto pieces = f.page->scripts.size() - 3;
    EXPECT_GE(pieces, text.size() / shell::kAnswerPieceBytes);
    // Escaping at most doubles the text: a quote grows from one byte to two, U+2028 from three to
    // six. The wrapper around a piece with a three-digit id takes 38 + 3 + 2 + 9 = 52 bytes,
    // within the 64 allowed.
    for (const auto& s : f.page->scripts) EXPECT_LE(s.size(), 2 * shell::kAnswerPieceBytes + 64);
    EXPECT_TRUE(f.page->pieces.empty());
}

// A few pieces wait in the page at once, never more, and each one reported
// back lets one more go. Meanwhile the page may be replaced, or a piece may
// fail to run: the rest is not sent, and a failure rejects the call once the
// pieces already sent have run (dropping what the page holds of them), so no
// piece arrives after the drop.
TEST(Bridge, ALargeAnswerCutShortIsNeverHalfDelivered) {
    const auto window = shell::kAnswerPiecesInFlight;
    // Four pieces' worth of text beyond the window, plus the two JSON quotes, so there is still
    // something left to send when the delivery is cut short.
    const std::string text = Json(std::string((window + 4) * shell::kAnswerPieceBytes, 'x')).dump();
    for (bool replaced : {true, false}) {
        // Declared before the fixture because the handler stores calls in it by reference.
        std::vector<CommandCall> held;
        BridgeFixture f([&held](CommandCall&& call) {
            held.push_back(std::move(call));
            return true;
        });
        // With hold set the page records scripts at once but delays their reports, so the test
        // decides when each place in the window becomes free.
        f.page->hold = true;
        if (!replaced) f.page->fail_next = 1;  // the first piece fails when it reports back
        auto m = f.message("big", "{}");
        auto ok = m.callback, err = m.error;
        f.bridge->receive(std::move(m));
        held.at(0).responder->resolve(text);
        f.main->run_all();
        // Nothing has reported back yet, so the sending stops at exactly one window.
        ASSERT_EQ(f.page->scripts.size(), window);
        if (replaced) {
            f.page->release_one();
            f.main->run_all();
            ASSERT_EQ(f.page->scripts.size(), window + 1) << "a piece reported back lets one more go";
            // The call was made under load 0, so from here on its document counts as gone.
            f.page->load = 1;
        } else {
            f.page->release_one();
            f.main->run_all();
            EXPECT_EQ(f.page->scripts.size(), window) << "nothing more once a piece failed";
            EXPECT_TRUE(f.page->calls.empty()) << "the rejection waits for the pieces still in the page";
        }
        const auto sent = f.page->scripts.size();
        // The queue is drained after each report because a report may post more work, and a script
        // sent that way is held and released by this same loop.
        while (!f.page->held.empty()) {
            f.page->release_one();
            f.main->run_all();
        }
        if (replaced) {
            EXPECT_EQ(f.page->scripts.size(), sent);
            EXPECT_TRUE(f.page->calls.empty());
        } else {
            // Dropping the pieces and rejecting the call travel in one script, hence one more than
            // before. The page handles the drop first, so its store is empty when the rejection is
            // recorded.
            ASSERT_EQ(f.page->scripts.size(), sent + 1);
            EXPECT_TRUE(f.page->pieces.empty()) << "the page still holds pieces of " << ok;
            ASSERT_EQ(f.page->calls.size(), 1u);
            EXPECT_EQ(f.page->calls[0].id, err);
            EXPECT_EQ(Json::parse(f.page->calls[0].json),
                      "failed to deliver the answer: SyntaxError: Unexpected token");
        }
    }
}

// Each piece is a script string of its own, so no cut may fall inside a
// UTF-8 sequence, whatever the piece size.
TEST(Bridge, AnswerPiecesNeverSplitACharacter) {
    const std::string text = "[\"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x80\xA8\\\"z\xF0\x9F\x98\x80\"]";
    // The lead byte gives the length of each sequence. A piece starting with a continuation byte
    // such as A9 gives length 0, and one ending in a lone C3 needs two bytes where one is left;
    // both are refused.
    auto valid_utf8 = [](const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            auto b = static_cast<unsigned char>(s[i]);
            std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            if (n == 0 || i + n > s.size()) return false;
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += n;
        }
        return true;
    };
    static const std::regex piece(R"re(^window\.__QUARVINE_INTERNALS__\.__piece\(7,"([\s\S]*)",(true|false)\);$)re");
    // Starts at one byte, less than most of the characters here need, so a piece has to exceed the
    // requested size rather than cut a character.
    for (std::size_t size = 1; size < text.size(); ++size) {
        auto scripts = shell::answer_scripts(7, text, size);
        ASSERT_GT(scripts.size(), 1u) << size;
        std::string joined;
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(scripts[i], m, piece)) << scripts[i];
            // Only the last script may carry true, since that flag makes the page join and deliver
            // the answer.
            EXPECT_EQ(m[2] == "true", i + 1 == scripts.size());
            auto body = unescape_script_string(m.str(1));
            EXPECT_TRUE(valid_utf8(body)) << size << " " << i;
            joined += body;
        }
        EXPECT_EQ(joined, text) << size;
    }
    // A text that just fits the piece size goes out as one ordinary callback script instead of a
    // single piece.
    EXPECT_EQ(shell::answer_scripts(7, text, text.size()), std::vector{shell::callback_script(7, text)});
}

TEST(Bridge, AHandlerThatThrowsRejectsTheCallAndTheBridgeGoesOn) {
    BridgeFixture f([](CommandCall&& call) -> bool {
        // The handler runs inside receive, so an exception that got past the bridge would surface
        // in the test itself.
        if (call.name == "throws") throw std::runtime_error("no such rig");
        return dispatch_command(std::move(call));
    });
    auto a = f.call("throws");
    ASSERT_TRUE(a.answered);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error(), "Internal error in command throws: no such rig");
    EXPECT_TRUE(f.call("greet", {{"name", "Ada"}}).ok);
}

TEST(Bridge, AnAnswerThatCannotBeDeliveredRejectsTheCall) {
    BridgeFixture f;
    // Only the first script fails, which leaves the rejection free to get through.
    f.page->fail_next = 1;
    auto m = f.message("greet", R"({"name":"x"})");
    auto ok = m.callback, err = m.error;
    f.bridge->receive(std::move(m));
    f.main->run_all();
    // The page records a script before reporting its failure, so both the undelivered answer and
    // the rejection appear. This is why the test does not use send, which would return at the
    // first of the two.
    ASSERT_EQ(f.page->calls.size(), 2u);
    EXPECT_EQ(f.page->calls[0].id, ok);
    EXPECT_EQ(f.page->calls[1].id, err);
    EXPECT_EQ(Json::parse(f.page->calls[1].json), "failed to deliver the answer: SyntaxError: Unexpected token");
}

// A call made by one document is answered only while that document is
// shown: once the page was replaced (reloaded, or led to another site whose
// script defines the same callbacks), its answer and channel messages are
// dropped, and calls of the new document are answered as usual.
TEST(Bridge, AnswersGoOnlyToThePageLoadThatCalled) {
    std::vector<CommandCall> held;
    BridgeFixture f([&held](CommandCall&& call) {
        if (call.name != "slow") return dispatch_command(std::move(call));
        held.push_back(std::move(call));
        return true;
    });
    auto m = f.message("slow", R"({"onEvent":"__CHANNEL__:9"})");
    // The message and the page agree on load 1 at first, so the call is accepted and only its
    // later output is dropped.
    m.source.page_load = 1;
    f.page->load = 1;
    f.bridge->receive(std::move(m));
    ASSERT_EQ(held.size(), 1u);
    f.page->load = 2;  // a new document
    ArgReader(held[0].name, held[0].payload).channel("onEvent", held[0].handles.channels)->send("{}");
    held[0].responder->resolve("\"secret\"");
    f.main->run_all();
    EXPECT_TRUE(f.page->calls.empty());

    auto fresh = f.message("greet", R"({"name":"new"})");
    // Must equal the load now shown, or this answer would be dropped as well and send would wait
    // for nothing.
    fresh.source.page_load = 2;
    auto a = f.send(std::move(fresh));
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(f.page->calls.size(), 1u);
}

TEST(Navigation, TheMainFrameStaysOnTheApplicationsOrigin) {
    using shell::NavigationKind;
    using shell::NavigationVerdict;
    const std::string origin = "quarvine://localhost";
    struct Case {
        std::string uri;
        NavigationKind kind;
        NavigationVerdict verdict;
    };
    // The origin must match as a whole: localhost.evil and localhost:8080 begin with the same text
    // and are still refused. Web and mail addresses open outside only for a link or a new window;
    // the same https address is refused as any other navigation. The scheme's case does not
    // matter, and about:blank passes only when it is not a link.
    const std::vector<Case> cases = {
        {"quarvine://localhost/shows/x", NavigationKind::other, NavigationVerdict::allow},
        {"quarvine://localhost", NavigationKind::link, NavigationVerdict::allow},
        {"quarvine://localhost/about", NavigationKind::new_window, NavigationVerdict::refuse},
        {"quarvine://localhost.evil/", NavigationKind::other, NavigationVerdict::refuse},
        {"quarvine://localhost:8080/", NavigationKind::other, NavigationVerdict::refuse},
        {"https://example.org/", NavigationKind::link, NavigationVerdict::open_outside},
        {"HTTP://example.org/", NavigationKind::new_window, NavigationVerdict::open_outside},
        {"mailto:a@b.c", NavigationKind::link, NavigationVerdict::open_outside},
        {"https://example.org/", NavigationKind::other, NavigationVerdict::refuse},
        {"file:///etc/passwd", NavigationKind::link, NavigationVerdict::refuse},
        {"asset://localhost/%2Fhome%2Fu%2Fa.glb", NavigationKind::link, NavigationVerdict::refuse},
        {"javascript:alert(1)", NavigationKind::link, NavigationVerdict::refuse},
        {"about:blank", NavigationKind::other, NavigationVerdict::allow},
        {"about:blank", NavigationKind::link, NavigationVerdict::refuse},
        {"blob:quarvine://localhost/1234", NavigationKind::other, NavigationVerdict::allow},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::judge_navigation(c.uri, c.kind, origin), c.verdict) << c.uri;
    // Being allowed to load is not the same as being an application page: about:blank passes the
    // table above but not this check.
    EXPECT_TRUE(shell::is_app_page("quarvine://localhost/?x#y", origin));
    EXPECT_FALSE(shell::is_app_page("about:blank", origin));
    EXPECT_FALSE(shell::is_app_page("http://127.0.0.1:9/", origin));
}

TEST(Bridge, TheInjectedObjectCarriesTheKeyAndThePluginScripts) {
    BridgeFixture f;
    auto script = f.bridge->init_script();
    // Also gives the next check its meaning: a missing origin test would be found at npos, the
    // largest position, and so could not come before the key.
    EXPECT_NE(script.find("const KEY = \"the-key\";"), std::string::npos);
    // Pages of other origins return before the key is defined.
    EXPECT_LT(script.find("!== \"quarvine://localhost\") return;"), script.find("const KEY"));
    EXPECT_NE(script.find("'__QUARVINE_INTERNALS__'"), std::string::npos);
    EXPECT_NE(script.find("plugin:opener|open_url"), std::string::npos);
    EXPECT_EQ(shell::make_invoke_key().size(), 64u);
    EXPECT_NE(shell::make_invoke_key(), shell::make_invoke_key());
}

}  // namespace
