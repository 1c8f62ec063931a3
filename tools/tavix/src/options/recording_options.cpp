/*
 * Builds the command line's option lists from the host library's setting definitions and turns a
 * parsed command line back into the host's typed settings. Both directions walk
 * host::setting_definitions(), so the names offered and the names read agree. Options pass through
 * setting_texts and settings_of; labels, ranges and the need for times are then taken from the
 * resulting settings.
 */
#include "options/recording_options.h"

namespace tavix::tool {

std::string output_help(const std::string& written) {
    return "write " + written + " to FILE rather than standard output";
}

std::string delimiter_help(const std::string& written) {
    return "between cells: tab, comma, semicolon or whitespace (default: from the header)" +
           (written.empty() ? std::string() : "; " + written + " written uses it");
}

OptionList setting_options(host::SettingGroup group) {
    OptionList list;
    for (const host::SettingDefinition& d : host::setting_definitions())
        if (d.group == group)
            list.push_back({d.name, d.placeholder, d.help, d.fallback, d.min, d.max, d.optionalValue});
    return list;
}

const OptionList kRecordingOptions =
    join({{{"output", "FILE", output_help("the table"), ""}}, setting_options(host::SettingGroup::Reading)});
const OptionList kTrackerOptions = setting_options(host::SettingGroup::Tracker);
const OptionList kDegreeOptions = setting_options(host::SettingGroup::Degrees);
const OptionList kRangeOptions = setting_options(host::SettingGroup::Range);

host::SettingTexts setting_texts(const Options& o) {
    host::SettingTexts texts;
    for (const host::SettingDefinition& d : host::setting_definitions()) {
        // Asked first, so that a setting outside this command's own options is passed over instead
        // of being queried.
        if (!o.knows(d.name)) continue;
        // An option whose value is optional counts as a flag when given bare and becomes "yes";
        // given with a value it goes to the branch below and keeps its text. An absent flag adds
        // no entry at all.
        if (d.flag() || (d.optionalValue && o.flag(d.name))) {
            if (o.flag(d.name)) texts.emplace_back(d.name, "yes");
        } else if (const std::string* v = o.value(d.name)) {
            texts.emplace_back(d.name, *v);
        }
    }
    return texts;
}

RecordingSettings settings_of(const Options& o) { return host::settings_from(setting_texts(o)); }

std::string unit_label(const RecordingSettings& s, const Recording& r, const std::string& column) {
    return s.has("unit") ? s.unit : r.unit_of(column);
}

TimeNeed range_time_need(const RecordingSettings& s) { return s.range_by_time() ? TimeNeed::Required : TimeNeed::None; }

Range pick_range(const Recording& r, const RecordingSettings& s, int limit) {
    return host::pick_range(r, s.range_in(r.timeUnit), limit);
}

}  // namespace tavix::tool
