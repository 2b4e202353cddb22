#include "platform/uikit/UIPackage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/Log.h"
#include "platform/engine/Resources.h"
#include "platform/uikit/InputField.h"
#include "platform/uikit/RichText.h"
#include "platform/uikit/ScrollPane.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIRoot.h"

namespace plat {

namespace {

// Created on first use. The entries are unique_ptrs, so a UIPackage* handed out stays valid while
// the vector grows, and until that package is removed.
std::vector<std::unique_ptr<UIPackage>>& Packages() {
    static std::vector<std::unique_ptr<UIPackage>> list;
    return list;
}

// Reads a built-in resource without logging; the package code names the problem.
std::optional<std::string> DefaultLoad(const std::string& name, const std::string&, PackageAssetKind,
                                       DestroyMethod& dm) {
    // Unload means removal only drops the package's own reference, so objects still showing a
    // texture keep its pixels.
    dm = DestroyMethod::Unload;
    auto file = Resources::Locate(name);
    if (!file) return std::nullopt;
    // Binary mode keeps PNG bytes unchanged on platforms that translate line endings in text mode.
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Resource paths from a package file stay inside the resources: relative, no "..".
bool SafeResourcePath(const std::string& p) {
    if (p.empty() || p.size() > 256 || p.front() == '/' || p.find('\\') != std::string::npos ||
        p.find(':') != std::string::npos || p.find('\0') != std::string::npos)
        return false;
    // Checks each segment between slashes. The bound is <= so that a trailing slash is seen: "ui/"
    // gives "ui", then start = 3 = size gives an empty segment, which is refused. After the last
    // segment start becomes size + 1 and the loop ends.
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string seg = p.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        start = end + 1;
    }
    return true;
}

// Accepts six or eight hex digits, with or without one leading '#'; a wrong length, a bad digit or
// a non-string gives the default. "#FF8000" becomes 0xFF8000, then 0xFF8000FF, so the result is
// red 1, green 128/255, blue 0, alpha 1.
Color ParseColor(const Json& j, Color def) {
    if (!j.is_string()) return def;
    std::string s = j.get<std::string>();
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() != 6 && s.size() != 8) return def;
    unsigned v = 0;
    for (char c : s) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return def;
        v = v * 16 + unsigned(d);
    }
    // Six digits carry no alpha, so an opaque one is appended; from here both forms share the red,
    // green, blue, alpha byte order.
    if (s.size() == 6) v = (v << 8) | 0xFF;
    return {float((v >> 24) & 0xFF) / 255.f, float((v >> 16) & 0xFF) / 255.f, float((v >> 8) & 0xFF) / 255.f,
            float(v & 0xFF) / 255.f};
}

// Authored numbers are kept within a sane range (no infinities from huge values).
float Num(const Json& j, const char* key, float def) {
    // A missing key or a value of another type gives the default, which is not clamped itself. An
    // authored 5e9 comes back as 1000000.
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return def;
    double v = it->get<double>();
    return std::isfinite(v) ? float(std::clamp(v, -1e6, 1e6)) : def;
}
std::string Str(const Json& j, const char* key, const std::string& def = {}) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : def;
}
bool Bool(const Json& j, const char* key, bool def) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() ? it->get<bool>() : def;
}

TextAlign ParseAlign(const std::string& s) {
    if (s == "center") return TextAlign::Center;
    if (s == "right") return TextAlign::Right;
    return TextAlign::Left;
}

}  // namespace

// Callers index the description with [] only after this check, because [] on a missing key of a
// mutable Json would insert an entry.
bool UIPackage::HasComponent(const std::string& resName) const {
    auto it = _desc.find("components");
    return it != _desc.end() && it->contains(resName) && (*it)[resName].is_object();
}

std::shared_ptr<Texture> UIPackage::GetImage(const std::string& itemName) {
    // A hit may hold a null texture: failures are stored too, so a missing or broken image is
    // loaded and logged once, not for each object that uses it.
    if (auto t = _textures.find(itemName); t != _textures.end()) return t->second.texture;
    auto f = _imageFiles.find(itemName);
    if (f == _imageFiles.end()) return nullptr;
    // Starts from the package's method; the loader takes it by reference and may choose another
    // for this image alone.
    DestroyMethod dm = _destroyMethod;
    auto bytes = _loader(f->second, ".png", PackageAssetKind::Texture, dm);
    if (!bytes) {
        Log::Error("UI package \"" + _name + "\": image \"" + itemName + "\" (" + f->second +
                   ".png) is missing from the resources");
        _textures[itemName] = {nullptr, dm};
        return nullptr;
    }
    auto tex = Texture::FromPngBytes(*bytes, f->second);
    if (!tex) {
        Log::Error("UI package \"" + _name + "\": image \"" + itemName + "\" (" + f->second + ".png): " + tex.error());
        _textures[itemName] = {nullptr, dm};
        return nullptr;
    }
    _textures[itemName] = {tex.value(), dm};
    return tex.value();
}

