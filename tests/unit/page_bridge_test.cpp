#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/page_bridge.h"

using namespace krv;

TEST(CallId, ReadFromTheHeadOfTheText) {
    struct Case {
        const char* name;
        std::string message, want;
    } cases[] = {
        {"a call", R"({"id":12,"method":"f","params":[]})", "12"},
        {"nothing but the id", R"({"id":7})", "7"},
        {"undecodable arguments after it", R"({"id":3,"method":"f","params":["\ud800"]})", "3"},
        {"not JSON at all", "pas un appel", ""},
        {"id not first", R"({"method":"f","id":1})", ""},
        {"id as a text", R"({"id":"1","method":"f"})", ""},
        {"negative id", R"({"id":-1,"method":"f"})", ""},
        {"fractional id", R"({"id":1.5,"method":"f"})", ""},
        {"cut after the id", R"({"id":1)", ""},
        {"an id too long to be ours", R"({"id":12345678901234567,"method":"f"})", ""},
        {"blank before the id", R"({ "id":1,"method":"f"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callId(c.message), c.want);
    }
}

namespace {

// The settling scripts a call produced, in order; safe to fill from any thread.
struct Delivered {
    std::mutex lock;
    std::vector<std::string> scripts;
    PageBindings::Deliver deliver() {
        return [this](const std::string& s) {
            std::lock_guard<std::mutex> g(lock);
            scripts.push_back(s);
        };
    }
};

}  // namespace

TEST(PageBindings, EveryCallAnsweredOnce) {
    PageBindings b;
    int calls = 0;
    b.add("echo", 1, [&calls](const std::vector<std::string>& a, const PageReply& reply) {
        ++calls;
        reply({"\"" + a[0] + "\"", ""});
        reply({"\"encore\"", ""});
    });
    b.add("forgets", 0, [](const std::vector<std::string>&, const PageReply&) {});
    b.add("throws", 0, [](const std::vector<std::string>&, const PageReply&) {
        throw std::runtime_error("panne \xC3\xA9lectrique");
    });
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> want;
    } cases[] = {
        {"answered", R"({"id":1,"method":"echo","params":["x"]})", {R"(window.__krvSettle(1,null,"x"))"}},
        {"a lone surrogate in an argument", R"({"id":2,"method":"echo","params":["C:\\Jeux\ud800"]})",
         {"window.__krvSettle(2,\"Texte illisible : il contient un caract\xC3\xA8re invalide.\",null)"}},
        {"broken JSON after the id", R"({"id":3,"method":"echo","params":[)",
         {"window.__krvSettle(3,\"Texte illisible : il contient un caract\xC3\xA8re invalide.\",null)"}},
        {"unknown function", R"({"id":4,"method":"nope","params":[]})", {R"(window.__krvSettle(4,"Fonction inconnue.",null))"}},
        {"no method", R"({"id":5,"params":[]})", {R"(window.__krvSettle(5,"Fonction inconnue.",null))"}},
        {"wrong count", R"({"id":6,"method":"echo","params":[]})",
         {R"(window.__krvSettle(6,"Nombre d'arguments incorrect.",null))"}},
        {"not a text", R"({"id":7,"method":"echo","params":[1]})",
         {R"(window.__krvSettle(7,"Argument qui n'est pas un texte.",null))"}},
        {"reply dropped unanswered", R"({"id":8,"method":"forgets","params":[]})",
         {"window.__krvSettle(8,\"la fonction n'a pas r\xC3\xA9pondu\",null)"}},
        {"the function throws: its text rejects the call", R"({"id":10,"method":"throws","params":[]})",
         {"window.__krvSettle(10,\"panne \xC3\xA9lectrique\",null)"}},
        {"and the next call is answered", R"({"id":11,"method":"echo","params":["y"]})", {R"(window.__krvSettle(11,null,"y"))"}},
        {"not a call: nothing to answer", "pas un appel", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delivered d;
        b.handle(c.message, d.deliver());
        EXPECT_EQ(d.scripts, c.want);
    }
    EXPECT_EQ(calls, 2);
}

TEST(PageBindings, AnsweredLaterFromAnotherThread) {
    PageBindings b;
    std::thread worker;
    b.add("later", 0, [&worker](const std::vector<std::string>&, const PageReply& reply) {
        worker = std::thread([reply] { reply({"42", ""}); });
    });
    Delivered d;
    b.handle(R"({"id":9,"method":"later","params":[]})", d.deliver());
    worker.join();
    EXPECT_EQ(d.scripts, std::vector<std::string>{"window.__krvSettle(9,null,42)"});
}
