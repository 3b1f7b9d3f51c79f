// Test doubles of the registry's objects and a module fixture on the
// scripted platform: players and playlists whose playing state and volume
// live in memory, recorders whose state a test sets, and streams that
// stream when told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/AudioModule.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioPlaylist.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioStream.h"
#include "foundation/Log.h"
#include "platform/testing/ScriptedPlatform.h"

namespace audiotest {

// Answers Playable from memory and counts the calls.
template <typename Base>
class FakePlayable : public Base {
public:
    // The base is constructed with a null first argument, and the playing state and volume live
    // only in these fields, so tests set them directly through the constructor or the fields.
    explicit FakePlayable(std::string id, bool startsPlaying = false, float volume = 1.0f)
        : Base(nullptr, std::move(id)), playing(startsPlaying), level(volume) {}

    bool isPlaying() const override { return playing; }
    float volume() const override { return level; }
    void setVolume(float v) override { level = v; }
    void pause() override {
        playing = false;
        ++pauses;
    }
    void resumePlayback() override {
        playing = true;
        ++resumes;
    }

    // Atomic, so a test may read or set these while the module works on them from another thread
    // without a data race.
    std::atomic<bool> playing;
    std::atomic<float> level;
    // pause and resumePlayback count their calls, letting a test tell how many times the module
    // paused or resumed this object.
    std::atomic<int> pauses{0}, resumes{0};
};

class FakePlayer : public FakePlayable<audio::AudioPlayer> {
public:
    using FakePlayable::FakePlayable;
    // Counts media-services resets instead of rebuilding anything.
    void handleMediaServicesReset() override { ++resets; }
    std::atomic<int> resets{0};
};
using FakePlaylist = FakePlayable<audio::AudioPlaylist>;

class FakeRecorder : public audio::AudioRecorder {
public:
    // The recorder starts in the state given, and recording may be allowed or not; setState is
    // made public so a test can move the recorder to another state later.
    FakeRecorder(std::string id, audio::RecordingState state, bool allowed = true) : AudioRecorder(std::move(id)) {
        setState(state);
        allowsRecording = allowed;
    }
    void handleMediaServicesReset() override { ++resets; }
    using AudioRecorder::setState;
    std::atomic<int> resets{0};
};

class FakeStream : public audio::AudioStream {
public:
    using AudioStream::AudioStream;
    bool isStreaming() const override { return streaming; }
    // The stream reports whatever this flag holds; it starts out not streaming.
    std::atomic<bool> streaming{false};
};

// A module without an app context, created and observing the session.
class AudioModuleTest : public ::testing::Test {
protected:
    // The scripted session is reset before onCreate, so the module starts observing a fresh
    // session rather than one that earlier tests left behind.
    AudioModuleTest() {
        platform::testing::ScriptedSession::reset();
        module->onCreate();
    }
    // onDestroy is followed by a drain so the module's pending asynchronous work finishes before
    // the session is reset for the next test.
    ~AudioModuleTest() override {
        module->onDestroy();
        platform.drain();
        platform::testing::ScriptedSession::reset();
    }

    template <typename T, typename... A>
    std::shared_ptr<T> add(A&&... args) {
        auto object = std::make_shared<T>(std::forward<A>(args)...);
        // The back-reference is set before the object is added, because releasing an object goes
        // through that reference to remove it from the registry.
        object->setOwningRegistry(module->registry());
        module->registry()->add(object);
        return object;
    }

    // Every flag left out is false, so a call only has to name the silent-mode and interruption
    // settings.
    static audio::AudioMode mode(bool silent, audio::InterruptionMode interruption, bool recording = false,
                                 bool background = false, bool earpiece = false, bool backgroundRecording = false) {
        audio::AudioMode m;
        m.playsInSilentMode = silent;
        m.interruptionMode = interruption;
        m.allowsRecording = recording;
        m.shouldPlayInBackground = background;
        m.shouldRouteThroughEarpiece = earpiece;
        m.allowsBackgroundRecording = backgroundRecording;
        return m;
    }

    // Declared before module, so the platform is built first and destroyed after the module.
    platform::testing::ScriptedPlatform platform;
    foundation::LogCapture logs;
    std::shared_ptr<audio::AudioModule> module = std::make_shared<audio::AudioModule>(nullptr);
};

}  // namespace audiotest
