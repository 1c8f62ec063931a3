// Writes the shared vectors: for each of the eleven exports the worked
// examples, the edge cases and a few hundred seeded random cases on
// realistic recordings, each run through the public header on this build
// with every output and notice recorded.  The host program replays the
// file against the built library, the DLL under wine and the ELF library,
// and must reproduce it bit for bit.
//
//   generate_vectors --write FILE   writes the vectors
//   generate_vectors --check FILE   fails unless FILE is what it would write
//
// The random cases come from a fixed seed, written into the file: the file
// is committed, and the check keeps it in step with the routines.  The fits
// run under the test platform's scripted clock, 2.5 s per reading against
// a limit of 30 s, so that their results do not depend on this
// machine's speed; a random fit case that would need so many passes that it
// reaches the limit is left out, and every fit case kept ends by its own
// stopping rule, far inside its limit on any real clock.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Tavix_Lib.h"
#include "support/platform_double.h"
#include "vectors/case_call.h"
#include "vectors/vector_format.h"

using tavix::vectors::Argument;
using tavix::vectors::Buffer;
using tavix::vectors::Case;
using tavix::vectors::CaseMemory;

namespace {

constexpr std::uint64_t kSeed = 20240611;
constexpr double kSecondsPerReading = 2.5;  // 12 passes reach kFitLimit
constexpr float kFitLimit = 30.0f;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kKeep = -555.25f;  // marks entries a routine must leave alone
constexpr float kPi = 3.14159265358979f;

using Floats = std::vector<float>;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// --- building and running one case -------------------------------------------------

class Builder {
public:
    Builder(const char* routine, std::string name) {
        c_.routine = routine;
        c_.name = std::move(name);
    }
    int floats(const Floats& values) {
        Buffer b;
        for (float v : values) b.before.push_back(bits(v));
        c_.buffers.push_back(std::move(b));
        return static_cast<int>(c_.buffers.size()) - 1;
    }
    int bytes(const Bytes& values) {
        Buffer b;
        b.bytes = true;
        b.before.assign(values.begin(), values.end());
        c_.buffers.push_back(std::move(b));
        return static_cast<int>(c_.buffers.size()) - 1;
    }
    Builder& pointer(int buffer, std::uint32_t element = 0) {
        Argument a;
        a.kind = Argument::Pointer;
        a.buffer = buffer;
        a.element = element;
        c_.arguments.push_back(a);
        return *this;
    }
    Builder& integer(std::int32_t v) {
        Argument a;
        a.kind = Argument::Integer;
        a.value = static_cast<std::uint32_t>(v);
        c_.arguments.push_back(a);
        return *this;
    }
    Builder& real(float v) {
        Argument a;
        a.kind = Argument::FloatBits;
        a.value = bits(v);
        c_.arguments.push_back(a);
        return *this;
    }
    Case& get() { return c_; }

private:
    Case c_;
};

// Every export as this program links it, by name.
const std::map<std::string, void*> kLinked = {
#define TAVIX_EXPORT(name, ordinal, bytes, result, parameters) {#name, reinterpret_cast<void*>(&::name)},
#define TAVIX_EXTENSION(name, platform, result, parameters)
#include "export_table.h"
#undef TAVIX_EXPORT
#undef TAVIX_EXTENSION
};

// Calls the routine the case names, through the public header.
void run(Case& c) {
    CaseMemory m(c, 0);
    const auto caller = tavix::vectors::callers().find(c.routine);
    if (caller == tavix::vectors::callers().end()) m.fatal("unknown routine");
    tavix::testing::reset_platform_double();
    tavix::testing::script_clock(1000.0, kSecondsPerReading);
    const tavix::vectors::CallResult result = caller->second.call(kLinked.at(c.routine), m, tavix::vectors::plain_call);
    c.resultKind = result.kind;
    c.result = result.value;
    for (std::size_t k = 0; k < c.buffers.size(); ++k) {
        std::vector<std::uint32_t> now = m.contents(k);
        c.buffers[k].after = now == c.buffers[k].before ? std::vector<std::uint32_t>{} : std::move(now);
    }
    c.notices.clear();
    for (const auto& n : tavix::testing::recorded_notices()) c.notices.push_back({n.caption, n.text});
}

// --- the collection -------------------------------------------------------------------

struct Collection {
    std::vector<Case> cases;
    std::map<std::string, int> perRoutine;
    std::map<std::string, int> leftOut;

    void add(Builder& b) {
        Case& c = b.get();
        run(c);
        cases.push_back(std::move(c));
        ++perRoutine[cases.back().routine];
    }
};

// --- random data ------------------------------------------------------------------------

// Built on the raw output of mt19937_64, which the standard fixes, so that the
// cases do not depend on a library's distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    std::int32_t between(std::int32_t low, std::int32_t high) {  // inclusive
        return low + static_cast<std::int32_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
    }
    float uniform(double low, double high) { return static_cast<float>(low + (high - low) * unit()); }
    bool chance(double p) { return unit() < p; }
    // Roughly normal, from the sum of four uniforms.
    double noise(double sd) { return sd * (unit() + unit() + unit() + unit() - 2.0) * 1.7320508; }

private:
    std::mt19937_64 engine_;
};

// An eye-position trace in degrees: a slow pursuit sinusoid, a few saccadic
// steps and measurement noise.
Floats eye_trace(Random& rng, int n, double scale = 10.0) {
    Floats x(n);
    const double amplitude = scale * rng.unit(), rate = 0.05 + 0.4 * rng.unit(), phase = 6.283 * rng.unit();
    double level = scale * (rng.unit() - 0.5);
    for (int i = 0; i < n; ++i) {
        if (rng.chance(0.05)) level += scale * (rng.unit() - 0.5);
        x[i] = static_cast<float>(level + amplitude * std::sin(phase + rate * i) + rng.noise(0.02 * scale));
    }
    return x;
}

