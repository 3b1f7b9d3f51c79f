/*
 * Keeps a method table's entries in a vector, in registration order, with a name-to-position map
 * for lookup.
 */
#include "host/ModuleTable.h"

namespace host {

const MethodEntry* ModuleBinding::find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &methods_[it->second];
}

void ModuleBinding::registerMethod(std::string name, std::vector<ArgSpec> args, MethodKind kind,
                                   HostFunction function) {
    MethodEntry entry{name, std::move(args), kind, std::move(function)};
    // A duplicate replaces the entry in place, keeping its position so every stored index stays
    // valid.
    if (auto it = index_.find(name); it != index_.end()) {
        methods_[it->second] = std::move(entry);
        return;
    }
    index_.emplace(std::move(name), methods_.size());
    methods_.push_back(std::move(entry));
}

}  // namespace host
