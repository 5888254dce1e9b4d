#pragma once

namespace jobs {

// Which commands the window offers: the Select files command, the Repair and Remove pair, the
// Save group (Browse, Save, the destination field and Extract Media) and the Stop button.
// JobController::Availability() decides it; the view and the main frame only apply it.
struct ControlAvailability {
    bool select = false;
    bool repairRemove = false;
    bool saveGroup = false;
    bool stopShown = false;
    bool stopEnabled = false;
    bool operator==(const ControlAvailability&) const = default;
};

} // namespace jobs
