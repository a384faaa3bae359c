// Capture files: long-format CSV "t,key,value", one row per sample.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store.hpp"

namespace obdcore {

class CsvRecorder : public Recorder {
public:
    explicit CsvRecorder(const std::string& path);  // throws when the file cannot be created
    ~CsvRecorder() override;
    void write(const std::string& key, double t, const std::optional<Number>& v) override;
    void close() override;
    // (private state left to the implementation)
};

std::string export_csv(const TimeSeriesStore& store, const std::string& path);
std::shared_ptr<TimeSeriesStore> replay_csv(const std::string& path, std::shared_ptr<TimeSeriesStore> store);

// "1700000000.124": three decimals, correctly rounded, ties to even.
std::string time_text(double t);

}  // namespace obdcore
