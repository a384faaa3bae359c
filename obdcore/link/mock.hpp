// The simulated truck: a 6.0 diesel being cranked. Injection control
// pressure ramps at 200 psi/s to about 540 psi, the FICM supply holds 48 V,
// the battery sags to 10.6 V for the first 2.5 s and the FICM's logic and
// vehicle power feeds with it, the fuel pulse width holds 1 ms, the rest sit
// still, and one stored code (P0148) never clears; it stored a freeze frame
// taken while cranking cold. Answers at once, never fails, never raises.
// Outside the public surface, like the serial link.
#pragma once

#include "base/clock.hpp"
#include "link/adapter_link.hpp"

namespace obdcore {

class MockLink : public AdapterLink {
public:
    // The crank starts now: elapsed time is clock() minus its value here.
    explicit MockLink(Clock clock);

    void init() override {}
    bool connect() override { return true; }
    std::optional<Bytes> read_m01(const std::string& pid, int nbytes, double timeout = 0.6) override;
    // The simulated vehicle answers any number of signals at once.
    std::vector<Reading> read_m01_many(const std::vector<M01Request>& requests, double timeout = 0.6) override;
    std::optional<Bytes> read_m22(const std::string& pid, double timeout = 0.5) override;
    std::optional<double> read_atrv(double timeout = 0.8) override;
    // The engine's codes only: the truck has no other module that answers.
    // Permanent codes (0A) came after it was built: that read throws
    // NotSupported.
    std::vector<TroubleCode> read_dtcs(const std::string& mode, int svc, double timeout = 5.0) override;
    bool clear_dtcs() override { return true; }
    void close() noexcept override {}
    std::string protocol() const override { return "A6"; }
    // The engine's message (sender 7E8), as an ECU on 11-bit CAN sends it:
    // the supported-PID bitmaps of the mode 01 PIDs it has, the lamp and
    // monitor status (a diesel with its MIL on and the EGR monitor
    // incomplete) and that of this drive cycle, a VIN, a calibration ID and
    // CVN, an ECU name, in-use performance counters (09 0B), monitor test
    // results (mode 06: a boost pressure test fails), and a freeze frame for
    // P0148; NO DATA to anything else.
    Response query(const std::string& request, double timeout = 2.0, int single_frames = 0) override;
    std::string adapter_version() override { return "ELM327 v1.5 (simulated)"; }

    double t0() const { return _t0; }

private:
    // The whole answer to a mode 01 PID, whatever length is asked for.
    static std::optional<Bytes> m01_answer(const std::string& pid);
    double elapsed() const { return _clock() - _t0; }

    const Clock _clock;
    const double _t0;
};

}  // namespace obdcore
