/*
 * Maps each dictation event to a fixed sound name and hands it, as Latin-1 text, to the platform's
 * sound player.
 */
#include "core/SoundFeedback.h"

#include "platform/Platform.h"
#include "platform/SoundPlayer.h"

namespace {
void play(const char* name) {
    Platform::get<SoundPlayer>().play(QString::fromLatin1(name));
}
} // namespace

namespace SoundFeedback {
void recordStart() {
    play("Tink");
}
void recordStop() {
    play("Pop");
}
void done() {
    play("Glass");
}
void error() {
    play("Basso");
}
} // namespace SoundFeedback
