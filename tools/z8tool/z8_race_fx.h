#pragma once
// The race's pictures through the game's render scheme and one view's
// full-screen effects (race_fx.cpp), as z8tool race --effects asks:
// none, blur (the blur between frames after the frame) or dof (the far
// depth of field after the opaque scene).
#include <string>

class qlRenderDevice_PlayStation2;
class qlSceneDisplay;
struct z8RaceFx;

// 0 none, 1 blur, 2 dof (the view's distortion modes); false for others.
bool z8RaceFxParse(const std::string& text, int* mode);
// Asked for before the pictures start (-1, the default: the harness's own
// 640 x 448 scheme and no effects).
void z8RaceFxRequest(int mode);
int z8RaceFxRequested();
// Before the device starts: the game's scheme, 512 x 448 with a 16-bit back
// buffer twice as high, 16-bit fronts and 24-bit depth.
void z8RaceFxConfigureDevice(qlRenderDevice_PlayStation2* device);
// The view's manager on its display, effects 0 and 1 enabled, surfaces in
// the texture archive's region 2, the mode's effect tied.
z8RaceFx* z8RaceFxStart(qlSceneDisplay* display, int mode);
// The display-list manager's extra display-mode bits for the mode.
int z8RaceFxDisplayBits(const z8RaceFx* fx);
class reFullScreenEffectManager;
reFullScreenEffectManager* z8RaceFxManager(z8RaceFx* fx);
// Around the scene display's render of frame F.
void z8RaceFxBeginFrame(z8RaceFx* fx);
void z8RaceFxEndFrame(z8RaceFx* fx, long frame);
// Once frame F's list has run (the next device frame begun): its GS pixels
// counted; prints "fx F level=L dof=run|skip pixels=N".
void z8RaceFxCountBegin(z8RaceFx* fx);
void z8RaceFxCountEnd(z8RaceFx* fx);
void z8RaceFxStop(z8RaceFx* fx);
