// Counting the lines of a text, sixteen characters at a time: lines are
// short, so a search per line would cost more than the count.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orrery::asmcore {

inline std::size_t count_line_feeds(std::string_view text) {
    std::size_t count = 0, i = 0;
#if defined(__SSE2__)
    // Each byte of `counts` counts the line feeds in its column, at most 255
    // blocks at a time before they are summed.
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    auto sum = [&](__m128i counts) {
        __m128i sums = _mm_sad_epu8(counts, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    };
    __m128i counts = zero;
    unsigned blocks = 0;
    for (; i + 16 <= text.size(); i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(block, feed));
        if (++blocks == 255) {
            count += sum(counts);
            counts = zero;
            blocks = 0;
        }
    }
    count += sum(counts);
#endif
    for (; i < text.size(); ++i) count += text[i] == '\n';
    return count;
}

}  // namespace orrery::asmcore
