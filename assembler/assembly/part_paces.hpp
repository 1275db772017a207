// How fast each part of the last programs was read, so that the next one
// is cut into parts that take the same time rather than parts of the same
// size. On a machine shared with other work one processor can run the
// same code at half the speed of another, and stay so for many programs
// in a row; parts of equal size then keep every thread waiting for the
// slowest. Each thread takes the part of its own number first, so part k
// of the next program is read where part k of the last one was, as a rule
// on the same processor: the pace it was read at is the best guess of the
// pace the next will be.
//
// Only where the cuts fall depends on it: parts come out the same wherever
// they are cut.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace orrery::assembly {

class PartPaces {
public:
    static constexpr std::size_t kKnown = 64;  // parts beyond these are given an even share

    // Part k ends at ends[k] of the text (a fraction, ends[count - 1] = 1),
    // for `count` <= kKnown parts: its share is as much larger as its last
    // pace was quicker, within kSpread of the even share.
    void cut(std::size_t count, double* ends) const {
        double known = 0, sum = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (pace_[k] > 0) sum += 1 / pace_[k], ++known;
        const double even = known > 0 ? sum / known : 1;  // the speed of a part read at no known pace
        double total = 0;
        for (std::size_t k = 0; k < count; ++k) {
            double speed = pace_[k] > 0 ? 1 / pace_[k] : even;
            ends[k] = total += std::clamp(speed, even / kSpread, even * kSpread);
        }
        for (std::size_t k = 0; k < count; ++k) ends[k] /= total;
        ends[count - 1] = 1;
    }

    // Part k, read whole, took `ns` for `bytes`; half of what was known of
    // its pace stays, so one slow run moves the next cut only halfway.
    void note(std::size_t k, std::size_t bytes, std::int64_t ns) {
        if (k >= kKnown || bytes == 0 || ns <= 0) return;
        double pace = static_cast<double>(ns) / static_cast<double>(bytes);
        pace_[k] = pace_[k] > 0 ? (pace_[k] + pace) / 2 : pace;
    }

    void forget() { pace_.fill(0); }

private:
    static constexpr double kSpread = 2;
    std::array<double, kKnown> pace_{};  // ns per byte, 0 while unknown
};

}  // namespace orrery::assembly
