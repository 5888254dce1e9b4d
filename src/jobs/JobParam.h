#pragma once

namespace jobs {

class ViewOperations;
class JobController;

// What both job threads receive: the owner of the job-running flag (the main frame's role) and
// the view. Filled by the Repair command before each start; the save job reuses it.
struct JobParam {
    JobController* mainFrame = nullptr;
    ViewOperations* view = nullptr;
};

} // namespace jobs
