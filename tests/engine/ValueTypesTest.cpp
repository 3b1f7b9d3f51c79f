// Raw values, capability queries and error texts of the engine's value types.
#include <gtest/gtest.h>

#include "engine/AudioItem.h"
#include "engine/AudioPlayerError.h"
#include "engine/PlayerTypes.h"

namespace engine {
namespace {

// The array is in enum order: the loop checks that each raw value parses to the state whose
// integer is its index, and back. Matching is exact, so a different case, an empty string, a
// trailing space or an unknown word gives no state.
TEST(EnginePlayerTypes, StateRawValuesRoundTripAndRejectOtherStrings) {
    const char* names[] = {"loading", "ready", "buffering", "paused", "stopped", "playing", "idle", "failed", "ended"};
    for (int i = 0; i < 9; ++i) {
        auto state = playerStateFromRawValue(names[i]);
        ASSERT_TRUE(state) << names[i];
        EXPECT_EQ(int(*state), i);
        EXPECT_EQ(rawValue(*state), names[i]);
    }
    for (const char* bad : {"Playing", "", "ended ", "none"}) EXPECT_FALSE(playerStateFromRawValue(bad)) << bad;
}

TEST(EnginePlayerTypes, ActiveStatesAreTheFiveWithAnItemInUse) {
    using S = AVPlayerWrapperState;
    // Active means loading, ready, buffering, paused or playing; the other four states are not.
    for (S s : {S::loading, S::ready, S::buffering, S::paused, S::playing}) EXPECT_TRUE(isActive(s)) << rawValue(s);
    for (S s : {S::stopped, S::idle, S::failed, S::ended}) EXPECT_FALSE(isActive(s)) << rawValue(s);
}

TEST(EnginePlayerTypes, EndedReasonRawValues) {
    const char* names[] = {"playedUntilEnd", "playerStopped", "skippedToNext", "skippedToPrevious",
                           "jumpedToIndex",  "cleared",       "failed"};
    // As with the states, the seven names must stay in enum order for the index check.
    for (int i = 0; i < 7; ++i) {
        auto reason = playbackEndedReasonFromRawValue(names[i]);
        ASSERT_TRUE(reason);
        EXPECT_EQ(int(*reason), i);
        EXPECT_EQ(rawValue(*reason), names[i]);
    }
    EXPECT_FALSE(playbackEndedReasonFromRawValue("PlayedUntilEnd"));
}

TEST(EnginePlayerTypes, RepeatModeFromIntegers) {
    struct Case {
        long long raw;
        std::optional<RepeatMode> mode;
    };
    // Only 0, 1 and 2 map to a mode; 3 and -1 give none.
    for (auto c : {Case{0, RepeatMode::off}, Case{1, RepeatMode::track}, Case{2, RepeatMode::queue},
                   Case{3, std::nullopt}, Case{-1, std::nullopt}}) {
        EXPECT_EQ(repeatModeFromRawValue(c.raw), c.mode) << c.raw;
    }
}

TEST(EnginePlayerTypes, TimeEventFrequencyComparesByInterval) {
    using platform::CMTime;
    // Frequencies compare by interval, not by how the time was built: 1/2 equals the half-second
    // preset, and 250/1000 equals the quarter-second one.
    EXPECT_EQ(TimeEventFrequency::everyHalfSecond(), TimeEventFrequency::custom(CMTime::make(1, 2)));
    EXPECT_EQ(TimeEventFrequency::everyQuarterSecond(), TimeEventFrequency::custom(CMTime::make(250, 1000)));
    EXPECT_FALSE(TimeEventFrequency::everySecond() == TimeEventFrequency::everyHalfSecond());
    EXPECT_EQ(TimeEventFrequency::everySecond().getTime().seconds(), 1.0);
}

TEST(EngineAudioItems, DefaultItemsAnswerTheirFieldsAndOnlyTheirCapability) {
    AudioItemPtr plain =
        std::make_shared<DefaultAudioItem>("https://x/a.mp3", "A", "T", std::nullopt, SourceType::stream);
    AudioItemPtr timed = std::make_shared<DefaultAudioItemInitialTime>("/a.mp3", std::nullopt, std::nullopt,
                                                                       std::nullopt, SourceType::file);
    AudioItemPtr pitched = std::make_shared<DefaultAudioItemTimePitching>(
        "u", std::nullopt, std::nullopt, std::nullopt, SourceType::stream, nullptr,
        platform::AVAudioTimePitchAlgorithm::Varispeed);
    AudioItemPtr withOptions = std::make_shared<DefaultAudioItemAssetOptionsProviding>(
        "u", std::nullopt, std::nullopt, std::nullopt, SourceType::stream, nullptr, foundation::Dictionary{{"k", 1}});

    EXPECT_EQ(plain->getSourceUrl(), "https://x/a.mp3");
    EXPECT_EQ(plain->getArtist(), "A");
    EXPECT_EQ(plain->getAlbumTitle(), std::nullopt);
    // as<> gives a null result for a capability the item does not have; a plain item has none of
    // the three.
    EXPECT_FALSE(as<InitialTiming>(plain) || as<TimePitching>(plain) || as<AssetOptionsProviding>(plain));

    ASSERT_TRUE(as<InitialTiming>(timed));
    // No initial time was given, so it reads as 0.0.
    EXPECT_EQ(as<InitialTiming>(timed)->getInitialTime(), 0.0);
    EXPECT_FALSE(as<TimePitching>(timed));
    EXPECT_EQ(timed->getSourceType(), SourceType::file);

    ASSERT_TRUE(as<TimePitching>(pitched));
    EXPECT_EQ(as<TimePitching>(pitched)->getPitchAlgorithmType(), platform::AVAudioTimePitchAlgorithm::Varispeed);
    ASSERT_TRUE(as<AssetOptionsProviding>(withOptions));
    EXPECT_EQ(as<AssetOptionsProviding>(withOptions)->getAssetOptions().at("k"), foundation::Value(1));
}

// With no artwork, the handler gets a null image, once, before getArtwork returns.
TEST(EngineAudioItems, ArtworkHandlerRunsOnceSynchronouslyWithNone) {
    DefaultAudioItem item("u", std::nullopt, std::nullopt, std::nullopt, SourceType::stream);
    int calls = 0;
    item.getArtwork([&](std::shared_ptr<platform::UIImage> image) {
        ++calls;
        EXPECT_EQ(image, nullptr);
    });
    EXPECT_EQ(calls, 1);
}

TEST(EngineErrors, QueueErrorMessagesCarryCountAndIndex) {
    auto insertion = QueueError::invalidInsertionIndex(5, 3);
    EXPECT_EQ(insertion.kind(), QueueError::Kind::invalidIndex);
    EXPECT_EQ(insertion.index(), 5);
    // The count, 3, appears in the message, while index() keeps the rejected index, 5.
    EXPECT_EQ(insertion.message(),
              "Index to insert at has to be non-negative and equal to or smaller than the number of items: (3)");

    auto move = QueueError::indexOutOfRange("ToIndex", -2, 4);
    EXPECT_EQ(move.index(), -2);
    // The name passed in starts the message, and the count of current items, 4, ends it.
    EXPECT_EQ(move.message(), "ToIndex has to be positive and smaller than the count of current items (4)");
    EXPECT_EQ(QueueError::empty().kind(), QueueError::Kind::empty);
    // The empty error carries no index.
    EXPECT_FALSE(QueueError::empty().index());
}

TEST(EngineErrors, PlaybackErrorCarriesTheSourceOfAnInvalidUrl) {
    auto e = PlaybackError::invalidSourceUrl("not a url");
    EXPECT_EQ(e.kind(), PlaybackError::Kind::invalidSourceUrl);
    EXPECT_EQ(e.sourceUrl(), "not a url");
    // Two invalidSourceUrl errors with the same source compare equal, and errors of different
    // kinds do not.
    EXPECT_EQ(e, PlaybackError::invalidSourceUrl("not a url"));
    EXPECT_FALSE(e == PlaybackError::playbackFailed());
}

}  // namespace
}  // namespace engine
