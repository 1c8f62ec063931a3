// The sums of the model sines of a stretch (ModelSines): one sine() and one
// cosine() per valid sample, of the angle the sample's angle starts from.
#include <cstdint>

#include "sinefit/pass/core.h"

namespace tavix::sinefit::pass {

ModelSines sum_model_sines(const Stretch& stretch) {
    ModelSines model;
    for (std::int64_t i = stretch.startIndex; i <= stretch.endIndex; ++i) {
        if (!is_valid_sample(stretch.mask[i])) continue;
        const ext start = static_cast<ext>(i - stretch.startIndex) * wide(stretch.cycleRate);
        const ext s = sine(start), c = cosine(start), x = wide(stretch.samples[i]);
        model.xs += x * s;
        model.xc += x * c;
        model.s1 += s;
        model.c1 += c;
        model.ss += s * s;
        model.sc += s * c;
        model.cc += c * c;
    }
    return model;
}

}  // namespace tavix::sinefit::pass
