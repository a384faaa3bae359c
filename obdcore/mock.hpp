// The simulated truck: a 6.0 diesel being cranked. Outside the public
// surface, like the serial link.
#pragma once

#include "adapter_link.hpp"
#include "scheduler.hpp"

namespace obdcore {

class MockLink : public AdapterLink {
public:
    explicit MockLink(Clock clock);
    // AdapterLink operations (declared by the implementation)
};

}  // namespace obdcore