// A validity mask with blinks (runs of invalid samples) and the byte values
// whose reading differs between the routines' tests.
Bytes gappy_mask(Random& rng, int n, double gapRate = 0.08) {
    static const std::uint8_t kValid[] = {1, 1, 1, 1, 1, 2, 127, 0x80, 0xFF, 200};
    Bytes m(n);
    for (int i = 0; i < n; ++i) m[i] = kValid[rng.between(0, 9)];
    for (int i = 0; i < n; ++i) {
        if (!rng.chance(gapRate)) continue;
        const int run = rng.between(1, 5);
        for (int k = i; k < n && k < i + run; ++k) m[k] = 0;
        i += run;
    }
    return m;
}

// Sprinkles the values a recording should not hold but may: NaN, infinities,
// signed zeros, subnormals and huge values.
void sprinkle(Random& rng, Floats& x, double rate) {
    static const float kSpecial[] = {kNaN, kInf, -kInf, -0.0f, 0.0f, 1e-40f, -3e-39f, 3e38f, -1e30f};
    for (float& v : x)
        if (rng.chance(rate)) v = kSpecial[rng.between(0, 8)];
}

Floats filled(int n, float v) { return Floats(n, v); }
Floats with_guard(Floats x, int guard = 2) {
    x.insert(x.end(), guard, kKeep);
    return x;
}

// --- SumByteArry --------------------------------------------------------------------------

void sum_byte_arry(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Bytes& bytes, std::int32_t count) {
        Builder b("SumByteArry", std::move(name));
        const int k = b.bytes(bytes.empty() ? Bytes{0x5A} : bytes);
        b.pointer(k).integer(count);
        out.add(b);
    };
    add("edge/count-zero", {1, 2, 3}, 0);
    add("edge/count-negative", {1, 2, 3}, -5);
    add("edge/most-negative-count", {1}, INT32_MIN);
    add("worked/one-zero-one-one", {0x01, 0x00, 0x01, 0x01}, 4);
    add("worked/three-0xFF", {0xFF, 0xFF, 0xFF}, 3);
    add("worked/0x80", {0x80}, 1);
    add("worked/0x7F", {0x7F}, 1);
    add("worked/0x7F-0x80", {0x7F, 0x80}, 2);
    add("edge/first-two-of-four", {5, 6, 7, 8}, 2);
    // 16,909,321 bytes of 127 total 2^31 + 118: the sum wraps to a negative value.
    add("edge/wraps-past-int32-max", Bytes(16909321, 0x7F), 16909321);
    add("edge/wraps-past-int32-min", Bytes(16909321, 0x80), 16909321);
    for (int n = 0; n < 250; ++n) {
        const int length = rng.between(1, 300);
        Bytes bytes(length);
        const int style = rng.between(0, 2);
        for (auto& v : bytes)
            v = style == 0 ? static_cast<std::uint8_t>(rng.between(0, 255))
                : style == 1 ? static_cast<std::uint8_t>(rng.between(0x70, 0x8F))
                             : static_cast<std::uint8_t>(rng.chance(0.5) ? 0x7F : 0x80);
        const std::int32_t count = rng.chance(0.1) ? rng.between(-3, 0) : rng.between(1, length);
        add("random/" + std::to_string(n), bytes, count);
    }
}

// --- CorrCoefficient_Lib ------------------------------------------------------------------

void corr_coefficient(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& a, const Floats& bSeries, const Bytes& mask, std::int32_t start,
                   std::int32_t end) {
        Builder b("CorrCoefficient_Lib", std::move(name));
        const int ka = b.floats(a), kb = b.floats(bSeries), km = b.bytes(mask);
        b.pointer(ka).pointer(kb).pointer(km).integer(start).integer(end);
        out.add(b);
    };
    const Floats z7(7, 0.0f);
    const Bytes v7(7, 1);
    add("worked/end-one-is-no-sample-size", {1, 2}, {3, 5}, {1, 1}, 0, 1);
    add("worked/start-5-end-6-is-start-sample", z7, z7, v7, 5, 6);
    add("worked/start-5-end-1-is-no-sample-size", z7, z7, v7, 5, 1);
    add("worked/start-3-end-2-is-start-sample", {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, 3, 2);
    add("worked/no-valid-sample", {1, 2, 3}, {3, 5, 7}, {0, 0, 0}, 0, 2);
    add("worked/mask-bytes-0x01-0x80-0xFF-valid", {1, 2, 3}, {3, 5, 7}, {0x01, 0x80, 0xFF}, 0, 2);
    add("worked/exactly-plus-one", {1, 2, 3}, {3, 5, 7}, {1, 1, 1}, 0, 2);
    add("worked/exactly-minus-one", {1, 2, 3}, {7, 5, 3}, {1, 1, 1}, 0, 2);
    add("worked/invalid-sample-skipped", {1, 100, 2, 3}, {3, -50, 5, 7}, {1, 0, 1, 1}, 0, 3);
    add("worked/constant-a-is-no-variance", {1, 1, 1}, {3, 5, 7}, {1, 1, 1}, 0, 2);
    add("worked/single-valid-sample-is-no-variance", {0, 2, 0}, {0, 3, 0}, {0, 1, 0}, 0, 2);
    add("edge/nan-in-invalid-sample", {1, kNaN, 2, 3}, {3, kNaN, 5, 7}, {1, 0, 1, 1}, 0, 3);
    add("edge/nan-in-valid-sample-is-no-variance", {1, kNaN, 2, 3}, {3, 4, 5, 7}, {1, 1, 1, 1}, 0, 3);
    add("edge/infinity-in-valid-sample", {1, kInf, 2, 3}, {3, 4, 5, 7}, {1, 1, 1, 1}, 0, 3);
    add("edge/4097-squares-round-in-float-sums", {4097, 4098, 4099}, {4097, 4098, 4099}, {1, 1, 1}, 0, 2);
    add("edge/rounding-beyond-one", {0.1f, 0.2f, 0.3f, 0.7f}, {0.1f, 0.2f, 0.3f, 0.7f}, {1, 1, 1, 1}, 0, 3);
    add("edge/subnormal-series", {1e-40f, 2e-40f, 4e-40f}, {1e-40f, 3e-40f, 2e-40f}, {1, 1, 1}, 0, 2);
    add("edge/start-beyond-end-by-int32-wrap", z7, z7, v7, INT32_MIN, 3);
    for (int n = 0; n < 250; ++n) {
        const int length = rng.between(3, 80);
        Floats a = eye_trace(rng, length), bSeries(length);
        const double k = rng.uniform(-2.0, 2.0);
        for (int i = 0; i < length; ++i) bSeries[i] = static_cast<float>(k * a[i] + rng.noise(1.0 + 3.0 * rng.unit()));
        if (rng.chance(0.1)) sprinkle(rng, a, 0.05);
        if (rng.chance(0.1)) sprinkle(rng, bSeries, 0.05);
        const Bytes mask = gappy_mask(rng, length, rng.chance(0.2) ? 0.4 : 0.08);
        std::int32_t start = rng.between(0, length / 3), end = rng.between(start, length - 1);
        if (rng.chance(0.05)) end = rng.between(0, 2);
        add("random/" + std::to_string(n), a, bSeries, mask, start, end);
    }
}

