// The system media player: players, queue players, items, URL assets,
// metadata outputs, media times and metadata values.
#pragma once

#include "platform/AVAudioMix.h"
#include "platform/AVPlayer.h"
#include "platform/AVPlayerItem.h"
#include "platform/AVPlayerItemMetadataOutput.h"
#include "platform/AVQueuePlayer.h"
#include "platform/AVURLAsset.h"
#include "platform/CMTime.h"
#include "platform/MediaBackend.h"
#include "platform/MediaTypes.h"
