/*
 * Answers Java-style field reads and static calls from a JSON script. Plain values come back at
 * once, while a request for game domains only queues an answer in `_pending`; OnFrame counts it
 * down and sends it to the callback object through the bridge's message sink. Reads and calls are
 * logged before they are checked, so refused ones show up in the log too. `_mutex` guards the log
 * and the pending answers, while the script data and the round counter are used without it.
 */
#include "platform/bridge/SimulatedPlatformSdk.h"

#include <algorithm>
#include <map>

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace plat {
namespace {
using R = Result<std::shared_ptr<SimulatedPlatformSdk>>;

// Argument counts of the logic class's static methods.
const std::map<std::string, size_t>& LogicMethods() {
    // CallStatic refuses names that are not in this table. A method added here returns an empty
    // text until CallStatic gets a branch for it.
    static const std::map<std::string, size_t> m{{"GetGameDomains", 0}, {"GetSDKRegionLanguage", 0},
                                                 {"SetLanguage", 1},    {"UpdateGameBegin", 0},
                                                 {"UpdateGameE", 1},    {"ShowNetCheckView", 2}};
    return m;
}

// JSON quoting escapes quotes and line breaks, so an argument cannot break a transcript line in
// two.
std::string Quote(const std::string& s) { return Json(s).dump(); }
}  // namespace

R SimulatedPlatformSdk::FromFile(const std::filesystem::path& path) {
    auto text = ReadFile(path);
    if (!text) return R::Fail("SDK script " + path.string() + " cannot be read: " + text.error());
    return FromJson(text.value(), "SDK script " + path.string());
}

std::unique_ptr<JavaBridge::Scope> SimulatedPlatformSdk::InstallFromFile(Engine& engine, const std::filesystem::path& path,
                                                                     std::shared_ptr<SimulatedPlatformSdk>* installed) {
    auto sdk = FromFile(path);
    if (!sdk) {
        Log::Error(sdk.error() + "; going on without the platform SDK");
        return nullptr;
    }
    // Reached only with a valid script; after a failure the caller's pointer is left as it was.
    if (installed) *installed = sdk.value();
    return std::make_unique<JavaBridge::Scope>(engine, sdk.value());
}

// Strict on purpose of its format: an unknown key or a wrong type ends the parse with one error,
// and the half-filled object is dropped. Keys left out keep the object's defaults.
R SimulatedPlatformSdk::FromJson(const std::string& text, const std::string& origin) {
    auto fail = [&](const std::string& what) {
        return R::Fail(origin + ": " + what + " (see src/platform/bridge/README.md for the format)");
    };
    auto doc = ParseJson(text);
    if (!doc) return fail("not valid JSON");
    if (!doc->is_object()) return fail("the script must be a JSON object");
    auto sdk = std::make_shared<SimulatedPlatformSdk>(Tag{});
    for (auto& [key, v] : doc->items()) {
        if (key == "QWSDKType") {
            if (v.is_string()) sdk->_sdkType = v.get<std::string>();
            else if (v.is_null()) sdk->_sdkType = std::string();
            else return fail("\"QWSDKType\" must be a text or null");
            // Null and a text both make the field exist, null as an empty text. Without the key,
            // reading the field is an error, which is a different case for the caller.
            sdk->_hasSdkTypeField = true;
        } else if (key == "missingClasses") {
            if (!v.is_array()) return fail("\"missingClasses\" must be a list of class names");
            for (auto& c : v) {
                if (!c.is_string()) return fail("\"missingClasses\" must hold only texts");
                sdk->_missingClasses.push_back(c.get<std::string>());
            }
        } else if (key == "GetSDKRegionLanguage") {
            if (!v.is_string()) return fail("\"GetSDKRegionLanguage\" must be a text such as \"ar\"");
            sdk->_regionLanguage = v.get<std::string>();
        } else if (key == "GetGameDomains") {
            if (!v.is_array()) return fail("\"GetGameDomains\" must be a list of rounds");
            int index = 0;
            for (auto& r : v) {
                ++index;
                std::string where = "\"GetGameDomains\" round " + std::to_string(index) + ": ";
                if (!r.is_object()) return fail(where + "each round must be an object");
                DomainsRound round;
                // Counts the answer keys, since each one overwrites the kind and payload of the
                // one before. A round with only "afterFrames" ends at 0 and one with both
                // "domains" and "raw" at 2; both are refused below.
                int kinds = 0;
                for (auto& [rk, rv] : r.items()) {
                    if (rk == "domains") {
                        if (!rv.is_array()) return fail(where + "\"domains\" must be a list");
                        round.kind = DomainsRound::Kind::Domains;
                        // The list is kept as JSON text, the form in which the callback receives
                        // it. Its elements are not checked.
                        round.payload = rv.dump();
                        ++kinds;
                    } else if (rk == "fail") {
                        if (!rv.is_string()) return fail(where + "\"fail\" must be a text (the failure's reason)");
                        round.kind = DomainsRound::Kind::Fail;
                        round.payload = rv.get<std::string>();
                        ++kinds;
                    } else if (rk == "raw") {
                        if (!rv.is_string()) return fail(where + "\"raw\" must be a text");
                        round.kind = DomainsRound::Kind::Raw;
                        round.payload = rv.get<std::string>();
                        ++kinds;
                    } else if (rk == "afterFrames") {
                        // Checked on the wide type before the cast, so a huge number is refused
                        // and not cut down to a small one.
                        if (!rv.is_number_integer() || rv.get<long long>() < 0 || rv.get<long long>() > 100000)
                            return fail(where + "\"afterFrames\" must be a whole number from 0 to 100000");
                        round.afterFrames = static_cast<int>(rv.get<long long>());
                    } else {
                        return fail(where + "unknown key \"" + rk + "\"");
                    }
                }
                if (kinds != 1) return fail(where + "give exactly one of \"domains\", \"fail\" or \"raw\"");
                sdk->_domainRounds.push_back(std::move(round));
            }
        } else {
            return fail("unknown key \"" + key + "\"");
        }
    }
    return sdk;
}

// Just these two classes can exist; "missingClasses" can take them away but not add others, so any
// other name in that list has no effect.
bool SimulatedPlatformSdk::HasClass(const std::string& className) const {
    if (className != ConfigClass && className != LogicClass) return false;
    return std::find(_missingClasses.begin(), _missingClasses.end(), className) == _missingClasses.end();
}

void SimulatedPlatformSdk::Record(const std::string& cls, const std::string& member,
                                  const std::vector<std::string>& args) {
    std::lock_guard lock(_mutex);
    _calls.push_back({cls, member, args, Time::frameCount()});
}

Result<std::string> SimulatedPlatformSdk::GetStaticString(const std::string& className, const std::string& field) {
    Record(className, field, {});
    if (!HasClass(className)) return Error{"Java class " + className + " not found"};
    // The flag guards the dereference: FromJson sets it only after giving `_sdkType` a value.
    if (className == ConfigClass && field == "QWSDKType" && _hasSdkTypeField) return *_sdkType;
    return Error{"no static field " + field + " in Java class " + className};
}

Result<std::string> SimulatedPlatformSdk::CallStatic(const std::string& className, const std::string& method,
                                                     const std::vector<std::string>& args) {
    Record(className, method, args);
    if (!HasClass(className)) return Error{"Java class " + className + " not found"};
    auto& methods = LogicMethods();
    auto it = methods.find(method);
    // The config class has a field but no methods, so even a name from the table fails on it.
    if (className != LogicClass || it == methods.end())
        return Error{"no static method " + method + " in Java class " + className};
    // The count must match exactly: "SetLanguage" with no argument is an error, and so is
    // "GetGameDomains" with one.
    if (args.size() != it->second)
        return Error{method + " takes " + std::to_string(it->second) + " string argument(s), got " +
                     std::to_string(args.size())};
    if (method == "GetSDKRegionLanguage") return _regionLanguage;
    if (method == "GetGameDomains") {
        DomainsRound round;
        // With no rounds scripted the request still gets an answer, a failure, so a caller waiting
        // for one of the two callbacks is not left hanging.
        if (_domainRounds.empty()) {
            round.kind = DomainsRound::Kind::Fail;
            round.payload = "no domain answer scripted";
        } else {
            // Each request takes the next round and the last one repeats: with three rounds,
            // requests get 0, 1, 2, 2.
            round = _domainRounds[std::min(_nextRound, _domainRounds.size() - 1)];
            ++_nextRound;
        }
        // A "raw" round goes to the success callback with its text unparsed, so a script can
        // deliver an answer that is not a domain list.
        std::string cb = round.kind == DomainsRound::Kind::Fail ? "OnReceiveDomainsDataFailed"
                                                                : "OnReceiveDomainsDataSucceed";
        std::lock_guard lock(_mutex);
        // At least 1, so the answer never comes before this call has returned: 0 and 1 both mean
        // the next OnFrame.
        _pending.push_back({std::max(round.afterFrames, 1), cb, round.payload});
    }
    // The domains arrive later by message, so the direct result is empty, as for the methods that
    // are only recorded.
    return std::string();
}

void SimulatedPlatformSdk::OnFrame() {
    // Due answers are copied out and sent after the lock is released, since the sink is outside
    // code and could call back into this object. Answers due in the same frame go out in the order
    // they were requested.
    std::vector<Pending> due;
    {
        std::lock_guard lock(_mutex);
        for (auto& p : _pending) --p.framesLeft;
        for (auto& p : _pending)
            if (p.framesLeft <= 0) due.push_back(p);
        std::erase_if(_pending, [](const Pending& p) { return p.framesLeft <= 0; });
    }
    for (auto& p : due) SendMessageToScene(CallbackObject, p.method, p.arg);
}

std::vector<SimulatedPlatformSdk::Call> SimulatedPlatformSdk::Calls() const {
    std::lock_guard lock(_mutex);
    return _calls;
}

// Compares the member name alone, so field reads and method calls of either class are found alike.
std::vector<SimulatedPlatformSdk::Call> SimulatedPlatformSdk::CallsOf(const std::string& member) const {
    std::lock_guard lock(_mutex);
    std::vector<Call> out;
    for (auto& c : _calls)
        if (c.member == member) out.push_back(c);
    return out;
}

std::string SimulatedPlatformSdk::Transcript() const {
    std::lock_guard lock(_mutex);
    std::string out;
    for (auto& c : _calls) {
        out += "frame " + std::to_string(c.frame) + ": " + c.className + "." + c.member;
        // A read of this field prints bare, a call with its arguments in brackets, as in:
        // LogicClass name, a dot, then SetLanguage("ar").
        if (c.member != "QWSDKType") {
            out += "(";
            for (size_t i = 0; i < c.args.size(); ++i) out += (i ? ", " : "") + Quote(c.args[i]);
            out += ")";
        }
        out += "\n";
    }
    return out;
}

// Counts answers that OnFrame has not sent yet. One already passed to the sink is no longer
// included, even if the scene object has still to receive it.
size_t SimulatedPlatformSdk::PendingAnswers() const {
    std::lock_guard lock(_mutex);
    return _pending.size();
}

}  // namespace plat
