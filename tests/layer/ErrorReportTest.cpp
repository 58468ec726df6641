#include "vcl/ErrorReport.h"
#include "platform/ApplicationTitle.h"
#include "platform/MessageBoxService.h"
#include "tests/layer/ProgramHarness.h"

#include <utility>

using namespace harness;

namespace {

TEST(ApplicationTitle, IsTheModuleNameCutAtItsFirstDotWithTheRestInLowerCase)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AmbrixPrj.exe", "Ambrixprj"},
        {"AMBRIX.PRJ.EXE", "Ambrix"},
        {"ambrixprj", "ambrixprj"},
        {"AmbrixPrj", "Ambrixprj"},
        {"aMBRIX.exe", "ambrix"},
        {".hidden", ""},
        {"X", "X"},
        {"x.exe", "x"},
        {"", ""},
    };
    for (const auto& [module, title] : cases)
        EXPECT_EQ(platform::applicationTitleFor(module), title) << module;
}

TEST(ReportText, AppendsAPeriodWhenTheLastCharacterSortsAfterIt)
{
    // The period is byte 46. Slash (47), digits and letters lie above it and get a period added,
    // while comma (44), dash (45), ')' (41) and '!' (33) lie below it and do not. Bytes such as
    // 0xE9 have to be compared as unsigned, since a signed char would make them negative.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"The file was not found", "The file was not found."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"Not open (device)", "Not open (device)"},
        {"", ""},
        {"Error 42", "Error 42."},
        {"a/b", "a/b."},
        {"comma,", "comma,"},
        {"dash-", "dash-"},
        // A last byte above 127 (of a UTF-8 or an ANSI character) sorts after it too.
        {"Fichier introuvable : caf\xc3\xa9", "Fichier introuvable : caf\xc3\xa9."},
        {"\xe9", "\xe9."},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(vcl::ReportText(message), text) << message;
}

// Boxes that run a nested loop, as a desktop's modal boxes do: showError returns only once the
// box is dismissed, and what the loop does meanwhile (more failures, here) happens inside it.
class ModalBoxes final : public platform::MessageBoxService {
public:
    std::function<void()> whileTheFirstIsUp;
    std::vector<std::string> shown;

    void showError(const std::string& /*title*/, const std::string& text,
                   std::function<void()> dismissed) override
    {
        shown.push_back(text);
        // Taking the hook out before running it keeps the nested showError calls from starting the
        // loop again.
        if (auto loop = std::exchange(whileTheFirstIsUp, nullptr))
            loop();
        dismissed();
    }
};

TEST(ErrorReport, AModalBoxCountsAsUpFromTheMomentItIsShownUntilItReturns)
{
    ModalBoxes boxes;
    vcl::ErrorReport report(boxes);
    // The first two calls find their message's box still up and add nothing. The third has other
    // words, so its box opens and returns inside the loop.
    boxes.whileTheFirstIsUp = [&] {
        report.Show("T", "The device is busy");
        report.Show("T", "The device is busy");
        report.Show("T", "The file was not found");
    };
    report.Show("T", "The device is busy");
    EXPECT_EQ(boxes.shown,
              (std::vector<std::string>{"The device is busy.", "The file was not found."}));
    report.Show("T", "The device is busy"); // dismissed: the next failure has a box again
    EXPECT_EQ(boxes.shown.size(), 3u);
}

class ErrorBoxes : public ProgramTest {};

TEST_F(ErrorBoxes, AreTitledWithTheApplicationTitleOfTheRunningExecutable)
{
    sim.setModuleFileName("AMBRIX.PRJ.EXE");
    sim.sim().removeFile(kFirst);
    ASSERT_EQ(RunThrough(2), 0);
    ASSERT_EQ(sim.boxes().all().size(), 1u);
    EXPECT_EQ(sim.boxes().all()[0].title, "Ambrix");
}

TEST_F(ErrorBoxes, ARepeatedFailureShowsNoSecondBoxUntilTheFirstIsDismissed)
{
    sim.sim().removeFile(kFirst);
    std::vector<int> upCounts;
    for (int k : {1, 2, 5, 9})
        At(After(k), [&] { upCounts.push_back(sim.boxes().upCount()); });
    // The loop above queued a count for this same moment, and its expected 1 needs that count to
    // run before the dismissal. Tick 10 then fails again and opens the second box.
    At(After(9), [this] { sim.boxes().dismissAll(); });
    At(After(10), [&] { upCounts.push_back(sim.boxes().upCount()); });
    ASSERT_EQ(RunThrough(10), 0);
    EXPECT_EQ(upCounts, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(sim.boxes().all().size(), 2u);
}

TEST_F(ErrorBoxes, DismissingOneOfTwoLeavesTheOtherStandingForItsError)
{
    sim.sim().removeFile(kFirst); // a box on tick 1, the same failure on every tick after
    sim.sim().failOpen(kSecond, 77); // another from 216 on
    sim.sim().setErrorText(77, "The device is busy!");
    // Box 0 belongs to the missing file, so tick 221 finds that message without a box and opens a
    // third.
    At(After(220), [this] { sim.boxes().dismiss(0); });
    ASSERT_EQ(RunThrough(230), 0);
    const auto& boxes = sim.boxes().all();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].text, "The device is busy!");
    EXPECT_TRUE(boxes[1].up);
    EXPECT_EQ(boxes[2].text, "The file was not found.");
    EXPECT_EQ(boxes[2].shownAt, Tick(221));
}

} // namespace