// Remembered failures sit in the map with a null texture and are not counted.
size_t UIPackage::LoadedTextureCount() const {
    size_t n = 0;
    for (auto& [k, t] : _textures) n += t.texture ? 1 : 0;
    return n;
}

UIPackage* UIPackages::GetByName(const std::string& name) {
    for (auto& p : Packages())
        if (p->_name == name) return p.get();
    return nullptr;
}

UIPackage* UIPackages::AddPackage(const std::string& assetPath, PackageLoader loader) {
    // Adding the same path again returns the existing package before the loader is called, so a
    // different loader passed the second time has no effect.
    for (auto& p : Packages())
        if (p->_assetPath == assetPath) return p.get();
    std::string file = assetPath + ".json";
    if (!SafeResourcePath(assetPath)) {
        Log::Error("UI package \"" + file + "\": not a resource path inside the app's resources");
        return nullptr;
    }
    if (!loader) loader = DefaultLoad;
    auto pkg = std::make_unique<UIPackage>();
    DestroyMethod dm = DestroyMethod::Unload;
    auto text = loader(assetPath, ".json", PackageAssetKind::Description, dm);
    if (!text) {
        Log::Error("UI package \"" + file + "\": file not found in the app's resources; the package is not added");
        return nullptr;
    }
    auto read = ReadJson(*text);
    if (!read) {
        Log::Error("UI package \"" + file + "\": malformed JSON (" + read.error() + "); the package is not added");
        return nullptr;
    }
    Json desc = std::move(read.value());
    std::string problem;
    // The order matters: each test relies on the ones before it, such as contains before [], and
    // the first problem found is the one reported.
    if (!desc.is_object()) problem = "the top level is not an object";
    else if (!desc.contains("name") || !desc["name"].is_string() || desc["name"].get<std::string>().empty())
        problem = "\"name\" (a non-empty string) is missing";
    else if (!desc.contains("components") || !desc["components"].is_object())
        problem = "\"components\" (an object) is missing";
    else if (desc.contains("images") && !desc["images"].is_object())
        problem = "\"images\" is not an object";
    // All image paths are checked before anything is registered, so one bad path refuses the whole
    // package. The empty-problem guard also ensures that "images" is an object here.
    if (problem.empty() && desc.contains("images"))
        for (auto& [item, path] : desc["images"].items())
            if (!path.is_string() || !SafeResourcePath(path.get<std::string>())) {
                problem = "image \"" + item + "\" has no safe resource path";
                break;
            }
    if (!problem.empty()) {
        Log::Error("UI package \"" + file + "\": " + problem + "; the package is not added");
        return nullptr;
    }
    pkg->_name = desc["name"].get<std::string>();
    // The name comes from inside the description, so a clash shows only after parsing. Refusing it
    // keeps names unique, which lets GetByName stop at its first match.
    if (GetByName(pkg->_name)) {
        Log::Error("UI package \"" + file + "\": a package named \"" + pkg->_name + "\" is already added");
        return nullptr;
    }
    pkg->_assetPath = assetPath;
    // The loader is kept because images are read later, on first use. The destroy method it set
    // for the description becomes the starting value for those images.
    pkg->_loader = std::move(loader);
    pkg->_destroyMethod = dm;
    if (desc.contains("images"))
        for (auto& [item, path] : desc["images"].items()) pkg->_imageFiles[item] = path.get<std::string>();
    // Moved last, since the image paths above are still read from desc.
    pkg->_desc = std::move(desc);
    Packages().push_back(std::move(pkg));
    return Packages().back().get();
}

// Matches either the asset path or the package name and removes the first entry that fits; without
// a match nothing happens.
void UIPackages::RemovePackage(const std::string& assetPathOrName) {
    auto& list = Packages();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->_assetPath != assetPathOrName && (*it)->_name != assetPathOrName) continue;
        // Each image as its loader said. Destroy: the pixels go now, also from objects
        // still showing them; unload: the package lets go and objects keep what they hold.
        for (auto& [k, t] : (*it)->_textures)
            if (t.texture && t.destroyMethod == DestroyMethod::Destroy) t.texture->GetImage() = Image();
        // The argument may refer to this entry's own _assetPath, as it does when RemoveAllPackages
        // calls, so neither it nor the iterator may be used after the erase.
        list.erase(it);
        return;
    }
}

