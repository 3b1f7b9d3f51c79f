// AVAudioEngine with its input node: the session's current input, read
// through a tap. The tap block runs on the capture thread with buffers of
// the input's format (float, channels apart) and their capture time.
//
// start and stop never wait on the input device: the capture backend opens
// and closes it in the background; an input that fails later simply stops
// delivering.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/CaptureBackend.h"

namespace platform {

using AVAudioNodeBus = uint32_t;
using AVAudioNodeTapBlock = CaptureBlock;

class AVAudioEngine;

class AVAudioInputNode {
public:
    // The input's format (null when there is no capture backend).
    std::shared_ptr<const AVAudioFormat> outputFormatForBus(AVAudioNodeBus bus);
    std::shared_ptr<const AVAudioFormat> inputFormatForBus(AVAudioNodeBus bus) { return outputFormatForBus(bus); }
    // One tap on bus 0. format: null or the input's format (the node does
    // not convert); false for another bus, a second tap or another format.
    // bufferSize 0 asks for a tenth of a second.
    bool installTapOnBus(AVAudioNodeBus bus, AVAudioFrameCount bufferSize, std::shared_ptr<const AVAudioFormat> format,
                         AVAudioNodeTapBlock block);
    // No block call starts after it returns (see InputCapture::stop). It
    // waits for a block running on the capture thread, so a block must not
    // call into its own engine from there (it may remove its tap, though).
    void removeTapOnBus(AVAudioNodeBus bus);

private:
    friend class AVAudioEngine;
    explicit AVAudioInputNode(std::mutex& engineMutex) : mutex_(engineMutex) {}
    InputCapture* captureLocked();
    void restartLocked();

    std::mutex& mutex_;
    std::unique_ptr<InputCapture> capture_;
    bool captureMade_ = false;
    AVAudioNodeTapBlock tap_;
    AVAudioFrameCount bufferSize_ = 0;
    bool running_ = false;
};

class AVAudioEngine {
public:
    AVAudioEngine();
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // The input node, bound to the session's current input when first
    // asked for.
    AVAudioInputNode& inputNode();
    void prepare();
    // Starts the input; false, with error set, when it cannot open.
    bool startAndReturnError(NSError* error);
    void stop();
    bool isRunning() const;

private:
    mutable std::mutex mutex_;
    AVAudioInputNode input_;
};

}  // namespace platform
