/*
 * Keeps the fixed list of component names and view class names, gives each entry an empty view
 * class of its own, registers it with the runtime under its class name during static
 * initialisation, and builds the host's component class table from those names on first request.
 * The table looks classes up through the runtime by name, so registration has to happen before
 * componentClassTable is first called: the table is built once, and a class missing at that moment
 * stays missing from it.
 */
#include "shell/ComponentViews.h"

#include <array>
#include <utility>

#include "host/NativeLog.h"
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIWindow.h"

namespace shell {

namespace {

// The order here is the order componentEntries returns. The component name is the key the host
// asks for; the class name is the name registered with the runtime and looked up again when the
// table is built.
constexpr auto kComponents = std::to_array<ComponentEntry>({
    // Gesture system.
    {"GestureButton", "GestureButtonComponentView"},
    // Advertising bridge.
    {"AdBannerView", "AdBannerComponentView"},
    {"AdNativeView", "AdNativeComponentView"},
    {"AdMediaView", "AdMediaComponentView"},
    {"AdMultiFormatBannerView", "AdMultiFormatBannerComponentView"},
    // Animation engine.
    {"SharedTransitionBoundary", "SharedTransitionBoundaryComponentView"},
    // Safe-area provider.
    {"SafeAreaProvider", "SafeAreaProviderComponentView"},
    {"SafeAreaView", "SafeAreaViewComponentView"},
    // SVG renderer: the class name is the component name.
    {"SvgCircle", "SvgCircle"},
    {"SvgClipPath", "SvgClipPath"},
    {"SvgDefs", "SvgDefs"},
    {"SvgEllipse", "SvgEllipse"},
    {"SvgFeBlend", "SvgFeBlend"},
    {"SvgFeColorMatrix", "SvgFeColorMatrix"},
    {"SvgFeComposite", "SvgFeComposite"},
    {"SvgFeFlood", "SvgFeFlood"},
    {"SvgFeGaussianBlur", "SvgFeGaussianBlur"},
    {"SvgFeMerge", "SvgFeMerge"},
    {"SvgFeOffset", "SvgFeOffset"},
    {"SvgFilter", "SvgFilter"},
    {"SvgForeignObject", "SvgForeignObject"},
    {"SvgGroup", "SvgGroup"},
    {"SvgImage", "SvgImage"},
    {"SvgLine", "SvgLine"},
    {"SvgLinearGradient", "SvgLinearGradient"},
    {"SvgMarker", "SvgMarker"},
    {"SvgMask", "SvgMask"},
    {"SvgPath", "SvgPath"},
    {"SvgPattern", "SvgPattern"},
    {"SvgRadialGradient", "SvgRadialGradient"},
    {"SvgRect", "SvgRect"},
    {"SvgView", "SvgView"},
    {"SvgSymbol", "SvgSymbol"},
    {"SvgTSpan", "SvgTSpan"},
    {"SvgText", "SvgText"},
    {"SvgTextPath", "SvgTextPath"},
    {"SvgUse", "SvgUse"},
    // Screen containers.
    {"ScreensFullWindowOverlay", "FullWindowOverlayComponentView"},
    {"ScreensModalScreen", "ModalScreenComponentView"},
    {"ScreensContainer", "ScreenContainerComponentView"},
    {"ScreensContentWrapper", "ScreenContentWrapperComponentView"},
    {"ScreensFooter", "ScreenFooterComponentView"},
    {"ScreensScreen", "ScreenComponentView"},
    {"ScreensNavigationContainer", "ScreenNavigationContainerComponentView"},
    {"ScreensStackHeaderConfig", "ScreenStackHeaderConfigComponentView"},
    {"ScreensStackHeaderSubview", "ScreenStackHeaderSubviewComponentView"},
    {"ScreensStack", "ScreenStackComponentView"},
    {"ScreensSearchBar", "SearchBarComponentView"},
    {"ScreensStackScreen", "StackScreenComponentView"},
    {"ScreensStackHost", "StackHostComponentView"},
    {"ScreensStackHeaderConfigNext", "StackHeaderConfigNextComponentView"},
    {"ScreensStackHeaderItemNext", "StackHeaderItemNextComponentView"},
    {"ScreensStackHeaderItemSpacerNext", "StackHeaderItemSpacerNextComponentView"},
    {"ScreensTabsScreen", "TabsScreenComponentView"},
    {"ScreensTabsHost", "TabsHostComponentView"},
    {"ScreensTabsBottomAccessory", "TabsBottomAccessoryComponentView"},
    {"ScreensTabsBottomAccessoryContent", "TabsBottomAccessoryContentComponentView"},
    {"ScreensSplitHost", "SplitHostComponentView"},
    {"ScreensSplitScreen", "SplitScreenComponentView"},
    {"ScreensSafeAreaView", "ScreensSafeAreaViewComponentView"},
    {"ScreensScrollViewMarker", "ScrollViewMarkerComponentView"},
    {"ScreensFormSheetHost", "FormSheetHostComponentView"},
    {"ScreensFormSheetContentWrapper", "FormSheetContentWrapperComponentView"},
});
// Pins the count the header documents, so adding or removing an entry also means changing this
// number.
static_assert(kComponents.size() == 63);

// One view class per entry, so every component has a class of its own.
template <size_t I>
class StandInComponentView final : public platform::UIView {};

template <size_t... I>
bool registerComponentViews(std::index_sequence<I...>) {
    (platform::registerClass<StandInComponentView<I>>(std::string(kComponents[I].className)), ...);
    return true;
}

// Load time, like any runtime class.
[[maybe_unused]] const bool registered = registerComponentViews(std::make_index_sequence<kComponents.size()>());

}  // namespace

// The span views the static array directly, so it stays valid for the whole run and copies
// nothing.
std::span<const ComponentEntry> componentEntries() { return kComponents; }

const host::ComponentClassTable& componentClassTable() {
    // The lambda runs once, under the thread-safe initialisation of a function-local static. The
    // table is allocated with new and never deleted, so the reference handed out stays valid
    // through exit.
    static const auto* table = [] {
        auto* t = new host::ComponentClassTable;
        for (const auto& [componentName, className] : kComponents) {
            // Finds the class that the load-time registration added under className.
            auto cls = platform::NSClassFromString(className);
            if (!cls) {
                // Every entry registers above; a gap here is a build fault,
                // and a missing class must not reach the host as a null.
                host::logError("Component view class " + std::string(className) + " cannot be found in the runtime");
                continue;
            }
            // emplace keeps the first class stored for a component name, so a repeated component
            // name in the list would not replace it.
            t->emplace(componentName, std::move(cls));
        }
        return t;
    }();
    return *table;
}

}  // namespace shell
