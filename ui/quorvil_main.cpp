// Quorvil: SHA-2 digests of typed text and of chosen files.
#include "platform/program_arguments.h"
#include "ui/command_line.h"

int main(int argc, char** argv)
{
    return RunFromCommandLine(ProgramArguments(argc, argv));
}
