// The shared audio session: categories, modes, options, activation,
// permission, inputs and the session notifications.
#pragma once

#include "platform/AVAudioApplication.h"
#include "platform/AVAudioSession.h"
