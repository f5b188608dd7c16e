// COM/OLE initialisation as a per-thread count: the first initialisation on a
// thread answers S_OK, later ones S_FALSE; each must be balanced by an uninitialise.
#pragma once

#include <cstdint>

namespace platform {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline bool Failed(HRESULT Hr)
{
    return Hr < 0;
}

HRESULT OleInitialize();
void OleUninitialize();
// How many initialisations the calling thread holds.
int OleInitCount();

} // namespace platform
