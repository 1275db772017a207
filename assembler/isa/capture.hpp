// Captures: cap/capj, capi/capij (16-bit fields), capi16 (10-bit fields).
#pragma once

namespace orrery::isa::capture {

template <class C> void cap(C& c) {  // chnl, mode
    auto chnl = c.imm(0);
    auto mode = c.imm(1);
    c.fields({c.lit(0), c.lit(0), c.lit(0), chnl, c.lit(144) + (mode & 15)});
}

// chnl, delay, cap_len, ply_len, mode (resolved in that order)
template <class C> void capi(C& c) {
    auto chnl = c.imm(0);
    auto delay = c.imm(1);
    auto cap_len = c.imm(2);
    auto ply_len = c.imm(3);
    auto mode = c.imm(4);
    c.fields({ply_len, cap_len, delay, chnl, c.lit(176) + (mode & 15)});
}

// As capi, packed as bits 0-9 ply_len, 10-19 cap_len, 20-29 delay, 40-55 chnl.
template <class C> void capi16(C& c) {
    auto chnl = c.imm(0);
    auto delay = c.imm(1);
    auto cap_len = c.imm(2);
    auto ply_len = c.imm(3);
    auto mode = c.imm(4);
    auto p = ply_len & 1023;
    auto l = cap_len & 1023;
    auto d = delay & 1023;
    auto n = chnl & 65535;
    auto m = c.lit(176) + (mode & 15);
    c.fields({p & 255, ((p >> 8) & 3) + ((l & 63) << 2), ((l >> 6) & 15) + ((d & 15) << 4),
              (d >> 4) & 63, c.lit(0), n, m});
}

}  // namespace orrery::isa::capture

// Decoders (see basic.hpp). The mode is what the top byte holds above its base.
namespace orrery::isa::capture::decode {

template <class D> void cap(D& d) {
    d.operand(0, d.field(3));
    d.operand(1, d.field(4) - 144);
}
template <class D> void capi(D& d) {
    d.operand(0, d.field(3));
    d.operand(1, d.field(2));
    d.operand(2, d.field(1));
    d.operand(3, d.field(0));
    d.operand(4, d.field(4) - 176);
}
// Bits 0-9 ply_len, 10-19 cap_len, 20-29 delay, spread over bytes 0-3.
template <class D> void capi16(D& d) {
    auto low = d.field(0) | (d.field(1) << 8) | (d.field(2) << 16) | (d.field(3) << 24);
    d.operand(0, d.field(5));
    d.operand(1, (low >> 20) & 1023);
    d.operand(2, (low >> 10) & 1023);
    d.operand(3, low & 1023);
    d.operand(4, d.field(6) - 176);
}

}  // namespace orrery::isa::capture::decode
