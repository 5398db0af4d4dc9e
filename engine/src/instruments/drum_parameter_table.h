#pragma once

// The one parameter accessor of the drum voices. Each voice lists its smoothed parameters once, in a table
// whose rows say how a parameter is reached: by a modulation name, by the C interface's index, or both. The
// table answers every way in: get and set by index, LFO modulation by index and by name, the names and their
// range; TableParameters gives every voice those calls. All of a drum voice's parameters are normalised
// 0…1 (see drum_params.h for the setters' rules).
//
// Threads: the table is constant. set and the getters may run on a control thread while the render thread
// smooths (each parameter is a thread-safe SmoothedParam); modulate runs on the render thread. Real-time
// safe: lookups walk at most a few dozen rows and allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "dsp/interfaces.h"
#include "dsp/smoother.h"
#include "instruments/drum_params.h"

namespace velmo::instruments {

// The index of a parameter the C interface does not reach.
inline constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

// One way into a voice's parameters. A parameter without a name is not modulatable, by name or by index.
// One parameter may have several rows (a second name for it), but only one of them carries its index.
struct DrumParameter {
    std::string_view name;
    std::size_t slot;
    std::size_t index = kNoIndex;
};

template <std::size_t Rows>
class DrumParameterTable {
public:
    // Rows in the order the voice lists its modulatable names; unnamed rows anywhere.
    constexpr explicit DrumParameterTable(const std::array<DrumParameter, Rows>& rows) : rows_(rows) {
        for (const DrumParameter& row : rows_) {
            if (!row.name.empty()) {
                names_[name_count_++] = row.name;
            }
        }
    }

    // One more than the highest index the table reaches.
    constexpr std::size_t index_count() const {
        std::size_t count = 0;
        for (const DrumParameter& row : rows_) {
            if (row.index != kNoIndex && row.index + 1 > count) {
                count = row.index + 1;
            }
        }
        return count;
    }

    // The modulatable names, in table order.
    constexpr std::span<const std::string_view> names() const { return {names_.data(), name_count_}; }

    // The target of the parameter at a C-interface index; none for an index the table does not reach.
    std::optional<float> get(std::span<const dsp::SmoothedParam> values, std::size_t index) const {
        const DrumParameter* row = at_index(index);
        if (row == nullptr) {
            return std::nullopt;
        }
        return values[row->slot].target();
    }

    // Sets the parameter at an index (clamped to 0…1, a NaN ignored) and returns true; false, with nothing
    // changed, for an index the table does not reach.
    bool set(std::span<dsp::SmoothedParam> values, std::size_t index, float value) const {
        const DrumParameter* row = at_index(index);
        if (row == nullptr) {
            return false;
        }
        set_unit_target(values[row->slot], value);
        return true;
    }

    // An LFO route's bipolar value −1…1 mapped onto the parameter at an index; false, with nothing changed,
    // for an index the table does not reach or a parameter that is not modulatable.
    bool modulate(std::span<dsp::SmoothedParam> values, std::size_t index, float value) const {
        const DrumParameter* row = at_index(index);
        if (row == nullptr || row->name.empty()) {
            return false;
        }
        apply_bipolar(values[row->slot], value);
        return true;
    }

    // The same by name; an unknown name is reported and changes nothing.
    dsp::ModulationResult modulate(std::span<dsp::SmoothedParam> values, std::string_view name,
                                   float value) const {
        const DrumParameter* row = named(name);
        if (row == nullptr) {
            return dsp::ModulationResult::unknown_parameter(name);
        }
        apply_bipolar(values[row->slot], value);
        return dsp::ModulationResult::success();
    }

    // Every name has the range 0…1; none for an unknown name.
    std::optional<dsp::ParameterRange> range(std::string_view name) const {
        if (named(name) == nullptr) {
            return std::nullopt;
        }
        return dsp::ParameterRange{0.0f, 1.0f};
    }

private:
    constexpr const DrumParameter* at_index(std::size_t index) const {
        if (index == kNoIndex) {
            return nullptr;
        }
        for (const DrumParameter& row : rows_) {
            if (row.index == index) {
                return &row;
            }
        }
        return nullptr;
    }

    constexpr const DrumParameter* named(std::string_view name) const {
        if (name.empty()) {
            return nullptr;
        }
        for (const DrumParameter& row : rows_) {
            if (row.name == name) {
                return &row;
            }
        }
        return nullptr;
    }

    std::array<DrumParameter, Rows> rows_;
    std::array<std::string_view, Rows> names_{};
    std::size_t name_count_ = 0;
};

// The parameter access every drum voice offers, answered from its table: by the C interface's index and, as
// a Modulatable, by name. The voice names its table kParameterTable and keeps its smoothed parameters in
// params_ (it makes this base its friend).
template <class Voice>
class TableParameters : public dsp::Modulatable {
public:
    // The target of the parameter at a C-interface index; none for an index the voice does not have.
    std::optional<float> parameter(std::size_t index) const {
        return Voice::kParameterTable.get(voice().params_.values, index);
    }
    // Clamped to 0…1 (a NaN ignored) and true; false, with nothing changed, for an index the voice does not
    // have. Thread: any.
    bool set_parameter(std::size_t index, float value) {
        return Voice::kParameterTable.set(voice().params_.values, index, value);
    }
    // An LFO route's value (bipolar −1…1, mapped onto the range); false, with nothing changed, for an index
    // the voice does not have or whose parameter is not modulatable. Thread: render.
    bool modulate_parameter(std::size_t index, float value) {
        return Voice::kParameterTable.modulate(voice().params_.values, index, value);
    }

    // Modulatable: the table's names, each with the range 0…1.
    std::optional<dsp::ParameterRange> parameter_range(std::string_view name) const override {
        return Voice::kParameterTable.range(name);
    }
    dsp::ModulationResult apply_modulation(std::string_view name, float value) override {
        return Voice::kParameterTable.modulate(voice().params_.values, name, value);
    }
    std::span<const std::string_view> modulatable_parameters() const override {
        return Voice::kParameterTable.names();
    }

private:
    const Voice& voice() const { return static_cast<const Voice&>(*this); }
    Voice& voice() { return static_cast<Voice&>(*this); }
};

}  // namespace velmo::instruments
