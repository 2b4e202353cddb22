/*
 * Keeps the process-wide tables of shaders and property ids, reads typed values out of materials,
 * and runs full-target copies. A material holds a shared pointer to its shader and a map from
 * property id to value, so names matter only when a shader is looked up or an id is obtained.
 * Graphics::Blit hands the source and destination pixels to a shader pass, or to ScaleBilinear
 * when no material is given. One mutex guards the tables; material values have no lock.
 */
#include "platform/render/Material.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/core/Log.h"

namespace plat {
namespace {
struct Registry {
    // Guards all three tables. It is not recursive, so code holding it must not call another
    // Shader function that locks.
    std::mutex m;
    std::map<std::string, std::shared_ptr<const Shader>, std::less<>> shaders;
    std::map<std::string, int, std::less<>> ids;
    std::vector<std::string> names;
};
// Built on first use, so file-scope constants in other sources can call PropertyToID during static
// initialisation, whatever order they run in.
Registry& Reg() {
    static Registry r;
    return r;
}
}  // namespace

void Shader::Register(std::string name, std::vector<ShaderPass> passes) {
    // The name is copied here because it is moved into the map key below. Replacing an entry
    // leaves existing materials on the old shader, which their shared pointers keep alive.
    auto s = std::make_shared<const Shader>(name, std::move(passes));
    std::lock_guard lock(Reg().m);
    Reg().shaders[std::move(name)] = std::move(s);
}

bool Shader::Unregister(std::string_view name) {
    std::lock_guard lock(Reg().m);
    auto it = Reg().shaders.find(name);
    if (it == Reg().shaders.end()) return false;
    Reg().shaders.erase(it);
    return true;
}

std::shared_ptr<const Shader> Shader::Find(std::string_view name) {
    std::lock_guard lock(Reg().m);
    auto it = Reg().shaders.find(name);
    // The shared pointer is copied under the lock, so a later Unregister cannot free the shader
    // while the caller holds it.
    return it == Reg().shaders.end() ? nullptr : it->second;
}

int Shader::PropertyToID(std::string_view name) {
    auto& r = Reg();
    std::lock_guard lock(r.m);
    auto it = r.ids.find(name);
    if (it != r.ids.end()) return it->second;
    // Ids count up from 1, so the first name gets 1 and sits at names[0]. Names are only appended,
    // never removed, which keeps ids valid for the life of the process.
    int id = int(r.names.size()) + 1;
    r.ids.emplace(std::string(name), id);
    r.names.emplace_back(name);
    return id;
}

std::string Shader::PropertyName(int id) {
    std::lock_guard lock(Reg().m);
    return id >= 1 && size_t(id) <= Reg().names.size() ? Reg().names[size_t(id) - 1] : std::string();
}

Material::Material(std::shared_ptr<const Shader> shader) : _shader(std::move(shader)) {
    if (_shader) name = _shader->Name();
}

std::shared_ptr<Material> Material::Create(std::string_view shaderName) {
    auto s = Shader::Find(shaderName);
    if (!s) {
        Log::Error("Material: no shader named \"" + std::string(shaderName) + "\" is registered");
        return nullptr;
    }
    return std::make_shared<Material>(std::move(s));
}

float Material::GetFloat(int id) const {
    auto it = _values.find(id);
    if (it == _values.end()) return 0;
    // A value stored as another kind reads as unset instead of throwing, so HasProperty can be
    // true while this returns 0.
    auto* f = std::get_if<float>(&it->second);
    return f ? *f : 0;
}
Vec4 Material::GetVector(int id) const {
    auto it = _values.find(id);
    if (it == _values.end()) return Vec4(0);
    if (auto* v = std::get_if<Vec4>(&it->second)) return *v;
    // Colours and vectors read as each other, component by component, so a property set with
    // SetColor also works here.
    if (auto* c = std::get_if<Color>(&it->second)) return Vec4(c->r, c->g, c->b, c->a);
    return Vec4(0);
}
Color Material::GetColor(int id) const {
    auto it = _values.find(id);
    if (it == _values.end()) return Color{};
    if (auto* c = std::get_if<Color>(&it->second)) return *c;
    if (auto* v = std::get_if<Vec4>(&it->second)) return Color{v->x, v->y, v->z, v->w};
    return Color{};
}
std::shared_ptr<GpuTexture> Material::GetTexture(int id) const {
    auto it = _values.find(id);
    if (it == _values.end()) return nullptr;
    auto* t = std::get_if<std::shared_ptr<GpuTexture>>(&it->second);
    return t ? *t : nullptr;
}

namespace Graphics {

// Each output pixel mixes at most four source pixels, so shrinking by more than a factor of two
// skips some of the source.
void ScaleBilinear(const Image& src, Image& dst) {
    const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
    if (dw == 0 || dh == 0) return;
    if (sw == 0 || sh == 0) {
        dst.Fill({});
        return;
    }
    if (sw == dw && sh == dh) {
        std::copy(src.Data(), src.Data() + src.PixelCount(), dst.Data());
        return;
    }
    // Weights in 1/256 steps; the column taps are kept per thread so that a copy of an
    // unchanged size allocates nothing.
    struct Tap {
        int x0, x1, w1;
    };
    thread_local std::vector<Tap> cols;
    cols.resize(static_cast<size_t>(dw));
    const float fx = float(sw) / float(dw), fy = float(sh) / float(dh);
    for (int x = 0; x < dw; ++x) {
        // Maps the output pixel's centre to a source position and clamps it at the edges. From 2
        // to 4 columns, x = 1 gives 0.25, so weight 64 of 256 goes to column 1; x = 3 gives 1.25,
        // clamped to 1.
        float s = std::clamp((x + 0.5f) * fx - 0.5f, 0.f, float(sw - 1));
        int x0 = int(s);
        cols[size_t(x)] = {x0, std::min(x0 + 1, sw - 1), int((s - float(x0)) * 256.f + 0.5f)};
    }
    for (int y = 0; y < dh; ++y) {
        float s = std::clamp((y + 0.5f) * fy - 0.5f, 0.f, float(sh - 1));
        int y0 = int(s);
        int y1 = std::min(y0 + 1, sh - 1);
        int wy = int((s - float(y0)) * 256.f + 0.5f);
        const Rgba8* r0 = src.Row(y0);
        const Rgba8* r1 = src.Row(y1);
        Rgba8* out = dst.Row(y);
        for (int x = 0; x < dw; ++x) {
            const Tap& t = cols[size_t(x)];
            auto mix = [&](uint8_t Rgba8::*ch) {
                int top = (r0[t.x0].*ch) * (256 - t.w1) + (r0[t.x1].*ch) * t.w1;
                int bot = (r1[t.x0].*ch) * (256 - t.w1) + (r1[t.x1].*ch) * t.w1;
                // The two weight pairs multiply to a total of 65536, hence the shift by 16, with
                // half of that added to round. The largest sum, 255 * 65536 + 32768, fits an int
                // and still yields 255.
                return uint8_t((top * (256 - wy) + bot * wy + (1 << 15)) >> 16);
            };
            out[x] = {mix(&Rgba8::r), mix(&Rgba8::g), mix(&Rgba8::b), mix(&Rgba8::a)};
        }
    }
}

Status Blit(const GpuTexture& source, RenderTexture& dest, const Material& material, int pass) {
    // The pass is looked up before Create, so a missing shader or pass index fails without
    // touching the destination.
    const ShaderPass* p = material.GetShader() ? material.GetShader()->Pass(pass) : nullptr;
    if (!p)
        return Status::Fail("material '" + material.name + "' has no pass " + std::to_string(pass));
    if (!dest.Create()) return Status::Fail("render target '" + dest.Name() + "' has no size");
    (*p)(material, source.Sampled(), dest.Pixels());
    return {};
}

Status Blit(const GpuTexture& source, RenderTexture& dest) {
    // Storage must exist first, because ScaleBilinear takes its output size from the destination's
    // pixels.
    if (!dest.Create()) return Status::Fail("render target '" + dest.Name() + "' has no size");
    ScaleBilinear(source.Sampled(), dest.Pixels());
    return {};
}

}  // namespace Graphics
}  // namespace plat
