/*
 * Two timers each count ticks to open, play and close a media player in a repeating cycle. The
 * counters are independent, and activating the form resets only the first.
 */
#include "src/Ambrix.h"

TForm1* Form1 = nullptr;

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormActivate(TObject* /*Sender*/)
{
    // The next Timer1 tick then opens and plays the first track from the start.
    Phase1 = 0;
}

void TForm1::Timer1Timer(TObject* /*Sender*/)
{
    if (Phase1 == 0) {
        MediaPlayer1->FileName = "Soundtrack.MP3";
        MediaPlayer1->Open();
        MediaPlayer1->Play();
    }
    Phase1++;
    if (Phase1 == 430)
        Phase1 = 0;
    // From phase 0, tick 1 opens the track, tick 220 closes it, and tick 431 opens it again.
    if (Phase1 == 220)
        MediaPlayer1->Close();
}

void TForm1::Timer2Timer(TObject* /*Sender*/)
{
    // Counting from 0, tick 216 opens the track and tick 435 closes it.
    if (Phase2 == 215) {
        MP2->FileName = "Soundtrack1.MP3";
        MP2->Open();
        MP2->Play();
    }
    Phase2++;
    if (Phase2 == 435) {
        Phase2 = 0;
        MP2->Close();
    }
}

const vcl::PublishedMembers& TForm1::Published() const
{
    static const vcl::PublishedMembers members = vcl::PublishedMembers()
                                                     .Field("MediaPlayer1", &TForm1::MediaPlayer1)
                                                     .Field("Timer1", &TForm1::Timer1)
                                                     .Field("Timer2", &TForm1::Timer2)
                                                     .Field("MP2", &TForm1::MP2)
                                                     .Method("FormActivate", &TForm1::FormActivate)
                                                     .Method("Timer1Timer", &TForm1::Timer1Timer)
                                                     .Method("Timer2Timer", &TForm1::Timer2Timer);
    return members;
}
