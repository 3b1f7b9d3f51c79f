// Native-side conversions of the SDK: records back to dictionaries,
// enumerations, numbers and their failures.
#include <gtest/gtest.h>

#include <cmath>

#include "sdk/Convertible.h"
#include "tests/sdk/SdkTestSupport.h"

namespace {

using foundation::Dictionary;
using foundation::Value;
using sdktest::Mode;
using sdktest::Options;

// Options starts from its member defaults. As the expected dictionary shows, the empty optionals
// live and uri are left out rather than written as null, while the label that was set, the
// defaults and the empty tags all appear.
TEST(SdkConvertibleTest, RecordsConvertBackWithTheSameKeys) {
    Options options;
    options.label = "x";
    options.live = std::nullopt;
    auto d = sdk::recordToDictionary(options);
    EXPECT_EQ(
        Value(d),
        Value(Dictionary{
            {"rate", 1.5}, {"count", int64_t(2)}, {"label", "x"}, {"mode", "slow"}, {"tags", foundation::Array{}}}));
    // Converting back goes through the same fields() table, so every key written above is read
    // again under the same name.
    auto back = sdk::recordFromValue<Options>(Value(d));
    EXPECT_EQ(back.label, "x");
    // live defaults to false in Options, so converting back sets it to false even though it was
    // nullopt when written.
    EXPECT_EQ(back.live, std::optional<bool>(false));  // absent keeps the default
}

TEST(SdkConvertibleTest, EnumerationsAndNumbers) {
    // Name lookup is case-sensitive: "FAST" matches no entry and yields nullopt instead of a
    // fallback case.
    EXPECT_EQ(sdk::enumFromString<Mode>("fast"), Mode::fast);
    EXPECT_EQ(sdk::enumFromString<Mode>("FAST"), std::nullopt);
    EXPECT_EQ(sdk::enumToString(Mode::slow), "slow");
    // allCases follows the order of the EnumCases table for Mode, which lists slow first and fast
    // second.
    EXPECT_EQ(sdk::allCases<Mode>(), (std::vector<Mode>{Mode::slow, Mode::fast}));

    // -2.9 becomes -2, so the fraction is dropped toward zero rather than rounded down.
    EXPECT_EQ(sdk::Convertible<int64_t>::fromValue(Value(-2.9)), -2);
    EXPECT_EQ(sdk::Convertible<uint32_t>::fromValue(Value(7.0)), 7u);
    // Returns the reason text of an ArgumentCastException, or "accepted" when the conversion does
    // not throw, so that each failure case can be compared as a plain string.
    auto refusal = [](auto convert, const Value& v) -> std::string {
        try {
            convert(v);
            return "accepted";
        } catch (const sdk::ArgumentCastException& e) {
            return e.reason();
        }
    };
    auto toUint32 = [](const Value& v) { return sdk::Convertible<uint32_t>::fromValue(v); };
    auto toInt32 = [](const Value& v) { return sdk::Convertible<int32_t>::fromValue(v); };
    auto toInt64 = [](const Value& v) { return sdk::Convertible<int64_t>::fromValue(v); };
    // For uint32_t, -1 is below zero and 5e9 is above 4294967295, so both fail as out of range. A
    // boolean is refused as not being a number at all, and NaN is reported as out of range.
    const std::pair<Value, const char*> failures[] = {
        {Value(-1.0), "expected a number in range, got number -1"},
        {Value(5e9), "expected a number in range, got number 5000000000"},
        {Value(true), "expected a number, got boolean true"},
        {Value(std::nan("")), "expected a number in range, got number nan"},
    };
    for (const auto& [v, reason] : failures) EXPECT_EQ(refusal(toUint32, v), reason);
    // Results beyond int64_t stay positive.
    EXPECT_EQ(sdk::Convertible<uint64_t>::toValue(UINT64_MAX), Value(18446744073709551615.0));
    // A uint64_t that fits in int64_t becomes an integer Value rather than a double.
    EXPECT_EQ(sdk::Convertible<uint64_t>::toValue(7), Value(int64_t(7)));
    // Small signed types widen to an int64_t Value and keep their sign.
    EXPECT_EQ(sdk::Convertible<int8_t>::toValue(-5), Value(int64_t(-5)));
    // Numbers that are no integer of any size: not 0, nor the largest one.
    const Value outOfAnyRange[] = {Value(std::nan("")), Value(HUGE_VAL), Value(-HUGE_VAL), Value(1e19)};
    for (const auto& v : outOfAnyRange) {
        // The reason is the fixed prefix followed by describeValue of the input, so infinities and
        // NaN are reported in the same format as finite numbers.
        EXPECT_EQ(refusal(toInt32, v), "expected a number in range, got " + sdk::describeValue(v));
        EXPECT_EQ(refusal(toInt64, v), "expected a number in range, got " + sdk::describeValue(v));
    }
}

// Per the cases below, the code is ERR_ followed by the upper-cased words of the class name
// without its trailing "Exception". "URL" stays one word, and a bare "Exception" keeps its whole
// name.
TEST(SdkConvertibleTest, ExceptionCodesComeFromClassNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"AudioStateException", "ERR_AUDIO_STATE"},
        {"NoInputFoundException", "ERR_NO_INPUT_FOUND"},
        {"PreferredInputFoundException", "ERR_PREFERRED_INPUT_FOUND"},
        {"URLLoadingException", "ERR_URL_LOADING"},
        {"Exception", "ERR_EXCEPTION"},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(sdk::errorCodeForName(name), code);
    // ProbeException prefixes its detail with "Probe failed: " for both reason() and what(), and
    // it keeps the bare detail in param.
    sdktest::ProbeException e("x");
    EXPECT_EQ(e.reason(), "Probe failed: x");
    EXPECT_EQ(e.param, "x");
    EXPECT_STREQ(e.what(), "Probe failed: x");
}

}  // namespace
