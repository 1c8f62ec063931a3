/*
 * Turns (name, text) pairs into one typed RecordingSettings, driven by a table that holds how each
 * setting's text is read. The table is built once, from definitions() and then the detector's
 * parameters. settings_from applies the defaults, then the given texts in the table's order, and
 * lastly calls finish, which compares settings with one another and derives what follows from
 * them. The given texts are kept in `given`, and has() looks there to tell a given value from a
 * default. merged works on texts, ahead of settings_from; range_in and period_in work on the typed
 * result, once a recording's time unit is known.
 */
#include "host/settings/recording_settings.h"

#include <algorithm>

#include "host/input_error.h"
#include "host/reading/table.h"
#include "host/text/shown.h"
#include "host/time/time_stamps.h"

namespace tavix::host {

namespace {

using S = RecordingSettings;
using D = SettingDefinition;
using G = SettingGroup;

using T = SettingText;

// An empty unit passes, which leaves the choice to the default rule. The comparison is exact, so
// "MS" is refused here, though a time such as "100MS" is read in any case.
void check_time_unit(const std::string& label, const std::string& u) {
    if (!u.empty() && u != "s" && u != "ms" && u != "us")
        throw InputError(label + " must be s, ms or us, not \"" + u + "\"");
}

// Each entry names only what it sets; the rest keeps SettingDefinition's
// defaults (which GCC would warn of, entry by entry).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::vector<SettingDefinition> definitions() {
    // Designated initializers must follow the order in which SettingDefinition declares its
    // members, so a new field goes in at its declared place. The readers are plain function
    // pointers: a lambda here can capture nothing and reaches all it needs through `s` and `v`. An
    // entry without a placeholder counts as a yes-or-no flag, and one without a fallback leaves
    // the field as RecordingSettings initialises it.
    return {
        {.name = "delimiter",
         .placeholder = "D",
         .help = "between cells: tab, comma, semicolon or whitespace (default: from the header)",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.reading.reading.delimiter = parse_delimiter(v.text); }},
        {.name = "decimal-comma",
         .help = "numbers in the recordings are written 1,5 (default: as their first decimal mark shows)",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.reading.reading.decimalComma = yes_no_value(v.label, v.text); }},
        {.name = "time-column",
         .placeholder = "NAME",
         .help = "the time column; \"none\": plot by sample number",
         .fallback = "time",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.reading.timeColumn = v.text; }},
        {.name = "x-column",
         .placeholder = "NAME",
         .help = "the x column",
         .fallback = "x",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.reading.xColumn = v.text; }},
        {.name = "y-column",
         .placeholder = "NAME",
         .help = "the y column",
         .fallback = "y",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.reading.yColumn = v.text; }},
        {.name = "valid-column",
         .placeholder = "NAME",
         .help = "the validity bytes; \"none\": every sample valid",
         .fallback = "valid",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.reading.validColumn = v.text; }},
        {.name = "valid-value",
         .placeholder = "V",
         .help = "a sample is valid when its valid cell equals V (default: the cell is the byte)",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.reading.validValue = v.text; }},
        {.name = "time-unit",
         .placeholder = "U",
         .help = std::string("unit of the time column, s, ms or us (default: from the median interval: ") +
                 kTimeUnitRule + ")",
         .group = G::Reading,
         .apply =
             [](S& s, const T& v) {
                 // Checked before it is stored, so a refused unit leaves the field as it was.
                 check_time_unit(v.label, v.text);
                 s.reading.timeUnit = v.text;
             }},
        {.name = "unit",
         .placeholder = "NAME",
         .help = "unit of the positions, for labels (default: deg; a tracker's export in pixels: px)",
         .group = G::Reading,
         .apply = [](S& s, const T& v) { s.unit = v.text; }},
        {.name = "eye",
         .placeholder = "EYE",
         .help = "of a tracker's export of both eyes: left or right, as the x, y and pupil columns",
         .group = G::Tracker,
         .apply =
             [](S& s, const T& v) {
                 // Case counts here: "Left" is refused. Empty text passes and is stored as it is.
                 if (!v.text.empty() && v.text != "left" && v.text != "right")
                     throw InputError(v.label + " must be left or right, not " + shown(v.text));
                 s.reading.reading.eye = v.text;
             }},
        {.name = "trial",
         .placeholder = "T",
         .help = "of a tracker's export: the trial (its TRIALID name, or a number counting from 1)",
         .group = G::Tracker,
         .apply = [](S& s, const T& v) { s.reading.reading.trial = v.text; }},
        {.name = "screen-px",
         .placeholder = "W,H",
         .help = "the screen in pixels (default: from the recording's DISPLAY_COORDS)",
         .group = G::Degrees,
         .apply =
             [](S& s, const T& v) {
                 // Both numbers are finite and above 0 by now, since pair_value throws otherwise.
                 const auto [w, h] = pair_value(v.label, v.text);
                 // The user gives only a size, so the first pixel is put at 0,0: "1920,1080"
                 // becomes left 0, top 0, width 1920, height 1080.
                 s.reading.degrees.screen = ScreenPixels{0, 0, w, h};
             }},
        {.name = "screen-cm",
         .placeholder = "W,H",
         .help = "the screen in cm: with --distance-cm, positions in pixels become degrees",
         .group = G::Degrees,
         .replaces = {"px-per-deg"},
         .apply =
             [](S& s, const T& v) {
                 // One text sets both fields. pair_value throws before the assignment, so a bad
                 // height cannot leave a new width beside an old height.
                 std::tie(s.reading.degrees.widthCm, s.reading.degrees.heightCm) = pair_value(v.label, v.text);
             }},
        {.name = "distance-cm",
         .placeholder = "D",
         .help = "the eye's distance from the screen in cm",
         .group = G::Degrees,
         .replaces = {"px-per-deg"},
         .apply = [](S& s, const T& v) { s.reading.degrees.distanceCm = number_value(v.label, v.text); }},
        {.name = "px-per-deg",
         .placeholder = "K",
         .help = "positions in pixels become degrees, K pixels each (or give --screen-cm)",
         .group = G::Degrees,
         .replaces = {"screen-cm", "distance-cm"},
         .apply = [](S& s, const T& v) { s.reading.degrees.pixelsPerDegree = number_value(v.label, v.text); }},
        {.name = "start",
         .placeholder = "I",
         .help = "first sample (index, inclusive)",
         .group = G::Range,
         .replaces = {"from", "to"},
         .apply = [](S& s, const T& v) { s.start = count_value(v.label, v.text, v.definition.min, v.definition.max); }},
        {.name = "end",
         .placeholder = "J",
         .help = "last sample (index, inclusive)",
         .group = G::Range,
         .replaces = {"from", "to"},
         .apply = [](S& s, const T& v) { s.end = count_value(v.label, v.text, v.definition.min, v.definition.max); }},
        {.name = "from",
         .placeholder = "T",
         .help = "first time (inclusive; 0.1s, 100ms, or in the time unit); or give --start/--end",
         .group = G::Range,
         .replaces = {"start", "end"},
         .apply = [](S& s, const T& v) { s.from = time_value(v.label, v.text); }},
        {.name = "to",
         .placeholder = "T",
         .help = "last time (inclusive)",
         .group = G::Range,
         .replaces = {"start", "end"},
         .apply = [](S& s, const T& v) { s.to = time_value(v.label, v.text); }},
        {.name = "amplitude",
         .placeholder = "A",
         .help = "amplitude estimate (default: from the data)",
         .group = G::Fit,
         .apply = [](S& s, const T& v) { s.fit.amplitude = single_value(v.label, v.text); }},
        {.name = "phase",
         .placeholder = "P",
         .help = "phase estimate in rad (default: from the data)",
         .group = G::Fit,
         .apply = [](S& s, const T& v) { s.fit.phase = single_value(v.label, v.text); }},
        {.name = "fit-offset",
         .help = "fit the offset too (the default)",
         .group = G::Fit,
         .replaces = {"no-fit-offset"},
         .apply =
             [](S& s, const T& v) {
                 // Only a yes writes the field. It is shared with "no-fit-offset", so a "no" here
                 // must not undo or imply what the other flag says.
                 if (yes_no_value(v.label, v.text)) s.fit.fitOffset = true;
             }},
        {.name = "no-fit-offset",
         .help = "hold the offset at 0",
         .group = G::Fit,
         .replaces = {"fit-offset"},
         .apply =
             [](S& s, const T& v) {
                 // The counterpart of "fit-offset": a yes clears the shared field and a "no"
                 // leaves it alone. This entry is applied after the other, so if both say yes the
                 // field ends up false, and finish reports the contradiction.
                 if (yes_no_value(v.label, v.text)) s.fit.fitOffset = false;
             }},
        {.name = "accept",
         .placeholder = "F",
         .help = "accepted when the squared error is at most F times the spread",
         .fallback = "0.5",
         .group = G::Fit,
         .apply =
             [](S& s, const T& v) {
                 s.fit.acceptance = single_value(v.label, v.text);
                 // Tested on the float, after rounding: 1e-50 is above 0 as a double but becomes 0
                 // as a float, and is refused here.
                 if (!(s.fit.acceptance > 0.0f)) throw InputError(v.label + " must be above 0");
             }},
        {.name = "time-limit",
         .placeholder = "S",
         .help = "seconds per fit",
         .fallback = "1",
         .group = G::Fit,
         .apply =
             [](S& s, const T& v) {
                 // The limit also decides when a fit is abandoned, unless "give-up-after" is
                 // given: finish takes 60 times this value but at least 60, so a limit of 1 gives
                 // 60 seconds and a limit of 5 gives 300.
                 s.fit.timeLimit = single_value(v.label, v.text);
                 // Zero is allowed, unlike for "accept"; the abandon time derived from it is then
                 // the floor of 60 seconds.
                 if (!(s.fit.timeLimit >= 0.0f)) throw InputError(v.label + " must be 0 or more seconds");
             }},
        {.name = "give-up-after",
         .placeholder = "S",
         .help = "abandon a fit still running after S seconds (default: 60 x the time limit, at least 60)",
         .group = G::Fit,
         .apply =
             [](S& s, const T& v) {
                 // Kept as a double, without the float check of the time limit. When this setting
                 // is given, finish leaves the value alone, even if it is shorter than the time
                 // limit.
                 s.fit.giveUpAfter = number_value(v.label, v.text);
                 if (!(s.fit.giveUpAfter > 0.0)) throw InputError(v.label + " must be above 0 seconds");
             }},
        {.name = "decimate",
         .placeholder = "N",
         .help = "fit every N-th sample",
         .fallback = "1",
         .min = 1,
         .group = G::Fit,
         .apply = [](S& s,
                     const T& v) { s.fit.step = count_value(v.label, v.text, v.definition.min, v.definition.max); }},
        {.name = "column",
         .placeholder = "NAME",
         .help = "the column to fit (default: that of --x-column)",
         .group = G::Study,
         .apply = [](S& s, const T& v) { s.column = v.text; }},
        {.name = "period",
         .placeholder = "P",
         .help = "fit every whole cycle of period P (1s, 1000ms), one row each",
         .group = G::Study,
         .replaces = {"frequency"},
         .apply =
             [](S& s, const T& v) {
                 // The reader's own refusal is swallowed so that an unreadable text and a time of
                 // 0 or less end in the same message below. After a failed read `s.period` is
                 // still empty, because this setting has no fallback and a second giving is not
                 // applied.
                 try {
                     s.period = time_value(v.label, v.text);
                 } catch (const InputError&) {
                 }
                 // time_value accepts zero and negative times, which "from" and "to" may use, so
                 // the sign has to be tested here: "0ms" is read without complaint and refused at
                 // this point.
                 if (!s.period || !(s.period->number > 0))
                     throw InputError(v.label + " \"" + v.text + "\" is not a time above 0 (1s, 1000ms)");
             }},
        {.name = "frequency",
         .placeholder = "F",
         .help = "fit every whole cycle of frequency F (1Hz, 500mHz), one row each",
         .group = G::Study,
         .replaces = {"period"},
         .apply = [](S& s, const T& v) { s.frequency = frequency_value(v.label, v.text); }},
        {.name = "target",
         .placeholder = "NAME",
         .help = "with --period: fit this column too: gain, phase lag per cycle",
         .group = G::Study,
         .apply = [](S& s, const T& v) { s.target = v.text; }},
        {.name = "target-axis",
         .placeholder = "x|y",
         .help = "the axis of the --target positions, converted to degrees with the eye's (default: the axis of the "
                 "eye's column)",
         .group = G::Study,
         .apply = [](S& s, const T& v) { s.targetAxis = axis_named(v.text, v.label); }},
        {.name = "keep-far",
         .help = "far cycles (far 1) keep their gain and phase lag (default: left out, as rejected ones are)",
         .group = G::Study,
         .apply = [](S& s, const T& v) { s.keepFar = yes_no_value(v.label, v.text); }},
        {.name = "target-file",
         .placeholder = "FILE",
         .help = "with --target: the target's column is FILE's (its stamps in the recording's clock and unit, its "
                 "time column named as the recording's), each sample taking the position stamped last at or before "
                 "its own",
         .group = G::Study,
         .apply = [](S& s, const T& v) { s.targetFile = v.text; }},
    };
}
#pragma GCC diagnostic pop

