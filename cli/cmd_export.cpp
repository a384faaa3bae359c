// korvane-cli export: a capture file written again, in the long form it is
// recorded in or as a wide table that spreadsheets open directly.
#include <sys/stat.h>

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/output_file.hpp"
#include "capture/export.hpp"
#include "capture/review.hpp"
#include "capture/wide_export.hpp"
#include "command.hpp"

namespace {

int run_export(const std::vector<std::string>& args) {
    std::optional<std::string> capture, out;
    bool wide = false, force = false;
    bool options_done = false;
    for (const std::string& a : args) {
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a == "--wide") {
            wide = true;
        } else if (!options_done && a == "--force") {
            force = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            throw std::runtime_error("export: unknown option " + a);
        } else if (!capture) {
            capture = a;
        } else if (!out) {
            out = a;
        } else {
            throw std::runtime_error("export: give one capture file and one output file");
        }
    }
    if (!capture || !out) throw std::runtime_error("export: give a capture file and an output file");
    // An existing file (another capture, maybe) is replaced only when asked;
    // what is not a regular file the writers refuse in any case.
    struct stat st {};
    if (!force && !obdcore::output_refusal(*out) && ::stat(out->c_str(), &st) == 0)
        throw std::runtime_error("export: " + *out + " already exists (give --force to replace it)");

    // The whole capture is read before anything is written, so the output
    // may even replace the capture itself.
    const auto review = obdcore::read_review(*capture);
    if (wide) {
        const obdcore::WideTable t = obdcore::export_wide_csv(*review, *out);
        std::cout << *out << ": wide table, " << t.rows << " rows of " << t.columns << " signals\n";
    } else {
        obdcore::export_csv(*review, *out);
        std::cout << *out << ": long form, " << review->samples() << " samples\n";
    }
    if (const std::size_t skipped = review->counts().skipped; skipped > 0)
        std::cerr << "skipped " << skipped << " malformed rows of " << *capture << '\n';
    return 0;
}

cli::Register reg_export({"export",
                          "export CAPTURE [--wide] OUT [--force]   write a capture again: the long form "
                          "(t,key,value), or with --wide a table for spreadsheets (local clock time first, one "
                          "column per signal, one row per polling round); an existing OUT is replaced only with "
                          "--force",
                          run_export});

}  // namespace
