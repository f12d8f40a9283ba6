#pragma once
// The car geometry record of a car model, measured from the scene trees of
// its levels of detail (level 0 first): the body's strip-vertex and
// triangle counts per level (the wheels, which are drawn with their own
// budget, left out), the boxes, spheres and centres of "FLWhl".."RRWhl",
// the boxes of "FWing" and "RWing", the model's box and sphere, the place of
// "Driver" and every other childless node that is no mesh as a null. The
// car generator calls it once per car; the trees are not changed.
#include "racerender/RE_CarModelGeometryInfo.h"

class qlSceneNode;

// Null and an error text on stderr when a tree is missing or a level has
// no geometry.
reCarModelGeometryInfo* crMeasureCarGeometry(qlSceneNode* const* levels, int levelCount);