// A detector parameter's number as given, by the parameter's own rule.
double parameter_value(std::string_view name, const SettingText& v) {
    // Reading comes first, so a text that is no number gets number_value's message, and the
    // parameter's rule sees only finite numbers.
    const double value = number_value(v.label, v.text);
    // The refusal names the parameter first: here, as the setting is named.
    if (const auto why = refusal(name, value)) throw InputError(v.label + why->substr(name.size()));
    return value;
}

// "median or velocity" of "median|velocity".
std::string words_text(std::string_view words) {
    // With three words, "a|b|c" first becomes "a|b or c" and then "a,b or c". The last bar must be
    // replaced first, as the general replacement would leave none to find; a single word has no
    // bar and stays as it is.
    std::string text(words);
    const std::size_t last = text.rfind('|');
    if (last != std::string::npos) text.replace(last, 1, " or ");
    std::replace(text.begin(), text.end(), '|', ',');
    return text;
}

// What a detector parameter sets.
void apply_saccade_setting(RecordingSettings& s, const SettingText& v) {
    // Undoes the renaming of add_saccade_settings: "min-duration" is the setting and
    // "min_duration" the detector's parameter, which is the name that the branches below and
    // refusal() go by.
    std::string name = v.definition.name;
    std::replace(name.begin(), name.end(), '-', '_');
    SaccadeSettings& d = s.saccades;
    if (name == "method") {
        // An unknown word gives no method. The message then lists the parameter's own words, so
        // the list of choices is not repeated here.
        const auto method = method_named(v.text);
        if (!method)
            throw InputError(v.label + " must be " + words_text(saccade_parameter("method").words) + ", not " +
                             shown(v.text));
        d.method = *method;
    } else if (name == "lambda") {
        d.lambda = parameter_value(name, v);
    } else if (name == "threshold") {
        d.threshold = parameter_value(name, v);
    } else if (name == "min_duration") {
        // Read as a double like the other parameters, so that the same rule check applies, and
        // converted to the field's int only after it has passed.
        d.minDuration = static_cast<int>(parameter_value(name, v));
    } else if (name == "min_gap") {
        d.minGap = static_cast<int>(parameter_value(name, v));
    } else {
        // The branch for what is left over. A parameter newly added to kSaccadeParameters gets its
        // setting automatically but would be stored here, unless it is given a branch of its own
        // above.
        d.breakInterval = parameter_value(name, v);
    }
}

