/*
 * Creates the native platform and runs the program on it, turning a standard exception into a
 * report and exit status 1.
 */
#include "platform/Platform.h"
#include "platform/StandardStreams.h"
#include "src/AmbrixPrj.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

int main()
{
    // Declared outside both try blocks so the second handler can still report through it.
    std::unique_ptr<platform::Platform> native;
    try {
        platform::prepareStandardStreams();
        native = platform::createNativePlatform();
    } catch (const std::exception& e) {
        // Without a desktop there is nothing to show a box on.
        std::fputs((std::string("AmbrixPrj: ") + e.what() + "\n").c_str(), stderr);
        return 1;
    }
    try {
        return AmbrixPrj(*native);
    } catch (const std::exception& e) {
        native->reportFatal(e.what());
        return 1;
    }
}
