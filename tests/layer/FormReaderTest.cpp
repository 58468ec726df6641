#include "src/Ambrix.h"
#include "tests/layer/ProgramHarness.h"
#include "vcl/Application.h"
#include "vcl/FormText.h"

#include <stdexcept>

using namespace harness;

namespace {

std::string RealDefinition()
{
    platform::sim::SimResources resources;
    auto bytes = resources.find("TFORM1");
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The real definition with one piece of text replaced.
std::string Edited(const std::string& from, const std::string& to)
{
    std::string text = RealDefinition();
    const auto at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("not in the definition: " + from);
    return text.replace(at, from.size(), to);
}

TEST(FormReader, TheRealDefinitionGivesTheStoredValues)
{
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
        EXPECT_FALSE(p->AutoOpen);
        EXPECT_FALSE(p->Shareable);
        EXPECT_TRUE(p->AutoRewind);
        EXPECT_FALSE(p->OnNotify);
        EXPECT_EQ(p->DeviceID(), 0u);
    }
    for (TTimer* t : {form->Timer1, form->Timer2}) {
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->Enabled());
        EXPECT_EQ(t->Interval(), 1000u);
        EXPECT_TRUE(t->OnTimer());
    }
    EXPECT_EQ(form->Timer2->DesignLeft, 528);
    EXPECT_EQ(sim.clock().activeTimers(), 2);
    EXPECT_TRUE(sim.sim().calls().empty()); // nothing is opened when the window is loaded
}

TEST(FormText, ReadsEveryKindOfValue)
{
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
    EXPECT_EQ(root.properties[1].value.text, "it's");
    EXPECT_EQ(root.properties[2].value.kind, K::String);
    EXPECT_EQ(root.properties[2].value.text, "");
    EXPECT_EQ(root.properties[3].value.kind, K::Identifier);
    EXPECT_EQ(root.properties[4].name, "Font.Style");
    EXPECT_EQ(root.properties[4].value.items, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(root.properties[5].value.items.empty());
    EXPECT_EQ(root.properties[5].line, 7);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].className, "TY");
    EXPECT_EQ(root.children[0].line, 8);
}

struct BadDefinition {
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
        AmbrixPrj(sim);
        FAIL() << "the definition was accepted";
    } catch (const vcl::EReadError& e) {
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
        BadDefinition{"UnknownProperty", Edited("  PixelsPerInch", "  Tempo = 120\n  PixelsPerInch"),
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
        BadDefinition{"UnterminatedObject", Edited("    Top = 176\n  end\nend\n", "    Top = 176\n  end\n"),
                      "object Form1 is not terminated"},
        BadDefinition{"DuplicateName", Edited("object Timer2: TTimer", "object Timer1: TTimer"),
                      "Line 38, object Timer1: duplicate object name Timer1"},
        BadDefinition{"FieldLeftUnbound",
                      Edited("  object MP2: TMediaPlayer\n    Left = 256\n    Top = 176\n    Width = 253\n"
                             "    Height = 30\n    TabOrder = 1\n  end\n", ""),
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
        BadDefinition{"ChildOfATimer", Edited("    OnTimer = Timer1Timer\n",
                                             "    OnTimer = Timer1Timer\n    object Inner: TTimer\n    end\n"),
                      "Line 35, object Inner: Timer1 (TTimer) cannot hold other objects"},
        BadDefinition{"IntegerTooLarge", Edited("Height = 27", "Height = 99999999999"),
                      "Line 5, object Form1, property Height: integer value out of range"},
        BadDefinition{"MissingEquals", Edited("TextHeight = 13", "TextHeight 13"),
                      "Line 17, object Form1, property TextHeight: '=' expected"}),
    [](const ::testing::TestParamInfo<BadDefinition>& p) { return p.param.what; });

} // namespace
