/*
 * Exercises key-value observing on an Observable subclass whose setter reports each change of one
 * key with its new and old values. Observers register per key path with an options mask, an
 * optional observer identity and a context pointer, and are called with a change dictionary. The
 * tests check how the options shape that dictionary, which thread delivery happens on, and removal
 * by token or by observer and context, including removal while a change is being delivered.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/KeyValueObserving.h"

namespace foundation {
namespace {

// Player knows only the key "rate", starting at 1.0, and reports every setRate call, even one that
// leaves the rate unchanged.
class Player : public Observable {
public:
    void setRate(double rate) {
        // The old value is taken before the assignment; taken after, the report would carry 2.0 as
        // both new and old.
        Value old = rate_;
        rate_ = rate;
        didChangeValueForKey("rate", rate, old);
    }
    // Any other key path yields an empty Value; before any setRate this returns 1.0, the value the
    // initial reports below expect.
    Value valueForKey(const std::string& keyPath) const override { return keyPath == "rate" ? Value(rate_) : Value(); }

private:
    double rate_ = 1.0;
};

struct Report {
    std::string keyPath;
    Dictionary change;
    void* context;
};

TEST(KeyValueObserving, OptionsShapeTheChangeDictionary) {
    struct Case {
        unsigned options;
        std::vector<Dictionary> expected;  // after registration and one change to 2.0
    };
    // Every change dictionary carries the kind key with 1; with() copies it and adds the extra
    // entries.
    const Dictionary kind{{kKVOChangeKindKey, 1}};
    auto with = [&](std::initializer_list<std::pair<const char*, Value>> extra) {
        Dictionary d = kind;
        for (auto& [k, v] : extra) d[k] = v;
        return d;
    };
    // With KVOInitial, one extra dictionary arrives at registration, before the change to 2.0;
    // "old" appears only on the real change, so KVONew | KVOOld | KVOInitial gives new 1.0, then
    // new 2.0 with old 1.0.
    const Case cases[] = {
        {KVONew, {with({{"new", 2.0}})}},
        {KVONew | KVOInitial, {with({{"new", 1.0}}), with({{"new", 2.0}})}},
        {KVOInitial, {kind, kind}},  // initial without new carries no value
        {KVONew | KVOOld | KVOInitial, {with({{"new", 1.0}}), with({{"new", 2.0}, {"old", 1.0}})}},
        {0, {kind}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Player player;
        std::vector<Dictionary> got;
        int context = 0;
        void* seenContext = nullptr;
        // No observer identity is given; the context pointer must come back unchanged in every
        // call.
        player.addObserver(
            "rate", c.options,
            [&](const std::string& keyPath, const Dictionary& change, void* ctx) {
                EXPECT_EQ(keyPath, "rate");
                got.push_back(change);
                seenContext = ctx;
            },
            nullptr, &context);
        player.setRate(2.0);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(seenContext, &context);
    }
}

TEST(KeyValueObserving, CallsBackOnTheChangingThreadOnlyForItsKeyPath) {
    Player player;
    std::thread::id calledOn;
    int otherKey = 0;
    player.addObserver("rate", KVONew,
                       [&](const std::string&, const Dictionary&, void*) { calledOn = std::this_thread::get_id(); });
    player.addObserver("volume", KVONew, [&](const std::string&, const Dictionary&, void*) { ++otherKey; });
    std::thread::id changer;
    // Delivery is synchronous on the changing thread, so after join calledOn is already set;
    // "volume" is never reported because Player only announces "rate".
    std::thread([&] {
        changer = std::this_thread::get_id();
        player.setRate(0.5);
    }).join();
    EXPECT_EQ(calledOn, changer);
    EXPECT_EQ(otherKey, 0);
}

TEST(KeyValueObserving, RemovalDuringDeliveryAndByObserver) {
    Player player;
    std::vector<std::string> calls;
    ObservationToken second = 0;
    // The first observer removes the second by token in the middle of delivery, so the second is
    // skipped for this very change.
    player.addObserver("rate", KVONew, [&](const std::string&, const Dictionary&, void*) {
        calls.push_back("first");
        player.removeObserver(second);
    });
    second = player.addObserver("rate", KVONew,
                                [&](const std::string&, const Dictionary&, void*) { calls.push_back("second"); });
    player.setRate(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    EXPECT_EQ(player.observationCount("rate"), 1u);

    // By observer and context: the most recent matching registration goes.
    int observer = 0, ctx = 0;
    int hits = 0;
    auto count = [&](const std::string&, const Dictionary&, void*) { ++hits; };
    player.addObserver("rate", KVONew, count, &observer, &ctx);
    // Two identical registrations: each removal by observer and context takes away one, and the
    // third removal finds nothing.
    player.addObserver("rate", KVONew, count, &observer, &ctx);
    player.removeObserver(&observer, "rate", &ctx);
    EXPECT_EQ(player.observationCount("rate"), 2u);
    player.removeObserver(&observer, "rate", &ctx);
    player.removeObserver(&observer, "rate", &ctx);  // nothing left: no effect
    EXPECT_EQ(player.observationCount("rate"), 1u);
    player.setRate(3);
    EXPECT_EQ(hits, 0);
}

// Among thousands of observations, those removed by observer during a change
// are skipped, the rest called in order; removal by observer takes the most
// recent of that observer's registrations and leaves the others.
TEST(KeyValueObserving, RemovalByObserverAmongManyKeepsOrder) {
    Player player;
    constexpr int kCount = 3000;
    std::vector<int> identities(kCount);
    std::vector<int> calls;
    for (int i = 0; i < kCount; ++i) {
        auto callback = [&, i](const std::string&, const Dictionary&, void*) {
            calls.push_back(i);
            // Each even callback removes the next odd observer's "rate" registration before its
            // turn, so only the 1500 evens run; the "other" registrations of those observers stay.
            if (i % 2 == 0 && i + 1 < kCount) player.removeObserver(&identities[i + 1], "rate");
        };
        player.addObserver("rate", KVONew, callback, &identities[i]);
        player.addObserver("other", KVONew, callback, &identities[i]);
    }
    player.setRate(2);
    std::vector<int> evens;
    for (int i = 0; i < kCount; i += 2) evens.push_back(i);
    EXPECT_EQ(calls, evens);
    EXPECT_EQ(player.observationCount("rate"), size_t(kCount / 2));
    EXPECT_EQ(player.observationCount("other"), size_t(kCount));

    // The same observer with two contexts, then once more with the first:
    // removal takes the later of the first context's two.
    int observer = 0, a = 0, b = 0;
    std::vector<void*> contexts;
    auto record = [&](const std::string&, const Dictionary&, void* context) { contexts.push_back(context); };
    Player second;
    auto first = second.addObserver("rate", KVONew, record, &observer, &a);
    second.addObserver("rate", KVONew, record, &observer, &b);
    second.addObserver("rate", KVONew, record, &observer, &a);
    // This removes the third registration, not the first, leaving contexts a then b in
    // registration order.
    second.removeObserver(&observer, "rate", &a);
    second.setRate(2);
    EXPECT_EQ(contexts, (std::vector<void*>{&a, &b}));
    second.removeObserver(first);
    second.removeObserver(&observer, "rate", &a);  // none left: no effect
    EXPECT_EQ(second.observationCount("rate"), 1u);
}

}  // namespace
}  // namespace foundation