// --- CrossCorrelate -------------------------------------------------------------------------

void cross_correlate(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& a, std::int32_t count, const Floats& bSeries, std::int32_t wrap,
                   std::int32_t maxLag, std::int32_t circular, float normaliser) {
        const std::int32_t half = count / 2;
        const std::int32_t lags = maxLag > half ? half : maxLag;
        Builder b("CrossCorrelate", std::move(name));
        const int ka = b.floats(a.empty() ? Floats{kKeep} : a);
        const int kb = b.floats(bSeries.empty() ? Floats{kKeep} : bSeries);
        const int kc = b.floats(with_guard(filled(lags > 0 ? 2 * lags : 0, kKeep)));
        b.pointer(ka).integer(count).pointer(kb).integer(wrap).integer(maxLag).integer(circular).real(normaliser);
        b.pointer(kc);
        out.add(b);
    };
    const Floats ramp{1, 2, 3, 4}, pulseA{0, 1, 0, 0}, pulseB{0, 0, 1, 0};
    add("worked/count-5-maxlag-10-four-values", {1, 3, 2, 5, 4}, 5, {2, 1, 4, 3, 5}, 5, 10, 0, 1.0f);
    add("worked/ramp-linear", ramp, 4, ramp, 4, 2, 0, 1.0f);
    add("worked/ramp-circular", ramp, 4, ramp, 4, 2, 1, 1.0f);
    add("worked/pulse-one-later", pulseA, 4, pulseB, 4, 2, 0, 1.0f);
    add("worked/negative-peak-wins", {0, 0, 1, 0}, 4, {0, -1, 0, 0}, 4, 2, 0, 1.0f);
    add("worked/normaliser-zero-computes", ramp, 4, ramp, 4, 2, 0, 0.0f);
    add("worked/normaliser-negative-zero-computes", ramp, 4, ramp, 4, 2, 0, -0.0f);
    add("worked/normaliser-nan-computes", ramp, 4, ramp, 4, 2, 0, kNaN);
    add("worked/normaliser-two-given", ramp, 4, ramp, 4, 2, 0, 2.0f);
    add("worked/constant-series-all-nan", {2, 2, 2, 2}, 4, ramp, 4, 2, 0, 1.0f);
    add("edge/count-one", {1}, 1, {1}, 1, 3, 0, 1.0f);
    add("edge/maxlag-zero", ramp, 4, ramp, 4, 0, 0, 1.0f);
    add("edge/maxlag-negative", ramp, 4, ramp, 4, -3, 1, 1.0f);
    add("edge/norm-floored-to-1e-07", {0, 1e-8f, 0, 0}, 4, {0, 0, 1e-8f, 0}, 4, 2, 0, 1.0f);
    add("edge/tiny-given-normaliser", ramp, 4, ramp, 4, 2, 0, 1e-30f);
    add("edge/negative-given-normaliser", ramp, 4, ramp, 4, 2, 1, -3.0f);
    add("edge/equal-magnitudes-more-negative-lag", {1, 0, 1, 0}, 4, {1, 0, 1, 0}, 4, 2, 1, 2.0f);
    add("edge/negative-wrap-length", ramp, 4, ramp, -4, 2, 1, 1.0f);
    add("edge/short-wrap-length", {1, 2, 3, 4, 5, 6}, 6, {6, 5, 4, 3, 2, 1}, 3, 3, 1, 1.0f);
    add("edge/zero-wrap-length-circular", ramp, 4, ramp, 0, 2, 1, 1.0f);
    add("edge/infinity-in-series", {1, kInf, 3, 4}, 4, ramp, 4, 2, 0, 2.0f);
    for (int n = 0; n < 250; ++n) {
        const std::int32_t count = rng.between(1, 48);
        Floats a = eye_trace(rng, count), bSeries(count);
        const int shift = rng.between(-count / 2, count / 2);
        for (int i = 0; i < count; ++i) {
            const int j = ((i - shift) % count + count) % count;
            bSeries[i] = static_cast<float>(a[j] * rng.uniform(0.5, 1.5) + rng.noise(0.5));
        }
        if (rng.chance(0.08)) sprinkle(rng, a, 0.05);
        if (rng.chance(0.08)) sprinkle(rng, bSeries, 0.05);
        const std::int32_t maxLag = rng.chance(0.1) ? rng.between(-2, 0) : rng.between(1, count);
        const std::int32_t circular = rng.chance(0.5) ? rng.between(1, 3) : 0;
        std::int32_t wrap = count;
        if (circular && rng.chance(0.3)) wrap = rng.chance(0.5) ? -count : rng.between(1, count);
        static const float kNormalisers[] = {1.0f, 1.0f, 1.0f, 0.0f, -0.0f, 2.0f, 0.37f, -5.0f};
        float normaliser = kNormalisers[rng.between(0, 7)];
        if (rng.chance(0.1)) normaliser = rng.uniform(-100.0, 100.0);
        add("random/" + std::to_string(n), a, count, bSeries, wrap, maxLag, circular, normaliser);
    }
}

