// A scripted in-memory link for scheduler and controller tests.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/adapter_link.hpp"
#include "link/ecu_messages.hpp"

namespace obdcore::testing {

class FakeLink : public AdapterLink {
public:
    // Answer of a mode 01/22 read by pid; absent when not set.
    std::map<std::string, std::optional<Bytes>> answers;
    std::optional<double> volts;
    std::function<void()> on_read;  // runs inside every read (to throw, to stall)
    std::atomic<int> reads{0};
    std::atomic<int> in_call{0};
    std::atomic<bool> overlapped{false};
    std::mutex m;
    std::string requests;  // the account of its requests; set before connecting

    void init() override {}
    std::string request_summary() const override { return requests; }
    bool connect() override { return true; }
    std::optional<Bytes> read_m01(const std::string& pid, int, double) override { return answer(pid); }
    // The PIDs of every batched read, in order; each then reads one by one.
    std::vector<std::vector<std::string>> batches;
    std::vector<Reading> read_m01_many(const std::vector<M01Request>& requests, double timeout) override {
        std::vector<std::string> pids;
        for (const auto& r : requests) pids.push_back(r.pid);
        {
            std::lock_guard lk(m);
            batches.push_back(pids);
        }
        return AdapterLink::read_m01_many(requests, timeout);
    }
    std::optional<Bytes> read_m22(const std::string& pid, double) override { return answer(pid); }
    std::optional<double> read_atrv(double) override {
        enter();
        leave();
        return volts;
    }
    std::vector<TroubleCode> read_dtcs(const std::string& mode, int, double) override {
        enter();
        leave();
        return mode == "03" ? std::vector<TroubleCode>{{"P0148", "engine"}} : std::vector<TroubleCode>{};
    }
    bool clear_dtcs() override { return true; }
    void close() noexcept override { enter(); leave(); }
    std::string protocol() const override { return "A6"; }

    // Reply lines of query() by request, literal adapter text (11-bit CAN,
    // headers off); a request without one gets "NO DATA". Every request is
    // logged in `queries`.
    std::map<std::string, std::vector<std::string>> replies;
    std::vector<std::string> queries;
    Response query(const std::string& request, double, int) override {
        enter();
        std::vector<std::string> out{"NO DATA"};
        {
            std::lock_guard lk(m);
            queries.push_back(request);
            if (auto it = replies.find(request); it != replies.end()) out = it->second;
        }
        leave();
        return read_response(out, frame_format(protocol(), false));
    }

private:
    void enter() {
        if (in_call.fetch_add(1) != 0) overlapped = true;
    }
    void leave() { in_call.fetch_sub(1); }
    std::optional<Bytes> answer(const std::string& pid) {
        enter();
        ++reads;
        if (on_read) {
            try {
                on_read();
            } catch (...) {
                leave();
                throw;
            }
        }
        std::optional<Bytes> out;
        {
            std::lock_guard lk(m);
            auto it = answers.find(pid);
            if (it != answers.end()) out = it->second;
        }
        leave();
        return out;
    }
};

}  // namespace obdcore::testing
