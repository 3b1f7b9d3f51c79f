// The device screen. There is one, the main screen, with fixed bounds.
#pragma once

#include <memory>

#include "platform/app/CGGeometry.h"

namespace platform {

class UIScreen {
public:
    static std::shared_ptr<UIScreen> mainScreen();

    explicit UIScreen(CGRect bounds) : bounds_(bounds) {}
    CGRect bounds() const { return bounds_; }

private:
    CGRect bounds_;
};

}  // namespace platform
