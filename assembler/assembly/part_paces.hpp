// How fast each part of the last programs was read, so that the next one
// is cut into parts that end when the caller is ready for them rather
// than into parts of the same size. On a machine shared with other work
// one processor can run the same code at half the speed of another, and
// stay so for many programs in a row; parts of equal size then keep every
// thread waiting for the slowest. Each thread takes the part of its own
// number first, so part k of the next program is read where part k of the
// last one was, as a rule on the same processor: the pace it was read at
// is the best guess of the pace the next will be.
//
// The caller writes each part's labels once it has ended, in order, while
// the later parts are still read: parts that all end at once leave it
// writing the labels of all but the first after the last has ended. So
// each part is cut to end as the caller is done with the labels of the
// one before, a little later than that one.
//
// Only where the cuts fall depends on it: parts come out the same wherever
// they are cut.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orrery::assembly {

class PartPaces {
public:
    static constexpr std::size_t kKnown = 64;  // parts beyond these are given an even share

    // Part k ends at ends[k] of the text (a fraction, ends[count - 1] = 1),
    // for `count` <= kKnown parts. A part at no known pace goes at the mean
    // speed of the others; every share is kept within kSpread of an even one.
    void cut(std::size_t count, double* ends) const {
        double known = 0, sum = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (pace_[k] > 0) sum += 1 / pace_[k], ++known;
        const double mean = known > 0 ? known / sum : 1;  // the pace of the mean speed
        // A caller slower at labels than at reading (it lost its processor
        // while timed) would make the steps steeper than any part.
        const double labels = known > 0 ? std::min(labels_, mean) : 0;
        auto pace = [&](std::size_t k) { return pace_[k] > 0 ? pace_[k] : mean; };
        // Part k ends as the labels of part k - 1 are written:
        // pace(k) * size(k) = (pace(k - 1) + labels) * size(k - 1).
        double size = 1, total = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (k > 0) size *= (pace(k - 1) + labels) / pace(k);
            ends[k] = size;
            total += size;
        }
        if (!std::isfinite(total)) {  // paces too far apart to weigh: an even cut
            for (std::size_t k = 0; k < count; ++k) ends[k] = static_cast<double>(k + 1) / static_cast<double>(count);
            return;
        }
        const double even = total / static_cast<double>(count);
        double end = 0;
        for (std::size_t k = 0; k < count; ++k) ends[k] = end += std::clamp(ends[k], even / kSpread, even * kSpread);
        for (std::size_t k = 0; k < count; ++k) ends[k] /= end;
        ends[count - 1] = 1;
    }

    // Part k, read whole, took `ticks` for `bytes`; half of what was known of
    // its pace stays, so one slow run moves the next cut only halfway.
    void note(std::size_t k, std::size_t bytes, std::int64_t ticks) {
        if (k >= kKnown || bytes == 0 || ticks <= 0) return;
        double pace = static_cast<double>(ticks) / static_cast<double>(bytes);
        pace_[k] = pace_[k] > 0 ? (pace_[k] + pace) / 2 : pace;
    }

    // The caller took `ticks` to write the labels of a part of `bytes`.
    void note_labels(std::size_t bytes, std::int64_t ticks) {
        if (bytes == 0 || ticks < 0) return;
        double pace = static_cast<double>(ticks) / static_cast<double>(bytes);
        labels_ = labels_ > 0 ? (labels_ + pace) / 2 : pace;
    }

private:
    static constexpr double kSpread = 2;
    std::array<double, kKnown> pace_{};  // ticks per byte (asmcore::ticks), 0 while unknown
    double labels_ = 0;                  // ticks per byte of a part, for the caller to write its labels
};

}  // namespace orrery::assembly