// --desaccade [MARGIN] and the detector's parameters, each from the host's
// one list of them (saccade_parameters.h): named with '-' for '_', its
// unit and default in its help.
void add_saccade_settings(std::vector<SettingDefinition>& all) {
    // Built by hand, apart from the loop below, because it is both a switch and the holder of the
    // detector's "margin" value. It has no fallback, so `desaccadeMs` stays empty, meaning no
    // desaccading, until the setting is given.
    SettingDefinition desaccade;
    desaccade.name = "desaccade";
    desaccade.placeholder = "MARGIN";
    desaccade.optionalValue = true;
    desaccade.help =
        "take out of the mask, before any routine is called, the samples of each saccade of x and y "
        "widened by MARGIN ms on either side (default " +
        default_text(saccade_parameter("margin")) + " ms); the table counts them (saccade_samples)";
    desaccade.group = SettingGroup::Desaccade;
    desaccade.apply = [](RecordingSettings& s, const SettingText& v) {
        // The words are tried before the number. "yes" takes the default margin and "no" clears
        // it, while "30" is neither, so the exception leads to the number and a margin of 30 ms. A
        // text that is no number either is refused from within the handler, and that InputError
        // goes on to the caller.
        bool asked = true;
        try {
            asked = yes_no_value(v.label, v.text);
        } catch (const InputError&) {
            s.desaccadeMs = parameter_value("margin", v);
            return;
        }
        // An empty optional means not asked for, which is different from a margin of 0.
        s.desaccadeMs = asked ? std::optional<double>(kDefaultMarginMs) : std::nullopt;
    };
    all.push_back(desaccade);
    for (const SaccadeParameter& p : kSaccadeParameters) {
        // The margin is already set through "desaccade"; without this skip it would also appear as
        // a setting called "margin", which apply_saccade_setting has no branch for.
        if (p.name == "margin") continue;
        SettingDefinition d;
        d.name = std::string(p.name);
        std::replace(d.name.begin(), d.name.end(), '_', '-');
        // Always filled, since an empty placeholder would make flag() take the parameter for a
        // yes-or-no switch. A parameter with a fixed set of words shows those words.
        d.placeholder = p.words.empty() ? (p.whole ? "N" : "X") : std::string(p.words);
        d.help = std::string(p.help) + (p.unit.empty() ? "" : " (" + std::string(p.unit) + ")");
        // The default goes through the same reader as a given text when settings_from applies it,
        // so it has to satisfy the parameter's own rule.
        d.fallback = default_text(p);
        d.group = SettingGroup::Saccades;
        // One reader serves all these parameters. It can tell them apart because SettingText
        // carries the definition, and so the name, along with the text.
        d.apply = apply_saccade_setting;
        all.push_back(d);
    }
}

