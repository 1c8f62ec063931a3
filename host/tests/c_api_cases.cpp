// The host library's C API on the recordings beside this file, every number
// written as its bits: the same program runs on Linux and, against
// Tavix_Host.dll, under wine, and both must write the committed
// c_api_expected.txt.
//
//   c_api_cases                  the cases on standard output
//   c_api_cases --expect FILE    exit status 1 unless they are FILE, line for line
//
// Run in host/tests/recordings (paths in messages are relative).  The fits
// run with a time limit far beyond what they take, so that every outcome is
// the search's own (a search that can only repeat itself ends at once).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tavix_host.h"

namespace {

// Everything the cases write gathers here instead of going straight to standard output, so that
// main() can compare it as a whole and study_file() and study_series() can take pieces of it.
std::ostringstream out;

// The bit pattern, not a decimal: two results that differ in the last bit, in the sign of a zero
// or in a NaN's payload give different text. 1.0f is written 3f800000.
std::string bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(b));
    return text;
}

std::string bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(b));
    return text;
}

// FNV-1a over the bytes of `count` values.
template <typename T>
std::string digest(const T* values, std::int32_t count) {
    // A null array is told apart from an empty one: with a count of 0 the loop does not run and
    // the starting value is written. The hash takes the bytes as they lie in memory, so it depends
    // on the element type and the byte order as well as the values.
    if (!values) return "none";
    std::uint64_t h = 14695981039346656037ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    for (std::size_t i = 0; i < sizeof(T) * static_cast<std::size_t>(count); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Writes the status of each call it is given, and the library's message after a failure, so that
// refusals are compared just as results are. The message is fetched before another library call is
// made. Callers go on to the call's results only when this returns true.
bool ok(const char* what, std::int32_t status) {
    out << what << ": status " << status;
    if (status != TAVIX_HOST_OK) out << ": " << tavix_host_message();
    out << "\n";
    return status == TAVIX_HOST_OK;
}

// The fields start at zero and column_count at -1; a case that names its columns sets both columns
// and column_count. The request keeps the path's pointer, not a copy, so the text must outlive it,
// as the literals passed here do.
tavix_host_read_request request(const char* path) {
    tavix_host_read_request q{};
    q.path = path;
    q.column_count = -1;
    return q;
}

// Arrays are written as digests to keep the expected file short: a changed value shows as a
// changed digest, without saying which sample it was. Names, units and notes are written in full.
// The out-of-order rows have a count of their own, unlike the arrays with one value per sample.
void show(const tavix_host_recording_view& v) {
    out << "  samples " << v.samples << ", time " << v.time_unit << " " << digest(v.time, v.samples) << ", mask "
        << digest(v.mask, v.samples) << ", lines " << digest(v.lines, v.samples) << "\n";
    for (std::int32_t c = 0; c < v.column_count; ++c)
        out << "  column " << v.columns[c].name << " (" << v.columns[c].unit << ") "
            << digest(v.columns[c].values, v.samples) << "\n";
    for (std::int32_t t = 0; t < v.trial_count; ++t) out << "  trial " << v.trial_names[t] << "\n";
    out << "  trials " << digest(v.trials, v.samples) << ", binocular " << v.binocular << ", screen";
    for (const double s : v.screen) out << " " << bits(s);
    out << "\n  out of order " << v.out_of_order_count << " " << digest(v.out_of_order, v.out_of_order_count) << "\n";
    for (std::int32_t n = 0; n < v.note_count; ++n) out << "  note " << v.notes[n] << "\n";
}

// The caller owns the recording returned and frees it. It stays null if the call fails without
// setting it, so a caller that goes on to use the view has to test it first, as cases() does.
tavix_host_recording* read(const char* what, const tavix_host_read_request& q) {
    tavix_host_recording* r = nullptr;
    if (ok(what, tavix_host_read_recording(&q, &r))) show(*tavix_host_recording_view_of(r));
    return r;
}

void show(const tavix_host_study_view& v) {
    out << "  period " << v.period << ", target " << v.has_target << ", by trial " << v.by_trial << ", time "
        << v.time_unit << ", columns";
    for (std::int32_t c = 0; c < v.column_count; ++c) out << " " << v.column_names[c];
    out << "\n";
    for (std::int32_t t = 0; t < v.trial_count; ++t) out << "  trial " << v.trial_names[t] << "\n";
    for (std::int32_t n = 0; n < v.note_count; ++n) out << "  note " << v.notes[n] << "\n";
    for (std::int32_t k = 0; k < v.cycle_count; ++k) {
        const tavix_host_cycle& c = v.cycles[k];
        // study_series() picks these lines out by their beginning, two spaces and the word cycle,
        // so a change to that beginning has to be made there too.
        out << "  cycle " << c.trial << "/" << c.cycle << " " << c.start << "-" << c.end << " valid " << c.valid
            << " missing " << c.missing << " outcome " << c.outcome << "/" << c.target_outcome << " findings "
            << c.findings << " notices " << c.notices << "/" << c.target_notices << " " << bits(c.amplitude) << " "
            << bits(c.phase) << " " << bits(c.offset) << " " << bits(c.lsq_ratio) << " " << bits(c.gain) << " "
            << bits(c.phase_lag) << " far " << c.far << " lsq " << bits(c.lsq_amplitude) << " " << bits(c.lsq_phase)
            << " " << bits(c.lsq_offset);
        // A negative count leaves the saccade and velocity fields out of the line, so only cycles
        // that carry such a count show them.
        if (c.saccade_samples >= 0)
            out << " saccade samples " << c.saccade_samples << " velocity " << bits(c.velocity_gain) << " "
                << bits(c.velocity_phase_lag);
        out << "\n";
    }
}

// Starts from the library's defaults, so a change to one of them can show in the expected output.
// A frequency of 0 is passed where the caller then sets period_s instead.
tavix_host_study_request study_request(double frequency, std::int32_t fullSweep) {
    tavix_host_study_request s = tavix_host_study_defaults();
    s.frequency_hz = frequency;
    s.full_sweep = fullSweep;
    s.time_limit = 60.0f;
    return s;
}

std::string study_file(const char* what, const tavix_host_read_request& q, const char* column, const char* target,
                       const tavix_host_study_request& s) {
    tavix_host_study* study = nullptr;
    // The length before the call marks where this study's text begins; what is returned is that
    // text alone, heading line included, while it also stays in the output. cases() hands it to
    // study_series() for comparison.
    const std::size_t from = out.str().size();
    if (ok(what, tavix_host_study_file(&q, column, target, &s, &study))) show(*tavix_host_study_view_of(study));
    tavix_host_study_free(study);
    return out.str().substr(from);
}

// The recording's arrays studied as a host's own: the rows must be the file's.
void study_series(const tavix_host_recording_view& v, const std::string& fileRows) {
    // The columns are looked up by name, so their order in the file does not matter here; one that
    // is not found stays null and is passed so.
    const float *x = nullptr, *target = nullptr;
    const uint8_t* mask = nullptr;
    std::vector<std::uint8_t> valid;
    for (std::int32_t c = 0; c < v.column_count; ++c) {
        const std::string name = v.columns[c].name;
        if (name == "x") x = v.columns[c].values;
        if (name == "target") target = v.columns[c].values;
        if (name == "valid") {
            // The mask is built anew from the file's own column instead of being taken from the
            // view, as a host with bare arrays would do it. The vector lives to the end of the
            // function because the study call reads through the pointer to its data.
            for (std::int32_t i = 0; i < v.samples; ++i) valid.push_back(static_cast<uint8_t>(v.columns[c].values[i]));
            mask = valid.data();
        }
    }
    // These settings must be the same as those cases() uses for the file's study, or the cycles
    // could differ for a reason other than the way the data came in.
    const tavix_host_study_request s = study_request(1.0, 0);
    tavix_host_study* study = nullptr;
    std::ostringstream rows;
    // Swapping the streams makes ok() and show() write into the local one. After the second swap,
    // out has its earlier text back and rows holds the study's. A return between the two would
    // lose what was written before, so none may be added.
    std::swap(rows, out);
    if (ok("study of the file", tavix_host_study_series(v.time, x, target, mask, v.samples, nullptr, &s, &study)))
        show(*tavix_host_study_view_of(study));
    tavix_host_study_free(study);
    std::swap(rows, out);
    // The file's notes name the file and its lines; the arrays' their samples.
    const auto cycles = [](const std::string& text) {
        std::string kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  cycle ", 0) == 0) kept += line + "\n";
        return kept;
    };
    // Only this verdict reaches the output, not the cycles themselves, which the file's study has
    // already written.
    out << "study of its arrays: the file's cycles " << (cycles(rows.str()) == cycles(fileRows) ? "" : "NOT ")
        << "to the bit\n";
}

void fits(const tavix_host_recording_view& v) {
    const float* x = v.columns[0].values;
    // Three spans in one call, the first two overlapping: 0 to 500 and 250 to 750 share rows. Only
    // the second is given a start amplitude and phase, 8 and 1.2; the others pass NaN for both.
    // The three results come back in the order of the spans.
    const std::int32_t starts[] = {0, 250, 1000}, ends[] = {500, 750, 1500};
    const float amplitudes[] = {NAN, 8.0f, NAN}, phases[] = {NAN, 1.2f, NAN};
    for (const std::int32_t fullSweep : {0, 1}) {
        std::vector<tavix_host_fit> f(3);
        std::int32_t at = -1;
        // After a failure the results are not written, and the loop goes on to the full sweep, so
        // one refused call does not hide the other.
        if (!ok(fullSweep ? "fit series, full sweep" : "fit series",
                tavix_host_fit_series(x, v.mask, 3, starts, ends, amplitudes, phases, fullSweep, 1, 0.5f, 60.0f,
                                      nullptr, f.data(), &at)))
            continue;
        for (const tavix_host_fit& k : f)
            out << "  fit valid " << k.valid << " notices " << k.notices << " outcome " << k.outcome << " ("
                << tavix_host_outcome_words(k.outcome) << ") findings " << k.findings << " "
                << bits(k.amplitude_estimate) << " " << bits(k.phase_estimate) << " " << bits(k.amplitude) << " "
                << bits(k.phase) << " " << bits(k.offset) << " " << bits(k.acceptance_fraction) << " "
                << bits(k.lsq_ratio) << " lsq " << bits(k.lsq_amplitude) << " " << bits(k.lsq_phase) << " "
                << bits(k.lsq_offset) << "\n";
    }
}

void series(const tavix_host_recording_view& v) {
    const float* x = v.columns[0].values;
    tavix_host_stamps stamps{};
    // The library writes into buffers the caller supplies, here one element per sample. Each is
    // sized before its call, and its digest is written only when the call succeeds.
    std::vector<std::uint8_t> usable(static_cast<std::size_t>(v.samples));
    if (ok("time stamps", tavix_host_time_stamps(v.time, v.samples, nullptr, &stamps, usable.data())))
        out << "  unit " << stamps.unit << " median " << bits(stamps.median_interval) << " out of order "
            << stamps.out_of_order << " usable " << digest(usable.data(), v.samples) << "\n";
    std::vector<float> held(static_cast<std::size_t>(v.samples));
    double perSecond = 0, error = 0;
    std::int32_t worst = 0;
    if (ok("float stamps",
           tavix_host_float_stamps(v.time, v.samples, nullptr, held.data(), &perSecond, &error, &worst)))
        out << "  " << digest(held.data(), v.samples) << " per second " << bits(perSecond) << " error " << bits(error)
            << " worst " << worst << "\n";
    std::vector<float> velocity(static_cast<std::size_t>(v.samples));
    std::vector<double> centres(static_cast<std::size_t>(v.samples));
    if (ok("velocity", tavix_host_velocity(x, v.time, v.mask, v.samples, 5, nullptr, velocity.data(), centres.data())))
        out << "  " << digest(velocity.data(), v.samples) << " centres " << digest(centres.data(), v.samples) << "\n";
    std::int32_t valid = 0, varies = 0;
    double inDouble = 0;
    // This call returns its finding and not a status, so it does not go through ok() and its
    // outputs are written in any case. It takes the last row itself, hence samples - 1, and the
    // third column of the recording, which therefore must have at least three.
    const std::int32_t far = tavix_host_correlation_check(x, v.columns[2].values, v.mask, 0, v.samples - 1, 0.5f,
                                                          &valid, &varies, &inDouble);
    out << "correlation check: valid " << valid << " varies " << varies << " in double " << bits(inDouble) << " far "
        << far << "\n";
}

void show(const tavix_host_saccades_view& v) {
    out << "  time " << v.time_unit << ", positions " << v.position_unit << ", columns";
    for (std::int32_t c = 0; c < v.column_count; ++c) out << " " << v.column_names[c];
    out << "\n";
    for (std::int32_t t = 0; t < v.trial_count; ++t) out << "  trial " << v.trial_names[t] << "\n";
    for (std::int32_t n = 0; n < v.note_count; ++n) out << "  note " << v.notes[n] << "\n";
    // The thresholds come before the saccades, each with its trial and its span of rows, so a
    // saccade that moved can be told from a threshold that did.
    for (std::int32_t k = 0; k < v.threshold_count; ++k) {
        const tavix_host_saccade_thresholds& t = v.thresholds[k];
        out << "  thresholds " << t.trial << " " << t.first << "-" << t.last << " " << bits(t.x) << " " << bits(t.y)
            << "\n";
    }
    for (std::int32_t k = 0; k < v.saccade_count; ++k) {
        const tavix_host_saccade& s = v.saccades[k];
        out << "  saccade " << s.trial << " " << s.onset << "-" << s.offset << " " << bits(s.onset_time) << " "
            << bits(s.offset_time) << " " << bits(s.duration_ms) << " " << bits(s.amplitude) << " "
            << bits(s.peak_velocity) << " " << bits(s.direction) << "\n";
    }
    out << "  marks " << digest(v.marks, v.samples) << "\n";
}

// Owns the handle for one case: the call fills it, show() reads its view while it is alive, and it
// is freed whether the call succeeded or not. The call is passed in so that arrays and files share
// this path.
template <typename Call>
void saccades(const char* what, Call&& call) {
    tavix_host_saccades* found = nullptr;
    if (ok(what, call(&found))) show(*tavix_host_saccades_view_of(found));
    tavix_host_saccades_free(found);
}

// A fixation at 500 Hz in two trials, with four saccades of a smooth
// polynomial profile (no C library function, so that the arrays are the
// same bits everywhere), integer noise and a blink.
void saccades_of_arrays() {
    const int n = 2000;
    std::vector<double> x(n), y(n), time(n);
    std::vector<std::uint8_t> mask(n, 1);
    std::vector<std::int32_t> trials(n);
    // Two saccades fall in each trial, as the trials change at sample 1000. Once all four are done
    // the position has moved by 2 - 4 + 0.5 + 6 = 4.5 in x and by 1 + 0 - 0.5 - 3 = -2.5 in y.
    const int starts[] = {300, 700, 1300, 1700}, lengths[] = {15, 20, 10, 25};
    const double dx[] = {2, -4, 0.5, 6}, dy[] = {1, 0, -0.5, -3};
    std::uint32_t state = 12345;
    double px = 0, py = 0;
    for (int i = 0; i < n; ++i) {
        time[i] = 1000000.0 + 2.0 * i;
        trials[i] = i < 1000 ? 1 : 2;
        double sx = px, sy = py;
        for (int k = 0; k < 4; ++k) {
            const double u = (i - starts[k]) / static_cast<double>(lengths[k]);
            // Rises from 0 to 1 with zero slope at both ends. The second saccade starts at 700 and
            // lasts 20 samples, so at 710 u is 0.5, made is 0.25 * 2 = 0.5, and x has moved by
            // half of -4.
            const double made = u <= 0 ? 0 : u >= 1 ? 1 : u * u * (3 - 2 * u);
            sx += dx[k] * made;
            sy += dy[k] * made;
        }
        // Unsigned arithmetic wraps modulo 2 to the 32nd, the same on each platform. The remainder
        // less 500 runs from -500 to 499, so the noise lies between -0.01 and 0.00998. One state
        // serves x and then y: changing the order of the draws would change both arrays.
        state = state * 1664525u + 1013904223u;
        x[i] = sx + (static_cast<int>((state >> 8) % 1000) - 500) * 2e-5;
        state = state * 1664525u + 1013904223u;
        y[i] = sy + (static_cast<int>((state >> 8) % 1000) - 500) * 2e-5;
        // The blink is samples 1100 to 1129, 60 ms at 2 ms a sample, in the second trial and clear
        // of its saccades at 1300 and 1700. The positions stay finite there; only the mask marks
        // it.
        if (i >= 1100 && i < 1130) mask[i] = 0;
    }
    const tavix_host_saccade_settings defaults = tavix_host_saccade_defaults();
    saccades("saccades of arrays, two trials and a blink", [&](tavix_host_saccades** found) {
        return tavix_host_saccades_series(x.data(), y.data(), time.data(), mask.data(), trials.data(), n, nullptr,
                                          &defaults, found);
    });
    // This case passes neither mask nor trials, so the blink and the trial change are not told to
    // the library, and it names the time unit instead of passing null.
    tavix_host_saccade_settings fixed = defaults;
    fixed.method = TAVIX_HOST_SACCADES_VELOCITY;
    fixed.threshold = 30;
    fixed.margin_ms = 0;
    saccades("saccades of arrays, a fixed threshold of 30, no margin", [&](tavix_host_saccades** found) {
        return tavix_host_saccades_series(x.data(), y.data(), time.data(), nullptr, nullptr, n, "ms", &fixed, found);
    });
    tavix_host_saccade_settings refused = defaults;
    // Only the minimum duration differs from the defaults, so whatever status and message the call
    // answers with belong to that one setting.
    refused.min_duration = 0;
    saccades("saccades of arrays, a minimum duration of 0", [&](tavix_host_saccades** found) {
        return tavix_host_saccades_series(x.data(), y.data(), time.data(), nullptr, nullptr, n, nullptr, &refused,
                                          found);
    });
}

void saccade_cases() {
    std::int32_t count = 0;
    // The parameter table is written out whole, with each default both as text and as bits, so
    // that a changed name, limit or default shows as a changed line.
    const tavix_host_saccade_parameter* p = tavix_host_saccade_parameters(&count);
    for (std::int32_t k = 0; k < count; ++k)
        out << "saccade parameter " << p[k].name << " (" << p[k].unit << ") words \"" << p[k].words << "\" default "
            << p[k].default_text << " " << bits(p[k].value) << " lowest " << bits(p[k].lowest) << " above "
            << p[k].above << " whole " << p[k].whole << "\n";
    saccades_of_arrays();
    const tavix_host_saccade_settings defaults = tavix_host_saccade_defaults();
    tavix_host_read_request binocular = request("trials-binocular.asc");
    binocular.eye = "left";
    binocular.px_per_deg = 35;
    saccades("saccades of trials-binocular.asc, left eye, 35 px a degree",
             [&](tavix_host_saccades** found) { return tavix_host_saccades_file(&binocular, &defaults, found); });
    tavix_host_study_request desaccaded = study_request(1.0, 0);
    tavix_host_saccade_settings fixed = defaults;
    fixed.method = TAVIX_HOST_SACCADES_VELOCITY;
    fixed.threshold = 60;
    // The request holds a pointer to the settings, so they must stay alive and unchanged until the
    // study below has run.
    desaccaded.desaccade = &fixed;
    study_file("study pursuit-gaps-us.tsv, x on target, desaccaded above 60 units/s", request("pursuit-gaps-us.tsv"),
               nullptr, "target", desaccaded);
}

// A study's manifest: its rows, each row's study (the rows of its cycles)
// and the summary of them all by group and frequency.
void manifest_study() {
    const char* const names[] = {"time-limit"};
    const char* const texts[] = {"60"};
    tavix_host_manifest* m = nullptr;
    if (!ok("read manifest.tsv", tavix_host_read_manifest("manifest.tsv", 1, names, texts, &m))) return;
    const tavix_host_manifest_view& v = *tavix_host_manifest_view_of(m);
    std::vector<const char*> cells, outcomes;
    std::vector<std::int32_t> recording;
    std::vector<double> frequency;
    std::vector<std::uint8_t> far;
    std::vector<float> gain, lag, lagMs;
    for (std::int32_t k = 0; k < v.row_count; ++k) {
        const tavix_host_manifest_row& row = v.rows[k];
        out << "manifest row " << row.line << ": " << row.file << " as " << row.path << ", problems "
            << row.problem_count << "\n";
        // Appended before the study is tried, and so even for a row whose study fails: the cells
        // stay a full table of row_count by group_count, and the index k stored with each cycle
        // still finds its own row's groups.
        cells.insert(cells.end(), row.groups, row.groups + v.group_count);
        tavix_host_study* study = nullptr;
        double hertz = 0;
        if (ok("  its study", tavix_host_manifest_study(m, k, 0, nullptr, &hertz, &study))) {
            const tavix_host_study_view& s = *tavix_host_study_view_of(study);
            out << "  at " << bits(hertz) << " Hz\n";
            show(s);
            for (std::int32_t c = 0; c < s.cycle_count; ++c) {
                recording.push_back(k);
                frequency.push_back(hertz);
                outcomes.push_back(tavix_host_outcome_words(s.cycles[c].outcome));
                far.push_back(static_cast<std::uint8_t>(s.cycles[c].far));
                gain.push_back(s.cycles[c].gain);
                lag.push_back(s.cycles[c].phase_lag);
            }
            lagMs.resize(lag.size());
            // Where this row's cycles begin in the joined arrays. With 3 cycles from the first row
            // and 2 from the second, lag has 5 values and first is 3, so only the new lags are
            // converted, at this row's frequency.
            const std::size_t first = lag.size() - static_cast<std::size_t>(s.cycle_count);
            tavix_host_lag_ms(lag.data() + first, s.cycle_count, hertz, lagMs.data() + first);
        }
        tavix_host_study_free(study);
    }
    tavix_host_summary* summary = nullptr;
    // The arrays per cycle run in parallel, one entry for each cycle of the studies that
    // succeeded, so an array added to the loop above must grow in step with the others.
    if (ok("summary",
           tavix_host_summarize(v.group_count, v.group_names, v.row_count, cells.data(),
                                static_cast<std::int32_t>(gain.size()), recording.data(), frequency.data(),
                                outcomes.data(), far.data(), gain.data(), lag.data(), lagMs.data(), nullptr, nullptr,
                                           &summary))) {
        const tavix_host_summary_view& s = *tavix_host_summary_view_of(summary);
        for (std::int32_t r = 0; r < s.row_count; ++r) {
            out << " ";
            // The cells lie row after row in one array: with 20 columns, column 3 of row 2 is cell
            // 43.
            for (std::int32_t c = 0; c < s.column_count; ++c) out << " " << s.cells[r * s.column_count + c];
            out << "\n";
        }
    }
    tavix_host_summary_free(summary);
    // Freed last, because v, and with it the group names given to the summary, are views into the
    // manifest.
    tavix_host_manifest_free(m);
}

void cases() {
    // Runs one number past TAVIX_HOST_NO_VALID_SAMPLES to record the answer there as well. A null
    // pointer may not be written to a stream, hence the words in its place.
    for (std::int32_t k = 0; k <= TAVIX_HOST_NO_VALID_SAMPLES + 1; ++k) {
        const char* words = tavix_host_outcome_words(k);
        out << "outcome " << k << ": " << (words ? words : "(none)") << "\n";
    }
    tavix_host_read_request pursuit = request("pursuit-gaps-us.tsv");
    tavix_host_recording* r = read("read pursuit-gaps-us.tsv", pursuit);
    const std::string rows =
        study_file("study pursuit-gaps-us.tsv, x on target", pursuit, nullptr, "target", study_request(1.0, 0));
    // The three functions read arrays that belong to the recording, so it is freed only after
    // them. The study above reads the file by itself and runs even when this read failed.
    if (r) {
        const tavix_host_recording_view& v = *tavix_host_recording_view_of(r);
        study_series(v, rows);
        fits(v);
        series(v);
    }
    tavix_host_recording_free(r);

    tavix_host_read_request comma = request("decimal-comma.csv");
    comma.valid_column = "val";
    comma.valid_value = "0";
    tavix_host_recording_free(read("read decimal-comma.csv, valid when val is 0", comma));
    tavix_host_study_request byPeriod = study_request(0, 0);
    byPeriod.period_s = 1.0;
    study_file("study decimal-comma.csv, a period of 1 s", comma, nullptr, nullptr, byPeriod);

    tavix_host_read_request monocular = request("trials-monocular.asc");
    tavix_host_recording_free(read("read trials-monocular.asc", monocular));
    study_file("study trials-monocular.asc", monocular, nullptr, nullptr, study_request(1.0, 0));
    // The same request is changed and used again, so settings add up from case to case: those made
    // here must come after the plain read and study above.
    monocular.trial = "T2";
    monocular.screen_cm[0] = 40, monocular.screen_cm[1] = 30, monocular.distance_cm = 60;
    tavix_host_recording_free(read("read trials-monocular.asc, trial T2, in degrees", monocular));

    tavix_host_read_request binocular = request("trials-binocular.asc");
    tavix_host_recording_free(read("read trials-binocular.asc", binocular));
    binocular.eye = "right";
    binocular.px_per_deg = 35;
    tavix_host_recording_free(read("read trials-binocular.asc, right eye, 35 px a degree", binocular));
    study_file("study trials-binocular.asc, right eye, full sweep", binocular, nullptr, nullptr, study_request(1.0, 1));

    tavix_host_recording_free(read("read bad-cell.tsv", request("bad-cell.tsv")));
    tavix_host_read_request missing = request("pursuit-gaps-us.tsv");
    // The request points to this array, and the count must match its length, replacing the -1 that
    // request() sets.
    const char* const columns[] = {"x", "pupil"};
    missing.columns = columns;
    missing.column_count = 2;
    tavix_host_recording_free(read("read pursuit-gaps-us.tsv, x and pupil", missing));
    saccade_cases();
    manifest_study();
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before the arguments are looked at, so both ways of calling the program do the same
    // work, and the output is complete before a byte of it is compared or printed.
    cases();
    if (argc == 3 && std::string(argv[1]) == "--expect") {
        // Binary mode keeps the file's bytes as they are, so its line ends count in the
        // comparison. A file that cannot be opened leaves the expected text empty, and the first
        // line is then reported as missing.
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream expected;
        expected << in.rdbuf();
        if (expected.str() == out.str()) return 0;
        std::istringstream a(expected.str()), b(out.str());
        std::string lineA, lineB;
        for (int n = 1;; ++n) {
            const bool moreA = static_cast<bool>(std::getline(a, lineA));
            const bool moreB = static_cast<bool>(std::getline(b, lineB));
            if (!moreA) lineA = "(nothing)";
            if (!moreB) lineB = "(nothing)";
            // The texts are known to differ here, so the loop ends at the first differing line. If
            // they differ only in a final newline, all lines match and both run out together; the
            // second condition then stops the loop and reports nothing against nothing.
            if (lineA == lineB && (moreA || moreB)) continue;
            std::cerr << argv[2] << ":" << n << ": expected\n  " << lineA << "\nbut the cases give\n  " << lineB
                      << "\n";
            return 1;
        }
    }
    std::cout << out.str();
    return 0;
}
