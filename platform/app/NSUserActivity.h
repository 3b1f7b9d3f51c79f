// A user activity that the system hands to the application to continue
// (a universal link opened in the browser, a handoff ...).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"
#include "foundation/Value.h"

namespace platform {

// The activity type of a web page the user was browsing (universal links).
inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

struct NSUserActivity {
    std::string activityType;
    std::optional<foundation::URL> webpageURL;
    foundation::Dictionary userInfo;
};

// Objects that restore the activity's state; none when there are none.
using RestorableObjects = std::optional<std::vector<std::shared_ptr<foundation::Object>>>;
using RestorationHandler = std::function<void(const RestorableObjects&)>;

}  // namespace platform