// What no single setting can say: settings that contradict, and the
// defaults that follow from others.
void finish(RecordingSettings& s, const SettingLabel& label, std::vector<std::string>& problems) {
    // True only when the flag was given and reads as yes. A flag that was not given, or given as
    // "no", contradicts nothing.
    const auto yes = [&](const char* name) {
        const std::string* t = s.text(name);
        try {
            return t && yes_no_value(label(name), *t);
        } catch (const InputError&) {
            return false;  // said already
        }
    };
    // Compares what the flags say and not merely that both are there: "fit-offset" yes with
    // "no-fit-offset" no is consistent and passes.
    if (yes("fit-offset") && yes("no-fit-offset"))
        problems.push_back(label("fit-offset") + " and " + label("no-fit-offset") + " contradict");
    // These checks go by has(), so they ask whether a setting was given at all. One whose value
    // could not be read still counts as given and does not bring a second complaint about being
    // absent.
    if (s.has("target-axis") && !s.has("target"))
        problems.push_back(label("target-axis") + " is the axis of the " + label("target") + " column: give one");
    if (s.has("target-file") && !s.has("target"))
        problems.push_back(label("target-file") + " names the file of a target: give " + label("target") +
                           " its column too");
    if (s.has("period") && s.has("frequency"))
        problems.push_back("give " + label("period") + " or " + label("frequency") + ", not both");
    // One setting of each pair is enough to conflict, so "start" with "to" is refused too. A range
    // split over two sources does not get this far, as merged drops the replaced names first.
    if ((s.has("start") || s.has("end")) && (s.has("from") || s.has("to")))
        problems.push_back("give the range either as " + label("start") + "/" + label("end") + " or as " +
                           label("from") + "/" + label("to") + ", not both");
    // The screen, distance and pixels per degree make sense only together, so they are judged once
    // all of them have been applied. The exception becomes one more entry in the list, and the
    // steps after it still run.
    try {
        s.reading.degrees.check();
    } catch (const InputError& e) {
        problems.push_back(e.what());
    }
    // A pass ends only between passes by the time limit; one that runs for
    // ever (or for hours) is abandoned, and the rest of the run goes on.
    if (!s.has("give-up-after")) s.fit.giveUpAfter = std::max(60.0, 60.0 * s.fit.timeLimit);
}

}  // namespace

