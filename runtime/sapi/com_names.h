// The COM vocabulary of the platform layer, which the SAPI objects speak: one
// list, taken into the runtime and into each speech interface's namespace (so
// that sapi4::S_OK and sapi5::HRESULT name it too).
#pragma once

#include "com.h"

namespace runtime::com_names {
using platform::E_FAIL;
using platform::E_INVALIDARG;
using platform::E_NOINTERFACE;
using platform::E_POINTER;
using platform::Failed;
using platform::HRESULT;
using platform::S_FALSE;
using platform::S_OK;
} // namespace runtime::com_names

namespace runtime {
using namespace com_names;
} // namespace runtime
