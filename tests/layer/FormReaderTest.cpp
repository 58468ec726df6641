#include "src/Ambrix.h"
#include "tests/layer/ProgramHarness.h"
#include "vcl/Application.h"
#include "vcl/FormText.h"

#include <climits>
#include <functional>
#include <stdexcept>

using namespace harness;

namespace {

std::string RealDefinition()
{
    platform::sim::SimResources resources;
    auto bytes = resources.find("TFORM1");
    // The length is passed because the bytes need not end in a zero. Copying them into a string
    // also frees the result from the lifetime of the local resources object.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The real definition with one piece of text replaced.
std::string Edited(const std::string& from, const std::string& to)
{
    std::string text = RealDefinition();
    // Only the first match is replaced, so a row has to quote enough text to reach the place it
    // means. "Left = -80" is unique to the form, while "Top = 176" alone would hit MP2 before
    // Timer2.
    const auto at = text.find(from);
    // Without this throw, a row whose search text no longer occurs would test the unchanged
    // definition. The rows are built while the parameter tables are set up, so the throw comes
    // before any test body runs.
    if (at == std::string::npos)
        throw std::logic_error("not in the definition: " + from);
    return text.replace(at, from.size(), to);
}

// The same text with its lines ended by CR LF, as an editor on Windows saves it.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Line feeds stay where they are, so line numbers in messages do not shift. A text that
        // already has CR LF would end up with two carriage returns per line.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST(FormReader, TheRealDefinitionGivesTheStoredValues)
{
    // The platform is declared before the application that uses it, so it is destroyed after it.
    platform::sim::SimPlatform sim;
    vcl::TApplication app(sim);
    app.Initialize();
    TForm1* form = nullptr;
    app.CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Name(), "Form1");
    EXPECT_EQ((std::vector<int>{form->Left, form->Top, form->Width, form->Height}),
              (std::vector<int>{-80, -4, 112, 27}));
    EXPECT_EQ(form->Caption, "Form1");
    EXPECT_FALSE(form->Enabled);
    EXPECT_EQ(form->Font.Charset, vcl::DEFAULT_CHARSET);
    EXPECT_EQ(form->Font.Height, -11);
    EXPECT_EQ(form->Font.Name, "MS Sans Serif");
    EXPECT_TRUE(form->Font.Style.empty());
    EXPECT_EQ(form->PixelsPerInch, 96);
    EXPECT_EQ(form->TextHeight, 13);
    EXPECT_TRUE(form->OnActivate);

    ASSERT_NE(form->MediaPlayer1, nullptr);
    ASSERT_NE(form->MP2, nullptr);
    EXPECT_EQ(form->MediaPlayer1->Name(), "MediaPlayer1");
    EXPECT_FALSE(form->MediaPlayer1->Visible);
    EXPECT_TRUE(form->MP2->Visible);
    EXPECT_EQ(form->MP2->Top, 176);
    EXPECT_EQ(form->MP2->TabOrder, 1);
    EXPECT_EQ(form->MediaPlayer1->Parent(), form);
    for (TMediaPlayer* p : {form->MediaPlayer1, form->MP2}) {
        // With AutoOpen off, loading must not touch the media service, which the empty call log at
        // the end confirms.
        EXPECT_FALSE(p->AutoOpen);
        EXPECT_FALSE(p->Shareable);
        EXPECT_TRUE(p->AutoRewind);
        EXPECT_FALSE(p->OnNotify);
        EXPECT_EQ(p->DeviceID(), 0u);
    }
    for (TTimer* t : {form->Timer1, form->Timer2}) {
        ASSERT_NE(t, nullptr);
        // Timer2's lines in the definition hold its handler and its design position only, so being
        // enabled and the interval of 1000 come from the timer's own defaults.
        EXPECT_TRUE(t->Enabled());
        EXPECT_EQ(t->Interval(), 1000u);
        EXPECT_TRUE(t->OnTimer());
    }
    EXPECT_EQ(form->Timer2->DesignLeft, 528);
    EXPECT_EQ(form->Timer1->DesignTop, 48);
    EXPECT_EQ(form->Timer2->DesignTop, 176);
    EXPECT_EQ(form->MediaPlayer1->Left, 256);
    EXPECT_EQ(form->MediaPlayer1->Top, 48);
    // Both timers run as soon as the form is loaded, even though the form itself is not enabled.
    EXPECT_EQ(sim.clock().activeTimers(), 2);
    EXPECT_TRUE(sim.sim().calls().empty()); // nothing is opened when the window is loaded
}

TEST(FormText, ReadsEveryKindOfValue)
{
    // The parser only sorts values into kinds and takes names as they stand: TX, TY and N belong
    // to no real class. Unknown classes and properties are therefore refused later, when objects
    // are built from the tree.
    const auto root = vcl::ParseFormText("object A: TX\n"
                                         "  N = -42\n"
                                         "  S = 'it''s'\n"
                                         "  E = ''\n"
                                         "  I = clBtnFace\n"
                                         "  Font.Style = [fsBold, fsItalic]\n"
                                         "  Z = []\n"
                                         "  object B: TY\n"
                                         "  end\n"
                                         "end\n");
    using K = vcl::PropertyValue::Kind;
    ASSERT_EQ(root.properties.size(), 6u);
    EXPECT_EQ(root.properties[0].value.kind, K::Integer);
    EXPECT_EQ(root.properties[0].value.integer, -42);
    // Two quotes in a row inside a string stand for one.
    EXPECT_EQ(root.properties[1].value.text, "it's");
    // An empty string keeps its kind, so it can be told from a missing value.
    EXPECT_EQ(root.properties[2].value.kind, K::String);
    EXPECT_EQ(root.properties[2].value.text, "");
    EXPECT_EQ(root.properties[3].value.kind, K::Identifier);
    EXPECT_EQ(root.properties[4].name, "Font.Style");
    EXPECT_EQ(root.properties[4].value.items, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(root.properties[5].value.items.empty());
    // Lines count from 1 with the object line included: N is on 2 and Z, the sixth property, on 7.
    EXPECT_EQ(root.properties[5].line, 7);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].className, "TY");
    EXPECT_EQ(root.children[0].line, 8);
}

