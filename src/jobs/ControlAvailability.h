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
    // A deletion runs in the background (the window shows a busy pointer). It refuses nothing: what
    // it deletes was moved out of every command's way when the deletion was asked for.
    bool busy = false;
    bool operator==(const ControlAvailability&) const = default;
};

} // namespace jobs