void UIPackages::RemoveAllPackages() {
    while (!Packages().empty()) RemovePackage(Packages().front()->_assetPath);
}

std::shared_ptr<Texture> UIPackages::ResolveURL(const std::string& url) {
    const std::string scheme = "ui://";
    if (url.rfind(scheme, 0) != 0) return nullptr;
    auto slash = url.find('/', scheme.size());
    if (slash == std::string::npos) return nullptr;
    auto* pkg = GetByName(url.substr(scheme.size(), slash - scheme.size()));
    return pkg ? pkg->GetImage(url.substr(slash + 1)) : nullptr;
}

UIComponent* UIPackages::CreateObject(const std::string& pkgName, const std::string& resName, Factory factory) {
    auto* pkg = GetByName(pkgName);
    if (!pkg) {
        Log::Error("UI: no package named \"" + pkgName + "\" to create \"" + resName + "\" from (add it first)");
        return nullptr;
    }
    if (!pkg->HasComponent(resName)) {
        Log::Error("UI package \"" + pkgName + "\" has no component \"" + resName + "\"");
        return nullptr;
    }
    // A factory lets the caller supply a derived view as the root; nested components are created
    // by Build from their type instead. A factory that returns null ends the call quietly.
    std::unique_ptr<UIComponent> obj = factory ? factory() : std::make_unique<UIComponent>();
    if (!obj) return nullptr;
    const Json& desc = pkg->_desc["components"][resName];
    obj->SetName(resName);
    obj->_pkgName = pkgName;
    // One budget is shared by reference across the whole recursion. The root itself is not
    // counted, and a negative value afterwards means some children were left out.
    int objectsLeft = MaxObjectsPerCreate;
    Build(*pkg, *obj, desc, 0, objectsLeft);
    if (objectsLeft < 0)
        Log::Error("UI package \"" + pkgName + "\": component \"" + resName + "\" would build more than " +
                   std::to_string(MaxObjectsPerCreate) +
                   " objects (do its nested components repeat each other?); the rest are left out");
    return static_cast<UIComponent*>(UIRoot::Inst().Keep(std::move(obj)));
}

namespace {
// Text fields of every kind loaded from a package, under the launcher's settings:
// spacing dropped when told, +2 size for right-to-left layout.
TextFormat PackageTextFormat(const Json& c) {
    TextFormat f;
    f.font = Str(c, "font");
    f.size = Num(c, "fontSize", 12);
    // A missing colour arrives as a null Json, which ParseColor turns into the default.
    f.color = ParseColor(c.value("color", Json()), {0, 0, 0, 1});
    f.align = ParseAlign(Str(c, "align", "left"));
    f.letterSpacing = Num(c, "letterSpacing", 0);
    f.wordWrap = Bool(c, "wrap", false);
    // The settings are read once, while the field is being built; changing them later does not
    // alter a format already made. With right-to-left on, an authored size of 12 becomes 14.
    if (UIConfig::ignoreLetterSpacing) f.letterSpacing = 0;
    if (UIConfig::rightToLeft) f.size += 2;
    return f;
}
}  // namespace

