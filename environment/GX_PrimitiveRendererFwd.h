#pragma once
// The horizon's two retained strips, named once.
#include "environment/RE_PrimitiveRenderer.h"

typedef reImmediateStreamRetained<66> reHorizonHazeStream;
typedef reImmediateStreamRetained<130> reHorizonBandStream;
