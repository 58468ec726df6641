// Draws the two tracks' schedule over the first 1,100 ticks as an SVG picture, from a run of
// the real program on the simulated platform: `ambrix_schedule OUT.svg`.

#include "tools/schedule/ScheduleSvg.h"
#include "tools/schedule/SimulatedRun.h"

#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: ambrix_schedule OUT.svg\n";
        return 2;
    }
    try {
        const auto svg = schedule::scheduleSvg(schedule::simulatedRun(1100));
        std::ofstream out(argv[1], std::ios::binary);
        out << svg;
        out.close();
        if (!out) {
            std::cerr << argv[1] << ": cannot be written\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "ambrix_schedule: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
