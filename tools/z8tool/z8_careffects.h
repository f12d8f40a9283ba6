#pragma once
// The car effects' pictures as build-data draws them (0xAARRGGBB), by shape
// name (vapour, spray, wetstreak, discblur, skidroad, skidgrass, skidsand,
// drivegrass, halo, lightreflection); false for an unknown shape.
#include <cstdint>
#include <vector>

bool z8CarEffectsPicture(const char* shape, int width, int height, std::vector<uint32_t>* argb);
