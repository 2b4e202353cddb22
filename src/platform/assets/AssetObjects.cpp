/*
 * Turns loaded asset data into live scene objects and zip bytes into bundle entries. Instantiating
 * goes through InstantiateDescription, which first walks the whole description with Problem and
 * only then lets Build create objects, parents before children. Both walks must read the JSON by
 * the same rules, or Build could meet something Problem did not check. Errors travel as plain
 * reasons, and the outer methods add the asset's name or log them.
 */
#include "platform/assets/AssetObjects.h"

#include "platform/assets/AssetServices.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace plat {

namespace {
// The root has depth 0, so children may nest 32 levels below it; an object at depth 33 is refused.
constexpr int kMaxDepth = 32;

// Checked before anything is created: a description that names a type nobody registered
// (its code module failed to load) makes no half-built object whose creation callbacks ran.
std::string Problem(const Json& d, int depth) {
    if (depth > kMaxDepth) return "object description nests deeper than 32 levels";
    if (d.contains("components") && d["components"].is_array()) {
        for (auto& c : d["components"]) {
            // Malformed entries are no reason to refuse the object: Build logs and skips them.
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) continue;
            auto type = c["type"].get<std::string>();
            if (!ComponentTypes::Has(type)) {
                std::string name = d.contains("name") && d["name"].is_string() ? d["name"].get<std::string>() : "object";
                return "component type " + type + " of object " + name +
                       " is not registered — load the code module that defines it first";
            }
        }
    }
    if (d.contains("children") && d["children"].is_array())
        for (auto& ch : d["children"])
            if (ch.is_object())
                if (auto p = Problem(ch, depth + 1); !p.empty()) return p;
    return {};
}

// Creates the object and, through recursion, its subtree. It has no depth limit of its own and
// relies on Problem having passed. For {"name": "a", "children": [{"name": "b"}, 5]} it makes a
// with the single child b, as children that are not JSON objects are ignored.
SceneObject* Build(Engine& engine, const Json& d, Transform* parent) {
    std::string name = d.contains("name") && d["name"].is_string() ? d["name"].get<std::string>() : "object";
    SceneObject* o = engine.CreateObject(name, parent);
    if (d.contains("active") && d["active"].is_boolean()) o->SetActive(d["active"].get<bool>());
    if (d.contains("components") && d["components"].is_array()) {
        for (auto& c : d["components"]) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
                Log::Error("object " + name + ": a component entry has no \"type\" text; skipped");
                continue;
            }
            auto comp = ComponentTypes::Create(c["type"].get<std::string>());
            if (!comp) continue;  // registered a moment ago (checked above); a factory may still give none
            // Fields go in before the component's creation callback runs.
            if (auto* cfg = dynamic_cast<Configurable*>(comp.get())) cfg->Configure(c);
            o->AddComponent(std::move(comp));
        }
    }
    if (d.contains("children") && d["children"].is_array())
        for (auto& ch : d["children"])
            if (ch.is_object()) Build(engine, ch, &o->GetTransform());
    return o;
}
}  // namespace

namespace {
// The reason alone, so each caller words its own single line around it.
Result<SceneObject*> InstantiateDescription(const Json& desc) {
    // The engine is looked up at each call, so the object lands in whichever engine is current
    // now, not the one that was current at load time.
    Engine* e = Engine::Current();
    if (!e) return Result<SceneObject*>::Fail("no engine is running");
    if (!desc.is_object()) return Result<SceneObject*>::Fail("not an object");
    if (auto problem = Problem(desc, 0); !problem.empty()) return Result<SceneObject*>::Fail(problem);
    return Build(*e, desc, nullptr);
}
}  // namespace

Result<SceneObject*> SceneObjectAsset::Instantiate() const {
    auto r = InstantiateDescription(_desc);
    if (!r) return Result<SceneObject*>::Fail("cannot instantiate " + _name + ": " + r.error());
    return r;
}

// Release is tested first, so a released handle gives that reason even if its load had failed. A
// handle that is still loading or holds a text asset falls through to the last reason. The asset's
// name is left out for the caller to add.
Result<SceneObject*> AssetHandle::Instantiate() const {
    if (!_object)
        return Result<SceneObject*>::Fail(_released ? std::string("the handle was released")
                                          : Status() == AssetOperationStatus::Failed
                                              ? "its load failed: " + Error()
                                              : std::string("no scene-object asset is loaded"));
    return InstantiateDescription(_object->Description());
}

SceneObject* AssetHandle::InstantiateSync() const {
    auto r = Instantiate();
    if (!r) {
        Log::Error("cannot instantiate " + _assetName + ": " + r.error());
        return nullptr;
    }
    return *r;
}

// Status is left as it was, so a released handle can still read Succeed. Pointers obtained earlier
// from GetTextAsset or GetSceneObjectAsset dangle after this call.
void AssetHandle::Release() {
    _text.reset();
    _object.reset();
    _released = true;
}

// ---- bundles ----

const std::string* AssetBundle::Entry(const std::string& entry) const {
    auto it = _entries.find(entry);
    return it == _entries.end() ? nullptr : &it->second;
}

// Names come out sorted, since they are the keys of a std::map.
std::vector<std::string> AssetBundle::EntryNames() const {
    std::vector<std::string> out;
    for (auto& [n, _] : _entries) out.push_back(n);
    return out;
}

// All or nothing: one entry that cannot be read fails the whole bundle. Entries are copied out, so
// neither the reader nor the bytes are needed afterwards. Nothing is compared with a manifest
// here; AssetLoadOperation::Take does that before it calls this.
Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromMemory(const std::string& bytes) {
    using R = Result<std::shared_ptr<AssetBundle>>;
    // The reader rejects unsafe or duplicate entry names and bounds entry sizes.
    auto reader = BundleReader::OpenMemory(bytes);
    if (!reader) return R::Fail(reader.error());
    auto b = std::make_shared<AssetBundle>();
    for (auto& e : (*reader)->Entries()) {
        auto data = (*reader)->Read(e.name);
        if (!data) return R::Fail(data.error());
        b->_entries[e.name] = std::move(*data);
    }
    return b;
}

Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromFile(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes) return Result<std::shared_ptr<AssetBundle>>::Fail(bytes.error());
    return LoadFromMemory(*bytes);
}

}  // namespace plat
