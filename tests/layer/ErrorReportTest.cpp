#include "platform/ApplicationTitle.h"
#include "tests/layer/ProgramHarness.h"
#include "vcl/ErrorReport.h"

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
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(vcl::ReportText(message), text) << message;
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
    At(After(9), [this] { sim.boxes().dismissAll(); });
    At(After(10), [&] { upCounts.push_back(sim.boxes().upCount()); });
    ASSERT_EQ(RunThrough(10), 0);
    EXPECT_EQ(upCounts, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(sim.boxes().all().size(), 2u);
}

} // namespace
