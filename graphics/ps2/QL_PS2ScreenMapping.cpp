/*
 * Turns screen pixels into GS integers, dropping any fraction left after scaling, so at the
 * defaults x = 10.5 gives 168.
 */
#include "graphics/ps2/QL_PS2ScreenMapping.h"

float g_renderPrimitiveScaleX = 16.0f;
float g_renderPrimitiveScaleY = 16.0f;
float g_renderPrimitiveOffsetX = 0.0f;
float g_renderPrimitiveOffsetY = 0.0f;
int g_depthConstant = 0;

int qlPS2_ConvertScreenXToNative(float x) { return int(g_renderPrimitiveOffsetX + x * g_renderPrimitiveScaleX); }
int qlPS2_ConvertScreenYToNative(float y) { return int(g_renderPrimitiveOffsetY + y * g_renderPrimitiveScaleY); }
