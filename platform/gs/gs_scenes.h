#pragma once
// Measuring scenes of the host GS rasteriser: each covers a 640 x 448 frame
// once. The benchmark program times them; z8tool gs-bench draws them for an
// instruction counter. Neither the game nor its tests use them.
#include <cstdint>
#include <vector>

namespace gsi {

enum GsScene { SCENE_GOURAUD, SCENE_BILINEAR, SCENE_SPRITES, SCENE_GENERAL_BILINEAR, SCENE_COUNT };

const int kSceneWidth = 640, kSceneHeight = 448;

// "gouraud", "bilinear", "sprites", "general-bilinear"; null past the last.
const char* sceneName(int scene);
// -1 when the name is none of them.
int sceneByName(const char* name);

// Resets the GS and loads the registers and the texture every scene uses,
// with the general pixel path alone for SCENE_GENERAL_BILINEAR.
void sceneSetup(int scene);
// The path 2 quadwords (as 64-bit halves) of one frame of the scene.
std::vector<uint64_t> scenePacket(int scene);
// Sends one frame and draws it.
void sceneDraw(const std::vector<uint64_t>& packet);
// Back to the fast paths and one thread.
void sceneEnd();

}  // namespace gsi