// --- Filter_Lib -------------------------------------------------------------------------------

void filter(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& source, std::int32_t count, const Floats& kernel, const Bytes& mask,
                   const Floats& destination) {
        Builder b("Filter_Lib", std::move(name));
        const int ks = b.floats(source.empty() ? Floats{kKeep} : source);
        const int kk = b.floats(kernel.empty() ? Floats{kKeep} : kernel);
        const int kd = b.floats(with_guard(destination));
        const int km = b.bytes(mask.empty() ? Bytes{1} : mask);
        b.pointer(ks).integer(count).pointer(kk).integer(static_cast<std::int32_t>(kernel.size())).pointer(kd);
        b.pointer(km);
        out.add(b);
    };
    const Floats src{3, 1, 4, 1, 5, 9, 2, 6};
    add("worked/kernel-1-1-1-all-valid", src, 8, {1, 1, 1}, Bytes(8, 1), filled(8, kKeep));
    add("worked/invalid-before-any-valid-is-zero", src, 8, {1, 2, 1}, {1, 0, 0, 1, 1, 1, 1, 1}, filled(8, kKeep));
    add("worked/invalid-holds-newest-sample", src, 8, {1, 2, 1}, {1, 1, 1, 0, 0, 1, 1, 1}, filled(8, kKeep));
    add("worked/neighbour-bytes-never-matter", src, 8, {1, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1}, filled(8, kKeep));
    add("worked/bytes-128-to-255-invalid", src, 8, {1, 1, 1}, {1, 0x80, 0xFF, 200, 127, 1, 1, 1}, filled(8, kKeep));
    add("worked/count-at-most-kernel-length", {1, 2, 3}, 3, {1, 1, 1}, {1, 1, 1}, filled(3, kKeep));
    add("edge/kernel-length-zero-all-nan", src, 8, {}, Bytes(8, 1), filled(8, kKeep));
    add("edge/kernel-one", src, 8, {2}, Bytes(8, 1), filled(8, kKeep));
    add("edge/kernel-four", src, 8, {1, 2, 3, 4}, Bytes(8, 1), filled(8, kKeep));
    add("edge/kernel-five", src, 8, {1, 2, 3, 2, 1}, Bytes(8, 1), filled(8, kKeep));
    add("edge/zero-kernel-sum", src, 8, {1, -1}, Bytes(8, 1), filled(8, kKeep));
    add("edge/nan-in-window", {1, 2, kNaN, 4, 5, 6}, 6, {1, 1, 1}, Bytes(6, 1), filled(6, kKeep));
    add("edge/count-zero", {}, 0, {}, {}, {});
    for (int n = 0; n < 250; ++n) {
        const int kernelLength = rng.between(1, 9);
        const std::int32_t count = rng.between(kernelLength / 2, 64);
        Floats source = eye_trace(rng, count), kernel(kernelLength);
        const int shape = rng.between(0, 2);
        for (int j = 0; j < kernelLength; ++j) {
            const float centre = (kernelLength - 1) / 2.0f;
            kernel[j] = shape == 0   ? 1.0f
                        : shape == 1 ? static_cast<float>(std::exp(-(j - centre) * (j - centre) / 4.0))
                                     : rng.uniform(-0.5, 2.0);
        }
        if (rng.chance(0.08)) sprinkle(rng, source, 0.05);
        const Bytes mask = gappy_mask(rng, count, rng.chance(0.2) ? 0.4 : 0.08);
        add("random/" + std::to_string(n), source, count, kernel, mask, eye_trace(rng, count));
    }
}

// --- CalcVelocity_Lib -----------------------------------------------------------------------------

