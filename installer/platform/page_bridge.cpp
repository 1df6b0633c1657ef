#include "platform/page_bridge.h"

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace krv {

void PageBindings::add(const std::string& name, std::size_t arity, PageFunction fn) {
    fns_[name] = Bound{arity, std::move(fn)};
}

std::string PageBindings::initScript(const std::string& postExpr) const {
    std::string s =
        "(function(){var post=" + postExpr +
        ";var pending={},next=1;"
        "window.__krvCall=function(name,args){return new Promise(function(resolve,reject){"
        "var id=next++;pending[id]={resolve:resolve,reject:reject};"
        "post(JSON.stringify({id:id,method:name,params:Array.prototype.slice.call(args)}));});};"
        "window.__krvSettle=function(id,error,result){var p=pending[id];if(!p)return;delete pending[id];"
        "if(error!==null)p.reject(new Error(error));else p.resolve(result);};";
    for (const auto& [name, bound] : fns_)
        s += "window[" + jsonString(name) + "]=function(){return window.__krvCall(" + jsonString(name) +
             ",arguments);};";
    return s + "})();";
}

std::string PageBindings::handle(const std::string& message) const {
    auto msg = nlohmann::json::parse(message, nullptr, false);
    if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer() || !msg.contains("method") ||
        !msg["method"].is_string())
        return {};
    const auto id = std::to_string(msg["id"].get<long long>());
    auto reject = [&](const std::string& why) { return "window.__krvSettle(" + id + "," + jsonString(why) + ",null)"; };

    auto it = fns_.find(msg["method"].get<std::string>());
    if (it == fns_.end()) return reject("fonction inconnue");
    const auto& params = msg.contains("params") ? msg["params"] : nlohmann::json::array();
    if (!params.is_array() || params.size() != it->second.arity) return reject("nombre d'arguments incorrect");
    std::vector<std::string> args;
    for (const auto& p : params) {
        if (!p.is_string()) return reject("argument qui n'est pas un texte");
        args.push_back(p.get<std::string>());
    }
    CallResult r = it->second.fn(args);
    if (!r.error.empty()) return reject(r.error);
    return "window.__krvSettle(" + id + ",null," + (r.json.empty() ? "null" : r.json) + ")";
}

}  // namespace krv
