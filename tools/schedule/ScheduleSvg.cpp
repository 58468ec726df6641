#include "tools/schedule/ScheduleSvg.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace schedule {

namespace {

constexpr int kLeft = 130; // where tick 0 is drawn; the track names go left of it
constexpr int kWidth = 880; // from tick 0 to the last tick
constexpr int kRight = 40; // room for the last label
constexpr int kTop = 34;
constexpr int kRow = 34; // from one bar's top to the next's
constexpr int kBar = 22;
constexpr int kAxisStep = 100; // ticks between labels on the axis
constexpr const char* kColours[] = {"#2b6cb0", "#c05621"};

// A length in tenths of a pixel, as SVG text: "12" or "12.5".
std::string Tenths(std::int64_t tenths)
{
    std::string s = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        s += '.';
        s += static_cast<char>('0' + tenths % 10);
    }
    return s;
}

struct Scale {
    std::int64_t lastTick;
    // x of tick `tick`, to a tenth of a pixel.
    std::string x(std::int64_t tick) const
    {
        return Tenths((tick * kWidth * 10 + lastTick / 2) / lastTick + kLeft * 10);
    }
    // The width of ticks `from` to `to`, to a tenth of a pixel.
    std::string w(std::int64_t from, std::int64_t to) const
    {
        return Tenths(((to - from) * kWidth * 10 + lastTick / 2) / lastTick);
    }
};

std::string range(const HandOver& h)
{
    return std::to_string(h.from) + "\u2013" + std::to_string(h.to);
}

} // namespace

std::string scheduleSvg(const Timeline& timeline)
{
    const Scale scale{timeline.lastTick};
    const int rows = static_cast<int>(timeline.tracks.size());
    const int barsBottom = kTop + rows * kRow;
    const int axisY = barsBottom + 4;
    const int height = axisY + 62;
    const int width = kLeft + kWidth + kRight;
    const auto overs = handOvers(timeline);

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
        << "<title>The two tracks over ticks 0 to " << timeline.lastTick << "</title>\n"
        << "<rect width=\"" << width << "\" height=\"" << height << "\" fill=\"#ffffff\"/>\n"
        << "<text x=\"" << kLeft << "\" y=\"20\" font-weight=\"bold\">Which track is heard, "
        << "tick by tick (one tick a second)</text>\n";

    // Hand-overs first, under the bars: a band across both rows, green where both sound,
    // grey where neither does.
    // At least 3 ticks wide, so that a one-tick gap shows.
    for (const HandOver& h : overs) {
        const std::int64_t to = std::max(h.to, h.from + 3);
        svg << "<rect x=\"" << scale.x(h.from) << "\" y=\"" << kTop - 4 << "\" width=\""
            << scale.w(h.from, to) << "\" height=\"" << barsBottom - kTop + 4 << "\" fill=\""
            << (h.overlap ? "#38a169" : "#a0aec0") << "\" opacity=\"0.5\"/>\n";
    }

    for (int r = 0; r < rows; ++r) {
        const Track& track = timeline.tracks[static_cast<std::size_t>(r)];
        const int y = kTop + r * kRow;
        svg << "<text x=\"" << kLeft - 8 << "\" y=\"" << y + kBar / 2 + 5
            << "\" text-anchor=\"end\">" << track.file << "</text>\n";
        for (const Span& s : track.spans) {
            svg << "<rect x=\"" << scale.x(s.from) << "\" y=\"" << y << "\" width=\""
                << scale.w(s.from, s.to) << "\" height=\"" << kBar << "\" fill=\""
                << kColours[r % 2] << "\"><title>" << track.file << ": ticks " << s.from << " to "
                << s.to << "</title></rect>\n";
        }
    }

    svg << "<line x1=\"" << kLeft << "\" y1=\"" << axisY << "\" x2=\"" << kLeft + kWidth
        << "\" y2=\"" << axisY << "\" stroke=\"#000000\"/>\n";
    for (std::int64_t t = 0; t <= timeline.lastTick; t += kAxisStep) {
        svg << "<line x1=\"" << scale.x(t) << "\" y1=\"" << axisY << "\" x2=\"" << scale.x(t)
            << "\" y2=\"" << axisY + 5 << "\" stroke=\"#000000\"/>"
            << "<text x=\"" << scale.x(t) << "\" y=\"" << axisY + 18
            << "\" text-anchor=\"middle\" font-size=\"11\">" << t << "</text>\n";
    }
    svg << "<text x=\"" << kLeft - 8 << "\" y=\"" << axisY + 18
        << "\" text-anchor=\"end\" font-size=\"11\">tick</text>\n";

    for (const HandOver& h : overs) {
        svg << "<text x=\"" << scale.x(h.from) << "\" y=\"" << axisY + 36
            << "\" text-anchor=\"middle\" font-size=\"11\" fill=\""
            << (h.overlap ? "#276749" : "#4a5568") << "\">" << range(h) << "</text>\n";
    }
    svg << "<text x=\"" << kLeft << "\" y=\"" << axisY + 54
        << "\" font-size=\"11\" fill=\"#276749\">green: both heard</text>\n"
        << "<text x=\"" << kLeft + 120 << "\" y=\"" << axisY + 54
        << "\" font-size=\"11\" fill=\"#4a5568\">grey: neither heard</text>\n"
        << "</svg>\n";
    return svg.str();
}

} // namespace schedule
