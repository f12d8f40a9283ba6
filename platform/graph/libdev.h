#pragma once
// Device resets of the vector units and their interfaces. VU1 keeps its data
// and micro memory across a reset (the renderer reloads what it needs); the
// host has no VU0 unit, so its reset has nothing to clear.
void sceDevVif0Reset();
void sceDevVif1Reset();
void sceDevVu0Reset();
void sceDevVu1Reset();
