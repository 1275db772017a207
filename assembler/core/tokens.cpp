#include "assembler/core/tokens.hpp"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orrery::asmcore {

LineWindow line_window(const char* p, const char* text_end, bool carriage_returns) {
    LineWindow window;
#if defined(__SSE2__)
    if (text_end - p < 32) return window;
    auto mask = [](const char* at, char c) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c)))));
    };
    auto of_32 = [&](const char* at, char c) { return mask(at, c) | mask(at + 16, c) << 16; };
    auto separators = [&](const char* at) { return of_32(at, ' ') | of_32(at, ','); };
    std::uint64_t stop = of_32(p, '\n');
    std::uint64_t separator, carriage = 0;
    if (stop) {
        separator = separators(p);
        if (carriage_returns) carriage = of_32(p, '\r');
    } else {
        if (text_end - p < 64) return window;
        stop = of_32(p + 32, '\n') << 32;
        if (!stop) return window;
        separator = separators(p) | separators(p + 32) << 32;
        if (carriage_returns) carriage = of_32(p, '\r') | of_32(p + 32, '\r') << 32;
    }
    const std::uint64_t line_feed = stop & -stop;
    const std::uint64_t before = line_feed - 1;
    carriage &= before;
    if (carriage && carriage != line_feed >> 1) return window;  // one inside the line joins its neighbours
    std::uint64_t text = ~separator & ~carriage & before;
    window.starts = text & ~(text << 1);
    window.ends = ~text & (text << 1);  // a token reaching the line feed (or "\r\n") ends there
    window.line_end = p + __builtin_ctzll(stop);
    window.text_end = carriage ? window.line_end - 1 : window.line_end;
#else
    (void)p;
    (void)text_end;
    (void)carriage_returns;
#endif
    return window;
}

// A line that ends within its window is split from the window's masks;
// any other (a long comment, the end of the text) one character at a time,
// so no byte past `text_end` is ever read. The views are written through
// locals and counted once at the end: written through the members, each
// store would make the compiler read them again.
const char* TokenList::split_line(const char* p, const char* text_end, bool stop_at_line_feed) {
    std::string_view* out = data_;
    std::size_t n = 0;
    const char* start = nullptr;  // of the token being read, if any
    auto push = [&](const char* begin, const char* end) {
        if (n == capacity_) [[unlikely]] {
            size_ = n;
            grow();
            out = data_;
        }
        out[n++] = std::string_view(begin, static_cast<std::size_t>(end - begin));
    };
    if (stop_at_line_feed) {
        LineWindow window = line_window(p, text_end);
        if (window.line_end) {
            take_window(p, window);
            return window.line_end;
        }
    }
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
    size_ = n;
    return p;
}

void TokenList::split(std::string_view line, const char* readable_end) {
    const char* p = line.data();
    LineWindow window = line_window(p, readable_end, true);
    if (window.line_end && window.text_end == p + line.size())
        take_window(p, window);
    else
        split(line);
}

void TokenList::take_window(const char* p, const LineWindow& window) {
    static_assert(kInline >= 32);  // the tokens of a window
    std::string_view* out = data_;
    std::size_t n = 0;
    for (std::uint64_t starts = window.starts, ends = window.ends; starts; starts &= starts - 1, ends &= ends - 1) {
        const char* begin = p + __builtin_ctzll(starts);
        out[n++] = std::string_view(begin, static_cast<std::size_t>(p + __builtin_ctzll(ends) - begin));
    }
    size_ = n;
}

void TokenList::grow() {
    if (data_ == inline_) spill_.assign(inline_, inline_ + size_);
    spill_.resize(capacity_ * 2);
    capacity_ = spill_.size();
    data_ = spill_.data();
}

}  // namespace orrery::asmcore
