// COM/OLE initialisation as a per-thread count: the first initialisation on a
// thread answers S_OK, later ones S_FALSE; each must be balanced by an uninitialise.
#pragma once

#include <cstdint>

namespace platform {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

HRESULT OleInitialize();
void OleUninitialize();
// How many initialisations the calling thread holds.
int OleInitCount();

} // namespace platform
