#pragma once
// Shared between the SIF sources only.

void sifInternal_ResetModules();
void sifInternal_ResetRpcServers();
