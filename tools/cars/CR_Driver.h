#pragma once
// The driver every car carries: one animated figure of our own, built from
// a description ("driver.def") as the prototype "AnimProto_Driver" with the
// source set "AnimSourceSet_Driver": helmet and visor on a neck pivot, a
// torso with shoulders, two arms with forearms and gloves, and the steering
// wheel with its rim, grips and rev-counter strip. The wheel-turn streams
// run from full right lock at time 0 to full left lock at the end; the arm
// streams are a two-bone solve sampled per key so the gloves stay on the
// rim. The figure's frame is the car's driver place (+X forward, +Y left,
// +Z up, metres). Building needs the scene-node classes and the animation
// library started.
#include <memory>
#include <string>
#include <vector>

#include "foundation/ML_Vector.h"
#include "tools/cars/CR_Livery.h"

class qlSceneNode;
class qlTexture;

struct crDriverShape {
  mlVector3D torso;          // torso node, from the driver place
  mlVector3D torsoRadii;
  mlVector3D shoulder;       // left shoulder joint, from the torso node
  mlVector3D neck;           // neck pivot, from the torso node
  mlVector3D helmet;         // helmet centre, from the neck
  mlVector3D helmetRadii;
  mlVector3D wheel;          // steering wheel centre, from the driver place
  float wheelRadius = 0.12f;
  float rimThickness = 0.016f;
  float upperArm = 0.27f, foreArm = 0.26f, armRadius = 0.04f;
  float gripAngle = 10.0f;   // degrees above the wheel's horizontal
  float lock = 135.0f;       // degrees of wheel each side of straight
  float turnLength = 2.0f;   // seconds of the turn streams
  int keys = 17;             // samples of the turn streams
  float liftLength = 0.35f, pumpLength = 0.5f;
};

// False with *error (naming the line) on an unknown key or a bad value.
bool crReadDriverShape(const std::string& text, crDriverShape* shape, std::string* error);

// The grip of one hand (0 left, 1 right) at a steering fraction (0 full
// right lock, 1 full left), in the figure's frame.
mlVector3D crDriverGrip(const crDriverShape& shape, int hand, float fraction);
// The wheel's turn about +X at a fraction, radians.
float crDriverWheelAngle(const crDriverShape& shape, float fraction);

// The textures a built figure's surfaces point at; they must outlive it.
typedef std::vector<std::unique_ptr<qlTexture>> crDriverTextures;

// The scene of the prototype and the source set; textures are named with
// prefix (empty for the game's files, "Teams/texturep/" for previews).
// finest: the front end's figure, named "AnimProto_Driver_hi" and
// "AnimSourceSet_Driver_hi", with a crest over the helmet's crown textured
// "VOK1HEL" and the shoulder badge "Swiss1_geo".
qlSceneNode* crBuildDriver(const crDriverShape& shape, const std::string& texturePrefix, crDriverTextures* textures,
                           bool finest = false);

// The colours of the figure's materials that the clone data recolour
// ("Color1".."Color8"), as 0..1 triples.
extern const float c_crDriverMarkers[8][3];

// The shared "HELMET", "SUIT", "GLOVE" and "TACHO" textures, then each
// team's "TnnSUIT", "TnnHELM0" and "TnnHELM1" (teams 0-7, 9-11).
std::vector<crTextureFile> crPaintDriverTextures(const std::vector<crLivery>& liveries, std::string* error);
// The front end's helmet crests: "VOK1HEL", the one every figure wears, and
// "vok1hel_hi", the design one figure is given in its place.
std::vector<crTextureFile> crPaintCrests(std::string* error);
// The rev counter: 64 x 64; the band of rows 4k..4k+3 lights k + 1 of the
// 16 lights (green, amber, red). Exposed for tests.
crTextureFile crPaintTacho(std::string* error);
