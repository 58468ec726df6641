/*
 * Runs the program's main sequence with an application object that lives until the run ends.
 */
#include "src/AmbrixPrj.h"

#include "src/Ambrix.h"
#include "vcl/Application.h"

using vcl::Application;

int AmbrixPrj(platform::Platform& platform)
{
    vcl::TApplication application(platform);
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
