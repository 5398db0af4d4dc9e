#include "engine/lfo_route_control.h"

#include <mutex>

#include "engine/mailbox.h"

namespace velmo::engine {
namespace {

using ControlGuard = std::lock_guard<realtime::SpinLock>;

// Posts an LFO's whole route list and, once posted, records it as the control side's copy; false (nothing
// changed) when the mailbox is full. The caller holds the control-side lock.
bool post_routes(EngineHandle& engine, std::uint32_t lfo, const LfoRouteList& routes) {
    if (!post_edit(engine,
                   [lfo, routes](EngineHandle& target) noexcept { target.lfo_routes[lfo] = routes; })) {
        return false;
    }
    engine.control_side.lfo_routes[lfo] = routes;
    return true;
}

}  // namespace

std::optional<std::uint32_t> add_lfo_route(EngineHandle& engine, std::uint32_t lfo, std::uint32_t target,
                                           std::uint32_t parameter, float amount) {
    ControlSideState& control = engine.control_side;
    const ControlGuard guard(control.lock);
    const LfoRoute route{control.next_lfo_route_id[lfo], target, parameter, amount};
    LfoRouteList edited = control.lfo_routes[lfo];
    if (!edited.push(route) || !post_routes(engine, lfo, edited)) {
        return std::nullopt;
    }
    ++control.next_lfo_route_id[lfo];
    return route.id;
}

bool remove_lfo_route(EngineHandle& engine, std::uint32_t lfo, std::uint32_t route_id) {
    const ControlGuard guard(engine.control_side.lock);
    LfoRouteList edited = engine.control_side.lfo_routes[lfo];
    return edited.erase(route_id) && post_routes(engine, lfo, edited);
}

void clear_lfo_routes(EngineHandle& engine, std::uint32_t lfo) {
    const ControlGuard guard(engine.control_side.lock);
    // Ids are never reused: the counter stays.
    post_routes(engine, lfo, LfoRouteList{});
}

std::size_t lfo_route_count(EngineHandle& engine, std::uint32_t lfo) {
    const ControlGuard guard(engine.control_side.lock);
    return engine.control_side.lfo_routes[lfo].count;
}

void reset_lfo_phase(EngineHandle& engine, std::uint32_t lfo) {
    post_edit(engine, [lfo](EngineHandle& target) noexcept { target.lfos[lfo].phase = 0.0f; });
}

}  // namespace velmo::engine
