#include "assembler/core/tokens.hpp"

#include <cstdint>

namespace orrery::asmcore {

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
