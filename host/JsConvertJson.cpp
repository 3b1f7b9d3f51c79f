#include "host/JsConvertJson.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "host/JsConvert.h"

namespace host {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, uint32_t unit) {
    const char escape[] = {
        '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// Numbers with up to kMaxDecimals decimals (positions, volumes, times)
// are written without the general shortest-form search, which costs more
// than the rest of a small event: the text n / 10^k is taken once
// dividing n by 10^k gives the number back. Both are exact doubles then,
// so the division is rounded as a correct parser rounds the text.
constexpr int kMaxDecimals = 8;
constexpr double kPowersOfTen[kMaxDecimals + 1] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

// Tries k = 0 to 8. For 12.5, k = 0 rounds to 12, which misses; k = 1 gives 125, and 125 / 10 ==
// 12.5, so the text is "12" "." "5".
bool appendDecimal(std::string& out, double number) {
    const double magnitude = std::fabs(number);
    for (int k = 0; k <= kMaxDecimals; ++k) {
        const double scaled = magnitude * kPowersOfTen[k];
        // Past 2^53 the rounded n need not be exact, and a larger k only scales further, so the
        // search gives up.
        if (!(scaled < kExactIntegers)) return false;
        const double n = std::nearbyint(scaled);
        if (n / kPowersOfTen[k] != magnitude) continue;
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint64_t>(n)).ptr;
        auto count = static_cast<int>(end - digits);
        if (number < 0) out.push_back('-');
        // The number is below 1 here. For 0.005 at k = 3, n = 5 and count = 1, giving "0." plus
        // two zeros plus "5".
        if (count <= k) {  // 0.00ddd
            out.append("0.");
            out.append(size_t(k - count), '0');
            out.append(digits, end);
        } else {
            out.append(digits, size_t(count - k));
            if (k > 0) out.append(1, '.').append(digits + (count - k), size_t(k));
        }
        return true;
    }
    return false;
}

bool appendNumber(std::string& out, double number) {
    // Returning false makes appendJson drop the whole value.
    if (!std::isfinite(number)) return false;
    // appendDecimal reads the sign as number < 0, which is false for -0, so zero is written here
    // to keep "-0".
    if (number == 0) {
        out.append(std::signbit(number) ? "-0" : "0");
        return true;
    }
    if (appendDecimal(out, number)) return true;
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
    return true;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        // Plain printable ASCII in one run.
        size_t run = i;
        while (run < text.size()) {
            auto c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;
        // nextCodePoint always advances i, by one byte with U+FFFD for malformed input, so the
        // loop ends.
        uint32_t cp = nextCodePoint(text, i);
        if (cp == '"' || cp == '\\') {
            out.push_back('\\');
            out.push_back(char(cp));
        } else if (cp >= 0x10000) {
            // For U+1F600, cp becomes 0xF600, giving 0xD83D then 0xDE00.
            cp -= 0x10000;
            appendEscape(out, 0xD800 + (cp >> 10));
            appendEscape(out, 0xDC00 + (cp & 0x3FF));
        } else {
            appendEscape(out, cp);  // control characters and all non-ASCII: the text stays ASCII
        }
    }
    out.push_back('"');
}

bool appendJson(std::string& out, const foundation::Value& value, int maxDepth) {
    using Kind = foundation::Value::Kind;
    // Each level passes maxDepth - 1, so a value nested maxDepth + 1 levels deep fails at its
    // innermost part.
    if (maxDepth < 0) return false;
    const size_t mark = out.size();
    bool ok = true;
    switch (value.kind()) {
        case Kind::Null: out.append("null"); break;
        case Kind::Bool: out.append(*value.asBool() ? "true" : "false"); break;
        case Kind::Integer:
        case Kind::Double: ok = appendNumber(out, *value.numberAsDouble()); break;
        case Kind::String: appendJsonString(out, *value.asString()); break;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : *value.asArray()) {
                if (!first) out.push_back(',');
                first = false;
                if (!(ok = appendJson(out, item, maxDepth - 1))) break;
            }
            out.push_back(']');
            break;
        }
        case Kind::Dictionary: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : *value.asDictionary()) {
                if (!first) out.push_back(',');
                first = false;
                appendJsonString(out, key);
                out.push_back(':');
                if (!(ok = appendJson(out, item, maxDepth - 1))) break;
            }
            out.push_back('}');
            break;
        }
        case Kind::Data:
        case Kind::Date:
        case Kind::Object: ok = false; break;
    }
    // Brackets were closed before this point, but cutting back to mark removes this level's
    // partial text as well.
    if (!ok) out.resize(mark);
    return ok;
}

JSValueRef parseJson(JSContextRef ctx, const std::u16string& text) {
    // The UTF-16 text is copied into a JSStringRef that is released once parsing is done.
    JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
    JSValueRef value = JSValueMakeFromJSONString(ctx, string);
    JSStringRelease(string);
    return value;
}

}  // namespace host