// False for a setting that only has its default: after settings_from without texts, "decimate" has
// the value 1 and is still not given.
bool RecordingSettings::has(const std::string& name) const { return text(name) != nullptr; }

// The pointer leads into this object's `given` and lasts only until that vector changes or the
// object goes away. Names are unique there, as settings_from does not record a second giving, so
// the first match is the only one.
const std::string* RecordingSettings::text(const std::string& name) const {
    for (const auto& [n, t] : given)
        if (n == name) return &t;
    return nullptr;
}

// Sample indices pass through unchanged; only times depend on the unit. A `from` of 0.1s becomes
// 100 in a recording of "ms", while a bare 0.1 stays 0.1. Bounds that were not given are not
// assigned.
RangeRequest RecordingSettings::range_in(const std::string& timeUnit) const {
    RangeRequest q;
    q.start = start;
    q.end = end;
    if (from) q.from = from->in(timeUnit);
    if (to) q.to = to->in(timeUnit);
    return q;
}

// A frequency wins over a period here. settings_from reports the two together as a problem, so the
// order matters only for settings filled in some other way.
double RecordingSettings::period_in(const std::string& timeUnit) const {
    if (frequency) return period_of_frequency(*frequency, timeUnit);
    if (!period) throw InputError("no period: give --frequency F (1Hz) or --period P");
    return period->in(timeUnit);
}

