// write_saccade_recording PLAN RECORDING.tsv TRUTH.tsv: writes a generated
// recording with known saccades and their truth, for tests written in other
// languages.
#include <cstdio>
#include <exception>
#include <string>

#include "saccade_recordings.h"

int main(int argc, char** argv) {
    using namespace tavix::testing;
    if (argc == 4)
        for (const NamedPlan& p : kNamedPlans)
            if (p.name == argv[1]) try {
                    const GeneratedRecording r = generate(p.plan());
                    write_recording(r, argv[2]);
                    write_truth(r, argv[3]);
                    return 0;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "write_saccade_recording: %s\n", e.what());
                    return 1;
                }
    std::fprintf(stderr, "usage: write_saccade_recording PLAN RECORDING.tsv TRUTH.tsv\nplans:");
    for (const NamedPlan& p : kNamedPlans)
        std::fprintf(stderr, " %.*s", static_cast<int>(p.name.size()), p.name.data());
    std::fprintf(stderr, "\n");
    return 2;
}