void calc_velocity(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& velocity, const Floats& position, const Floats& times,
                   const Bytes& mask, std::int32_t window) {
        Builder b("CalcVelocity_Lib", std::move(name));
        const int kv = b.floats(with_guard(velocity));
        const int kp = b.floats(position), kt = b.floats(times), km = b.bytes(mask);
        b.pointer(kv).pointer(kp).pointer(kt).integer(static_cast<std::int32_t>(position.size())).pointer(km);
        b.integer(window);
        out.add(b);
    };
    const Floats pos{0, 1, 3, 6, 10, 15, 21}, t7{0, 1, 2, 3, 4, 5, 6};
    Floats v0(7, kKeep);
    v0[0] = 9;
    add("worked/window-2", v0, pos, t7, Bytes(7, 1), 2);
    add("worked/window-0", v0, pos, t7, Bytes(7, 1), 0);
    add("worked/window-1", v0, pos, t7, Bytes(7, 1), 1);
    add("worked/window-minus-1", v0, pos, t7, Bytes(7, 1), -1);
    const Floats pos12{0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66}, t12{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    add("worked/window-4", filled(12, kKeep), pos12, t12, Bytes(12, 1), 4);
    add("worked/window-minus-4", filled(12, kKeep), pos12, t12, Bytes(12, 1), -4);
    add("worked/window-3-count-6-nothing-averaged", filled(6, kKeep), Floats(pos.begin(), pos.begin() + 6),
        Floats(t7.begin(), t7.begin() + 6), Bytes(6, 1), 3);
    add("worked/window-3-count-7-position-3", filled(7, kKeep), pos, t7, Bytes(7, 1), 3);
    add("worked/byte-200-never-differenced-yet-averaged", {0, 0, 0, 50, 0, 0, 0}, pos, t7, {1, 1, 1, 200, 1, 1, 1}, 2);
    add("worked/invalid-predecessor-keeps-caller-value", {0, 0, 7, 7, 0, 0, 0}, pos, t7, {1, 0, 1, 1, 1, 1, 1}, 2);
    add("worked/window-all-zero-bytes-keeps-step-one", filled(12, kKeep), pos12, t12,
        {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1}, 2);
    add("edge/most-negative-window", v0, pos, t7, Bytes(7, 1), INT32_MIN);
    add("edge/equal-time-stamps", filled(7, kKeep), pos, {0, 1, 1, 2, 2, 3, 4}, Bytes(7, 1), 2);
    add("edge/equal-stamps-and-positions", filled(7, kKeep), {0, 1, 1, 2, 3, 4, 5}, {0, 1, 1, 2, 3, 4, 5},
        Bytes(7, 1), 3);
    add("edge/window-wider-than-series", filled(7, kKeep), pos, t7, Bytes(7, 1), 9);
    add("edge/count-one-window-two", {5}, {1}, {0}, {1}, 2);
    for (int n = 0; n < 250; ++n) {
        const int count = rng.between(1, 64);
        const Floats position = eye_trace(rng, count, 15.0);
        Floats times(count);
        double t = rng.uniform(0.0, 1000.0), dt = rng.chance(0.5) ? 2.0 : 1.0 / 60.0;
        for (int i = 0; i < count; ++i) {
            times[i] = static_cast<float>(t);
            t += rng.chance(0.03) ? 0.0 : dt * (1.0 + rng.noise(0.02));
        }
        Floats velocity = eye_trace(rng, count, 100.0);
        if (rng.chance(0.1)) velocity = filled(count, kKeep);
        Floats p = position;
        if (rng.chance(0.08)) sprinkle(rng, p, 0.05);
        const Bytes mask = gappy_mask(rng, count, rng.chance(0.2) ? 0.3 : 0.06);
        std::int32_t window = rng.between(-8, 8);
        if (rng.chance(0.02)) window = INT32_MIN;
        add("random/" + std::to_string(n), velocity, p, times, mask, window);
    }
}

// --- CONVOLVE --------------------------------------------------------------------------------------

void convolve(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& block, std::int32_t blockLength, const Floats& kernel,
                   std::int32_t kernelLength, const Floats& accumulator, const Floats& tail) {
        Builder b("CONVOLVE", std::move(name));
        const int kb = b.floats(block.empty() ? Floats{kKeep} : block);
        const int kk = b.floats(kernel.empty() ? Floats{kKeep} : kernel);
        const int ka = b.floats(with_guard(accumulator, 1));
        const int kt = b.floats(with_guard(tail, 1));
        b.pointer(kb).integer(blockLength).pointer(kk).integer(kernelLength).pointer(ka).pointer(kt);
        out.add(b);
    };
    add("worked/block-3-kernel-2", {1, 2, 3}, 3, {1, 1}, 2, filled(5, 0.0f), {10, 20});
    add("worked/block-2-kernel-3", {1, 2}, 2, {1, 2, 3}, 3, filled(4, 0.0f), {10, 20});
    add("worked/accumulator-not-cleared", {1, 2, 3}, 3, {1, 1}, 2, {1, 3, 5, 3, 0}, {0, 0});
    add("edge/block-length-zero", {1, 2}, 0, {1, 1}, 2, filled(2, 7.0f), {5, 6});
    add("edge/kernel-length-zero", {1, 2}, 2, {1, 1}, 0, filled(2, 7.0f), {5, 6});
    add("edge/negative-lengths", {1, 2}, -1, {1, 1}, -2, filled(2, 7.0f), {5, 6});
    add("edge/nan-in-kernel", {1, 2, 3}, 3, {1, kNaN}, 2, filled(5, 0.0f), {0, 0});
    for (int n = 0; n < 250; ++n) {
        const std::int32_t blockLength = rng.between(1, 40), kernelLength = rng.between(1, 12);
        const std::int32_t q = blockLength < kernelLength ? blockLength : kernelLength;
        const std::int32_t accumulatorLength =
            kernelLength <= blockLength ? blockLength + kernelLength : blockLength + kernelLength - 1;
        Floats block = eye_trace(rng, blockLength), kernel(kernelLength);
        for (float& w : kernel) w = rng.uniform(-1.0, 1.0);
        if (rng.chance(0.08)) sprinkle(rng, block, 0.05);
        Floats accumulator = rng.chance(0.5) ? filled(accumulatorLength, 0.0f) : eye_trace(rng, accumulatorLength);
        add("random/" + std::to_string(n), block, blockLength, kernel, kernelLength, accumulator, eye_trace(rng, q));
    }
}

// --- geometry ------------------------------------------------------------------------------------------

