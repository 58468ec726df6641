#pragma once

#include "vcl/Form.h"
#include "vcl/MediaPlayer.h"
#include "vcl/Timer.h"

#include <cstdint>

using vcl::TMediaPlayer;
using vcl::TObject;
using vcl::TTimer;

// The main window: two soundtracks, each on its own timer and its own cycle of ticks.
class TForm1 : public vcl::TForm {
public: // published: bound by name to the objects of the stored definition
    TMediaPlayer* MediaPlayer1 = nullptr;
    TTimer* Timer1 = nullptr;
    TTimer* Timer2 = nullptr;
    TMediaPlayer* MP2 = nullptr;

private:
    std::int32_t Phase1 = 0; // Timer1's tick within the first track's cycle of 430
    std::int32_t Phase2 = 0; // Timer2's tick within the second track's cycle of 435

public: // published handlers
    void FormActivate(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Timer2Timer(TObject* Sender);

public:
    explicit TForm1(vcl::TComponent* AOwner) : TForm(AOwner) {}
    ~TForm1() override;
    std::string ClassName() const override { return "TForm1"; }
    const vcl::PublishedMembers& Published() const override;
};

extern TForm1* Form1;
