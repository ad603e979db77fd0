/*
 * Records each audio registry-refresh call as one journal entry; nothing else happens.
 */
#include "device/audio.h"

#include "kernel/journal.h"

void AudioUpdateFromRegistry() { plat::Log("driver", {{"device", "audio"}, {"op", "update-from-registry"}}); }