struct BadDefinition {
    // Serves as the test's name too, so it must be unique in its table and hold only characters
    // that googletest allows in names.
    const char* what;
    std::string text;
    const char* error; // the message must contain this
};

class FormReaderFaults : public ::testing::TestWithParam<BadDefinition> {};

TEST_P(FormReaderFaults, StopStartUpWithAMessageThatSaysWhereAndLeaveNothingBehind)
{
    platform::sim::SimPlatform sim;
    sim.simResources().replace("TFORM1", GetParam().text);
    try {
        // Runs the program's own entry function rather than CreateForm, so that the clean-up on
        // the way out of a failed start is covered as well.
        AmbrixPrj(sim);
        // FAIL returns from the test body, so the checks below run only after the expected
        // exception. An exception of another type is not caught here and fails the test.
        FAIL() << "the definition was accepted";
    } catch (const vcl::EReadError& e) {
        // Looking for a part of the message lets a row leave out the words around it.
        EXPECT_NE(std::string(e.what()).find(GetParam().error), std::string::npos)
            << "message: " << e.what();
    }
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(sim.clock().activeTimers(), 0);
    EXPECT_EQ(sim.sim().openDevices(), 0);
    for (const auto& w : sim.windows())
        EXPECT_TRUE(w->destroyed);
    EXPECT_EQ(vcl::Application, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormReaderFaults,
    ::testing::Values(
        BadDefinition{"UnknownClass", Edited("Timer2: TTimer", "Timer2: TTicker"),
                      "Line 38, object Timer2: unknown class TTicker"},
        BadDefinition{"UnknownProperty",
                      Edited("  PixelsPerInch", "  Tempo = 120\n  PixelsPerInch"),
                      "Line 16, object Form1, property Tempo: unknown property"},
        BadDefinition{"IntegerExpected", Edited("Left = -80", "Left = 'far left'"),
                      "Line 2, object Form1, property Left: integer value expected, found string"},
        BadDefinition{"StringExpected", Edited("Caption = 'Form1'", "Caption = Form1"),
                      "Line 6, object Form1, property Caption: string value expected"},
        BadDefinition{"BooleanExpected", Edited("Visible = False", "Visible = 0"),
                      "Line 23, object MediaPlayer1, property Visible: True or False expected"},
        BadDefinition{"SetMember", Edited("Font.Style = []", "Font.Style = [fsBold, fsLoud]"),
                      "Line 13, object Form1, property Font.Style: invalid set member fsLoud"},
        BadDefinition{"UnknownHandler", Edited("OnTimer = Timer2Timer", "OnTimer = Timer3Timer"),
                      "Line 39, object Timer2, property OnTimer: unknown handler Timer3Timer"},
        BadDefinition{"HandlerNotAName", Edited("OnActivate = FormActivate", "OnActivate = 7"),
                      "Line 15, object Form1, property OnActivate: handler name expected"},
        BadDefinition{"UnterminatedString", Edited("'MS Sans Serif'", "'MS Sans Serif"),
                      "Line 12, object Form1, property Font.Name: unterminated string"},
        BadDefinition{"UnterminatedObject",
                      Edited("    Top = 176\n  end\nend\n", "    Top = 176\n  end\n"),
                      "object Form1 is not terminated"},
        BadDefinition{"DuplicateName", Edited("object Timer2: TTimer", "object Timer1: TTimer"),
                      "Line 38, object Timer1: duplicate object name Timer1"},
        BadDefinition{
            "FieldLeftUnbound",
            Edited("  object MP2: TMediaPlayer\n    Left = 256\n    Top = 176\n    Width = 253\n"
                   "    Height = 30\n    TabOrder = 1\n  end\n",
                   ""),
            "published field MP2 of TForm1 has no object"},
        BadDefinition{"FieldOfAnotherClass",
                      Edited("MP2: TMediaPlayer\n    Left = 256\n    Top = 176\n    Width = 253\n"
                             "    Height = 30\n    TabOrder = 1",
                             "MP2: TTimer\n    Left = 256\n    Top = 176"),
                      "Line 26, object MP2: class TTimer does not fit the field MP2"},
        BadDefinition{"TextAfterTheLastEnd", RealDefinition() + "object Extra: TTimer\nend\n",
                      "Line 44: text after the last end"},
        BadDefinition{"AnotherFormClass", Edited("Form1: TForm1", "Form1: TForm2"),
                      "Line 1, object Form1: class TForm2 expected to be TForm1"},
        BadDefinition{"Blank", "\n  \n", "Line 3: empty definition"},
        BadDefinition{"ChildOfATimer",
                      Edited("    OnTimer = Timer1Timer\n",
                             "    OnTimer = Timer1Timer\n    object Inner: TTimer\n    end\n"),
                      "Line 35, object Inner: Timer1 (TTimer) cannot hold other objects"},
        BadDefinition{"IntegerTooLarge", Edited("Height = 27", "Height = 99999999999"),
                      "Line 5, object Form1, property Height: integer value out of range"},
        BadDefinition{"MissingEquals", Edited("TextHeight = 13", "TextHeight 13"),
                      "Line 17, object Form1, property TextHeight: '=' expected"},
        BadDefinition{"IntegerJustBelowItsRange", Edited("Left = -80", "Left = -2147483649"),
                      "Line 2, object Form1, property Left: integer value out of range"},
        BadDefinition{"IntegerJustAboveItsRange", Edited("Height = 27", "Height = 2147483648"),
                      "Line 5, object Form1, property Height: integer value out of range"},
        BadDefinition{"IntegerWiderThanAnyType",
                      Edited("Height = 27", "Height = 18446744073709551621"), // 2^64 + 5
                      "Line 5, object Form1, property Height: integer value out of range"},
        BadDefinition{
            "NegativeInterval",
            Edited("    OnTimer = Timer1Timer\n", "    OnTimer = Timer1Timer\n    Interval = -1\n"),
            "Line 35, object Timer1, property Interval: interval must not be negative"},
        BadDefinition{"CharsetBelowItsRange",
                      Edited("Font.Charset = DEFAULT_CHARSET", "Font.Charset = -1"),
                      "Line 9, object Form1, property Font.Charset: integer value out of range"},
        BadDefinition{"CharsetAboveItsRange",
                      Edited("Font.Charset = DEFAULT_CHARSET", "Font.Charset = 256"),
                      "Line 9, object Form1, property Font.Charset: integer value out of range"},
        BadDefinition{"ColourBelowItsRange", Edited("  Color = clBtnFace", "  Color = -1"),
                      "Line 7, object Form1, property Color: colour value out of range"},
        BadDefinition{"ColourAboveItsRange", Edited("  Color = clBtnFace", "  Color = 16777216"),
                      "Line 7, object Form1, property Color: colour value out of range"},
        BadDefinition{"BooleanOfAnotherName", Edited("Enabled = False", "Enabled = Maybe"),
                      "Line 8, object Form1, property Enabled: True or False expected"},
        BadDefinition{"LinesEndedByCrLf", WithCrLf(Edited("Caption = 'Form1'", "Caption = Form1")),
                      "Line 6, object Form1, property Caption: string value expected"}),
    [](const ::testing::TestParamInfo<BadDefinition>& p) { return p.param.what; });

struct GoodDefinition {
    const char* what;
    std::string text;
    // Gets the loaded form and the platform, so a row can look both at the stored property and at
    // what reached the window or the clock.
    std::function<void(TForm1&, platform::sim::SimPlatform&)> check;
};

class FormReaderValues : public ::testing::TestWithParam<GoodDefinition> {};

TEST_P(FormReaderValues, AreReadUpToTheEdgesOfTheirRange)
{
    platform::sim::SimPlatform sim;
    // The replacement has to be in place before CreateForm, which reads the definition.
    sim.simResources().replace("TFORM1", GetParam().text);
    vcl::TApplication app(sim);
    app.Initialize();
    TForm1* form = nullptr;
    app.CreateForm(form);
    ASSERT_NE(form, nullptr);
    GetParam().check(*form, sim);
}

// A colour stored as a number is 0x00BBGGRR; the window gets it as red, green, blue.
GoodDefinition Colour(const char* what, const char* stored, std::uint32_t rgb)
{
    // For example, 1193046 is 0x123456, with blue 0x12, green 0x34 and red 0x56, so the window
    // must get 0x563412. A reader that left the bytes in order would still pass for 0 and
    // 16777215, which read the same both ways.
    return {what, Edited("  Color = clBtnFace", std::string("  Color = ") + stored),
            [rgb](TForm1&, platform::sim::SimPlatform& sim) {
                EXPECT_EQ(sim.windows().at(0)->params.background,
                          (platform::Color{platform::Color::System::None, rgb}));
            }};
}

GoodDefinition Charset(const char* what, const char* stored, int charset)
{
    // Valid numbers run from 0 to 255, and a name is replaced by its number: ANSI_CHARSET gives
    // the same 0 as the digit.
    return {what, Edited("Font.Charset = DEFAULT_CHARSET", std::string("Font.Charset = ") + stored),
            [charset](TForm1& form, platform::sim::SimPlatform&) {
                EXPECT_EQ(form.Font.Charset, charset);
            }};
}

GoodDefinition Caption(const char* what, const char* stored, const char* caption)
{
    // The stored text brings its own outer quotes, so '''Form1''' reads as 'Form1' with one quote
    // on each side, and '''' as a single quote. The lambda keeps only the caption pointer and runs
    // long after this function has returned, so callers must pass literals or other text that
    // lives as long.
    return {what, Edited("Caption = 'Form1'", std::string("Caption = ") + stored),
            [caption](TForm1& form, platform::sim::SimPlatform& sim) {
                EXPECT_EQ(form.Caption, caption);
                EXPECT_EQ(sim.windows().at(0)->params.caption, caption);
            }};
}

GoodDefinition Interval(const char* what, const char* stored, unsigned interval, int timers)
{
    // The new line follows the first timer's handler, so only Timer1 changes. An interval of 0
    // stops it and leaves Timer2 as the one active timer; 250 leaves both running.
    return {what,
            Edited("    OnTimer = Timer1Timer\n",
                   std::string("    OnTimer = Timer1Timer\n    Interval = ") + stored + "\n"),
            [interval, timers](TForm1& form, platform::sim::SimPlatform& sim) {
                EXPECT_EQ(form.Timer1->Interval(), interval);
                EXPECT_EQ(sim.clock().activeTimers(), timers);
            }};
}

// The limits here lie one step inside the values refused by the fault table: -2147483648 loads
// where -2147483649 does not. The magnitude of the lowest integer is one more than INT_MAX, so it
// cannot be read as a positive int and negated afterwards.
INSTANTIATE_TEST_SUITE_P(
    Table, FormReaderValues,
    ::testing::Values(
        GoodDefinition{
            "LowestInteger", Edited("Left = -80", "Left = -2147483648"),
            [](TForm1& form, platform::sim::SimPlatform&) { EXPECT_EQ(form.Left, INT_MIN); }},
        GoodDefinition{
            "HighestInteger", Edited("Height = 27", "Height = 2147483647"),
            [](TForm1& form, platform::sim::SimPlatform&) { EXPECT_EQ(form.Height, INT_MAX); }},
        Charset("LowestCharset", "0", 0), Charset("HighestCharset", "255", 255),
        Charset("CharsetByName", "ANSI_CHARSET", 0), Colour("Red", "255", 0xFF0000),
        Colour("Green", "65280", 0x00FF00), Colour("Blue", "16711680", 0x0000FF),
        Colour("EachByteApart", "1193046", 0x563412), Colour("LowestColour", "0", 0x000000),
        Colour("HighestColour", "16777215", 0xFFFFFF),
        Interval("IntervalZeroStopsTheTimer", "0", 0, 1), Interval("Interval", "250", 250, 2),
        Caption("QuotesAroundAString", "'''Form1'''", "'Form1'"),
        Caption("OnlyAQuote", "''''", "'"), Caption("TwoQuotesInARow", "'a''''b'", "a''b"),
        GoodDefinition{"LinesEndedByCrLf", WithCrLf(RealDefinition()),
                       [](TForm1& form, platform::sim::SimPlatform&) {
                           // One string near the top and one number near the end show that no
                           // carriage return sticks to a value of either kind.
                           EXPECT_EQ(form.Caption, "Form1");
                           EXPECT_EQ(form.Timer2->DesignTop, 176);
                       }}),
    [](const ::testing::TestParamInfo<GoodDefinition>& p) { return p.param.what; });

} // namespace
