#pragma once
// The screen-to-GS mapping of screen-space primitives: a screen pixel x
// becomes the 12.4 fixed-point GS coordinate offset + x * scale (scale 16
// times the screen-space scale). Display start-up recomputes the scale and
// offset for the display mode; every screen-space primitive is drawn at the
// depth g_depthConstant. Main thread only.
#include <cstdint>

extern float g_renderPrimitiveScaleX;   // 16
extern float g_renderPrimitiveScaleY;   // 16
extern float g_renderPrimitiveOffsetX;  // 12.4 fixed point, as a float
extern float g_renderPrimitiveOffsetY;
extern int g_depthConstant;

int qlPS2_ConvertScreenXToNative(float x);
int qlPS2_ConvertScreenYToNative(float y);
