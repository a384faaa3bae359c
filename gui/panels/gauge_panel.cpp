#include "panels/gauge_panel.hpp"

#include <vector>

#include "base/escape.hpp"

namespace gui {

GaugePanel::GaugePanel(const app::Session& session, const app::DisplayUnits& units, QWidget* parent)
    : GaugeGrid(parent), _session(session), _units(units) {}

void GaugePanel::rebuild_for(const obdcore::OrderedMap<std::string, std::string>& curves) {
    _shown = curves;
    std::vector<GaugeConfig> configs;
    for (const auto& [key, colour] : curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        configs.push_back(GaugeConfig{key, obdcore::escape_text(p->name), obdcore::escape_text(_units.unit(*p)),
                                      *_units.value(*p, p->vmin),
                                      *_units.value(*p, p->vmax), _units.zones(*p), p->states});
    }
    rebuild(configs);
}

void GaugePanel::show_values(const ValuesOf& values_of) {
    for (const auto& [key, colour] : _shown) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        const SignalValues s = values_of(key);
        set_value(key, _units.value(*p, s.value), _units.value(*p, s.hi));
        if (ArcGauge* g = gauge(key)) g->set_stale(s.stale() && s.value);
    }
}

}  // namespace gui
