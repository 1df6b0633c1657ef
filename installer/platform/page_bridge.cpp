#include "platform/page_bridge.h"

#include <atomic>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/json.h"

namespace krv {

namespace {

std::string settleScript(const std::string& id, const CallResult& r) {
    if (!r.error.empty()) return "window.__krvSettle(" + id + "," + jsonString(r.error) + ",null)";
    return "window.__krvSettle(" + id + ",null," + (r.json.empty() ? "null" : r.json) + ")";
}

// One call in flight: answered once, and rejected if every reply is dropped unanswered.
struct Pending {
    std::string id;
    PageBindings::Deliver deliver;
    std::atomic<bool> answered{false};

    void answer(const CallResult& r) {
        if (!answered.exchange(true)) deliver(settleScript(id, r));
    }
    ~Pending() { answer({"null", "la fonction n'a pas r\xC3\xA9pondu"}); }
};

}  // namespace

void PageBindings::add(const std::string& name, std::size_t arity, LaterPageFunction fn) {
    fns_[name] = Bound{arity, std::move(fn)};
}

std::string PageBindings::initScript(const std::string& postExpr) const {
    // The id comes first in the message, so that even a call whose arguments cannot be decoded
    // natively (a lone surrogate from pasted text) is answered.
    std::string s =
        "(function(){var post=" + postExpr +
        ";var pending={},next=1;"
        "window.__krvCall=function(name,args){return new Promise(function(resolve,reject){"
        "var id=next++;pending[id]={resolve:resolve,reject:reject};"
        "post(JSON.stringify({id:id,method:name,params:Array.prototype.slice.call(args)}));});};"
        "window.__krvSettle=function(id,error,result){var p=pending[id];if(!p)return;delete pending[id];"
        "if(error!==null)p.reject(new Error(error));else p.resolve(result);};"
        // A file or link dropped from outside would otherwise be opened in place of the page. The
        // backends refuse drops and navigations natively where they can; this holds on any engine.
        // Taking the drop (dragover cancelled) and then doing nothing with it (drop cancelled)
        // leaves the engine no default action to run.
        "['dragover','drop'].forEach(function(t){window.addEventListener(t,function(e){e.preventDefault();},true);});";
    for (const auto& [name, bound] : fns_)
        s += "window[" + jsonString(name) + "]=function(){return window.__krvCall(" + jsonString(name) +
             ",arguments);};";
    return s + "})();";
}

void windowBind(Window& w, const std::string& name, std::size_t arity, PageFunction fn) {
    // Answered as soon as fn returns, so after whatever fn posted itself.
    windowBindLater(w, name, arity, [fn = std::move(fn)](const std::vector<std::string>& args, const PageReply& reply) {
        reply(fn(args));
    });
}

std::string callId(const std::string& message) {
    constexpr std::string_view head = "{\"id\":";
    if (message.compare(0, head.size(), head) != 0) return {};
    size_t end = head.size();
    while (end < message.size() && end - head.size() < 16 && message[end] >= '0' && message[end] <= '9') ++end;
    if (end == head.size() || end == message.size() || (message[end] != ',' && message[end] != '}')) return {};
    return message.substr(head.size(), end - head.size());
}

void PageBindings::handle(const std::string& message, const Deliver& deliver) const {
    const std::string id = callId(message);
    if (id.empty()) return;
    auto reject = [&](const std::string& why) { deliver(settleScript(id, {"null", why})); };

    const auto msg = nlohmann::json::parse(message, nullptr, false);
    if (!msg.is_object()) return reject("Texte illisible : il contient un caract\xC3\xA8re invalide.");
    const auto method = msg.find("method");
    if (method == msg.end() || !method->is_string()) return reject("Fonction inconnue.");
    const auto it = fns_.find(method->get<std::string>());
    if (it == fns_.end()) return reject("Fonction inconnue.");
    const auto params = msg.find("params");
    const auto noParams = nlohmann::json::array();
    const auto& list = params == msg.end() ? noParams : *params;
    if (!list.is_array() || list.size() != it->second.arity) return reject("Nombre d'arguments incorrect.");
    std::vector<std::string> args;
    for (const auto& p : list) {
        if (!p.is_string()) return reject("Argument qui n'est pas un texte.");
        args.push_back(p.get<std::string>());
    }
    auto pending = std::make_shared<Pending>();
    pending->id = id;
    pending->deliver = deliver;
    try {
        it->second.fn(args, [pending](const CallResult& r) { pending->answer(r); });
    } catch (const std::exception& e) {
        // Inside the engine's message event nothing may escape (a thread that cannot start).
        pending->answer({"null", e.what()});
    }
}

}  // namespace krv
