/*
 * Declares the JavaScript classes AudioRecorder and AudioStream. Every property and function
 * forwards to the native object, and each call that starts or continues capture first runs the
 * module's checkPermissions. The closures hold a raw pointer to the module, so the module must
 * outlive every call made through these definitions.
 */
#include "audio/CaptureClasses.h"

#include "audio/AudioModule.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioStream.h"
#include "audio/RecordingUtils.h"

namespace audio {

void defineAudioRecorderClass(sdk::ModuleDefinition& d, AudioModule& module) {
    AudioModule* m = &module;
    d.classDefinition<AudioRecorder>("AudioRecorder", [m](sdk::ClassDefinition<AudioRecorder>& c) {
        // Recorders are made through AudioRecorder::create with the module, not constructed
        // directly.
        c.constructor([m](RecordingOptions options) { return AudioRecorder::create(*m, options); });
        c.property("id", [](AudioRecorder& r) { return r.componentId(); });
        c.property("isRecording", [](AudioRecorder& r) { return r.systemIsRecording(); });
        c.property("currentTime", [](AudioRecorder& r) { return r.currentTime(); });
        c.property("uri", [](AudioRecorder& r) { return r.uri(); });
        c.asyncFunction("prepareToRecordAsync", [m](AudioRecorder& r, std::optional<RecordingOptions> options) {
            // The module's session options are read at the moment of the call, so a mode set after
            // construction applies here.
            r.prepare(options, m->modeState().sessionOptions);
        });
        c.function("record", [m](AudioRecorder& r, std::optional<RecordOptions> options) {
            // The permission check comes before the recorder is asked to record.
            m->checkPermissions();
            return r.record(options);
        });
        c.function("pause", [m](AudioRecorder& r) {
            m->checkPermissions();
            r.pauseRecording();
        });
        c.asyncFunction("stop", [m](AudioRecorder& r) {
            // Something to stop is stopped whatever the permission says now.
            if (!r.stop()) m->checkPermissions();
        });
        c.function("getStatus", [](AudioRecorder& r) { return r.getRecordingStatus(); });
        c.function("startRecordingAtTime", [m](AudioRecorder& r, double seconds) {
            m->checkPermissions();
            r.startRecordingAtTime(seconds);
        });
        c.function("recordForDuration", [m](AudioRecorder& r, double seconds) {
            m->checkPermissions();
            r.recordForDuration(seconds);
        });
        // These three ignore the recorder they are called on and act through static RecordingUtils
        // calls, so every recorder reads and sets the same input.
        c.function("getAvailableInputs", [](AudioRecorder&) { return RecordingUtils::getAvailableInputs(); });
        c.function("getCurrentInput", [](AudioRecorder&) { return RecordingUtils::getCurrentInput(); });
        c.function("setInput", [](AudioRecorder&, std::string uid) { RecordingUtils::setInput(uid); });
    });
}

void defineAudioStreamClass(sdk::ModuleDefinition& d, AudioModule& module) {
    AudioModule* m = &module;
    d.classDefinition<AudioStream>("AudioStream", [m](sdk::ClassDefinition<AudioStream>& c) {
        c.constructor([m](AudioStreamOptions options) {
            // Each new stream is told the module's registry and added to it before JavaScript
            // receives it.
            auto stream = std::make_shared<AudioStream>(options);
            stream->setOwningRegistry(m->registry());
            m->registry()->add(stream);
            return stream;
        });
        c.property("id", [](AudioStream& s) { return s.componentId(); });
        c.property("sampleRate", [](AudioStream& s) { return s.sampleRate(); });
        c.property("channels", [](AudioStream& s) { return s.channels(); });
        c.property("isStreaming", [](AudioStream& s) { return s.isStreaming(); });
        c.asyncFunction("start", [m](AudioStream& s) {
            m->checkPermissions();
            s.start();
        });
        // Stopping a stream runs no permission check, so a running stream can always be stopped.
        c.function("stop", [](AudioStream& s) { s.stop(); });
    });
}

}  // namespace audio
