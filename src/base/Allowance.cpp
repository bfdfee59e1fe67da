/*
 * A refilling count: up to burst_ at once, then one more each interval_; wait first adds what the
 * time since earnedAt_ has earned, and take spends one after that.
 */
#include "base/Allowance.h"

#include <algorithm>
#include <cmath>

Allowance::Allowance(int burst, double interval)
    : burst_(std::max(1, burst)), interval_(std::max(interval, 1e-3)), left_(burst_) {}

double Allowance::wait(double now) {
    // With interval 2, earnedAt_ 0 and now 5, two are earned and earnedAt_ moves to 4, keeping the
    // odd 1 toward the next.
    const double earned = std::floor((now - earnedAt_) / interval_);
    if (earned > 0) {
        left_ = int(std::min<double>(burst_, left_ + earned));
        earnedAt_ += earned * interval_;
    }
    if (left_ >= burst_) earnedAt_ = now; // a full allowance earns nothing more
    return left_ > 0 ? 0 : earnedAt_ + interval_ - now;
}

void Allowance::take(double now) {
    wait(now);
    if (left_ > 0) --left_;
}