// Fills target from one JSON node: its size, then its children, recursing for containers. Depth
// stops endless self-nesting, but not width: a component listing itself ten times would reach a
// billion objects at depth 8, which is why objectsLeft is needed as well.
void UIPackages::Build(UIPackage& pkg, UIComponent& target, const Json& d, int depth, int& objectsLeft) {
    // Without an authored size the target keeps its current one, so dimensions set by a factory
    // survive.
    target.SetSize(Num(d, "width", target.Width()), Num(d, "height", target.Height()));
    auto kids = d.find("children");
    if (kids == d.end() || !kids->is_array()) return;
    for (const Json& c : *kids) {
        if (!c.is_object()) continue;
        if (objectsLeft <= 0) {
            objectsLeft = -1;  // some were left out
            return;
        }
        --objectsLeft;
        std::string type = Str(c, "type", "component");
        std::unique_ptr<UIObject> o;
        if (type == "image") {
            auto img = std::make_unique<UIImage>();
            img->color = ParseColor(c.value("color", Json()), {1, 1, 1, 1});
            if (auto src = Str(c, "src"); !src.empty()) img->texture = pkg.GetImage(src);
            o = std::move(img);
        } else if (type == "text") {
            auto t = std::make_unique<UITextField>();
            t->SetFormat(PackageTextFormat(c));
            // Marks the alignment as authored; a field made in code counts as left-aligned under
            // right-to-left layout.
            t->_alignFromCode = false;
            t->SetText(Str(c, "text"));
            o = std::move(t);
        } else if (type == "richtext") {
            auto t = std::make_unique<UIRichTextField>();
            t->SetFormat(PackageTextFormat(c));
            t->SetAlignAuthored(true);
            t->SetText(Str(c, "text"));
            o = std::move(t);
        } else if (type == "input") {
            auto t = std::make_unique<UIInputField>();
            t->SetFormat(PackageTextFormat(c));
            t->SetText(Str(c, "text"));
            o = std::move(t);
        } else if (type == "scrollpane") {
            auto pane = std::make_unique<UIScrollPane>();
            pane->_pkgName = pkg.Name();
            // Children go into the pane's container, not the pane. Build also sizes that container
            // from this node's width and height, so the content size is set afterwards.
            if (depth < 8) Build(pkg, *pane->Container(), c, depth + 1, objectsLeft);
            pane->SetContentSize(Num(c, "contentWidth", 0), Num(c, "contentHeight", 0));
            o = std::move(pane);
        } else if (type == "loader") {
            auto l = std::make_unique<UILoader>();
            o = std::move(l);
        } else if (type == "graph") {
            auto g = std::make_unique<UIGraph>();
            g->color = ParseColor(c.value("color", Json()), {0, 0, 0, 0});
            o = std::move(g);
        } else if (type == "button" || type == "progress" || type == "slider" || type == "component") {
            std::unique_ptr<UIComponent> com;
            if (type == "button") com = std::make_unique<UIButton>();
            else if (type == "slider") {
                auto sl = std::make_unique<UISlider>();
                sl->SetRange(Num(c, "min", 0), Num(c, "max", 100));
                sl->SetValue(Num(c, "value", 0));
                sl->gripWidth = Num(c, "gripWidth", sl->gripWidth);
                sl->barColor = ParseColor(c.value("barColor", Json()), sl->barColor);
                sl->backColor = ParseColor(c.value("backColor", Json()), sl->backColor);
                sl->gripColor = ParseColor(c.value("gripColor", Json()), sl->gripColor);
                com = std::move(sl);
            }
            else if (type == "progress") {
                auto p = std::make_unique<UIProgressBar>();
                p->SetMax(Num(c, "max", 100));
                p->SetValue(Num(c, "value", 0));
                p->barColor = ParseColor(c.value("barColor", Json()), p->barColor);
                p->backColor = ParseColor(c.value("backColor", Json()), p->backColor);
                com = std::move(p);
            } else com = std::make_unique<UIComponent>();
            com->_pkgName = pkg.Name();
            // A nested component by name, or inline children; nesting is bounded.
            auto src = Str(c, "src");
            // A known "src" takes the children from that component's description; otherwise this
            // node's own children are used. At depth 8 the component is still created but stays
            // empty.
            if (!src.empty() && depth < 8 && pkg.HasComponent(src))
                Build(pkg, *com, pkg._desc["components"][src], depth + 1, objectsLeft);
            else if (depth < 8)
                Build(pkg, *com, c, depth + 1, objectsLeft);
            o = std::move(com);
        } else {
            Log::Warning("UI package \"" + pkg.Name() + "\": unknown child type \"" + type + "\" skipped");
            continue;
        }
        o->SetName(Str(c, "name"));
        o->SetCustomData(Str(c, "customData"));
        o->SetPosition(Num(c, "x", 0), Num(c, "y", 0));
        // Runs after the nested Build, so the instance's size wins over the source's: a 200 by 50
        // component placed with only "width" 300 becomes 300 by 50.
        o->SetSize(Num(c, "width", o->Width()), Num(c, "height", o->Height()));
        o->SetScale(Num(c, "scaleX", 1), Num(c, "scaleY", 1));
        o->SetVisible(Bool(c, "visible", true));
        o->SetTouchable(Bool(c, "touchable", true));
        // Needs the custom data set above, and must follow SetScale, which would otherwise
        // overwrite the negated scale.
        o->MarkNoFlipFromData();
        // A marked component shows as authored: its horizontal scale is negated.
        if (o->_noFlip && o->AsCom()) o->_scaleX = -o->_scaleX;
        // The title goes to a child named "title", made when missing, so the children must already
        // be built. Without a "title" key the text authored in that child stays.
        if (auto* b = o->AsButton(); b && c.contains("title")) b->SetTitle(Str(c, "title"));
        if (auto* l = o->AsLoader()) l->SetURL(Str(c, "url"));
        // AddChild takes a raw pointer, so the toolkit holds ownership between releasing it here
        // and the parent claiming it.
        UIObject* raw = UIRoot::Inst().Keep(std::move(o));
        target.AddChild(raw);
    }
}

}  // namespace plat
