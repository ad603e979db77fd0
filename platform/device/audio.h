// The device's audio driver, as far as the programs reach it.
#pragma once

// Makes the audio driver read its levels (such as the screen-tap sound) from the
// registry again. The fake journals the call.
void AudioUpdateFromRegistry();
