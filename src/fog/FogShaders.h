#pragma once

namespace FogOfWar {

// Registers the fog's two shaders with the render layer (a game does it once at start):
//  "FogOfWar/FogOfWar"             one pass: draws its source (a top-down picture of the
//                                  fog square) with "_FogOfWarColor" laid over it by the
//                                  alpha of "_FogOfWarTexture" (times the colour's alpha).
//  "Hidden/FogOfWar/FogOfWarBlur"  pass 0 blurs its source along rows, pass 1 along
//                                  columns: together a separable 5-tap binomial blur.
void RegisterFogShaders();

}  // namespace FogOfWar
