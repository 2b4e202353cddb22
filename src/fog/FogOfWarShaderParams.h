#pragma once
#include "platform/render/Material.h"

// The fog material's property ids, one per name for the process, filled when the program
// starts.
class FogOfWarShaderParams {
public:
    static inline int FogOfWarCenter = plat::Shader::PropertyToID("_FogOfWarCenter");
    static inline int FogOfWarTexture = plat::Shader::PropertyToID("_FogOfWarTexture");
    static inline int FogOfWarSize = plat::Shader::PropertyToID("_FogOfWarSize");
    static inline int FogOfWarColor = plat::Shader::PropertyToID("_FogOfWarColor");
};
