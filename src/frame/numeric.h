// The numeric model shared by every routine.
//
// Every named quantity is a float, rounded to nearest whenever it is
// assigned; every expression is written on explicit long double operands, so
// it is evaluated with a 64-bit significand whatever the compiler would do
// with float or double code, and only the final store rounds.
#pragma once

#include <cstdint>
#include <limits>

namespace tavix {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the numeric model needs the x87 extended type (64-bit significand)");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

using ext = long double;

// Pi as the routines take it: the float nearest to it, 3.1415927 (a little
// above pi itself).
inline constexpr float kPi = 3.1415927f;

// Widening is exact: every float, double and 32-bit integer fits the
// 64-bit significand.
inline ext wide(float x) { return x; }
inline ext wide(double x) { return x; }
inline ext wide(std::int32_t x) { return x; }

// A named quantity is a float: the extended value is rounded to nearest once,
// when it is stored.
inline float to_float(ext x) { return static_cast<float>(x); }

// Squares "in double precision by the power function" are the correctly
// rounded double product r * r, which is what a correctly rounded pow(r, 2.0)
// returns.  std::pow itself is not correctly rounded: glibc's differs from
// r * r for about one double in 1,200 and the mingw runtime's for about one in
// 4,000, and the two disagree with each other, so it would split the Linux and
// Windows builds.
inline ext square_in_double(ext r) {
    const double d = static_cast<double>(r);
    return d * d;
}

// x87 fsin on the extended argument, with no range reduction of our own.
// fsin leaves an operand of magnitude 2^63 or more unchanged (and flags it as
// out of range): such an argument has no meaningful sine, so it gives NaN,
// exactly as an infinite one does.
inline ext sine(ext x) {
    if (!(__builtin_fabsl(x) < 0x1p63L) && x == x) return std::numeric_limits<ext>::quiet_NaN();
    ext result;
    __asm__("fsin" : "=t"(result) : "0"(x));
    return result;
}

// x87 fcos, with the same rule as sine() for arguments fcos cannot reduce.
inline ext cosine(ext x) {
    if (!(__builtin_fabsl(x) < 0x1p63L) && x == x) return std::numeric_limits<ext>::quiet_NaN();
    ext result;
    __asm__("fcos" : "=t"(result) : "0"(x));
    return result;
}

// The sine and cosine of one argument from one x87 fsincos (at about the
// cost of one fsin), with the rule of sine() for arguments it cannot
// reduce.  The fits take the pair only where the error model of sine() and
// cosine() is all they rely on (tests/trig_error_test.cpp measures the
// pair too): the squared-error sums themselves take sine().
struct SineCosine {
    ext sine, cosine;
};
inline SineCosine sine_and_cosine(ext x) {
    if (!(__builtin_fabsl(x) < 0x1p63L) && x == x)
        return {std::numeric_limits<ext>::quiet_NaN(), std::numeric_limits<ext>::quiet_NaN()};
    ext s, c;
    __asm__("fsincos" : "=t"(c), "=u"(s) : "0"(x));
    return {s, c};
}

// x87 fsqrt: the correctly rounded extended square root, on both platforms.
inline ext square_root(ext x) {
    ext result;
    __asm__("fsqrt" : "=t"(result) : "0"(x));
    return result;
}

// The integer part of x (rounded toward zero), for |x| < 2^62, without a
// switch of the x87 rounding mode (a conversion to an integer would take
// two): at round-to-nearest, x + 1.5 x 2^63 lies where the extended type's
// spacing is 1, so adding and taking away that shift rounds x to the nearest
// integer, exactly, and one step back toward zero mends a rounding past x.
inline ext whole_part(ext x) {
    constexpr ext kShift = 0x1.8p63L;
    const ext nearest = (x + kShift) - kShift;
    if (x >= 0) return nearest > x ? nearest - 1 : nearest;
    return nearest < x ? nearest + 1 : nearest;
}

// The same for a double 0 <= x <= 2^52, where the spacing beyond 2^52 is 1:
// the double conversion to a 64-bit integer also switches the x87 rounding
// mode on 32-bit x86 without SSE3.
inline double whole_part_of_nonnegative(double x) {
    constexpr double kShift = 0x1p52;
    const double nearest = (x + kShift) - kShift;
    return nearest > x ? nearest - 1 : nearest;
}

// Signed 32-bit arithmetic that the model lets wrap: two's-complement modulo
// 2^32, without undefined behaviour.
inline std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// A mask or data byte read as a signed 8-bit value (0x80..0xFF are -128..-1).
inline std::int32_t signed_byte(std::uint8_t b) { return static_cast<std::int8_t>(b); }

}  // namespace tavix
