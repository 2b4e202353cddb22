#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Result.h"
#include "platform/render/RenderTexture.h"

namespace plat {

class Material;

// One pass of a shader: draws `source` (the bound main texture, may be empty) into
// `target` (already sized to the destination) with the material's properties.
using ShaderPass = std::function<void(const Material& material, const Image& source, Image& target)>;

// Shaders are C++ functions registered by name. Property ids are one per name for the
// whole process (thread-safe); the registry may be filled at any time before use.
class Shader {
public:
    Shader(std::string name, std::vector<ShaderPass> passes) : _name(std::move(name)), _passes(std::move(passes)) {}
    const std::string& Name() const { return _name; }
    int PassCount() const { return int(_passes.size()); }
    const ShaderPass* Pass(int i) const { return i >= 0 && i < PassCount() ? &_passes[size_t(i)] : nullptr; }

    // Registers (or replaces) a shader.
    static void Register(std::string name, std::vector<ShaderPass> passes);
    // Removes a shader (materials made from it keep it); false when none had the name.
    static bool Unregister(std::string_view name);
    // Nothing when no shader has the name.
    static std::shared_ptr<const Shader> Find(std::string_view name);
    static int PropertyToID(std::string_view name);
    static std::string PropertyName(int id);

private:
    std::string _name;
    std::vector<ShaderPass> _passes;
};

// A material: a shader and its property values. Copies (a renderer's own material) copy
// the values; texture values are shared.
class Material {
public:
    using Value = std::variant<float, Vec4, Color, std::shared_ptr<GpuTexture>>;

    explicit Material(std::shared_ptr<const Shader> shader);
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;
    // Nothing, with one error line naming the shader, when no shader has the name.
    static std::shared_ptr<Material> Create(std::string_view shaderName);

    const std::shared_ptr<const Shader>& GetShader() const { return _shader; }
    int PassCount() const { return _shader ? _shader->PassCount() : 0; }
    std::string name;
    // Kept out of scene files and hidden from the editor.
    bool hideAndDontSave = false;

    void SetFloat(int id, float v) { _values[id] = v; }
    void SetVector(int id, Vec4 v) { _values[id] = v; }
    void SetColor(int id, Color c) { _values[id] = c; }
    void SetTexture(int id, std::shared_ptr<GpuTexture> t) { _values[id] = std::move(t); }
    void SetFloat(std::string_view n, float v) { SetFloat(Shader::PropertyToID(n), v); }
    void SetVector(std::string_view n, Vec4 v) { SetVector(Shader::PropertyToID(n), v); }
    void SetColor(std::string_view n, Color c) { SetColor(Shader::PropertyToID(n), c); }
    void SetTexture(std::string_view n, std::shared_ptr<GpuTexture> t) { SetTexture(Shader::PropertyToID(n), std::move(t)); }

    bool HasProperty(int id) const { return _values.count(id) > 0; }
    bool HasProperty(std::string_view n) const { return HasProperty(Shader::PropertyToID(n)); }
    // Unset (or of another kind) reads as 0, (0,0,0,0), opaque white and nothing.
    float GetFloat(int id) const;
    Vec4 GetVector(int id) const;
    Color GetColor(int id) const;
    std::shared_ptr<GpuTexture> GetTexture(int id) const;
    float GetFloat(std::string_view n) const { return GetFloat(Shader::PropertyToID(n)); }
    Vec4 GetVector(std::string_view n) const { return GetVector(Shader::PropertyToID(n)); }
    Color GetColor(std::string_view n) const { return GetColor(Shader::PropertyToID(n)); }
    std::shared_ptr<GpuTexture> GetTexture(std::string_view n) const { return GetTexture(Shader::PropertyToID(n)); }

private:
    std::shared_ptr<const Shader> _shader;
    std::unordered_map<int, Value> _values;
};

namespace Graphics {
// Full-target copy through pass `pass` of `material`: `source` is the pass's main texture,
// the destination is created when it has no storage. Fails (destination unchanged) on a
// material without that pass.
Status Blit(const GpuTexture& source, RenderTexture& dest, const Material& material, int pass = 0);
// Plain copy, scaled bilinearly when the sizes differ.
Status Blit(const GpuTexture& source, RenderTexture& dest);
// Bilinear resample of `src` into the whole of `dst` (pixel centres aligned).
void ScaleBilinear(const Image& src, Image& dst);
}  // namespace Graphics

}  // namespace plat