void translate_eye(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& samples, std::int32_t count, float offset, bool aliased = false) {
        Builder b("TranslateEye_Lib", std::move(name));
        const int ks = b.floats(with_guard(samples));
        const int ko = b.floats({offset});
        b.pointer(ks).integer(count).pointer(aliased ? ks : ko);
        out.add(b);
    };
    add("worked/offset-aliases-first-sample", {2, 3, 4}, 3, 0.0f, true);
    add("edge/count-zero", {1, 2}, 0, 5.0f);
    add("edge/count-negative", {1, 2}, -1, 5.0f);
    add("edge/large-offset-absorbs-small-samples", {1e-8f, -1e-8f, 1.0f}, 3, 1e8f);
    add("edge/nan-and-infinities", {kNaN, kInf, -kInf, 1.0f}, 4, 1.0f);
    add("edge/infinite-offset", {kInf, -kInf, 1.0f}, 3, kInf);
    for (int n = 0; n < 250; ++n) {
        const int count = rng.between(0, 64);
        Floats samples = eye_trace(rng, count, 20.0);
        if (rng.chance(0.08)) sprinkle(rng, samples, 0.05);
        const float offset = rng.chance(0.1) ? rng.uniform(-1e6, 1e6) : rng.uniform(-20.0, 20.0);
        add("random/" + std::to_string(n), samples, rng.chance(0.05) ? rng.between(-2, 0) : count, offset,
            count > 0 && rng.chance(0.05));
    }
}

Floats pairs(Random& rng, int count, double scale) {
    Floats x = eye_trace(rng, count, scale), y = eye_trace(rng, count, scale);
    x.insert(x.end(), y.begin(), y.end());
    return x;
}

const float kAngles[] = {0.0f, 90.0f, 180.0f, -90.0f, 270.0f, 360.0f, 45.0f, -30.0f, 1e-6f, 720.5f, 1e10f};

void rotate_eye(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& positions, std::int32_t count, float angle) {
        Builder b("RotateEye_Lib", std::move(name));
        const int kp = b.floats(with_guard(positions));
        const int ka = b.floats({angle});
        b.pointer(kp).integer(count).pointer(ka);
        out.add(b);
    };
    add("worked/angle-zero-leaves-pairs", {1, -2, 3.5f, 4, 0.25f, -6}, 3, 0.0f);
    add("worked/quarter-turn", {1, 0, 2, 0, 1, 3}, 3, 90.0f);
    add("worked/half-turn", {1, 0, 2, 0, 1, 3}, 3, 180.0f);
    add("worked/unit-x-becomes-c-s", {1, 0}, 1, 37.0f);
    add("edge/nan-coordinate-at-angle-zero", {kNaN, 1, 2, 3}, 2, 0.0f);
    add("edge/infinite-coordinate", {kInf, 1, 2, 3}, 2, 30.0f);
    add("edge/nan-angle", {1, 2, 3, 4}, 2, kNaN);
    add("edge/infinite-angle", {1, 2, 3, 4}, 2, kInf);
    add("edge/huge-angle-beyond-fsin-range", {1, 2, 3, 4}, 2, 3e38f);
    add("edge/count-zero", {1, 2}, 0, 90.0f);
    add("edge/count-negative", {1, 2}, -3, 90.0f);
    for (int n = 0; n < 250; ++n) {
        const int count = rng.between(0, 40);
        Floats positions = pairs(rng, count, 20.0);
        if (rng.chance(0.08)) sprinkle(rng, positions, 0.05);
        const float angle = rng.chance(0.3) ? kAngles[rng.between(0, 10)] : rng.uniform(-360.0, 360.0);
        add("random/" + std::to_string(n), positions, count, angle);
    }
}

void translate_rotate_eye(Collection& out, Random& rng) {
    auto add = [&](std::string name, const Floats& positions, std::int32_t count, float dx, float dy, float angle) {
        Builder b("TranslateRotateEye_Lib", std::move(name));
        const int kp = b.floats(with_guard(positions));
        const int ks = b.floats({dx, dy, angle});
        b.pointer(kp).integer(count).pointer(ks, 0).pointer(ks, 1).pointer(ks, 2);
        out.add(b);
    };
    add("worked/angle-zero-large-dx-loses-small-x", {1e-8f, 2, 3, 4}, 2, 1.0f, 0.0f, 0.0f);
    add("worked/quarter-turn-about-point", {1, 2, 3, 4}, 2, -1.0f, -1.0f, 90.0f);
    add("worked/half-turn-about-point", {1, 2, 3, 4}, 2, 2.0f, -3.0f, 180.0f);
    add("edge/nan-offset", {1, 2, 3, 4}, 2, kNaN, 0.0f, 10.0f);
    add("edge/count-zero", {1, 2}, 0, 1.0f, 1.0f, 90.0f);
    for (int n = 0; n < 250; ++n) {
        const int count = rng.between(0, 40);
        Floats positions = pairs(rng, count, 20.0);
        if (rng.chance(0.08)) sprinkle(rng, positions, 0.05);
        const float angle = rng.chance(0.3) ? kAngles[rng.between(0, 10)] : rng.uniform(-360.0, 360.0);
        add("random/" + std::to_string(n), positions, count, rng.uniform(-15.0, 15.0), rng.uniform(-15.0, 15.0),
            angle);
    }
}

// --- the two fits ---------------------------------------------------------------------------------------

struct FitInput {
    Floats samples;
    Bytes mask;
    std::int32_t start, end;
    float amplitude, phase, offset, acceptance, limit;
};

// One cycle of offset + amplitude x sin(phase + 2 pi i / n) over n + 1 samples.
FitInput cycle(int n, float amplitude, float phase, float offset) {
    FitInput f{};
    for (int i = 0; i <= n; ++i) {
        f.samples.push_back(static_cast<float>(offset + amplitude * std::sin(phase + i * 2.0 * kPi / n)));
        f.mask.push_back(1);
    }
    f.start = 0;
    f.end = n;
    f.amplitude = 1.0f;
    f.phase = 0.0f;
    f.offset = 0.0f;
    f.acceptance = 0.5f;
    f.limit = kFitLimit;
    return f;
}

