// Export: the store's buffers written to a capture file in time order.
#pragma once

#include <string>

#include "acquisition/store.hpp"
#include "capture/file_io.hpp"
#include "capture/review.hpp"

namespace obdcore {

// Writes the store's buffers sorted by time (stable: equal times keep the
// channel order) to a temporary file beside `path`, then renames it over
// `path`, so a failed export leaves an existing file untouched.
std::string export_csv(const TimeSeriesStore& store, const std::string& path);
// The same for a whole replayed capture (values as reals).
std::string export_csv(const ReviewCapture& capture, const std::string& path);

}  // namespace obdcore
