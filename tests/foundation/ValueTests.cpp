/*
 * Tests Value's kinds, its exact accessors and its cross-kind numeric conversions, with tables
 * pairing a constructed Value with expected results. Exact accessors such as asInteger answer only
 * for their own kind, while numberAsInteger, numberAsDouble and numberAsBool convert between
 * numeric kinds. Further tests cover dictionary lookup, objects compared by identity, boxing,
 * escaped debug text, and double-to-int64 truncation at the edges of the range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Value.h"

namespace foundation {
namespace {

TEST(Value, KindsAndExactAccessorsKeepIntegersAndDoublesApart) {
    struct Case {
        Value value;
        Value::Kind kind;
    };
    // A null char pointer gives Null, not a String. Unsigned and int64 inputs both give Integer, a
    // float gives Double, and boxed gives Object.
    const Case cases[] = {
        {Value(), Value::Kind::Null},
        {Value(nullptr), Value::Kind::Null},
        {Value(static_cast<const char*>(nullptr)), Value::Kind::Null},
        {Value(true), Value::Kind::Bool},
        {Value(3), Value::Kind::Integer},
        {Value(3u), Value::Kind::Integer},
        {Value(int64_t(-4)), Value::Kind::Integer},
        {Value(3.0), Value::Kind::Double},
        {Value(2.5f), Value::Kind::Double},
        {Value("s"), Value::Kind::String},
        {Value(Data{1, 2}), Value::Kind::Data},
        {Value(Date{5}), Value::Kind::Date},
        {Value(Array{1, "a"}), Value::Kind::Array},
        {Value(Dictionary{{"k", 1}}), Value::Kind::Dictionary},
        {Value::boxed(7), Value::Kind::Object},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.debugDescription());
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.asInteger().has_value(), c.kind == Value::Kind::Integer);
        EXPECT_EQ(c.value.asDouble().has_value(), c.kind == Value::Kind::Double);
        EXPECT_EQ(c.value.asBool().has_value(), c.kind == Value::Kind::Bool);
        EXPECT_EQ(c.value.asString() != nullptr, c.kind == Value::Kind::String);
        EXPECT_EQ(c.value.asDictionary() != nullptr, c.kind == Value::Kind::Dictionary);
    }
    // Equality compares kinds too, so Integer 3 differs from Double 3.0.
    EXPECT_NE(Value(3), Value(3.0));
}

TEST(Value, NumericConversions) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        Value value;
        std::optional<int64_t> integer;
        std::optional<double> real;
        std::optional<bool> flag;
    };
    // Doubles truncate toward zero, so -2.7 gives -2, and values beyond the int64 range saturate
    // to kMax or kMin. 9223372036854775808.0 is 2^63, one above kMax, so it saturates. NaN and
    // every non-zero number count as true. A bool converts only to bool, and strings and null
    // convert to nothing.
    const Case cases[] = {
        {Value(7), 7, 7.0, true},
        {Value(0), 0, 0.0, false},
        {Value(-2.7), -2, -2.7, true},
        {Value(2.9), 2, 2.9, true},
        {Value(std::nan("")), 0, std::nullopt, true},  // NaN: checked separately below
        {Value(1e19), kMax, 1e19, true},
        {Value(-1e19), kMin, -1e19, true},
        {Value(std::numeric_limits<double>::infinity()), kMax, std::numeric_limits<double>::infinity(), true},
        {Value(9223372036854775808.0), kMax, 9223372036854775808.0, true},
        {Value(false), std::nullopt, std::nullopt, false},
        {Value("12"), std::nullopt, std::nullopt, std::nullopt},
        {Value(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.debugDescription());
        EXPECT_EQ(c.value.numberAsInteger(), c.integer);
        // The NaN row has no expected double because NaN never compares equal. The line after the
        // loop checks it with isnan instead.
        if (c.real) {
            EXPECT_EQ(c.value.numberAsDouble(), c.real);
        }
        EXPECT_EQ(c.value.numberAsBool(), c.flag);
    }
    EXPECT_TRUE(std::isnan(*Value(std::nan("")).numberAsDouble()));
}

TEST(Value, HugeUnsignedBecomesDoubleInsteadOfWrapping) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // An unsigned value up to kMax stays an Integer. Above that it becomes a Double rather than
    // wrapping to a negative integer.
    EXPECT_EQ(Value(uint64_t(kMax)).asInteger(), kMax);
    Value huge(std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(huge.isDouble());
    EXPECT_DOUBLE_EQ(*huge.asDouble(), 18446744073709551615.0);
}

TEST(Value, DictionaryLookupAndObjects) {
    // Indexing chains through nested dictionaries and gives Null for a missing key or a
    // non-dictionary, while find gives nullptr.
    Value dict(Dictionary{{"a", 1}, {"nested", Dictionary{{"b", "x"}}}});
    EXPECT_EQ(dict["a"], Value(1));
    EXPECT_EQ(*dict["nested"]["b"].asString(), "x");
    EXPECT_TRUE(dict["missing"].isNull());
    EXPECT_EQ(dict.find("missing"), nullptr);
    EXPECT_TRUE(Value(5)["a"].isNull());

    struct Thing : Object {};
    auto thing = std::make_shared<Thing>();
    // Object values compare by the pointer they hold: two Values from the same shared_ptr are
    // equal, and a second Thing is not.
    Value a(thing), b(thing), other(std::make_shared<Thing>());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    EXPECT_EQ(a.object<Thing>(), thing);
    EXPECT_EQ(Value::boxed(2.5).unboxed<double>(), 2.5);
    // unboxed requires the exact boxed type, so a boxed double yields nothing as int.
    EXPECT_EQ(Value::boxed(2.5).unboxed<int>(), std::nullopt);
    EXPECT_EQ(Value(1).object<Thing>(), nullptr);
}

TEST(Value, DebugDescriptionEscapesStrings) {
    Value v(Dictionary{{"k\"", Array{Value("a\nb\x01"), Value(1.5), Value(true), Value()}}});
    EXPECT_EQ(v.debugDescription(), R"({"k\"":["a\nb\u0001",1.5,true,null]})");
}

// Doubles into int64_t at the edges of its range: saturating for counts,
// none for indexes that must address something.
TEST(Value, DoubleToInt64AtTheEdges) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // belowBound is the largest double under kInt64Bound; per its row, both functions convert it
    // exactly.
    const double belowBound = std::nextafter(kInt64Bound, 0.0);
    struct Case {
        double in;
        int64_t saturated;
        std::optional<int64_t> exact;
    } cases[] = {
        {std::nan(""), 0, std::nullopt},
        {std::numeric_limits<double>::infinity(), kMax, std::nullopt},
        {-std::numeric_limits<double>::infinity(), kMin, std::nullopt},
        {kInt64Bound, kMax, std::nullopt},
        {-kInt64Bound, kMin, kMin},
        {belowBound, int64_t(belowBound), int64_t(belowBound)},
        {-2.9, -2, -2},
        {2.9, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(truncateToInt64(c.in), c.saturated);
        EXPECT_EQ(truncatedInt64(c.in), c.exact);
    }
}

}  // namespace
}  // namespace foundation
