// The component views of the platform view packages the application uses,
// and the component class table that names them for the JavaScript host.
//
// Each view is a stand-in: a view class of its own, registered as a runtime
// class under its class name when the program loads, so that the table can
// look it up by name. Drawing belongs to the packages themselves, which this
// build does not carry.
#pragma once

#include <span>
#include <string_view>

#include "host/DependencyProvider.h"

namespace shell {

struct ComponentEntry {
    std::string_view componentName;
    std::string_view className;
};

// The 63 components in package order: gesture system, advertising bridge,
// animation engine, safe-area provider, SVG renderer, screen containers.
std::span<const ComponentEntry> componentEntries();

// Component name -> view class, built once on first use from the entries'
// class names as registered at that moment.
const host::ComponentClassTable& componentClassTable();

}  // namespace shell
