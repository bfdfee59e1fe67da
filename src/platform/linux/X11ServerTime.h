#pragma once

#include <QtGlobal>

#include <optional>

// The X server stamps events with its clock in milliseconds, 32 bits wide: it
// wraps after about 49.7 days. This follows one server's stamps into a clock
// that keeps counting across the wrap, in seconds. A stamp a little before
// the last one is an event that came out of order (core events during a grab
// beside raw ones); any other distance is time gone by, so a keyboard left
// alone for weeks is still placed right.
class X11ServerTime {
  public:
    double seconds(quint32 serverTime) {
        if (!last_) {
            // One wrap period ahead, so that no time, not even of an event
            // stamped before the first one seen, reaches 0.
            millis_ = qint64(serverTime) + (qint64(1) << 32);
        } else if (const quint32 back = *last_ - serverTime; back <= outOfOrderMillis) {
            millis_ -= back;
        } else {
            millis_ += quint32(serverTime - *last_);
        }
        last_ = serverTime;
        return double(millis_) / 1000.0;
    }
    // A new connection, perhaps to another server.
    void reset() { last_.reset(); }

    static constexpr quint32 outOfOrderMillis = 60000;

  private:
    std::optional<quint32> last_;
    qint64 millis_ = 0;
};
