// Everything the window needs of acquisition, without any widget: the active
// profile and its lookups, the store, and while connected the link and the
// poll scheduler. All operations run on the GUI thread.
#pragma once

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "adapter_link.hpp"
#include "ordered_map.hpp"
#include "profile_record.hpp"
#include "registry.hpp"
#include "scheduler.hpp"
#include "store.hpp"

namespace gui {

struct DtcService {
    const char* label;
    const char* mode;
    int svc;
};

class Controller {
public:
    static inline const std::set<std::string> FAST{"ICP", "RPM", "FICM_M"};
    static constexpr int DEFAULT_HZ = 2;
    static constexpr int FAST_HZ = 5;
    static constexpr std::array<DtcService, 3> DTC_SERVICES{
        {{"stored", "03", 0x43}, {"pending", "07", 0x47}, {"permanent", "0A", 0x4A}}};

    // Creates the link for a real adapter; tests replace it.
    using LinkFactory =
        std::function<std::shared_ptr<obdcore::AdapterLink>(const std::optional<std::string>& port, int baud)>;

    Controller();  // loads the default profile; throws its error
    explicit Controller(obdcore::Profile profile);
    ~Controller();

    void load_profile(const std::string& path);
    bool connect(const std::optional<std::string>& port, int baud = 38400, bool mock = false);
    static int hz_for(const std::string& key);
    void subscribe(const std::string& key);
    void unsubscribe(const std::string& key);
    std::set<std::string> subscribed() const;
    void start();
    void record(const std::string& path);
    void stop_record();
    double now() const;
    std::any _oneoff(std::function<std::any()> fn, double timeout = 8.0);
    obdcore::OrderedMap<std::string, std::vector<std::string>> read_dtcs();
    bool clear_dtcs();
    void stop();
    // The message of the error that ended the polling thread, if it did.
    std::optional<std::string> polling_error() const;

    obdcore::Profile profile;
    std::shared_ptr<const obdcore::PidRegistry> reg;
    std::shared_ptr<const obdcore::DtcDatabase> dtcdb;
    std::shared_ptr<obdcore::TimeSeriesStore> store;
    std::shared_ptr<obdcore::AdapterLink> link;
    std::unique_ptr<obdcore::PollScheduler> sched;
    std::optional<double> t0;
    bool connected = false;
    LinkFactory make_link;  // defaults to an ElmLink followed by init()
};

}  // namespace gui
