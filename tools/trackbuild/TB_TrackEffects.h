#pragma once
// The race's track-side effect files shared by every track: the car
// reflections' team colours ("effects/ReflectionOfCars.bdb" with its
// dictionary "effects/ReflectionOfCars.bmd"), one "TeamReflection" object per
// team of the world source with "TeamName" (the name a race's car gives its
// team: its "Name", else its "LongName") and "TeamColor" (its "Colour R G B",
// 0-255, stored at 1/1.4 as the reflections brighten it by 1.4, alpha 0.55
// once brightened); and the mesh
// the car reflections and shadows draw ("effects/carshadow.qbin", mesh
// "Car_Shadow": element 0 the dark patch on the ground, element 1 the car's
// rough body that the reflections tint by team).
#include <string>
#include <vector>

#include "tools/trackbuild/TB_TrackBuild.h"

// False with a message naming the file and line when the world source has
// a team without a LongName (or Name) or a valid Colour. Needs a tbSceneLibrary.
bool tbTrackEffects(const std::string& worldSource, std::vector<tbFile>* files, std::string* error);
