/*
 * Checks translation, rotation and the two combined against exact float bits. The rotation arrays
 * hold all x values first, then all y values, and most arrays end in a guard value of 9 that must
 * survive. The routines work in place, so each table row is copied to a scratch array before the
 * call, and afterwards both the return value and the array are compared. A count of zero or below
 * must leave the array unchanged and still return 1.
 */
#include <cstdio>
#include <limits>

#include "host_check.h"

namespace {

// A row's length must stay within this, because it bounds both the copy into p and the comparison;
// the longest rows use 7.
constexpr int kMaxLength = 8;

// Every entry of the array, guard entries past the named ones included.
void check_array(Checker& checker, const char* what, const float* actual, const std::uint32_t* expected,
                 int length) {
    char label[160];
    for (int i = 0; i < length; ++i) {
        std::snprintf(label, sizeof label, "%s [%d]", what, i);
        checker.check_bits(expected[i], actual[i], label);
    }
}

}  // namespace

void check_geometry(const Exports& lib, Checker& checker) {
    const float inf = std::numeric_limits<float>::infinity();

    {
        float s[] = {1.5f, -2.0f, 1.0e-8f, 9.0f};
        const float offset = 1.0f;
        // In float, 1.0e-8 + 1 rounds to exactly 1, the third entry.
        const std::uint32_t e[] = {0x40200000, 0xBF800000, 0x3F800000, 0x41100000};
        checker.check_int(1, lib.translateEye(s, 3, &offset), "TranslateEye_Lib result");
        check_array(checker, "TranslateEye_Lib by 1.0", s, e, 4);
    }
    {
        // The offset is samples[0] itself, read before it changes.
        float s[] = {2.0f, 3.0f, 5.5f, 9.0f};
        // If the offset were read again after the first write, 3.0 would become 7 instead of 5.
        const std::uint32_t e[] = {0x40800000, 0x40A00000, 0x40F00000, 0x41100000};
        checker.check_int(1, lib.translateEye(s, 3, &s[0]), "TranslateEye_Lib aliased result");
        check_array(checker, "TranslateEye_Lib offset at samples[0]", s, e, 4);
    }
    {
        float s[] = {1.0f, 2.0f};
        const float offset = 5.0f;
        const std::uint32_t e[] = {0x3F800000, 0x40000000};
        checker.check_int(1, lib.translateEye(s, -4, &offset), "TranslateEye_Lib negative count result");
        check_array(checker, "TranslateEye_Lib negative count", s, e, 2);
    }

    struct RotateCase {
        const char* what;
        float angle;
        int count;
        float positions[kMaxLength];
        std::uint32_t expected[kMaxLength];
        int length;
    };
    // At 90 degrees the points (1, 0) and (2, 3) turn to (0, 1) and (-3, 2); the first x is about
    // -4.4e-8 because a quarter turn in radians is not exact in float. At angle 0 the infinite x
    // still yields a NaN y through inf * 0, so a shortcut that skips the arithmetic for a zero
    // angle would fail here.
    const RotateCase rotations[] = {
        {"RotateEye_Lib 37.5", 37.5f, 3, {1.0f, -2.5f, 1000.25f, 0.0f, 3.75f, -0.001f, 9.0f},
         {0x3F4B1934, 0xC0888507, 0x44466358, 0x3F1BD7CA, 0x3FBA0185, 0x44183A6C, 0x41100000}, 7},
        {"RotateEye_Lib 90", 90.0f, 2, {1.0f, 2.0f, 0.0f, 3.0f, 9.0f},
         {0xB33BBD2E, 0xC0400000, 0x3F800000, 0x3FFFFFFF, 0x41100000}, 5},
        {"RotateEye_Lib 180", 180.0f, 2, {1.0f, 0.0f, 0.0f, 1.0f, 9.0f},
         {0xBF800000, 0x33BBBD2E, 0xB3BBBD2E, 0xBF800000, 0x41100000}, 5},
        {"RotateEye_Lib 0 on (inf, 2)", 0.0f, 1, {inf, 2.0f, 9.0f}, {0x7F800000, 0xFFC00000, 0x41100000}, 3},
        {"RotateEye_Lib count 0", 90.0f, 0, {1.0f, 2.0f}, {0x3F800000, 0x40000000}, 2},
    };
    for (const RotateCase& c : rotations) {
        float p[kMaxLength];
        for (int i = 0; i < c.length; ++i) p[i] = c.positions[i];
        checker.check_int(1, lib.rotateEye(p, c.count, &c.angle), c.what);
        check_array(checker, c.what, p, c.expected, c.length);
    }

    struct TranslateRotateCase {
        const char* what;
        float dx, dy, angle;
        int count;
        float positions[kMaxLength];
        std::uint32_t expected[kMaxLength];
        int length;
    };
    // The offset is added, the point rotated, and the offset taken off again. In the first row (3,
    // 17) becomes (15.5, 9.75), turns to about (-0.39, -18.31) and ends near (-12.89, -11.06). In
    // the second, 1.0e-8 + 1 - 1 must give 0, so the rounding of each step shows.
    const TranslateRotateCase translateRotations[] = {
        {"TranslateRotateEye_Lib -123.4 about (-12.5, 7.25)", 12.5f, -7.25f, -123.4f, 3,
         {3.0f, -40.5f, 0.125f, 17.0f, 2.0f, -6.5f, 9.0f},
         {0xC14E4871, 0xBFBC1838, 0xC1F76E8C, 0xC130EAD2, 0x42061024, 0x4088EEDB, 0x41100000}, 7},
        {"TranslateRotateEye_Lib 0 with dx 1 on 1e-8", 1.0f, 0.0f, 0.0f, 1, {1.0e-8f, 5.0f, 9.0f},
         {0x00000000, 0x40A00000, 0x41100000}, 3},
        {"TranslateRotateEye_Lib negative count", 1.0f, 1.0f, 90.0f, -1, {1.0f, 2.0f},
         {0x3F800000, 0x40000000}, 2},
    };
    for (const TranslateRotateCase& c : translateRotations) {
        float p[kMaxLength];
        for (int i = 0; i < c.length; ++i) p[i] = c.positions[i];
        checker.check_int(1, lib.translateRotateEye(p, c.count, &c.dx, &c.dy, &c.angle), c.what);
        check_array(checker, c.what, p, c.expected, c.length);
    }
    {
        // dx and dy are the first pair itself, read before it changes.
        float p[] = {3.0f, 1.0f, -2.0f, 4.0f};
        const float angle = 90.0f;
        // The pair (3, -2) shifts to (6, -4), turns to (4, 6) and ends at about (1, 8); (1, 4)
        // ends at (-5, 6).
        const std::uint32_t e[] = {0x3F7FFFFC, 0xC0A00000, 0x41000000, 0x40C00000};
        checker.check_int(1, lib.translateRotateEye(p, 2, &p[0], &p[2], &angle),
                          "TranslateRotateEye_Lib aliased result");
        check_array(checker, "TranslateRotateEye_Lib offsets at the first pair", p, e, 4);
    }
}
