// korvane-cli replay: read a capture file whole and summarise it.
#include <iostream>

#include "base/escape.hpp"
#include "capture/clock_text.hpp"
#include "capture/review.hpp"
#include "capture/text.hpp"
#include "command.hpp"
#include "profile/files.hpp"
#include "profile/registry.hpp"

namespace {

std::string text_or_dashes(const std::optional<double>& v) { return v ? obdcore::Number(*v).text() : "--"; }

int run_replay(const std::vector<std::string>& args) {
    std::optional<std::string> file, profile_path;
    bool epoch = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--epoch") {
            epoch = true;
        } else if (args[i] == "--profile") {
            if (++i == args.size()) throw std::runtime_error("option --profile needs a value");
            profile_path = args[i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            throw std::runtime_error("replay: unknown option " + args[i]);
        } else if (file) {
            throw std::runtime_error("replay: give one capture file");
        } else {
            file = args[i];
        }
    }
    if (!file) throw std::runtime_error("replay: give a capture file");
    // With a profile, keys it does not know are named (the window would draw
    // nothing for them); the summary itself covers every signal.
    std::optional<obdcore::PidRegistry> reg;
    if (profile_path) reg.emplace(obdcore::load_profile(*profile_path));

    // Every row is kept (the review columns, not the live rings), so the
    // counts are those of the whole file.
    auto capture = obdcore::read_review(*file);
    std::string unknown;
    std::cout << "key\tsamples\tmin\tmax\tlast\n";
    for (const obdcore::ReviewSeries& s : capture->series()) {
        const std::string key = obdcore::escape_text(s.key());
        std::cout << key << '\t' << s.size() << '\t' << text_or_dashes(s.min()) << '\t' << text_or_dashes(s.max())
                  << '\t' << text_or_dashes(s.last()) << '\n';
        if (reg && !reg->get(std::string(s.key()))) unknown += (unknown.empty() ? "" : " ") + key;
    }
    const obdcore::ReplayCounts& c = capture->counts();
    std::cout << c.rows << " rows read, " << c.skipped << " skipped as malformed, " << c.kept() << " samples kept\n";
    // Local clock times, or with --epoch the capture's own seconds.
    auto when = [epoch](double t) {
        return epoch ? obdcore::time_text(t) : obdcore::clock_text(t, obdcore::ClockForm::iso8601);
    };
    if (c.first && c.last)
        std::cout << "window: " << when(*c.first) << " to " << when(*c.last) << " ("
                  << obdcore::time_text(*c.last - *c.first) << " s)\n";
    else
        std::cout << "window: none\n";
    std::cout.flush();
    if (!unknown.empty()) std::cerr << "not in the profile: " << unknown << '\n';
    return 0;
}

cli::Register reg_replay({"replay",
                          "replay FILE [--profile FILE] [--epoch]"
                          "   summarise a whole capture file: per signal the samples, minimum, maximum and last "
                          "value; the rows read, skipped and kept, and the time window in local clock time "
                          "(ISO 8601; --epoch: seconds since the Unix epoch, as the file holds them)",
                          run_replay});

}  // namespace
