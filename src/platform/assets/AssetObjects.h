#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/AssetOperation.h"
#include "platform/core/Json.h"
#include "platform/core/Result.h"
#include "platform/engine/Configurable.h"  // components that take an object description's fields

namespace plat {

class SceneObject;
class Engine;

enum class AssetType { Text, Object };

// Bytes of a text asset. `IsVerified()` holds only for assets read from a bundle whose
// size and SHA-256 matched a manifest with a valid signature; the module loader
// refuses anything else.
class TextAsset {
public:
    TextAsset(std::string name, std::string bytes) : _name(std::move(name)), _bytes(std::move(bytes)) {}
    const std::string& Name() const { return _name; }
    const std::string& Bytes() const { return _bytes; }
    std::string_view Text() const { return _bytes; }
    bool IsVerified() const { return _verified; }

private:
    friend class AssetLoadOperation;
    std::string _name;
    std::string _bytes;
    bool _verified = false;
};

// A scene-object description: {"name": "...", "components": [{"type": "T", ...fields}],
// "children": [ ...same shape... ]}. Component types come from plat::ComponentTypes.
class SceneObjectAsset {
public:
    SceneObjectAsset(std::string name, Json description) : _name(std::move(name)), _desc(std::move(description)) {}
    const std::string& Name() const { return _name; }
    const Json& Description() const { return _desc; }
    // Creates the object (and children) in the current engine, without a parent.
    Result<SceneObject*> Instantiate() const;

private:
    std::string _name;
    Json _desc;
};

// A load by name. Done once the asset is loaded or the load failed.
class AssetHandle : public AssetOperation {
public:
    const std::string& AssetName() const { return _assetName; }
    AssetType Type() const { return _type; }
    // The loaded object (null until Succeed, when of another type, or after Release).
    const TextAsset* GetTextAsset() const { return _text.get(); }
    const SceneObjectAsset* GetSceneObjectAsset() const { return _object.get(); }
    // Creates a scene object from the loaded object asset, without a parent; null
    // (with an error line) when nothing is loaded or the asset is not an object.
    SceneObject* InstantiateSync() const;
    // The same without the error line: the failure says why, for a caller that
    // reports it in its own words.
    Result<SceneObject*> Instantiate() const;
    void Release();
    bool IsReleased() const { return _released; }

protected:
    AssetHandle(std::string name, AssetType type) : _assetName(std::move(name)), _type(type) {}
    std::string _assetName;
    AssetType _type;
    std::unique_ptr<TextAsset> _text;
    std::unique_ptr<SceneObjectAsset> _object;
    bool _released = false;
};

}  // namespace plat
