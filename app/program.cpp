#include "app/program.h"

Program::Program(const QString& startFolder)
    : form(state, prompter, clock, startFolder), settings(form.font())
{
}
