// Trouble-code answers: two bytes to a code text such as P0148, and a
// reply to the codes of every module that answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/adapter_link.hpp"
#include "link/response.hpp"

namespace obdcore {

// What a read of a service throws when the vehicle does not have it: every
// module that answered refused it as unsupported.
class NotSupported : public ReadError {
public:
    using ReadError::ReadError;
};

// The SAE J2012 form: system letter, digit 0-3, three hex digits.
std::string decode_dtc(std::uint8_t b1, std::uint8_t b2);

// What one trouble-code request brought back.
struct DtcAnswer {
    enum class Kind {
        codes,       // at least one module answered; `codes` may be empty
        no_data,     // the adapter said NO DATA: nothing answered
        refused,     // a negative answer (7F) and no positive one
        // Every module that answered refused the service as one it does not
        // have (7F SS 11) or in that form (7F SS 12): a vehicle built before
        // the service was required, not a failed read.
        not_supported,
        unreadable,  // text, an incomplete message, a refusal by the adapter or an adapter error
        silent,      // nothing at all
    };
    Kind kind = Kind::silent;
    std::vector<TroubleCode> codes;
    // For the error message: the refusal's bytes or the unreadable text.
    std::string detail;
};

// Every message is one module's answer and is decoded on its own: service
// byte `svc` first, then on CAN a count byte and that many code pairs, on
// the older protocols code pairs to the end (00 00 pairs are empty slots).
// The codes are merged in order, each once per module. A module that
// answered with fewer pairs than its count, an incomplete multi-frame
// answer, or an adapter error makes the whole answer unreadable: a
// partial list would pass for a complete one.
DtcAnswer parse_dtc_answer(const Response& reply, int svc);

}  // namespace obdcore
