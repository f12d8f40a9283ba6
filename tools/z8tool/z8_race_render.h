#pragma once
// The race drawn on the headless GS, each frame with the rendering
// information a game view makes current: the track (filled from its collision
// scene) and every car of the field as its team's car model, drawn through
// the race's scene switcher and display-list manager,
// from a fixed camera behind the leader; each frame's picture written as
// DIR/frameNNN.png and a line of what was drawn.
#include <cstdint>
#include <string>
#include <vector>

class mlQuaternion;
class mlVector3D;
class qlSceneNode;
class reCar;
class z8RaceRender;

// Before the field clock starts: the pictures are drawn on the virtual clock.
void z8RaceRenderPrepare();
// The graphics library and the device started (with the fonts, for what is
// drawn over the scene) for a field of cars; null after saying why.
z8RaceRender* z8RaceRenderStart(const std::string& outDir, int cars);
// Once the field is made: each car's team car model loaded and registered
// (z8_race_cars.h), the display lists finalised; false after saying why.
class reEntrant;
struct z8RaceCars;
bool z8RaceRenderAddCars(z8RaceRender* render, const std::vector<reCar*>& field,
                         const std::vector<const reEntrant*>& entrants);
z8RaceCars* z8RaceRenderCars(z8RaceRender* render);
// Frame F: the device's frame begun, the picture it shows written, the field
// drawn (the track added the first time); false when the picture cannot be
// written. What else the frame shows is drawn before z8RaceRenderEnd, which
// ends the frame and prints its line.
bool z8RaceRenderBegin(z8RaceRender* render, long frame, const std::vector<reCar*>& field);
void z8RaceRenderEnd(z8RaceRender* render, long frame);
// The host time spent in the device's frame calls so far (the VU1 programs
// and the GS drawing the lists), in seconds.
double z8RaceRenderDeviceSeconds(const z8RaceRender* render);
// "A-B,C,...": the frames whose pictures are written (in order, ranges
// inclusive); false on anything else. The others are not drawn unless the
// next frame is pictured.
bool z8RaceRenderParsePictures(const std::string& spec, std::vector<std::pair<long, long>>* ranges);
void z8RaceRenderSetPictures(z8RaceRender* render, const std::vector<std::pair<long, long>>& ranges);
// The camera the frames are drawn from, in place of the one behind the
// leader (looking along +x with +z up, the field of view across the width).
void z8RaceRenderPlaceCamera(z8RaceRender* render, const mlVector3D& position, const mlQuaternion& orientation,
                             float fieldOfView);
// A second view's camera: from the first call the first camera draws the
// upper half of the picture and this one the lower half.
void z8RaceRenderPlaceSecondCamera(z8RaceRender* render, const mlVector3D& position, const mlQuaternion& orientation,
                                   float fieldOfView);
// The scene's fog (type 0: none); NEAR and FAR in metres, COLOUR 0xRRGGBB.
struct z8RaceFog {
  int type = 0;
  float nearDistance = 0.0f, farDistance = 0.0f;
  uint32_t colour = 0;
};
bool z8RaceFogParse(const std::string& type, const std::string& nearText, const std::string& farText,
                    const std::string& colourText, z8RaceFog* fog);
void z8RaceRenderSetFog(z8RaceRender* render, const z8RaceFog& fog);
// The drawn race scene (null without pictures).
class qlScene;
qlScene* z8RaceRenderScene(z8RaceRender* render);
// The race's display-list manager.
class reDisplayListManager;
reDisplayListManager* z8RaceRenderDisplayLists(z8RaceRender* render);
// The drawn track, loaded now if the first frame has not loaded it (null
// without pictures).
qlSceneNode* z8RaceRenderTrack(z8RaceRender* render);
// The camera's far clip (the view's, from the track's record).
void z8RaceRenderSetFarClip(z8RaceRender* render, float farClip);
// Shows the last two frames, writes their pictures and deletes the scene.
bool z8RaceRenderStop(z8RaceRender* render);
// After whatever drew over the scene is gone: the graphics shut down.
void z8RaceRenderShutdown(z8RaceRender* render);

// The track until its own meshes come: the loaded collision scene's ground
// and walls, filled in their materials' colours and shaded flat for light
// falling along the direction given, over a field at the lowest ground;
// null without a collision scene.
qlSceneNode* z8RaceGroundCreate(const mlVector3D& lightDirection);
// The track's own scene ("TracksP/TRACK/Circuit") from the disc, loaded
// through the model archive with its textures into a track model with its
// level distances and occlusion; null when there is none.
class reModelArchive;
qlSceneNode* z8RaceTrackCreate(reModelArchive* models, const std::string& track);
// The view's camera to the track's occlusion, and the line
// "track F sector= visible= occluded=" (sectors seen from the camera's,
// scenery nodes it hides); nothing without a loaded track.
void z8RaceTrackFrame(long frame, const mlVector3D& eye);
// The track the pictures draw (its scene in place of the collision ground).
void z8RaceRenderSetTrack(z8RaceRender* render, const std::string& track);
// The track loaded now rather than at the first frame; its scene's root,
// null when it is the collision ground or was loaded already.
qlSceneNode* z8RaceRenderLoadTrack(z8RaceRender* render);
// Called each frame once the device's frame has begun, before the view's
// display lists start, with the view's camera and screen rectangle; true
// when it drew into the frame what the view draws over (its depth
// cleared), which the view then does not clear.
class qlCamera;
class qlDeviceRect;
typedef bool (*z8RaceBeforeView)(void* context, qlCamera* camera, const qlDeviceRect& screen);
// mayDraw (null: always) says whether the call can draw at all this session:
// only then does a picture depend on the frames before it.
void z8RaceRenderSetBeforeView(z8RaceRender* render, z8RaceBeforeView call, void* context,
                               bool (*mayDraw)(void* context) = nullptr);

// The player car's reflection map (race_refl.cpp): made on the race's scene,
// handed to the race's manager each frame after its BeginFrame, its picture
// written as DIR/reflNNNN.png once the frame's list has run; stopped before
// the scene is deleted.
class qlScene;
class reDisplayListManager;
struct z8RaceRefl;
z8RaceRefl* z8RaceReflStart(qlScene* scene, qlSceneNode* track);
void z8RaceReflAttach(z8RaceRefl* refl, reDisplayListManager* lists, const reCar* subject);
bool z8RaceReflWrite(z8RaceRefl* refl, const std::string& dir, long index);
void z8RaceReflStop(z8RaceRefl* refl);
