#pragma once

// What a person does, however fast a caller asks: this many at once, then one
// per interval. Times are on one monotonic clock, in any unit.
class Allowance {
  public:
    Allowance(int burst, double interval);

    // How long until one is there at `now`; 0 when one is there now.
    double wait(double now);
    // Takes one at `now` (none is owed when there is none left).
    void take(double now);

  private:
    int burst_;
    double interval_;
    int left_;
    double earnedAt_ = 0;
};
