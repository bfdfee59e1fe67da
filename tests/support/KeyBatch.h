#pragma once

#include <QByteArray>
#include <QList>

// Key presses and releases sent through XTest in one write to the X server of
// $DISPLAY, which handles and stamps them itself: a tap stays as short as it
// is sent however loaded the machine is, where a sender's own pauses between
// its events could stretch it into a hold. Returns once the server has handled
// the last; false where the display or XTest is not there or a key is unknown.
namespace KeyBatch {
struct Key {
    QByteArray keysym; // "Control_L"
    bool press = true;
    int afterMs = 0; // the server's pause before this event: at least that long
};
bool send(const QList<Key>& keys);
} // namespace KeyBatch
