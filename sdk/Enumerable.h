// String-valued enumerations. An enumeration becomes convertible from and
// to JavaScript strings by listing its cases, in order, with their strings:
//
//   enum class LoopMode { none, single, all };
//   template <> struct sdk::EnumCases<LoopMode> {
//       static constexpr std::array cases{std::pair{LoopMode::none, std::string_view("none")}, ...};
//   };
//
// A string that is not exactly one of the listed strings is no case.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace sdk {

template <typename E>
struct EnumCases;

template <typename E>
concept Enumerable = requires {
    EnumCases<E>::cases;
};

template <Enumerable E>
std::optional<E> enumFromString(std::string_view text) {
    for (const auto& [value, name] : EnumCases<E>::cases)
        if (name == text) return value;
    return std::nullopt;
}

template <Enumerable E>
std::string_view enumToString(E value) {
    for (const auto& [v, name] : EnumCases<E>::cases)
        if (v == value) return name;
    return {};
}

template <Enumerable E>
std::vector<E> allCases() {
    std::vector<E> out;
    for (const auto& [value, name] : EnumCases<E>::cases) out.push_back(value);
    return out;
}

}  // namespace sdk