// Adds the case, unless (random cases only) it reached its limit under the
// scripted clock.
void add_fit(Collection& out, const char* routine, const std::string& name, const FitInput& f, bool random) {
    Builder b(routine, name);
    const int ks = b.floats(f.samples), km = b.bytes(f.mask);
    const int kv = b.floats({f.amplitude, f.phase, f.offset, f.acceptance, f.limit});
    b.pointer(ks).integer(f.start).integer(f.end).pointer(kv, 0).pointer(kv, 1).pointer(kv, 2).pointer(km);
    b.pointer(kv, 3).pointer(kv, 4);
    Case& c = b.get();
    run(c);
    const bool timedOut = std::isfinite(f.limit) && !c.buffers[kv].after.empty() &&
                          c.buffers[kv].after[3] == bits(-1.0f);
    if (timedOut) {
        if (!random) {
            std::fprintf(stderr, "generate_vectors: fit case %s %s reached its time limit\n", routine, name.c_str());
            std::exit(2);
        }
        ++out.leftOut[routine];
        return;
    }
    out.cases.push_back(std::move(c));
    ++out.perRoutine[routine];
}

void fits(Collection& out, Random& rng, const char* routine) {
    auto add = [&](const std::string& name, const FitInput& f) { add_fit(out, routine, name, f, false); };
    FitInput f = cycle(16, 2.0f, 0.7f, 0.5f);
    f.amplitude = 1.8f;
    f.phase = 0.5f;
    add("worked/three-parameters", f);
    f.offset = -999.0f;
    add("worked/offset-minus-999-three-parameters", f);
    f.offset = -1000.0f;
    add("worked/offset-minus-1000-two-parameters-accepted", f);
    f.acceptance = 0.001f;
    add("worked/offset-minus-1000-two-parameters-rejected", f);
    f = cycle(16, 2.0f, 0.7f, 0.0f);
    f.offset = kNaN;
    add("edge/nan-offset-two-parameters", f);

    f = cycle(12, 1.0f, 0.3f, 0.2f);
    f.amplitude = 0.04f;
    add("worked/amplitude-0.04-notice", f);
    f.amplitude = 0.0f;
    add("worked/amplitude-zero-notice", f);
    f.amplitude = -1.0f;
    f.offset = -1000.0f;
    add("edge/negative-amplitude-notice", f);
    f.amplitude = kNaN;
    add("edge/nan-amplitude-notice", f);

    f = cycle(12, 1.0f, 0.3f, 0.2f);
    f.mask.assign(f.mask.size(), 0);
    add("worked/no-valid-sample-zero-bytes", f);
    f.mask.assign(f.mask.size(), 0x80);
    add("worked/no-valid-sample-0x80-bytes", f);
    f.offset = -1000.0f;
    add("worked/no-valid-sample-two-parameters", f);
    f = cycle(12, 1.0f, 0.3f, 0.2f);
    f.start = 8;
    f.end = 3;
    add("worked/end-before-start", f);

    f = cycle(16, 1.5f, 0.4f, 0.0f);
    f.mask = {1, 127, 0, 128, 255, 1, 1, 0, 1, 1, 200, 1, 1, 1, 2, 1, 1};
    f.samples[2] = kNaN;
    f.samples[3] = kInf;
    add("worked/mask-bytes-and-nan-in-invalid-samples", f);

    f = cycle(10, 1.0f, 0.2f, 0.0f);
    f.start = f.end = 4;
    f.samples[4] = 1.0f;
    add("worked/single-sample-stretch-nan-sums", f);

    // These stretches restart FitToSineCycle without end: under an infinite
    // limit its search ends once a stage repeats unchanged, whatever the clock.
    f = cycle(12, 1e6f, 0.0f, 0.0f);
    f.amplitude = 1.0f;
    f.offset = -1000.0f;
    f.limit = kInf;
    add("worked/huge-samples-nothing-improves", f);
    f.acceptance = 2000.0f;
    add("worked/huge-samples-large-acceptance", f);

    f = cycle(16, 2.0f, 0.7f, 0.3f);
    f.amplitude = 1.8f;
    f.acceptance = 0.0f;
    add("worked/acceptance-zero", f);
    f.acceptance = -0.5f;
    add("worked/acceptance-negative", f);
    f.acceptance = 2.0f;
    add("worked/acceptance-two", f);
    f.acceptance = kNaN;
    add("edge/acceptance-nan", f);

    f = cycle(16, 1.0f, 2.9f, 0.0f);
    f.phase = 3.0f;
    add("worked/phase-3", f);
    f = cycle(16, 2.0f, 0.7f, 0.0f);
    f.amplitude = 1.8f;
    f.phase = 4.0f;
    f.offset = -1000.0f;
    f.limit = kInf;
    add("worked/phase-4-restarts-infinite-limit", f);
    f.limit = kNaN;
    add("edge/phase-4-restarts-nan-limit", f);

    f = cycle(16, 1.0f, -1.0f, 0.0f);
    f.limit = kInf;
    add("worked/negative-best-phase-after-first-pass", f);
    f = cycle(16, 1.0f, 0.0f, 0.0f);
    f.limit = kInf;
    add("worked/best-phase-zero", f);

    f = cycle(12, 0.0f, 0.0f, 0.0f);
    f.limit = kInf;
    add("worked/all-samples-zero-infinite-limit", f);
    f = cycle(12, 0.0f, 0.0f, 0.0f);
    for (float& v : f.samples) v = 0.7f;
    f.limit = kInf;
    add("edge/constant-samples-infinite-limit", f);

    f = cycle(24, 3.0f, -2.0f, 1.0f);
    f.start = 0;
    f.end = 24;
    f.samples.insert(f.samples.begin(), 3, kNaN);
    f.mask.insert(f.mask.begin(), 3, 1);
    f.start = 3;
    f.end = 27;
    f.samples.push_back(kNaN);
    f.mask.push_back(1);
    f.amplitude = 2.5f;
    f.phase = -1.8f;
    f.limit = kInf;
    add("edge/stretch-inside-longer-series", f);

    // Random: a cycle of 8 to 20 samples of a sinusoid with noise and blinks,
    // and estimates near the truth.  Amplitudes and offsets stay small: the
    // zoomed passes scan them in steps of 0.005, so their cost grows with the
    // size of the values.  FitToSineCycle's true phases are positive, since
    // after a negative best phase its zoom scans no phase and only the time
    // limit ends the search.
    const bool sineCycle = std::strcmp(routine, "FitToSineCycle") == 0;
    int kept = 0;
    for (int n = 0; kept < 200; ++n) {
        const int samplesInCycle = rng.between(7, 19);
        const bool threeParameters = rng.chance(0.25);
        const float amplitude = threeParameters ? rng.uniform(0.3, 1.2) : rng.uniform(0.3, 2.5);
        const float phase = sineCycle ? rng.uniform(0.1, 3.0) : rng.uniform(-3.1, 3.1);
        const float level = threeParameters ? rng.uniform(-0.4, 0.4) : rng.chance(0.8) ? 0.0f : rng.uniform(-0.3, 0.3);
        FitInput r = cycle(samplesInCycle, amplitude, phase, level);
        const double noise = amplitude * (rng.chance(0.3) ? 0.3 : 0.03);
        for (float& v : r.samples) v = static_cast<float>(v + rng.noise(noise));
        const int lead = rng.between(0, 3);
        r.samples.insert(r.samples.begin(), lead, kKeep);
        r.samples.push_back(kKeep);
        r.start = lead;
        r.end = lead + samplesInCycle;
        r.mask = gappy_mask(rng, static_cast<int>(r.samples.size()), rng.chance(0.3) ? 0.15 : 0.04);
        if (rng.chance(0.05)) sprinkle(rng, r.samples, 0.05);
        r.amplitude =
            rng.chance(0.05) ? rng.uniform(0.0, 0.048) : static_cast<float>(amplitude * rng.uniform(0.7, 1.3));
        r.phase = static_cast<float>(phase + rng.noise(0.15));
        r.offset = threeParameters ? level : -1000.0f;
        static const float kAcceptance[] = {0.5f, 0.5f, 0.2f, 0.05f, 1.0f, 2.0f, 0.0f};
        r.acceptance = kAcceptance[rng.between(0, 6)];
        r.limit = kFitLimit;
        const std::size_t before = out.cases.size();
        add_fit(out, routine, "random/" + std::to_string(n), r, true);
        kept += out.cases.size() > before ? 1 : 0;
    }
}

