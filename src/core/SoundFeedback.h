#pragma once

// The four dictation sounds; each call starts the sound and returns at once.
namespace SoundFeedback {
void recordStart(); // "Tink"
void recordStop();  // "Pop"
void done();        // "Glass"
void error();       // "Basso"
} // namespace SoundFeedback
