#pragma once
// Microcode clients: geometry in VU1 form, and the transform contexts the
// transform-and-clip program reads. Every packet is appended at the VU1
// packet cursor (QL_PS2DisplayList.h) in whole quadwords. Main thread only.
#include <cstdint>

// Appends a context upload of `bytes` bytes to VU1 data address `address`
// (cnt tag, STCYCL 4/4, ITOP 0, UNPACK V4-32) and returns where the caller
// writes the data; the reserved data is zeroed and the cursor ends after it.
uint32_t* qlPS2Internal_SetupContextTransferPacket(int bytes, int address);
template <typename T>
void qlPS2Internal_SetupContextTransferPacketSafe(T*& data, int address) {
  data = reinterpret_cast<T*>(qlPS2Internal_SetupContextTransferPacket(int(sizeof(T)), address));
}
inline int DivideBySizeOfInt128RoundUp(int bytes) { return (bytes + 15) / 16; }

// Transform contexts.
void qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary();
void UpdateModelToClip();
// Model-to-device-clip matrix at the clip shader's context (13-16).
void LoadClipContext();
// Model-to-screen at 0-3 and a run of the context-load program.
void LoadMicrocodeContext();
// Both cameras' matrices; with an open cursor the clip-to-screen matrix at
// 17-20 and an empty GIF tag at 1023.
void SetupSonyCameraContext();
void SetViewScreenClipMatrix();
// Writes the empty GIF tag template's upload to a VU1 address (UNPACK V4-32
// and its quadword, five words) at `out`; returns the word after it.
uint32_t* TransferEmptyGifTagToVU(uint32_t* out, int address);
