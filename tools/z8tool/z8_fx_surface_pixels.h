#pragma once
// Covered pixels per frame base (FRAME's FBP, in 8192-byte pages) of a GS
// dump, the registers taken as they stood when it began; false when the dump
// is malformed.
#include <cstdint>
#include <map>
#include <vector>

bool z8GsPixelsByFrame(const std::vector<uint8_t>& dump, const uint64_t (&registers)[0x80],
                       std::map<uint32_t, uint64_t>* pixelsByFbp);
