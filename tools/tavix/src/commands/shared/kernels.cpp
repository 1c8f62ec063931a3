/*
 * Parses the text of --kernel into weights and applies weights to a signal block by block. A text
 * with a colon names a shape that is computed and scaled to a sum of 1, while a comma list is
 * taken as typed; text that does not parse ends in an InputError quoting it. convolve_stream feeds
 * CONVOLVE one block at a time and hands the overhang of one block to the next through a tail
 * buffer.
 */
#include "commands/shared/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Tavix_Lib.h"
#include "exit_status.h"

namespace tavix::tool {

namespace {

// Keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text gives one empty part, so the
// caller may read parts[0] unchecked.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

const OptionDefinition kKernelOption = {"kernel", "K", "weights 1,2,1 | boxcar:N | gaussian:N[:SIGMA]", ""};

std::vector<float> parse_kernel(const std::string* text, bool nonzeroSum) {
    if (!text) throw InputError("--kernel is needed: a list (1,2,1), boxcar:N or gaussian:N[:SIGMA]");
    const auto bad = [&](const std::string& why) { return InputError("--kernel \"" + *text + "\": " + why); };
    const bool named = text->find(':') != std::string::npos;
    const std::vector<std::string> parts = split(*text, named ? ':' : ',');
    std::vector<float> kernel;
    if (named) {
        const std::string& name = parts[0];
        if ((name != "boxcar" && name != "gaussian") || parts.size() < 2 ||
            parts.size() > (name == "gaussian" ? 3u : 2u))
            throw bad("expected boxcar:N, gaussian:N or gaussian:N:SIGMA");
        char* end = nullptr;
        const long width = std::strtol(parts[1].c_str(), &end, 10);
        // "boxcar:" parses to 0 with nothing left over, so it is the lower limit that refuses a
        // missing width.
        if (*end || width < 1 || width > 100001) throw bad("the width must be a whole number from 1 to 100001");
        // Five taps give sigma 1; one tap gives 0, which the loop below turns into weight 1
        // instead of dividing by it.
        double sigma = (width - 1) / 4.0;
        if (parts.size() == 3) {
            sigma = std::strtod(parts[2].c_str(), &end);
            // The negated comparison refuses NaN as well as 0 and negative numbers.
            if (*end || !(sigma > 0) || !std::isfinite(sigma)) throw bad("sigma must be a finite number above 0");
        }
        std::vector<double> weights;
        double sum = 0.0;
        for (long j = 0; j < width; ++j) {
            // Distance from the kernel's middle: width 4 gives -1.5, -0.5, 0.5 and 1.5, so an even
            // width stays symmetric.
            const double u = j - (width - 1) / 2.0;
            weights.push_back(name == "boxcar" || sigma == 0 ? 1.0 : std::exp(-u * u / (2 * sigma * sigma)));
            sum += weights.back();
        }
        for (const double w : weights) kernel.push_back(static_cast<float>(w / sum));
        return kernel;
    }
    double sum = 0.0;
    for (const std::string& p : parts) {
        char* end = nullptr;
        const float v = std::strtof(p.c_str(), &end);
        // strtof reads an empty entry as 0 with nothing left over, so emptiness needs its own
        // test.
        if (p.empty() || *end || !std::isfinite(v)) throw bad("\"" + p + "\" is not a finite weight");
        kernel.push_back(v);
        sum += v;
    }
    if (nonzeroSum && sum == 0.0) throw bad("the weights sum to 0, and the filter divides by their sum");
    return kernel;
}

// Each block's convolution goes into a fresh accumulator that starts with
// the tail carried from the block before, and the part beyond the block
// becomes the next tail.  With blocks at least as long as the kernel the
// tail holds the whole overhang, so the result does not depend on the
// block size.
std::vector<float> convolve_stream(const float* x, int n, const std::vector<float>& kernel, int block) {
    const int k = static_cast<int>(kernel.size());
    std::vector<float> y(static_cast<std::size_t>(n));
    std::vector<float> tail(static_cast<std::size_t>(k), 0.0f), samples, accumulator;
    for (int at = 0; at < n; at += block) {
        const int length = std::min(block, n - at);
        samples.assign(x + at, x + at + length);
        accumulator.assign(static_cast<std::size_t>(length + k), 0.0f);
        // With blocks no shorter than the kernel, just the last block can be shorter than the
        // tail; the part of the tail it cannot take lies beyond n.
        const int carried = std::min(length, k);
        std::copy(tail.begin(), tail.begin() + carried, accumulator.begin());
        CONVOLVE(samples.data(), length, kernel.data(), k, accumulator.data(), tail.data());
        std::copy(accumulator.begin(), accumulator.begin() + length, y.begin() + at);
    }
    return y;
}

}  // namespace tavix::tool
