// The settings that shape one recording's numbers, each defined once: its
// name (the long option without its dashes, a manifest's column, a Python
// keyword with '_' for '-'), its help and default, and how its text is read
// into the typed value RecordingSettings holds.  The command line, a study's
// manifest and the Python binding all make their settings here, so that
// they cannot disagree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/recording/range.h"
#include "host/recording/recording.h"
#include "host/saccades/saccade_parameters.h"
#include "host/settings/values.h"
#include "host/study/fit.h"

namespace tavix::host {

// What a recording's settings ask for, as typed values.
struct RecordingSettings {
    LoadRequest reading;  // its columns left to the caller
    std::string unit;     // of positions, for labels; empty: the recording's
    std::optional<int> start, end;
    std::optional<TimeValue> from, to;
    std::string column;  // the column fitted; empty: the x column
    FitSettings fit;
    std::optional<double> frequency;  // in hertz
    std::optional<TimeValue> period;
    std::string target;      // the target's column; empty: none
    std::string targetFile;  // a file of the target's positions, joined by time
    std::optional<Direction> targetAxis;  // of the target's positions; none: as the eye column's
    bool keepFar = false;                 // far cycles keep their gain and phase lag
    // Desaccading: the margin in ms, when asked for; the detector's settings.
    std::optional<double> desaccadeMs;
    SaccadeSettings saccades;

    // Each setting given (not a default), as its text, in the definitions' order.
    std::vector<std::pair<std::string, std::string>> given;

    bool has(const std::string& name) const;
    const std::string* text(const std::string& name) const;
    std::string fitted_column() const { return column.empty() ? reading.xColumn : column; }
    bool study() const { return frequency || period; }
    bool range_by_time() const { return from || to; }  // --from or --to: a time column needed
    // The range in a recording of `timeUnit`.
    RangeRequest range_in(const std::string& timeUnit) const;
    // The study's period in ticks of `timeUnit` (InputError without one),
    // and its frequency in hertz: as given, else one over the period.
    double period_in(const std::string& timeUnit) const;
    double frequency_in_hertz(const std::string& timeUnit) const;
};

enum class SettingGroup { Reading, Tracker, Degrees, Range, Fit, Study, Desaccade, Saccades };

struct SettingDefinition;

// A setting's text as given, with its definition and its name in messages.
struct SettingText {
    const SettingDefinition& definition;
    std::string label;
    std::string text;
};

struct SettingDefinition {
    std::string name;
    std::string placeholder;  // of the value ("N", "FILE"); empty for a yes-or-no flag
    std::string help;
    std::string fallback;                        // the default as text (applied before what is given); empty: none
    long long min = INT32_MIN, max = INT32_MAX;  // of a whole number
    SettingGroup group = SettingGroup::Reading;
    // Settings this one stands in for: a manifest's row that gives it drops
    // them from the command line's ("from" drops "start" and "end").
    std::vector<std::string> replaces;
    void (*apply)(RecordingSettings& s, const SettingText& given) = nullptr;

    // A flag that may instead give a value ("--desaccade", "--desaccade 30");
    // its text without one is "yes".
    bool optionalValue = false;

    bool flag() const { return placeholder.empty(); }
};

// Every setting, in the order help lists them.
const std::vector<SettingDefinition>& setting_definitions();
// The definition named `name`; null for none.
const SettingDefinition* find_setting(const std::string& name);

// Settings as text: (name, text) pairs; a flag's text is "yes" or "no".
using SettingTexts = std::vector<std::pair<std::string, std::string>>;

// `base` (the command line's) with `over` (a manifest row's) in place of
// each setting it gives and of those each of them replaces.
SettingTexts merged(const SettingTexts& base, const SettingTexts& over);

// How a setting is named in a message ("--decimate", "decimate").
using SettingLabel = std::function<std::string(const std::string& name)>;
std::string option_label(const std::string& name);  // "--name"

// The settings the texts make, every default applied first; each problem
// (a value that cannot be read, settings that contradict) goes to
// `problems`, one sentence each.  An unknown name is a problem too.
RecordingSettings settings_from(const SettingTexts& texts, const SettingLabel& label,
                                std::vector<std::string>& problems);
// The same, InputError for the first problem.
RecordingSettings settings_from(const SettingTexts& texts, const SettingLabel& label = option_label);

}  // namespace tavix::host
