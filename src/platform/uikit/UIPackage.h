#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/core/Json.h"
#include "platform/uikit/UIObject.h"

namespace plat {

// What happens to a package's loaded resources when the package is removed.
enum class DestroyMethod { Unload, Destroy };
enum class PackageAssetKind { Description, Texture };

// Loads one file of a package: `name` is the resource path without extension
// ("UI/Start", "UI/Start_logo_en"), `extension` the file's usual one (".json",
// ".png"). Returns the bytes or nothing; sets how that resource goes when the package
// is removed (each image by its own answer; an image whose call leaves it alone goes as
// the description file said).
using PackageLoader = std::function<std::optional<std::string>(
    const std::string& name, const std::string& extension, PackageAssetKind kind, DestroyMethod& destroyMethod)>;

// A UI package: named components and image items, described in JSON.
class UIPackage {
public:
    const std::string& Name() const { return _name; }
    const std::string& AssetPath() const { return _assetPath; }
    // The description file's answer.
    DestroyMethod GetDestroyMethod() const { return _destroyMethod; }
    bool HasComponent(const std::string& resName) const;
    // Image item by name, loaded on first use; none for an unknown item.
    std::shared_ptr<Texture> GetImage(const std::string& itemName);
    std::string GetItemURL(const std::string& itemName) const { return "ui://" + _name + "/" + itemName; }
    size_t LoadedTextureCount() const;

private:
    friend class UIPackages;
    std::string _name, _assetPath;
    PackageLoader _loader;
    DestroyMethod _destroyMethod = DestroyMethod::Unload;
    Json _desc;
    std::map<std::string, std::string> _imageFiles;  // item -> resource path
    struct LoadedImage {
        std::shared_ptr<Texture> texture;  // none: the item could not be loaded
        DestroyMethod destroyMethod = DestroyMethod::Unload;
    };
    std::map<std::string, LoadedImage> _textures;
};

// The process-wide set of packages.
class UIPackages {
public:
    using Factory = std::function<std::unique_ptr<UIComponent>()>;

    static UIPackage* GetByName(const std::string& name);
    // Adds the package described by `<assetPath>.json` ("UI/Start"); returns the
    // one already added from that path. Nothing, with one error line naming the
    // file and the problem, when the file is missing or malformed.
    static UIPackage* AddPackage(const std::string& assetPath, PackageLoader loader = {});
    // By asset path or package name; does nothing for an unknown one.
    static void RemovePackage(const std::string& assetPathOrName);
    static void RemoveAllPackages();

    // Builds component `resName` of package `pkgName` as an instance of the class
    // the factory makes (a plain component without one). Owned by the toolkit
    // until added to a parent. None, with one error line, when unknown. Nested
    // components are built to a depth of 8 and at most MaxObjectsPerCreate objects in
    // all (a description whose components repeat each other stops there, with one
    // error line), so no description can make the build run away.
    static constexpr int MaxObjectsPerCreate = 10000;
    static UIComponent* CreateObject(const std::string& pkgName, const std::string& resName, Factory factory = {});
    template <class T>
    static T* CreateObject(const std::string& pkgName, const std::string& resName) {
        static_assert(std::is_base_of_v<UIComponent, T>, "views derive from UIComponent");
        return static_cast<T*>(CreateObject(pkgName, resName, [] { return std::make_unique<T>(); }));
    }
    // "ui://pkg/item" -> texture, or none.
    static std::shared_ptr<Texture> ResolveURL(const std::string& url);
    static std::string GetItemURL(const std::string& pkgName, const std::string& itemName) {
        return "ui://" + pkgName + "/" + itemName;
    }

private:
    // `objectsLeft` counts down the objects this creation may still make.
    static void Build(UIPackage& pkg, UIComponent& target, const Json& compDesc, int depth, int& objectsLeft);
};

}  // namespace plat