// Ticks times the seconds per tick give the period in seconds: 2000ms in a recording of "ms" is
// 2000 ticks, or 2 seconds, hence 0.5 Hz. Without a frequency or a period, period_in throws.
double RecordingSettings::frequency_in_hertz(const std::string& timeUnit) const {
    return frequency ? *frequency : 1.0 / (period_in(timeUnit) * seconds_per(timeUnit));
}

// Built on the first call and unchanged afterwards, so references to it and pointers from
// find_setting hold for as long as the program runs normally. Its order is also the order in which
// settings are applied, recorded in `given` and reported.
const std::vector<SettingDefinition>& setting_definitions() {
    static const std::vector<SettingDefinition> all = [] {
        std::vector<SettingDefinition> list = definitions();
        add_saccade_settings(list);
        return list;
    }();
    return all;
}

// The name must match exactly, with dashes and without the leading "--".
const SettingDefinition* find_setting(const std::string& name) {
    for (const SettingDefinition& d : setting_definitions())
        if (d.name == name) return &d;
    return nullptr;
}

// With "start", "end" and "unit" in `base` and "from" in `over`, the result is "unit" and "from".
// Entries of `over` are never weighed against each other, so a row that gives both "start" and
// "from" still meets the check in finish.
SettingTexts merged(const SettingTexts& base, const SettingTexts& over) {
    const auto dropped = [&](const std::string& name) {
        for (const auto& [n, text] : over) {
            if (n == name) return true;
            // Null for an unknown name, which then replaces nothing but itself and is passed on,
            // so that settings_from can report it. What counts is that a setting is given,
            // whatever its value: "no-fit-offset" as "no" still drops "fit-offset".
            const SettingDefinition* d = find_setting(n);
            if (d && std::find(d->replaces.begin(), d->replaces.end(), name) != d->replaces.end()) return true;
        }
        return false;
    };
    SettingTexts all;
    // Repeated names that survive are kept as they are, and settings_from reports them.
    for (const auto& entry : base)
        if (!dropped(entry.first)) all.push_back(entry);
    all.insert(all.end(), over.begin(), over.end());
    return all;
}

std::string option_label(const std::string& name) { return "--" + name; }

// Goes on past problems so that the caller can show them all at once. The settings are returned
// even then, but a refused value may already be in its field (an "accept" of 0 is stored before it
// is tested), so they are fit for use only if no problem was added.
RecordingSettings settings_from(const SettingTexts& texts, const SettingLabel& label,
                                std::vector<std::string>& problems) {
    RecordingSettings s;
    // Defaults are not recorded in `given`. They are applied outside any try, so a fallback that
    // its own reader refuses would leave this function as an InputError and not as an entry in
    // `problems`.
    for (const SettingDefinition& d : setting_definitions())
        if (!d.fallback.empty()) d.apply(s, {d, label(d.name), d.fallback});
    // The definitions form the outer loop so that the result does not depend on the order in which
    // the texts were written.
    for (const SettingDefinition& d : setting_definitions())
        for (const auto& [name, text] : texts)
            if (name == d.name) {
                // The first text stands and later ones are only reported, even if they say the
                // same.
                if (s.has(name)) {
                    problems.push_back(label(name) + " is given more than once");
                    continue;
                }
                // Recorded before it is applied, so a text that is then refused still counts as
                // given in the duplicate check and in finish.
                s.given.emplace_back(name, text);
                try {
                    d.apply(s, {d, label(name), text});
                } catch (const InputError& e) {
                    problems.push_back(e.what());
                }
            }
    // Unknown names match no definition in the loop above and would otherwise pass unnoticed.
    for (const auto& [name, text] : texts)
        if (!find_setting(name)) problems.push_back("unknown setting " + label(name));
    // Comes last, as it needs `given` complete and the time limit already read.
    finish(s, label, problems);
    return s;
}

// The problem thrown is the first in the order of the definitions, not in that of the texts;
// unknown names and contradictions come after unreadable values.
RecordingSettings settings_from(const SettingTexts& texts, const SettingLabel& label) {
    std::vector<std::string> problems;
    RecordingSettings s = settings_from(texts, label, problems);
    if (!problems.empty()) throw InputError(problems.front());
    return s;
}

}  // namespace tavix::host
