#include "assembler/core/tokens.hpp"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orrery::asmcore {

// Sixteen characters at a time while sixteen are left before `text_end`: a
// mask of separators (and of the line feed, which ends the line), whose
// edges are where tokens start and end. The last few characters of the text
// are read one at a time, so no byte past it is ever read.
const char* TokenList::split_line(const char* p, const char* text_end, bool stop_at_line_feed) {
    size_ = 0;
    const char* start = nullptr;  // of the token being read, if any
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i line_feed = _mm_set1_epi8(stop_at_line_feed ? '\n' : ' ');
    unsigned previous_text = 0;  // whether the character before the block is text
    while (text_end - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned separator = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, blank), _mm_cmpeq_epi8(block, comma))));
        unsigned stop = stop_at_line_feed ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, line_feed))) : 0;
        // From the line feed on, everything counts as a separator: a token
        // open there ends at it.
        if (stop) separator |= 0xFFFFu & ~((stop & -stop) - 1);
        unsigned text = ~separator & 0xFFFFu;
        unsigned edges = text ^ (((text << 1) | previous_text) & 0xFFFFu);
        while (edges) {
            const char* at = p + __builtin_ctz(edges);
            edges &= edges - 1;
            if (start) {
                push(start, at);
                start = nullptr;
            } else {
                start = at;
            }
        }
        if (stop) return p + __builtin_ctz(stop);
        previous_text = text >> 15;
        p += 16;
    }
#endif
    for (; p < text_end; ++p) {
        char c = *p;
        if (c == '\n' && stop_at_line_feed) break;
        bool is_text = c != ' ' && c != ',';
        if (is_text && !start) {
            start = p;
        } else if (!is_text && start) {
            push(start, p);
            start = nullptr;
        }
    }
    if (start) push(start, p);
    return p;
}

void TokenList::grow() {
    if (data_ == inline_) spill_.assign(inline_, inline_ + size_);
    spill_.resize(capacity_ * 2);
    capacity_ = spill_.size();
    data_ = spill_.data();
}

}  // namespace orrery::asmcore
