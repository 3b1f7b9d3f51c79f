/*
 * Checks which observers a post reaches, judged by name and sender filters, and that delivery
 * happens synchronously on the posting thread with its userInfo. Further tests cover how removals
 * and additions made during a post take effect, and removal by observer identity narrowed by name
 * and sender. Each test builds its own center and registers handlers that record into local
 * vectors or counters. It then posts and compares the record with the sequence expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"

namespace foundation {
namespace {

TEST(NotificationCenter, FiltersByNameAndSender) {
    NotificationCenter center;
    auto s1 = std::make_shared<int>(1);
    auto s2 = std::make_shared<int>(2);
    // An empty name or a null sender in a registration matches any name or any sender, as the
    // expected results below show.
    struct Observer {
        const char* name;
        const void* sender;
        std::vector<std::string> got;
    };
    Observer observers[] = {
        {"", nullptr, {}},    // everything
        {"A", nullptr, {}},   // A from anyone
        {"A", s1.get(), {}},  // A from s1 only
        {"", s2.get(), {}},   // anything from s2
    };
    for (auto& o : observers) {
        // Each handler captures its own array element by reference, so its deliveries land in that
        // element's got.
        center.addObserverForName(o.name, o.sender, [&o](const Notification& n) {
            // The sender is cast back to the int it was made from, so post("A", s1) records "A1".
            // A post without a sender records "A-".
            o.got.push_back(n.name + (n.object ? std::to_string(*std::static_pointer_cast<int>(n.object)) : "-"));
        });
    }
    center.post("A", s1);
    center.post("A", s2);
    center.post("B", s1);
    // With no sender, this post reaches only observers whose sender filter is null.
    center.post("A");
    using V = std::vector<std::string>;
    // Observer 0 sees all four posts in posting order and observer 1 misses only B. Observer 2
    // needs both name A and sender s1, so it gets only the first post. Observer 3 takes any name
    // from s2.
    EXPECT_EQ(observers[0].got, (V{"A1", "A2", "B1", "A-"}));
    EXPECT_EQ(observers[1].got, (V{"A1", "A2", "A-"}));
    EXPECT_EQ(observers[2].got, (V{"A1"}));
    EXPECT_EQ(observers[3].got, (V{"A2"}));
}

TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThreadWithUserInfo) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    Value info;
    center.addObserverForName("N", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        info = n.userInfo;
    });
    std::thread::id poster;
    // Joining the thread orders its writes before the checks below, so deliveredOn and info need
    // no lock. Equal ids show that the handler ran inside post, on the poster's thread.
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.post("N", nullptr, Dictionary{{"reason", 2}});
    }).join();
    EXPECT_EQ(deliveredOn, poster);
    EXPECT_EQ(info["reason"], Value(2));
}

// Observers removed by an earlier handler of the same post are skipped;
// observers added during a post wait for the next one.
TEST(NotificationCenter, ChangesDuringDelivery) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // The token starts at 0 and is replaced before any post, so the first handler removes a real
    // registration.
    NotificationToken second = 0;
    center.addObserverForName("N", nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(second);
        // Each post adds one more "late" observer. The one added during the first post runs in the
        // second post. The one added during the second post waits, so the second post records just
        // one "late".
        center.addObserverForName("N", nullptr, [&](const Notification&) { calls.push_back("late"); });
    });
    second = center.addObserverForName("N", nullptr, [&](const Notification&) { calls.push_back("second"); });
    NotificationToken self = 0;
    // The lambda captures self by reference, so it sees the token assigned by this statement.
    // Removing itself mid-post does not undo this call but keeps it out of later posts.
    self = center.addObserverForName("N", nullptr, [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);
    });
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self"}));
    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
}

TEST(NotificationCenter, RemoveByObserverNameAndSender) {
    NotificationCenter center;
    int owner = 0, other = 0;
    int sender = 0;
    int hits = 0;
    auto count = [&](const Notification&) { ++hits; };
    center.addObserver(&owner, "A", nullptr, count);
    center.addObserver(&owner, "B", nullptr, count);
    center.addObserver(&owner, "B", &sender, count);
    center.addObserver(&other, "A", nullptr, count);
    // With a sender given, only owner's B registration from &sender goes, and count drops from 4
    // to 3.
    center.removeObserver(&owner, "B", &sender);
    EXPECT_EQ(center.observerCount(), 3u);
    // Without a sender argument, owner's remaining B registration, the one with a null sender,
    // goes next.
    center.removeObserver(&owner, "B");
    EXPECT_EQ(center.observerCount(), 2u);
    // Identity alone drops owner's last registration, A, leaving only other's, which is why the
    // post below counts one hit.
    center.removeObserver(&owner);
    EXPECT_EQ(center.observerCount(), 1u);
    center.removeObserver(nullptr);  // no observer identity: removes nothing
    center.post("A");
    EXPECT_EQ(hits, 1);
}

// Observers that remove others by identity during a post, among thousands:
// each removed one is skipped, the rest are called in the order they came.
TEST(NotificationCenter, RemovalByObserverDuringDeliveryAmongManyKeepsOrder) {
    NotificationCenter center;
    constexpr int kCount = 3000;
    std::vector<int> identities(kCount);
    std::vector<int> calls;
    for (int i = 0; i < kCount; ++i) {
        center.addObserver(&identities[i], "N", nullptr, [&, i](const Notification&) {
            calls.push_back(i);
            // Removing by identity drops both of i+1's registrations, N and Other, before i+1's
            // turn comes in this post. For example, 0 removes 1, 2 removes 3, and so on up to 2998
            // removing 2999.
            if (i % 2 == 0 && i + 1 < kCount) center.removeObserver(&identities[i + 1]);
        });
        center.addObserver(&identities[i], "Other", nullptr, [](const Notification&) {});
    }
    center.post("N");
    std::vector<int> evens;
    for (int i = 0; i < kCount; i += 2) evens.push_back(i);
    EXPECT_EQ(calls, evens);
    EXPECT_EQ(center.observerCount(), size_t(kCount));  // every even one's two, no odd one's

    calls.clear();
    // This drops N for 0, 4, 8 and so on, 750 of the 1500 even survivors, leaving 2, 6, 10 and so
    // on. That explains the count of kCount / 4 and why the first call is 2.
    for (int i = 0; i < kCount; i += 4) center.removeObserver(&identities[i], "N");
    center.post("N");
    EXPECT_EQ(calls.size(), size_t(kCount / 4));
    EXPECT_EQ(calls.front(), 2);
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
}

}  // namespace
}  // namespace foundation
