#pragma once

#include <string>

namespace platform::linuxos {

// The folder the program was started in, by its path. Bare names are opened in the current
// folder; should that folder be deleted while the program runs (and perhaps made again, with
// the files in it), the process would stay in the deleted one and find nothing there.
// findAgain() moves it into the folder that the path now names, if there is one.
class WorkingFolder {
public:
    WorkingFolder(); // the current folder's path, as the process starts
    // Cheap while the folder is there: one readlink of /proc/self/cwd, which asks no file
    // system. Only once it has gone is the path looked up again.
    void findAgain() const;

private:
    std::string path_; // empty when it could not be read
};

} // namespace platform::linuxos
