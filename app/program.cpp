/*
 * Builds the program's parts in member order: the main window gets references to the state,
 * prompter and clock declared before it, and the second window takes its font.
 */
#include "app/program.h"

Program::Program(const PathBytes& startFolder)
    : form(state, prompter, clock, startFolder), settings(form.font())
{
}
