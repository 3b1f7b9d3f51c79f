// The module provider table: native module name -> the one provider object
// the host asks for that module's method table. It is made from a table of
// names (module name -> runtime class name): each class is looked up by
// name and instantiated once; an instance that answers getModuleBinding is
// kept, anything else is logged at error level and left out, so the host
// finds no provider under that name.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/ModuleTable.h"

namespace shell {

struct ModuleProviderName {
    std::string moduleName;
    std::string className;
};

// A provider table built once, on the first call of table(); concurrent
// first callers wait for the one build and get the same table.
class ModuleProviderTableBuilder {
public:
    explicit ModuleProviderTableBuilder(std::vector<ModuleProviderName> names) : names_(std::move(names)) {}

    const host::ModuleProviderTable& table();

private:
    std::vector<ModuleProviderName> names_;
    std::once_flag once_;
    host::ModuleProviderTable table_;
};

// The application's table: "NativeVerdimo" provided by the class "Verdimo".
// Lives for the process.
const host::ModuleProviderTable& moduleProviderTable();

}  // namespace shell
