// The method table of the queue player module: the 40 JavaScript method
// names, each with its declared arguments, its kind (promise, void or
// object) and the host function that calls the matching Verdimo method.
#pragma once

#include "host/ModuleTable.h"

namespace queueplayer {

class NativeVerdimoSpecBinding final : public host::ModuleBinding {
public:
    explicit NativeVerdimoSpecBinding(const host::ModuleBindingParams& params);
};

}  // namespace queueplayer