Collection generate() {
    Collection out;
    Random rng(kSeed);
    fits(out, rng, "FitToSineCycle");
    fits(out, rng, "FitToSine2CosCycle");
    corr_coefficient(out, rng);
    cross_correlate(out, rng);
    sum_byte_arry(out, rng);
    filter(out, rng);
    calc_velocity(out, rng);
    convolve(out, rng);
    translate_eye(out, rng);
    rotate_eye(out, rng);
    translate_rotate_eye(out, rng);
    return out;
}

std::string text_of(const Collection& out) {
    std::ostringstream text;
    tavix::vectors::write_header(
        text, "Generated by tests/vectors/generate_vectors from the Linux build; do not edit.\n"
              "Regenerate with: cmake --build --preset linux --target update_vectors\n"
              "Seed " + std::to_string(kSeed) + "; the fits ran under a scripted clock of 2.5 s per reading.");
    for (const Case& c : out.cases) tavix::vectors::write_case(text, c);
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--check") != 0)) {
        std::fprintf(stderr, "usage: generate_vectors --write|--check FILE\n");
        return 2;
    }
    const Collection out = generate();
    for (const auto& [routine, n] : out.perRoutine) std::printf("%-24s %5d cases\n", routine.c_str(), n);
    for (const auto& [routine, n] : out.leftOut)
        std::printf("%-24s %5d random cases left out: they reached the limit\n", routine.c_str(), n);
    const std::string text = text_of(out);
    if (std::strcmp(argv[1], "--write") == 0) {
        std::ofstream file(argv[2], std::ios::binary);
        file << text;
        if (!file) {
            std::fprintf(stderr, "generate_vectors: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("wrote %zu cases to %s\n", out.cases.size(), argv[2]);
        return 0;
    }
    std::ifstream file(argv[2], std::ios::binary);
    std::ostringstream committed;
    committed << file.rdbuf();
    if (committed.str() == text) {
        std::printf("%s holds the %zu cases this build writes\n", argv[2], out.cases.size());
        return 0;
    }
    // Name the first line that differs.
    std::istringstream a(committed.str()), b(text);
    std::string lineA, lineB;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA)), moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) break;
        if (!moreA || !moreB || lineA != lineB) {
            std::printf("%s differs from this build's vectors at line %d:\n  file:  %.200s\n  build: %.200s\n", argv[2],
                        line, moreA ? lineA.c_str() : "(end)", moreB ? lineB.c_str() : "(end)");
            break;
        }
    }
    std::printf("regenerate with: cmake --build --preset linux --target update_vectors\n");
    return 1;
}
